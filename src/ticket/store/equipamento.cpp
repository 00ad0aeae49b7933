#include "ticket/store/equipamento.h"

#include "base/app_paths.h"
#include "base/sql_connection.h"
#include "shell/properties_file.h"
#include "shell/ticket_config.h"
#include "ticket/store/evento.h"
#include "ticket/store/ticket_database.h"
#include "web/resource.h"

#include <memory>
#include <optional>

namespace quil {

namespace {
std::unique_ptr<TTicketEquipamentoBC> &equipamentoInstance()
{
    static std::unique_ptr<TTicketEquipamentoBC> instance;
    return instance;
}

// Not a field of the settings class: only the first start of a terminal needs it.
QString ticketApiKey()
{
    const auto settings = PropertiesFile::loadIfExists(AppPaths::file(QLatin1String(TTicketConfig::FileName)));
    return settings ? settings->value(QStringLiteral("Ticket.ApiKey")) : QString();
}

// The key the terminal's sends carry: the one of its equipment row, or Ticket.ApiKey before
// there is one.
void rememberSendingKey(TTicketEquipamentoDAO &dao, const QString &apiKey)
{
    const QString stored = dao.Equipamento.isEmpty() ? QString() : dao.EquipamentoEQP_APIKEY.asString();
    SetSendingEquipamentoKey(stored.isEmpty() ? apiKey : stored);
}

qint64 currentEventoId()
{
    return TicketEventoInstance().Persistence().EventoEVE_ID.asLargeInt();
}

qint64 currentEquipamentoId()
{
    return TicketEquipamento::Instance().Persistence().EquipamentoEQP_ID.asLargeInt();
}
} // namespace

TTicketEquipamentoBC &TicketEquipamento::Instance()
{
    std::unique_ptr<TTicketEquipamentoBC> &instance = equipamentoInstance();
    if (instance)
        return *instance;
    instance = std::make_unique<TTicketEquipamentoBC>();
    AtTicketConnectionClose([] { equipamentoInstance().reset(); });

    TTicketEquipamentoDAO &dao = instance->Persistence();
    dao.FecthAll(dao.Equipamento);
    const QString apiKey = ticketApiKey();
    if (!apiKey.isEmpty() && dao.Equipamento.isEmpty() && ExistsOnServer(apiKey))
        Download(apiKey);
    rememberSendingKey(dao, apiKey);
    return *instance;
}

bool TicketEquipamento::ExistsOnServer(const QString &pApiKey)
{
    try {
        return EquipamentoResource()->Find(pApiKey).has_value();
    } catch (const std::exception &) {
        return true;
    }
}

void TicketEquipamento::Download(const QString &pApiKey)
{
    const std::optional<TEquipamentoDTO> equipamento = EquipamentoResource()->Find(pApiKey);
    if (!equipamento)
        throw ETicketEquipamentoException(QStringLiteral("Nenhum equipamento foi localizado!"));

    TTicketEquipamentoDAO &dao = Instance().Persistence();
    try {
        runInTransaction<ETicketEquipamentoException>(dao.Connection(), [&] {
            if (!dao.Equipamento.isActive())
                dao.FecthAll(dao.Equipamento);
            dao.Equipamento.edit(); // inserts, with the equipment defaults, on an empty table
            dao.EquipamentoEQP_ID.set(equipamento->id);
            dao.EquipamentoEQP_NOME.set(equipamento->nome);
            dao.EquipamentoEQP_SERIAL.set(equipamento->serial);
            dao.EquipamentoEQP_APIKEY.set(equipamento->apikey);
            dao.EquipamentoEQP_EXCLUIDO.set(0);
            dao.Equipamento.post();
        });
    } catch (const ETicketEquipamentoException &) {
        // The row that failed to post must not be posted later by a navigation.
        dao.Equipamento.cancel();
        throw;
    }
}

void TicketEquipamento::CurrentOpenCash()
{
    Instance().OpenCash(currentEventoId());
}

void TicketEquipamento::CurrentCashAbertura(Currency pValor)
{
    Instance().AddCredito(pValor, QStringLiteral("Abertura"));
}

void TicketEquipamento::CurrentCashRetirada(Currency pValor)
{
    Instance().AddDebito(pValor, QStringLiteral("Retirada"));
}

void TicketEquipamento::CurrentCloseCash()
{
    Instance().CloseCash();
}

qint64 TicketEquipamento::CurrentGetCashId()
{
    return Instance().GetCashId();
}

void TicketEquipamento::CurrentFilterOpenCash()
{
    Instance().Persistence().FilterCaixasAbertosByEquipamentoId(currentEquipamentoId());
}

void TicketEquipamento::CurrentFilterLastCash()
{
    Instance().Persistence().FilterUltmCaixaByEventoIdAndEquipamentoId(currentEventoId(), currentEquipamentoId());
}

} // namespace quil

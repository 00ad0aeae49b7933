/*
 * Holds the process-wide TTicketEquipamentoBC behind static functions. Instance() creates it
 * lazily, loads every Equipamento row and, on a fresh terminal, runs the installed hook with the
 * key read from the settings file. The Current* functions forward to that instance. They take the
 * equipment id from its current Equipamento row and the event id from the current Evento row, so
 * both rows must be loaded before a filter is called.
 */
#include "ticket/store/equipamento.h"

#include "base/app_paths.h"
#include "base/sql_connection.h"
#include "shell/properties_file.h"
#include "shell/ticket_config.h"
#include "ticket/store/evento.h"
#include "ticket/store/ticket_database.h"

#include <memory>
#include <optional>

namespace quil {

namespace {
std::unique_ptr<TTicketEquipamentoBC> &equipamentoInstance()
{
    // Reset when the ticket connection closes, so the next Instance() builds a new object on the
    // new connection.
    static std::unique_ptr<TTicketEquipamentoBC> instance;
    return instance;
}

TicketEquipamento::FreshTerminalHook &freshTerminalHook()
{
    static TicketEquipamento::FreshTerminalHook hook;
    return hook;
}

// Not a field of the settings class: only the first start of a terminal needs it.
QString ticketApiKey()
{
    const auto settings = PropertiesFile::loadIfExists(AppPaths::file(QLatin1String(TTicketConfig::FileName)));
    // A missing settings file or key gives an empty string, and Instance() then skips the hook.
    return settings ? settings->value(QStringLiteral("Ticket.ApiKey")) : QString();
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
    // Stored before the load and the hook run. A hook that calls Instance() gets this same object,
    // and a throw leaves the object in place, so the hook is not retried.
    instance = std::make_unique<TTicketEquipamentoBC>();
    AtTicketConnectionClose([] { equipamentoInstance().reset(); });

    TTicketEquipamentoDAO &dao = instance->Persistence();
    dao.FecthAll(dao.Equipamento);
    const QString apiKey = ticketApiKey();
    if (!apiKey.isEmpty() && dao.Equipamento.isEmpty() && freshTerminalHook())
        freshTerminalHook()(apiKey);
    return *instance;
}

void TicketEquipamento::SetFreshTerminalHook(FreshTerminalHook pHook)
{
    freshTerminalHook() = std::move(pHook);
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

#include "ticket/sync/equipamento_download.h"

#include "ticket/store/equipamento.h"
#include "web/resource.h"

#include <optional>

namespace quil {

void TicketEquipamentoDownload::Install()
{
    TicketEquipamento::SetFreshTerminalHook([](const QString &apiKey) {
        if (ExistsOnServer(apiKey))
            Download(apiKey);
    });
}

bool TicketEquipamentoDownload::ExistsOnServer(const QString &pApiKey)
{
    try {
        return EquipamentoResource()->Find(pApiKey).has_value();
    } catch (const std::exception &) {
        return true;
    }
}

void TicketEquipamentoDownload::Download(const QString &pApiKey)
{
    const std::optional<TEquipamentoDTO> equipamento = EquipamentoResource()->Find(pApiKey);
    if (!equipamento)
        throw ETicketEquipamentoException(QStringLiteral("Nenhum equipamento foi localizado!"));
    try {
        TicketEquipamento::Instance().Save(
            {equipamento->id, equipamento->nome, equipamento->serial, equipamento->apikey});
    } catch (const ETicketEquipamentoBCException &e) {
        throw ETicketEquipamentoException(e.message());
    }
}

} // namespace quil

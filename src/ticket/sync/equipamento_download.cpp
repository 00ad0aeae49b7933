/*
 * Fills in a terminal's equipment row on its first start. Install registers a hook that
 * TicketEquipamento calls with the key. In server mode the hook tries the server database first;
 * otherwise, or when no database is configured, it asks the web service and downloads from it.
 * Storage errors from either path surface as ETicketEquipamentoException.
 */
#include "ticket/sync/equipamento_download.h"

#include "base/sql_connection.h"
#include "server/equipamento_bc.h"
#include "server/firebird_backend.h"
#include "server/server_config.h"
#include "shell/ticket_config.h"
#include "ticket/store/equipamento.h"
#include "web/resource.h"

#include <optional>

namespace quil {

void TicketEquipamentoDownload::Install()
{
    TicketEquipamento::SetFreshTerminalHook([](const QString &apiKey) {
        // A true result ends the hook even when the server database had no row for the key; only a
        // missing database configuration falls through to the web service.
        if (TicketConfig().IsServerConnection() && DownloadFromServerDatabase(apiKey))
            return;
        if (ExistsOnServer(apiKey))
            Download(apiKey);
    });
}

bool TicketEquipamentoDownload::DownloadFromServerDatabase(const QString &pApiKey)
{
    const TServerConfig config = TServerConfig::Load(TServerConfig::FilePath());
    if (config.Database.trimmed().isEmpty())
        return false;
    std::optional<ServerEquipamentoRow> row;
    {
        // A connection of its own: the first start of a terminal upgrades nothing.
        SqlConnection server(std::make_unique<FirebirdBackend>(config.Database, config.User, config.Password,
                                                               config.Charset));
        // The block closes the server connection before the terminal's row is saved.
        row = FindServerEquipamento(server, pApiKey);
    }
    if (!row)
        return true;
    try {
        TicketEquipamento::Instance().Save({row->id, row->nome, row->serial, row->apikey});
    } catch (const ETicketEquipamentoBCException &e) {
        throw ETicketEquipamentoException(e.message());
    }
    return true;
}

bool TicketEquipamentoDownload::ExistsOnServer(const QString &pApiKey)
{
    try {
        // Download asks the service again, this time for the record itself.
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

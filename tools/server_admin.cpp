/*
 * Checks the server database a terminal's settings point to, and creates a new one, optionally
 * filled with the demo catalogue. CheckServerStore opens its own connection from the settings file
 * and answers a pass flag with a detail line built up step by step. InitServerDatabase creates the
 * database and, for the demo, fills it through the process-wide server connection.
 */
#include "tools/server_admin.h"

#include "base/record_set.h"
#include "base/sql_connection.h"
#include "server/firebird_backend.h"
#include "server/server_config.h"
#include "server/server_database.h"
#include "server/server_schema.h"
#include "tools/demo_catalogue.h"

#include <QStringList>

namespace quil {

namespace {

// The demo catalogue needs what the terminal's upgrade adds (the organiser's logo, the
// vias): the upgrade runs first, through the server connection of the process, as the
// terminal's first synchronisation would run it.
void addDemo(const QString &database, const QString &user, const QString &password)
{
    // The process-wide server connection is closed and pointed at the new database for this fill
    // only. On success and on failure alike, it is closed again and the configuration left unset,
    // not restored to any earlier one.
    TServerConfig config;
    config.Database = database;
    config.User = user;
    config.Password = password;
    CloseServerConnection();
    TServerConfig::SetInstance(config);
    try {
        SqlConnection &server = ServerConnection();
        // commit is reached only after the whole catalogue was written; an exception skips it.
        Transaction tx(server);
        demo::FillServerCatalogue(server);
        tx.commit();
    } catch (...) {
        CloseServerConnection();
        TServerConfig::SetInstance(std::nullopt);
        throw;
    }
    CloseServerConnection();
    TServerConfig::SetInstance(std::nullopt);
}

} // namespace

// Fails, in this order, on an empty database path, a connection or query error, an empty API key,
// an unknown key, and an equipment marked EQP_EXCLUIDO = 1. fresh changes only the wording of a
// pass.
ServerCheck CheckServerStore(const QString &settingsPath, const QString &apiKey, bool fresh)
{
    const TServerConfig config = TServerConfig::Load(settingsPath);
    if (config.Database.trimmed().isEmpty())
        return {false, QStringLiteral("caminho do banco não configurado (Server.Database em QuilServer.properties)")};
    try {
        SqlConnection db(NewServerBackend(config, config.Database));
        db.connect();
        const QStringList missing = MissingServerUpgrades(db);
        QString detail = config.Database + (missing.isEmpty() ? QStringLiteral(" abre; esquema atualizado")
                                                              : QStringLiteral(" abre; a primeira sincronização acrescenta ")
                                                                    + missing.join(QStringLiteral(", ")));
        if (apiKey.isEmpty())
            return {false, detail + QStringLiteral("; chave do equipamento não configurada (Ticket.ApiKey)")};
        RowIterator rows = db.asIterator(
            QStringLiteral("SELECT EQP_ID, EQP_NOME, EQP_EXCLUIDO FROM EQUIPAMENTO WHERE EQP_APIKEY = ?"), {apiKey});
        // Only the first row with the key is read.
        if (!rows.hasNext())
            return {false, detail + QStringLiteral("; o servidor não conhece a chave do equipamento")};
        const QString equipamento = QStringLiteral("equipamento %1, \"%2\"")
                                        .arg(rows.field("EQP_ID").asLargeInt())
                                        .arg(rows.field("EQP_NOME").asString());
        if (rows.field("EQP_EXCLUIDO").asInteger() == 1)
            return {false, detail + QStringLiteral("; o ") + equipamento + QStringLiteral(" foi retirado no servidor")};
        if (fresh)
            return {true, detail + QStringLiteral("; a primeira sincronização grava no terminal o ") + equipamento};
        return {true, detail + QStringLiteral("; ") + equipamento};
    } catch (const std::exception &e) {
        return {false, ServerFailureText(config, e)};
    }
}

void InitServerDatabase(const QString &database, const ServerInitOptions &options)
{
    CreateServerDatabase(database, options);
    if (options.demo)
        addDemo(database, options.loginUser(), options.loginPassword());
}

} // namespace quil

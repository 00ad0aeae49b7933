/*
 * Holds the process's single server database module in a function-local store, created on the
 * first ServerConnection() call, which then configures it from the settings and upgrades the
 * schema. A statement trace stored beforehand is attached only at that creation.
 * CloseServerConnection drops the module, so the next call builds, configures and upgrades a new
 * one. The wrappers at the end all go through ServerConnection, so any of them may be the call
 * that creates it.
 */
#include "server/server_database.h"

#include "base/call_log.h"
#include "server/firebird_backend.h"
#include "server/server_config.h"
#include "server/server_schema.h"

#include <memory>

namespace quil {

namespace {

struct ServerStore {
    std::unique_ptr<TServerDatabase> database;
    // Kept apart from the database, so it survives CloseServerConnection and reaches the next
    // module created.
    std::function<void(const QString &)> trace;
};

ServerStore &serverStore()
{
    static ServerStore store;
    return store;
}

} // namespace

std::unique_ptr<FirebirdBackend> NewServerBackend(const TServerConfig &config, const QString &database)
{
    FirebirdTimeouts timeouts;
    timeouts.connect = std::chrono::seconds(config.ConnectTimeout);
    timeouts.stall = std::chrono::seconds(config.StallTimeout);
    return std::make_unique<FirebirdBackend>(database, config.User, config.Password, config.Charset, timeouts);
}

QString ServerFailureText(const TServerConfig &config, const std::exception &e)
{
    // The configured path, then ": " and the exception's message.
    return config.Database + QStringLiteral(": ") + messageOf(e);
}

void TServerDatabase::Configures()
{
    callLogged(*this, "Configures", {}, [&] {
        try {
            const TServerConfig &config = TServerConfig::Instance();
            // The old backend's connection is closed before a new backend replaces it.
            connection().disconnect();
            connection().setBackend(NewServerBackend(config, config.Database));
        } catch (const std::exception &e) {
            throw EServerDatabaseException(messageOf(e));
        }
    });
}

SqlConnection &ServerConnection()
{
    ServerStore &store = serverStore();
    if (store.database)
        return store.database->connection();
    // Stored before configuring and upgrading: the parameterless UpgradeServerSchema calls
    // ServerConnection() again, which must find the store filled and return rather than create
    // another module.
    store.database = std::make_unique<TServerDatabase>();
    SqlConnection &connection = store.database->connection();
    if (store.trace)
        connection.setStatementTrace(store.trace);
    if (!TServerConfig::Instance().Database.isEmpty())
        store.database->Configures();
    UpgradeServerSchema();
    return connection;
}

void CloseServerConnection()
{
    serverStore().database.reset();
}

void SetServerStatementTrace(std::function<void(const QString &sql)> trace)
{
    serverStore().trace = std::move(trace);
}

bool ServerTableExists(const QString &table)
{
    return ServerTableExists(ServerConnection(), table);
}

bool ServerColumnExists(const QString &table, const QString &column)
{
    return ServerColumnExists(ServerConnection(), table, column);
}

void UpgradeServerSchema()
{
    // On a first use, ServerConnection() has already upgraded once, so this second pass finds no
    // missing step.
    UpgradeServerSchema(ServerConnection());
}

} // namespace quil

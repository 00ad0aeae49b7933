#pragma once

#include "base/base_database.h"
#include "base/exception.h"
#include "base/sql_connection.h"
#include "server/server_schema.h"

#include <memory>

#include <QString>
#include <functional>

namespace quil {

QUIL_EXCEPTION(EServerDatabaseException, EQuilBaseDatabaseException);

class FirebirdBackend;
struct TServerConfig;

// A connection of its own to `database` with the login and the time-outs of the settings.
std::unique_ptr<FirebirdBackend> NewServerBackend(const TServerConfig &config, const QString &database);
// What the technician reads about a server database that failed (check, synchronisation):
// its path, then why.
QString ServerFailureText(const TServerConfig &config, const std::exception &e);

// The server store's database module: the Firebird database that TServerConfig names,
// opened with the login of the settings.
class TServerDatabase : public TQuilBaseDatabase {
public:
    QString className() const override { return QStringLiteral("TServerDatabase"); }
    // Closes the connection and gives it the configured database; does not open it. Any
    // failure is EServerDatabaseException with its message. Call-logged.
    void Configures() override;
};

// The process-wide server connection. The first call creates it, configures it when a
// path is set (an empty path leaves it without a database, so the upgrade's first
// statement fails) and runs UpgradeServerSchema. An error of that first call reaches its
// caller once: later calls return the same connection, neither configured nor upgraded
// again in this run.
SqlConnection &ServerConnection();
// Frees the server connection (program end; tests, between cases).
void CloseServerConnection();
// Every statement the server connection runs, from its creation on (diagnostics, tests);
// takes effect at the next creation. An empty function ends it.
void SetServerStatementTrace(std::function<void(const QString &sql)> trace);

// ServerTableExists and ServerColumnExists (server_schema.h) on the server connection.
bool ServerTableExists(const QString &table);
bool ServerColumnExists(const QString &table, const QString &column);

// UpgradeServerSchema (server_schema.h) on the server connection. Called by
// ServerConnection only.
void UpgradeServerSchema();

} // namespace quil

/*
 * Builds one server database per test program and gives each ServerStoreTest its own copy of it.
 * The fixture copies the template into its terminal folder, writes a QuilServer.properties naming
 * the copy, and clears the cached config and the stored connection so the test opens that copy.
 * Teardown clears both again, together with statement tracing.
 */
#include "server/server_fixture.h"

#include <QFile>
#include <QTemporaryDir>

namespace quil::test {

QString ServerDatabaseTemplate()
{
    static QTemporaryDir dir;
    // The lambda runs on the first call only, and the static folder keeps the file until the
    // program ends.
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("TEMPLATE.FDB"));
        ServerDatabaseOptions options;
        options.equipmentKey = QStringLiteral("KEY-1");
        options.forcedWrites = false;
        CreateServerDatabase(file, options);
        return file;
    }();
    return path;
}

ServerStoreTest::ServerStoreTest()
{
    if (!QFile::copy(ServerDatabaseTemplate(), databasePath()))
        throw std::runtime_error("the server database template could not be copied");
    terminal.write(QStringLiteral("QuilServer.properties"), ("Server.Database=" + databasePath() + "\r\n").toUtf8());
    TServerConfig::SetInstance(std::nullopt);
    CloseServerConnection();
}

ServerStoreTest::~ServerStoreTest()
{
    CloseServerConnection();
    SetServerStatementTrace({});
    TServerConfig::SetInstance(std::nullopt);
}

void ServerStoreTest::traceStatements()
{
    SetServerStatementTrace([this](const QString &sql) { traced << sql; });
}

} // namespace quil::test

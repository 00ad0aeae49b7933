#include "server/server_fixture.h"

#include <QFile>
#include <QTemporaryDir>

namespace quil::test {

namespace {

// Made once per test program and copied for each test.
QString templateDatabase()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("TEMPLATE.FDB"));
        ServerInitOptions options;
        options.equipmentKey = QStringLiteral("KEY-1");
        options.forcedWrites = false;
        InitServerDatabase(file, options);
        return file;
    }();
    return path;
}

} // namespace

ServerStoreTest::ServerStoreTest()
{
    if (!QFile::copy(templateDatabase(), databasePath()))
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

#pragma once

#include "server/server_config.h"
#include "server/server_database.h"
#include "support/temp_terminal.h"
#include "server/server_schema.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace quil::test {

// A fresh server database made the way the site's software makes it (base tables,
// equipment 1 with key "KEY-1"), made once per test program: copy it, never open it.
QString ServerDatabaseTemplate();

// A terminal folder whose QuilServer.properties names a fresh server database made the
// way the site's software makes it (base tables, equipment key "KEY-1"), opened with the
// embedded engine. The server connection of the process is created by the test.
class ServerStoreTest : public ::testing::Test {
protected:
    ServerStoreTest();
    ~ServerStoreTest() override;

    QString databasePath() const { return terminal.file(QStringLiteral("SERVER.FDB")); }
    // Statements the server connection ran since tracing began.
    QStringList traced;
    void traceStatements();

    TempTerminal terminal;
};

} // namespace quil::test

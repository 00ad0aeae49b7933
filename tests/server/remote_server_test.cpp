// The server store over the network: a Firebird server on 127.0.0.1 that the test starts
// with its own configuration, port and security database, and stops at the end.
#include "base/sql_connection.h"
#include "server/equipamento_bc.h"
#include "server/ficha_dao.h"
#include "server/firebird_backend.h"
#include "server/local_firebird_server.h"
#include "server/server_fixture.h"
#include "tools/server_admin.h"

namespace quil::test {
namespace {

TEST(RemoteServerTest, ATerminalUpgradesAndWritesThroughAServerOnTheNetwork)
{
    LocalFirebirdServer server;
    if (!server.skipped().isEmpty())
        GTEST_SKIP() << server.skipped().toStdString();
    TempTerminal terminal;
    const QString database = server.path(QStringLiteral("SITE.FDB"));
    ServerInitOptions options;
    options.user = QStringLiteral("SYSDBA");
    options.password = LocalFirebirdServer::Password;
    options.equipmentKey = QStringLiteral("KEY-NET");
    options.demo = true;
    InitServerDatabase(database, options);

    // A wrong password is refused in Portuguese.
    SqlConnection wrong(std::make_unique<FirebirdBackend>(database, QStringLiteral("SYSDBA"), QStringLiteral("errada")));
    try {
        wrong.connect();
        ADD_FAILURE() << "a wrong password opened the database";
    } catch (const EQuilDBEngineException &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Usuário ou senha do banco de dados inválidos.")))
            << e.message().toStdString();
    }

    terminal.write(QStringLiteral("QuilServer.properties"),
                   ("Server.Database=" + database + "\r\nServer.Password=" + LocalFirebirdServer::Password + "\r\n").toUtf8());
    TServerConfig::SetInstance(std::nullopt);
    CloseServerConnection();
    {
        TServerEquipamentoBC equipamentos;
        const auto registered = equipamentos.FindRegistered(QStringLiteral("KEY-NET"));
        ASSERT_TRUE(registered);
        EXPECT_TRUE(ServerTableExists(QStringLiteral("FICHA_VIA")));
        TServerEquipamentoDAO &dao = equipamentos.Persistence();
        TServerFichaDAO fichas;
        Transaction tx(ServerConnection());
        dao.OpenEmpty(dao.Caixa);
        dao.Caixa.insert();
        dao.CaixaEQC_EQP_ID.set(registered->id);
        dao.CaixaEQC_EVE_ID.set(1);
        dao.Caixa.post();
        fichas.OpenEmpty(fichas.Venda);
        for (int i = 0; i < 3; ++i) {
            fichas.Venda.insert();
            fichas.VendaFVE_FIC_ID.set(1);
            fichas.VendaFVE_VALOR.set(Currency::fromCents(800));
            fichas.VendaFVE_EAN.set(QStringLiteral("NET-%1").arg(i));
            fichas.VendaFVE_EQP_ID.set(registered->id);
            fichas.VendaFVE_EQC_ID.set(dao.CaixaEQC_ID.value());
            fichas.Venda.post();
        }
        tx.commit();
    }
    // Another connection sees what was committed.
    SqlConnection other(std::make_unique<FirebirdBackend>(database, QStringLiteral("SYSDBA"), LocalFirebirdServer::Password));
    EXPECT_EQ(other.asValue("SELECT SUM(FVE_VALOR) FROM FICHA_VENDA").toCurrency(), Currency::fromCents(2400));
    other.disconnect();
    CloseServerConnection();
    TServerConfig::SetInstance(std::nullopt);
}

} // namespace
} // namespace quil::test

// The server store over the network: a Firebird server on 127.0.0.1 that the test starts
// with its own configuration, port and security database, and stops at the end.
#include "base/sql_connection.h"
#include "server/equipamento_bc.h"
#include "server/ficha_dao.h"
#include "server/firebird_backend.h"
#include "server/local_firebird_server.h"
#include "server/server_fixture.h"
#include "support/log_recorder.h"
#include "tools/server_admin.h"

#include <QProcess>
#include <QScopeGuard>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace quil::test {
namespace {

TEST(RemoteServerTest, ATerminalUpgradesAndWritesThroughAServerOnTheNetwork)
{
    // The helper starts a Firebird server for this test. When it cannot, skipped() carries the
    // reason and the test skips instead of failing.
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
    // The site database is created with demo set and equipment key KEY-NET, which FindRegistered
    // must find below.
    InitServerDatabase(database, options);

    // A wrong password is refused in Portuguese.
    SqlConnection wrong(std::make_unique<FirebirdBackend>(database, QStringLiteral("SYSDBA"), QStringLiteral("errada")));
    // connect() must throw, so reaching ADD_FAILURE means the bad password was accepted. Only the
    // first sentence is compared, because the full message goes on to name the settings to check.
    try {
        wrong.connect();
        ADD_FAILURE() << "a wrong password opened the database";
    } catch (const EQuilDBEngineException &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Usuário ou senha do banco de dados inválidos.")))
            << e.message().toStdString();
    }

    // The terminal's settings name the database by the server's path, so the process's own server
    // connection goes over the network.
    terminal.write(QStringLiteral("QuilServer.properties"),
                   ("Server.Database=" + database + "\r\nServer.Password=" + LocalFirebirdServer::Password + "\r\n").toUtf8());
    // Dropping the cached config and any stored connection makes the next ServerConnection() read
    // this file and open the network database.
    TServerConfig::SetInstance(std::nullopt);
    CloseServerConnection();
    {
        TServerEquipamentoBC equipamentos;
        const auto registered = equipamentos.FindRegistered(QStringLiteral("KEY-NET"));
        ASSERT_TRUE(registered);
        // FICHA_VIA is one of the tables the upgrade adds, so its presence shows the upgrade ran
        // through the server.
        EXPECT_TRUE(ServerTableExists(QStringLiteral("FICHA_VIA")));
        TServerEquipamentoDAO &dao = equipamentos.Persistence();
        TServerFichaDAO fichas;
        // All rows below are written in this one transaction, so the other connection sees them
        // only because of the commit.
        Transaction tx(ServerConnection());
        // Each sale below names this cash row through FVE_EQC_ID, so the cash row is posted first.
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
            // The cash row's key was drawn when the row was inserted and kept through the post, so
            // it can be read here.
            fichas.VendaFVE_EQC_ID.set(dao.CaixaEQC_ID.value());
            fichas.Venda.post();
        }
        tx.commit();
    }
    // Another connection sees what was committed.
    SqlConnection other(std::make_unique<FirebirdBackend>(database, QStringLiteral("SYSDBA"), LocalFirebirdServer::Password));
    // Three sales of 800 cents each: 3 × 800 = 2400 cents.
    EXPECT_EQ(other.asValue("SELECT SUM(FVE_VALOR) FROM FICHA_VENDA").toCurrency(), Currency::fromCents(2400));
    other.disconnect();
    // The process's connection and config are dropped so later tests do not keep a server that
    // this test stops at its end.
    CloseServerConnection();
    TServerConfig::SetInstance(std::nullopt);
}

// Terminals that meet a database without the upgrade at their first synchronisation upgrade
// it at the same moment: every one of them succeeds, and the database ends complete.
TEST(RemoteServerTest, TerminalsUpgradingOneDatabaseAtOnceAllSucceed)
{
    LocalFirebirdServer server;
    if (!server.skipped().isEmpty())
        GTEST_SKIP() << server.skipped().toStdString();
    // Four terminals race in each of three rounds, and every round uses a fresh database.
    constexpr int Terminals = 4;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Each round gets its own file, so an earlier round's upgrade cannot make a later database
        // look complete.
        const QString database = server.path(QStringLiteral("SITE%1.FDB").arg(round));
        ServerDatabaseOptions options;
        options.user = QStringLiteral("SYSDBA");
        options.password = LocalFirebirdServer::Password;
        options.forcedWrites = false;
        CreateServerDatabase(database, options);

        // Every connection is opened before any thread starts, so connection time does not spread
        // the upgrades apart.
        std::vector<std::unique_ptr<SqlConnection>> connections;
        for (int t = 0; t < Terminals; ++t) {
            connections.push_back(std::make_unique<SqlConnection>(
                std::make_unique<FirebirdBackend>(database, options.user, options.password)));
            connections.back()->connect();
        }
        std::atomic<int> ready = 0;
        std::vector<QString> errors(Terminals);
        std::vector<std::thread> terminals;
        for (int t = 0; t < Terminals; ++t) {
            terminals.emplace_back([&, t] {
                // Each thread counts itself in and spins until all four have, so the upgrades
                // start as close together as the scheduler allows.
                ++ready;
                while (ready < Terminals) {
                }
                try {
                    UpgradeServerSchema(*connections[size_t(t)]);
                } catch (const std::exception &e) {
                    // Errors are stored per terminal instead of asserted on the worker thread, and
                    // they are checked after the join.
                    errors[size_t(t)] = messageOf(e);
                }
            });
        }
        for (std::thread &terminal : terminals)
            terminal.join();
        for (int t = 0; t < Terminals; ++t)
            EXPECT_TRUE(errors[size_t(t)].isEmpty()) << "terminal " << t << ": " << errors[size_t(t)].toStdString();
        connections.clear();

        SqlConnection check(std::make_unique<FirebirdBackend>(database, options.user, options.password));
        // An empty list means no upgrade step is still pending after the concurrent runs.
        EXPECT_EQ(MissingServerUpgrades(check), QStringList());
        // Thirteen constraint names are listed and all 13 must be found, so every listed primary
        // and foreign key of the upgraded tables exists.
        EXPECT_EQ(check.asInteger("SELECT COUNT(*) FROM RDB$RELATION_CONSTRAINTS WHERE RDB$CONSTRAINT_NAME IN"
                                  " ('PK_CAIXA', 'FK_CAX_EVE_ID', 'FK_CAX_POV_ID', 'PK_INGRESSO_REIMPRESSAO', 'FK_IRE_ING',"
                                  " 'FK_IRE_POV', 'PK_FICHA_REIMPRESSAO', 'FK_FRE_EQP', 'FK_FRE_FIC', 'PK_FICHA_VIA',"
                                  " 'FK_FIV_FIC_ID', 'PK_EQUIPAMENTO_CAIXA_ITEM', 'FK_ECI_EQC')"),
                  13);
        // Likewise, all five sequences the upgrade creates must be present.
        EXPECT_EQ(check.asInteger("SELECT COUNT(*) FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME IN"
                                  " ('SEQ_CAX_ID', 'SEQ_IRE_ID', 'SEQ_FRE_ID', 'SEQ_FIV_ID', 'SEQ_ECI_ID')"),
                  5);
    }
}

// The failures a site meets read as one Portuguese sentence (nothing of the engine's
// English), and the engine's own text is in the log.
TEST(RemoteServerTest, EngineFailuresReadInPortugueseWithTheEngineTextInTheLog)
{
    LocalFirebirdServer server;
    if (!server.skipped().isEmpty())
        GTEST_SKIP() << server.skipped().toStdString();
    TempTerminal terminal;
    const QString database = server.path(QStringLiteral("SITE.FDB"));
    // A database with no schema is enough, because every case fails while connecting or at its
    // first query.
    FirebirdBackend::createDatabase(database, QStringLiteral("SYSDBA"), LocalFirebirdServer::Password, false);
    // The two-second limits keep the stall and connect cases short, and they are the "2 segundos"
    // that the expected messages quote.
    FirebirdTimeouts shortTimeouts;
    shortTimeouts.connect = std::chrono::seconds(2);
    shortTimeouts.stall = std::chrono::seconds(2);
    const auto open = [&](const QString &path, const QString &password = LocalFirebirdServer::Password) {
        auto connection = std::make_unique<SqlConnection>(
            std::make_unique<FirebirdBackend>(path, QStringLiteral("SYSDBA"), password, QString(), shortTimeouts));
        connection->connect();
        return connection;
    };
    // Runs the gfix tool on the database as SYSDBA. It returns true only if gfix ends within 30
    // seconds with exit code 0.
    const auto gfix = [&](const QStringList &arguments) {
        QProcess process;
        process.start(QStringLiteral("gfix"), arguments + QStringList{QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                                                                       QStringLiteral("-password"),
                                                                       LocalFirebirdServer::Password, database});
        return process.waitForFinished(30000) && process.exitCode() == 0;
    };
    // The cheapest round trip, used to make a held connection notice that it was cut.
    const auto ask = [](SqlConnection &connection) { connection.asInteger("SELECT 1 FROM RDB$DATABASE"); };
    const QString unreachable = QStringLiteral(
        "Não foi possível conectar ao servidor do banco de dados: confira se ele está ligado, se a rede o alcança e se o "
        "endereço em Server.Database está certo.");

    // Each case provokes one failure and gives the exact Portuguese message it must raise.
    struct Case {
        const char *name;
        std::function<void()> fail;
        QString says;
    } cases[] = {
        {"wrong password", [&] { open(database, QStringLiteral("errada")); },
         QStringLiteral("Usuário ou senha do banco de dados inválidos. Confira Server.User e Server.Password em "
                        "QuilServer.properties.")},
        {"nothing listens on the port", [&] { open(QStringLiteral("127.0.0.1/1:/srv/SITE.FDB")); }, unreachable},
        {"connection ended by the administrator",
         [&] {
             // The victim attaches first. A second, temporary connection then deletes every user
             // attachment except its own from MON$ATTACHMENTS, which ends the victim's, so the
             // victim's next query fails.
             auto victim = open(database);
             open(database)->execute(QStringLiteral("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> "
                                                    "CURRENT_CONNECTION AND MON$SYSTEM_FLAG = 0"));
             ask(*victim);
         },
         QStringLiteral("O servidor do banco de dados encerrou a conexão: ele foi parado ou a conexão foi derrubada.")},
        {"server restarted under the connection",
         [&] {
             auto victim = open(database);
             // The server restarts under the open attachment. If the restart fails, the log tail
             // shows why.
             ASSERT_TRUE(server.restart()) << server.logTail().toStdString();
             ask(*victim);
         },
         QStringLiteral("A conexão com o servidor do banco de dados caiu.")},
        {"database shut down",
         [&] {
             // A full shutdown forced with 0 takes the database offline at once.
             ASSERT_TRUE(gfix({QStringLiteral("-shut"), QStringLiteral("full"), QStringLiteral("-force"),
                               QStringLiteral("0")}));
             // The guard brings the database back online when the case leaves, even by exception,
             // so later cases can open it.
             const auto online = qScopeGuard([&] { gfix({QStringLiteral("-online")}); });
             open(database);
         },
         QStringLiteral("O banco de dados do servidor está desligado (shutdown) pelo administrador.")},
        {"server paused during a request",
         [&] {
             auto victim = open(database);
             // With the server paused, the query gets no answer and runs into the two-second stall
             // limit. The resume guard runs on every exit path.
             server.pause();
             const auto resume = qScopeGuard([&] { server.resume(); });
             ask(*victim);
         },
         QStringLiteral("O servidor do banco de dados parou de responder: nenhuma resposta em 2 segundos "
                        "(Server.StallTimeout). A conexão foi encerrada; sincronize de novo quando o servidor voltar.")},
        {"server paused before the connection",
         [&] {
             // Here the pause comes before connecting, so the connect limit fires instead of the
             // stall limit.
             server.pause();
             const auto resume = qScopeGuard([&] { server.resume(); });
             open(database);
         },
         QStringLiteral("O servidor do banco de dados não atendeu à conexão em 2 segundos (Server.ConnectTimeout): "
                        "confira se ele está ligado e se a rede o alcança.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own recorder, so the log check sees only that case's lines.
        LogRecorder log;
        try {
            c.fail();
            ADD_FAILURE() << "no failure";
        } catch (const EQuilDBEngineException &e) {
            EXPECT_EQ(e.message(), c.says);
        }
        // The engine's own text must reach the log under the prefix "Firebird: ".
        EXPECT_TRUE(log.lines().filter(QStringLiteral("Firebird: ")).size() > 0) << log.lines().join(u'\n').toStdString();
    }
}

} // namespace
} // namespace quil::test

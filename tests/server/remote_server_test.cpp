// The server store over the network: a Firebird server on 127.0.0.1 that the test starts
// with its own configuration, port and security database, and stops at the end.
#include "base/sql_connection.h"
#include "server/equipamento_bc.h"
#include "server/ficha_dao.h"
#include "server/firebird_backend.h"
#include "server/server_fixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace quil::test {
namespace {

const QString FirebirdRoot = QStringLiteral("/usr/lib/x86_64-linux-gnu/firebird/3.0");
const QString ServerBinary = QStringLiteral("/usr/sbin/firebird");
const QString Isql = QStringLiteral("/usr/bin/isql-fb");
const QString Password = QStringLiteral("Segr3do!9");

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A Firebird server of its own: a root folder whose firebird.conf names the port and a
// fresh security database with the SYSDBA password above; the engine's files are linked
// from the installed ones.
class LocalFirebirdServer {
public:
    LocalFirebirdServer()
    {
        if (!QFileInfo::exists(ServerBinary) || !QFileInfo::exists(Isql)) {
            m_skipped = QStringLiteral("the Firebird server is not installed (scripts/deps installs it)");
            return;
        }
        m_port = freePort();
        const QDir root(m_root.path());
        root.mkdir(QStringLiteral("lock"));
        for (const char *entry : {"plugins", "intl", "UDF", "lib", "firebird.msg"})
            QFile::link(FirebirdRoot + QLatin1Char('/') + QLatin1String(entry), root.filePath(QLatin1String(entry)));
        QFile::copy(FirebirdRoot + QStringLiteral("/plugins.conf"), root.filePath(QStringLiteral("plugins.conf")));
        QFile conf(root.filePath(QStringLiteral("firebird.conf")));
        conf.open(QIODevice::WriteOnly);
        conf.write(QStringLiteral("RemoteServicePort = %1\nRemoteBindAddress = 127.0.0.1\nSecurityDatabase = %2\n"
                                  "AuthServer = Srp\nUserManager = Srp\nIpcName = QUIL_TEST_%1\n")
                       .arg(m_port)
                       .arg(root.filePath(QStringLiteral("security3.fdb")))
                       .toUtf8());
        conf.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FIREBIRD"), root.path());
        env.insert(QStringLiteral("FIREBIRD_LOCK"), root.filePath(QStringLiteral("lock")));
        QProcess isql;
        isql.setProcessEnvironment(env);
        isql.start(Isql, {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA")});
        isql.write(QStringLiteral("CREATE DATABASE '%1'; CREATE USER SYSDBA PASSWORD '%2'; COMMIT;\n")
                       .arg(root.filePath(QStringLiteral("security3.fdb")), Password)
                       .toUtf8());
        isql.closeWriteChannel();
        if (!isql.waitForFinished(60000) || isql.exitCode() != 0) {
            m_skipped = QStringLiteral("the security database could not be made: ") + QString::fromUtf8(isql.readAll());
            return;
        }
        m_server.setProcessEnvironment(env);
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.start(ServerBinary, {});
        // Ready once it accepts connections.
        const QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && m_server.state() != QProcess::NotRunning) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            if (socket.waitForConnected(200))
                return;
            m_server.waitForFinished(100);
        }
        m_skipped = QStringLiteral("the Firebird server did not start: ") + QString::fromUtf8(m_server.readAll());
    }
    ~LocalFirebirdServer()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(10000))
                m_server.kill();
            m_server.waitForFinished(5000);
        }
    }

    const QString &skipped() const { return m_skipped; }
    // The database path a terminal writes into QuilServer.properties.
    QString path(const QString &file) const
    {
        return QStringLiteral("127.0.0.1/%1:%2").arg(m_port).arg(QDir(m_root.path()).filePath(file));
    }

private:
    QTemporaryDir m_root;
    quint16 m_port = 0;
    QProcess m_server;
    QString m_skipped;
};

TEST(RemoteServerTest, ATerminalUpgradesAndWritesThroughAServerOnTheNetwork)
{
    LocalFirebirdServer server;
    if (!server.skipped().isEmpty())
        GTEST_SKIP() << server.skipped().toStdString();
    TempTerminal terminal;
    const QString database = server.path(QStringLiteral("SITE.FDB"));
    ServerInitOptions options;
    options.user = QStringLiteral("SYSDBA");
    options.password = Password;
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
                   ("Server.Database=" + database + "\r\nServer.Password=" + Password + "\r\n").toUtf8());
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
    SqlConnection other(std::make_unique<FirebirdBackend>(database, QStringLiteral("SYSDBA"), Password));
    EXPECT_EQ(other.asValue("SELECT SUM(FVE_VALOR) FROM FICHA_VENDA").toCurrency(), Currency::fromCents(2400));
    other.disconnect();
    CloseServerConnection();
    TServerConfig::SetInstance(std::nullopt);
}

} // namespace
} // namespace quil::test

#include "server/local_firebird_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <csignal>

namespace quil::test {

namespace {

const QString FirebirdRoot = QStringLiteral("/usr/lib/x86_64-linux-gnu/firebird/3.0");
const QString ServerBinary = QStringLiteral("/usr/sbin/firebird");
const QString Isql = QStringLiteral("/usr/bin/isql-fb");

// Port 0 lets the system pick a free port; the probe closes on return, so the server can bind it.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

const QString LocalFirebirdServer::Password = QStringLiteral("Segr3do!9");

LocalFirebirdServer::LocalFirebirdServer()
{
    if (!QFileInfo::exists(ServerBinary) || !QFileInfo::exists(Isql)) {
        m_skipped = QStringLiteral("the Firebird server is not installed (scripts/deps installs it)");
        return;
    }
    m_port = freePort();
    const QDir root(m_root.path());
    root.mkdir(QStringLiteral("lock"));
    // Engine files are linked from the installed tree, while plugins.conf and firebird.conf live
    // in the root that FIREBIRD points at.
    for (const char *entry : {"plugins", "intl", "UDF", "lib", "firebird.msg"})
        QFile::link(FirebirdRoot + QLatin1Char('/') + QLatin1String(entry), root.filePath(QLatin1String(entry)));
    QFile::copy(FirebirdRoot + QStringLiteral("/plugins.conf"), root.filePath(QStringLiteral("plugins.conf")));
    QFile conf(root.filePath(QStringLiteral("firebird.conf")));
    conf.open(QIODevice::WriteOnly);
    // IpcName carries the port, so each instance gets its own name.
    conf.write(QStringLiteral("RemoteServicePort = %1\nRemoteBindAddress = 127.0.0.1\nSecurityDatabase = %2\n"
                              "AuthServer = Srp\nUserManager = Srp\nIpcName = QUIL_TEST_%1\n")
                   .arg(m_port)
                   .arg(root.filePath(QStringLiteral("security3.fdb")))
                   .toUtf8());
    conf.close();

    m_env = QProcessEnvironment::systemEnvironment();
    m_env.insert(QStringLiteral("FIREBIRD"), root.path());
    m_env.insert(QStringLiteral("FIREBIRD_LOCK"), root.filePath(QStringLiteral("lock")));
    QProcess isql;
    isql.setProcessEnvironment(m_env);
    // Before the server starts, isql creates the security database named in firebird.conf and the
    // SYSDBA user with Password, reading the statements from standard input.
    isql.start(Isql, {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA")});
    isql.write(QStringLiteral("CREATE DATABASE '%1'; CREATE USER SYSDBA PASSWORD '%2'; COMMIT;\n")
                   .arg(root.filePath(QStringLiteral("security3.fdb")), Password)
                   .toUtf8());
    isql.closeWriteChannel();
    if (!isql.waitForFinished(60000) || isql.exitCode() != 0) {
        m_skipped = QStringLiteral("the security database could not be made: ") + QString::fromUtf8(isql.readAll());
        return;
    }
    m_server.setProcessEnvironment(m_env);
    // Merged channels let readAll() return the server's output when start() fails.
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    if (!start())
        m_skipped = QStringLiteral("the Firebird server did not start: ") + QString::fromUtf8(m_server.readAll());
}

LocalFirebirdServer::~LocalFirebirdServer()
{
    stop();
}

bool LocalFirebirdServer::start()
{
    m_server.start(ServerBinary, {});
    // Ready once it accepts connections.
    const QDeadlineTimer deadline(30000);
    // Tries a connection every 200 ms, giving the process 100 ms to exit in between. It gives up
    // after 30 s or as soon as the process ends.
    while (!deadline.hasExpired() && m_server.state() != QProcess::NotRunning) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (socket.waitForConnected(200))
            return true;
        m_server.waitForFinished(100);
    }
    return false;
}

void LocalFirebirdServer::stop()
{
    if (m_server.state() != QProcess::NotRunning) {
        resume(); // a paused server would not end
        m_server.terminate();
        // SIGTERM first, then SIGKILL if the process has not ended after 10 s.
        if (!m_server.waitForFinished(10000))
            m_server.kill();
        m_server.waitForFinished(5000);
    }
}

bool LocalFirebirdServer::restart()
{
    stop();
    return start();
}

QString LocalFirebirdServer::logTail() const
{
    QFile log(QDir(m_root.path()).filePath(QStringLiteral("firebird.log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    // Only the last 4000 bytes of the log are returned.
    if (log.size() > 4000)
        log.seek(log.size() - 4000);
    return QString::fromUtf8(log.readAll());
}

QString LocalFirebirdServer::path(const QString &file) const
{
    return QStringLiteral("127.0.0.1/%1:%2").arg(m_port).arg(localPath(file));
}

QString LocalFirebirdServer::localPath(const QString &file) const
{
    return QDir(m_root.path()).filePath(file);
}

void LocalFirebirdServer::pause()
{
    ::kill(pid_t(m_server.processId()), SIGSTOP);
}

void LocalFirebirdServer::resume()
{
    ::kill(pid_t(m_server.processId()), SIGCONT);
}

} // namespace quil::test

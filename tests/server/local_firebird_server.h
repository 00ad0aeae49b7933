#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace quil::test {

// A Firebird server of its own on 127.0.0.1: a root folder whose firebird.conf names a free
// port and a fresh security database with the SYSDBA password below; the engine's files are
// linked from the installed ones. Stopped when destroyed. When it cannot start, skipped()
// says why and nothing else works.
class LocalFirebirdServer {
public:
    static const QString Password;

    LocalFirebirdServer();
    ~LocalFirebirdServer();
    LocalFirebirdServer(const LocalFirebirdServer &) = delete;
    LocalFirebirdServer &operator=(const LocalFirebirdServer &) = delete;

    const QString &skipped() const { return m_skipped; }
    // The database path a terminal writes into QuilServer.properties.
    QString path(const QString &file) const;
    // The same file as this machine names it (to place a database made elsewhere).
    QString localPath(const QString &file) const;
    // Stops the server process where it stands (SIGSTOP), as a hung server: connections
    // stay open and new ones are accepted by the system, but nothing answers; resume()
    // lets it go on (SIGCONT).
    void pause();
    void resume();
    // Stops the server (every connection to it is lost) and starts it again; false when it
    // did not come back.
    bool restart();
    // The end of the server's own log (firebird.log), to tell what went wrong.
    QString logTail() const;

private:
    bool start();
    void stop();

    QTemporaryDir m_root;
    QProcessEnvironment m_env;
    quint16 m_port = 0;
    QProcess m_server;
    QString m_skipped;
};

} // namespace quil::test

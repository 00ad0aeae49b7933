#pragma once

#include "base/currency.h"
#include "tools/http_gate.h"

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <functional>
#include <memory>

namespace quil {

// The site's back end: the web service the terminals talk to, answered from a server
// database (the schema of `init-server`), with a page of what it holds at "/".
//
// Every /rest/ request carries the service key (401 otherwise). A send (registers, sales,
// reprints) carries the sending terminal's equipment key in X-Quil-Equipamento and holds
// only that equipment's records (403 otherwise, nothing stored); its values are checked
// (400 for what cannot be read, 422 for what is refused, with the reason in Portuguese).
// What terminals send is stored once, by its natural key: a sale by barcode, equipment and
// ficha; a register by equipment and opening time; a reprint by ficha, equipment and time.
// A send is all or nothing and one that holds nothing new is answered 409.
//
// A database file is opened with the embedded engine, which keeps a file to one process at
// a time: it is attached only while a request is answered, so a terminal in server mode
// can synchronise with the same file in between. A Firebird server's database
// ("host:path", "host/port:path") is served through a few attachments kept open.
struct WebBackendOptions {
    QString database;
    QString databaseUser;     // empty: SYSDBA
    QString databasePassword; // empty: the terminal's built-in one
    quint16 port = 8585;      // 0: a free port
    QString serviceKey;       // empty: the terminal's built-in one
    // The stand-in installer of the published version is signed with this Ed25519 key
    // (PEM) when the file exists; empty: on a database file, "update_private_key.pem" of the
    // build tree's demo keys folder, where `quil-ticket-admin demo` puts it (never beside the
    // database, which lies in the demo's terminal folder).
    QString updatePrivateKey;
    // A real installer to publish instead, with its version (four numbers); its detached
    // signature is read from the same path + ".sig", made where the private key is kept.
    QString updateInstaller;
    QString updateVersion;
    // Terminals older than the equipment header send without it: accepted only when asked.
    bool allowSendsWithoutEquipmentKey = false;
    // Attachments kept open to a Firebird server.
    int attachments = 4;
    // The largest value of one sold unit.
    Currency maxSaleValue = Currency::fromUnits(100'000);
    HttpGateLimits limits;
    // Fault injection for the load benchmark and the reliability test: asked after each send
    // that stored something; true loses the reply (the connection closes unanswered).
    std::function<bool()> dropReplyAfterStore;
};

class WebBackend {
public:
    explicit WebBackend(WebBackendOptions options);
    ~WebBackend();
    WebBackend(const WebBackend &) = delete;
    WebBackend &operator=(const WebBackend &) = delete;

    // Opens the database once (the terminal's upgrade of the server schema runs then) and
    // binds 127.0.0.1 and the port. Throws quil::Exception in Portuguese.
    void start();
    // "http://127.0.0.1:<port>", once started.
    QString address() const;
    quint16 port() const;
    // Serves until stop(); returns at once when not started.
    void run();
    // Any thread.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Whether a database name is a Firebird server's ("host:path", "host/port:path") rather
// than a file for the embedded engine.
bool IsFirebirdServerDatabase(const QString &database);

// The command line `quil-web --database DATABASE [--port N] ...` (see its --help): the
// first line written is the address it listens on. Keys and passwords come from files or
// the environment, never from the command line. Serves until SIGINT or SIGTERM.
int RunWebBackend(const QStringList &arguments, QTextStream &out, QTextStream &err);

} // namespace quil

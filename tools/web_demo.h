#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <memory>

namespace quil {

// The demo back end: the web service a terminal talks to, answered from a server database
// (the schema of `init-server`), so that one machine shows a whole day without the real
// service. What terminals send is stored once: a sale by its ean, a cash register by
// equipment, event and opening time, a reprint by ficha, equipment and time; a request
// that holds nothing new is answered 409. Every /rest/ request must carry the service key
// (401 otherwise). "/" is a page of what it holds.
//
// The database is attached only while a request is answered: the embedded engine keeps a
// file to one process at a time, and a terminal in server mode synchronising with the same
// file attaches between two requests (a request waits for a synchronisation to end).
struct WebDemoOptions {
    QString database;
    quint16 port = 8585;  // 0: a free port
    QString serviceKey;   // empty: the terminal's built-in one
    // The stand-in installer of the published version is signed with this Ed25519 key
    // (PEM) when the file exists; empty: "update_private_key.pem" of the build tree's demo
    // keys folder, where `quil-ticket-admin demo` puts it (never beside the database, which
    // lies in the demo's terminal folder).
    QString updatePrivateKey;
};

class WebDemo {
public:
    explicit WebDemo(WebDemoOptions options);
    ~WebDemo();
    WebDemo(const WebDemo &) = delete;
    WebDemo &operator=(const WebDemo &) = delete;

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

// The command line `quil-web-demo --database FILE [--port N] [--service-key KEY] [--update-key FILE]`: the
// first line written is the address it listens on. Serves until SIGINT or SIGTERM.
int RunWebDemo(const QStringList &arguments, QTextStream &out, QTextStream &err);

} // namespace quil

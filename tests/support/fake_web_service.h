#pragma once

#include "web/config.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace quil::test {

// What the fake service answers to one method and path.
struct FakeReply {
    enum class Shape {
        Whole,     // the body, complete
        Truncated, // declares the body's length, sends its first half and closes
        Dropped,   // sends the status line and headers, then closes before any body
        Large,     // `size` bytes of filler with their Content-Length
        Endless,   // chunked filler that never ends
        Stalled,   // declares the body's length, sends its first half and then nothing more
        Trickle,   // chunked filler, one byte every `pace`, never ends
        Trickled,  // the body in small pieces, `pause` before each
    };

    int status = 200;
    QByteArray body;
    // Empty: no Content-Type header.
    QByteArray contentType = "application/json;charset=utf-8";
    // Waited before answering; a stopping service cuts the wait short.
    std::chrono::milliseconds delay{0};
    Shape shape = Shape::Whole;
    qint64 size = 0;
    std::chrono::milliseconds pace{0};
    // Sent as the Location header when not empty.
    QByteArray location;
    // Between the pieces of a trickled body.
    std::chrono::milliseconds pause{0};
    // A whole body sent gzip-compressed ("Content-Encoding: gzip"), asked for or not. The
    // content type must be one httplib does not compress on its own (it does text/* and a
    // bare "application/json" for a client that accepts it): the default is such a type.
    bool gzip = false;
    // Further header lines of the reply.
    QList<std::pair<QByteArray, QByteArray>> headers;

    static FakeReply json(int status, QByteArray body = {});
    static FakeReply redirect(QByteArray location, int status = 302);
    static FakeReply large(qint64 bytes);
    static FakeReply endless();
    static FakeReply trickle(std::chrono::milliseconds pace);

    FakeReply withContentType(QByteArray type) const;
    FakeReply delayed(std::chrono::milliseconds wait) const;
    FakeReply truncated() const;
    FakeReply dropped() const;
    FakeReply stalled() const;
    FakeReply trickled(std::chrono::milliseconds pauseBetweenPieces) const;
    FakeReply gzipped() const;
    FakeReply withHeader(QByteArray name, QByteArray value) const;
};

// One request as the fake service received it.
struct FakeRequest {
    QString method;
    // As sent: still percent-encoded, with its query.
    QString path;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The client's end of the TCP connection that carried it ("address:port").
    QByteArray connection;

    // The first header of that name, regardless of letter case; empty when absent.
    QByteArray header(const QByteArray &name) const;
};

// A web service on 127.0.0.1 (or another loopback address) and a free port, serving on its own threads, answering each
// method and path as the test scripted it and recording every request. Paths nobody
// scripted answer 404 with an empty body.
//
//   FakeWebService web;
//   CurrentWebConfig current(web.config());   // the resources now talk to `web`
//   web.on("GET", "/rest/status", FakeReply::json(200));
//   ...
//   EXPECT_EQ(web.requests().size(), 1);
class FakeWebService {
public:
    enum class Transport { Plain, TlsSelfSigned };

    explicit FakeWebService(Transport transport = Transport::Plain, const char *address = "127.0.0.1");
    // Stops serving: delayed, stalled and endless replies are cut short, the threads are joined.
    ~FakeWebService();
    FakeWebService(const FakeWebService &) = delete;
    FakeWebService &operator=(const FakeWebService &) = delete;

    quint16 port() const;
    // Its address ("https://" in front for TLS) and this port, no application path, a read
    // time-out of 5 s so that a test never waits for hours.
    TWebConfig config() const;

    // Scripts the reply to `method` and `path` (as sent, percent-encoded); replaces an
    // earlier script of the same pair.
    void on(const QString &method, const QString &path, FakeReply reply);
    // Scripts a service with a state of its own: `answer` makes the reply of each request
    // to `method` and `path`, on the service's threads; replaces an earlier script of the
    // same pair.
    using Answer = std::function<FakeReply(const FakeRequest &)>;
    void answer(const QString &method, const QString &path, Answer answer);
    QList<FakeRequest> requests() const;
    // The TCP connections the requests so far came over. The service keeps a connection
    // open for the next request (up to 1,000 requests), as a real server does.
    qsizetype connections() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// A port of 127.0.0.1 that was free a moment ago: connecting to it is refused.
quint16 closedLoopbackPort();

// Makes TWebConfig::Instance() answer `config` while it lives; afterwards the next
// Instance() reads the terminal folder's file again.
class CurrentWebConfig {
public:
    explicit CurrentWebConfig(TWebConfig config) { TWebConfig::SetInstance(std::move(config)); }
    ~CurrentWebConfig() { TWebConfig::SetInstance(std::nullopt); }
    CurrentWebConfig(const CurrentWebConfig &) = delete;
    CurrentWebConfig &operator=(const CurrentWebConfig &) = delete;
};

} // namespace quil::test

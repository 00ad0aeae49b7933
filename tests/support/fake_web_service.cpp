/*
 * Runs an HTTP or HTTPS server for tests on a loopback port, with its own thread. Each method and
 * path is served either by a fixed FakeReply (on) or by an Answer callback (answer), and every
 * other request gets 404; all requests are recorded under one mutex for requests() and
 * connections(). FakeReply's builders choose a shape that makes the body arrive whole, cut short,
 * stalled, trickled, very large or endless, so that clients can be tested against a misbehaving
 * server. The destructor raises a stop flag and wakes every waiting body writer before it stops
 * the server and joins the thread.
 */
#include "support/fake_web_service.h"

#include <QSet>
#include <QTcpServer>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace quil::test {

// Sets only the status and body; every other field keeps its default.
FakeReply FakeReply::json(int status, QByteArray body)
{
    FakeReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

// Built on json(status) with an empty body; handle sends the Location header whenever it is not
// empty.
FakeReply FakeReply::redirect(QByteArray location, int status)
{
    FakeReply reply = json(status);
    reply.location = std::move(location);
    return reply;
}

// The body is not stored: handle declares this many bytes and sends spaces from filler() in pieces
// of up to 64 KiB.
FakeReply FakeReply::large(qint64 bytes)
{
    FakeReply reply;
    reply.shape = Shape::Large;
    reply.size = bytes;
    return reply;
}

// A chunked body of filler() pieces that ends only when the service stops.
FakeReply FakeReply::endless()
{
    FakeReply reply;
    reply.shape = Shape::Endless;
    return reply;
}

// A chunked body of one space per pace, running until the service stops.
FakeReply FakeReply::trickle(std::chrono::milliseconds pace)
{
    FakeReply reply;
    reply.shape = Shape::Trickle;
    reply.pace = pace;
    return reply;
}

// Each modifier from here on returns a changed copy and leaves the original alone, so the
// modifiers can be chained.
FakeReply FakeReply::withContentType(QByteArray type) const
{
    FakeReply reply = *this;
    reply.contentType = std::move(type);
    return reply;
}

FakeReply FakeReply::delayed(std::chrono::milliseconds wait) const
{
    FakeReply reply = *this;
    reply.delay = wait;
    return reply;
}

// handle sends half the body and then closes the connection, although the full length was
// declared.
FakeReply FakeReply::truncated() const
{
    FakeReply reply = *this;
    reply.shape = Shape::Truncated;
    return reply;
}

// handle declares the length, sends none of the body and closes the connection.
FakeReply FakeReply::dropped() const
{
    FakeReply reply = *this;
    reply.shape = Shape::Dropped;
    return reply;
}

// handle sends the first half of the body and then waits up to an hour, or until the service
// stops.
FakeReply FakeReply::stalled() const
{
    FakeReply reply = *this;
    reply.shape = Shape::Stalled;
    return reply;
}

// handle sends the body in pieces of 64 bytes and waits for the pause before each piece, the first
// one included.
FakeReply FakeReply::trickled(std::chrono::milliseconds pauseBetweenPieces) const
{
    FakeReply reply = *this;
    reply.shape = Shape::Trickled;
    reply.pause = pauseBetweenPieces;
    return reply;
}

// Header names match without regard to case and the first match wins; a missing header and an
// empty one both give an empty array.
QByteArray FakeRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// handle reads this flag only for the Whole shape; every other shape sends the body uncompressed.
FakeReply FakeReply::gzipped() const
{
    FakeReply reply = *this;
    reply.gzip = true;
    return reply;
}

// Appends the header, so repeated calls add the name again instead of replacing it.
FakeReply FakeReply::withHeader(QByteArray name, QByteArray value) const
{
    FakeReply reply = *this;
    reply.headers.append({std::move(name), std::move(value)});
    return reply;
}

namespace {

// Compresses everything in one deflate call with Z_FINISH into a buffer sized in advance, so any
// result other than Z_STREAM_END throws.
std::string gzipOf(const QByteArray &data)
{
    z_stream stream{};
    // 15 window bits, +16: a gzip header and trailer instead of zlib's.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("cannot start gzip");
    // deflateBound gives the largest possible output, and 32 more bytes are added as slack.
    std::string out(deflateBound(&stream, uLong(data.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int rc = deflate(&stream, Z_FINISH);
    // total_out must be read before deflateEnd releases the stream.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (rc != Z_STREAM_END)
        throw std::runtime_error("cannot gzip");
    return out;
}

// A certificate for 127.0.0.1 that nobody trusts, made fresh for each TLS service.
struct SelfSigned {
    // An EC P-256 key and an empty certificate; the constructor fills in the certificate and
    // throws if either one could not be created.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{EVP_EC_gen("P-256"), &EVP_PKEY_free};
    std::unique_ptr<X509, decltype(&X509_free)> cert{X509_new(), &X509_free};

    SelfSigned()
    {
        if (!key || !cert)
            throw std::runtime_error("cannot create a test certificate");
        // The version field counts from zero, so 2 means an X.509 v3 certificate.
        X509_set_version(cert.get(), 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
        // Valid from now for 3600 seconds, which is one hour.
        X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
        X509_set_pubkey(cert.get(), key.get());
        X509_NAME *name = X509_get_subject_name(cert.get());
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("127.0.0.1"), -1, -1, 0);
        // The issuer is set to the subject name, which is what makes the certificate self-signed.
        X509_set_issuer_name(cert.get(), name);
        if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
            throw std::runtime_error("cannot sign the test certificate");
    }
};

// One 64 KiB block of spaces, built once and shared by the Large and Endless shapes.
const std::string &filler()
{
    static const std::string bytes(64 * 1024, ' ');
    return bytes;
}

} // namespace

// The server thread and the test thread share this state; the mutex guards stopping, routes,
// answers and requests.
struct FakeWebService::Impl {
    std::unique_ptr<httplib::Server> server;
    QString address;
    bool tls = false;
    int port = 0;
    std::thread thread;

    mutable std::mutex mutex;
    std::condition_variable stopped;
    bool stopping = false;
    // on() and answer() each erase the other map's entry, so a method and path is never in both
    // maps.
    std::map<std::pair<QString, QString>, FakeReply> routes;
    std::map<std::pair<QString, QString>, Answer> answers;
    QList<FakeRequest> requests;

    bool isStopping()
    {
        std::lock_guard lock(mutex);
        return stopping;
    }

    // Waits `wait`, or less when the service stops; true when it stops.
    bool waitOrStop(std::chrono::milliseconds wait)
    {
        std::unique_lock lock(mutex);
        return stopped.wait_for(lock, wait, [this] { return stopping; });
    }

    // The request is copied before the lock is taken. The Answer is copied under the lock and
    // called after it is released, so the callback can itself call on(), answer() or requests()
    // without deadlocking on the mutex.
    FakeReply record(const httplib::Request &req)
    {
        FakeRequest request;
        request.method = QString::fromStdString(req.method);
        request.path = QString::fromStdString(req.target);
        for (const auto &[name, value] : req.headers)
            request.headers.append({QByteArray::fromStdString(name), QByteArray::fromStdString(value)});
        request.body = QByteArray::fromStdString(req.body);
        // The client's address and port identify the connection, so requests sent over one kept
        // connection share this value.
        request.connection = QByteArray::fromStdString(req.remote_addr) + ':' + QByteArray::number(req.remote_port);

        Answer answer;
        {
            std::lock_guard lock(mutex);
            requests.append(request);
            // A scripted answer is looked up first, then a fixed route; with neither, the reply is
            // a 404 with no content type, which handle writes as a bare body.
            if (const auto scripted = answers.find({request.method, request.path}); scripted != answers.end())
                answer = scripted->second;
            else if (const auto route = routes.find({request.method, request.path}); route != routes.end())
                return route->second;
            else
                return FakeReply::json(404).withContentType({});
        }
        // Runs outside the lock, on the server thread.
        return answer(request);
    }

    void handle(const httplib::Request &req, httplib::Response &res)
    {
        const FakeReply reply = record(req);
        // The delay ends early when the service stops, but the reply is still sent afterwards.
        if (reply.delay.count() > 0)
            waitOrStop(reply.delay);
        res.status = reply.status;
        if (!reply.location.isEmpty())
            res.set_header("Location", reply.location.toStdString());
        for (const auto &[name, value] : reply.headers)
            res.set_header(name.toStdString(), value.toStdString());
        const std::string type = reply.contentType.toStdString();
        const std::string body = reply.body.toStdString();
        switch (reply.shape) {
        case FakeReply::Shape::Whole:
            // gzip applies only to whole bodies; an empty content type writes the body with no
            // Content-Type header.
            if (reply.gzip) {
                res.set_header("Content-Encoding", "gzip");
                res.set_content(gzipOf(reply.body), type);
            } else if (type.empty())
                res.body = body;
            else
                res.set_content(body, type);
            break;
        case FakeReply::Shape::Truncated:
        case FakeReply::Shape::Dropped: {
            // With Truncated a 10-byte body sends 5 bytes; with Dropped it sends none. The
            // declared length is at least 1, so even an empty body arrives short.
            const size_t sent = reply.shape == FakeReply::Shape::Truncated ? body.size() / 2 : 0;
            res.set_content_provider(std::max<size_t>(body.size(), 1), type, [body, sent](size_t, size_t, httplib::DataSink &sink) {
                sink.write(body.data(), sent);
                return false; // closes the connection short of the declared length
            });
            break;
        }
        case FakeReply::Shape::Stalled:
            // The first call, at offset 0, writes the first half and the next call waits. For a
            // 1-byte body the half is 0, so it waits at once; the wait ends when the service
            // stops.
            res.set_content_provider(std::max<size_t>(body.size(), 1), type, [this, body](size_t offset, size_t, httplib::DataSink &sink) {
                if (offset < body.size() / 2)
                    return sink.write(body.data(), body.size() / 2);
                waitOrStop(std::chrono::hours(1));
                return false;
            });
            break;
        case FakeReply::Shape::Trickle:
            // Each call waits pace and then writes one space; once the service is stopping it
            // returns false, which ends the stream.
            res.set_chunked_content_provider(type, [this, pace = reply.pace](size_t, httplib::DataSink &sink) {
                return !waitOrStop(pace) && sink.write(" ", 1);
            });
            break;
        case FakeReply::Shape::Large:
            // Each call writes the rest of the declared size, up to 64 KiB at a time, and stops
            // early when the service is stopping.
            res.set_content_provider(size_t(reply.size), type, [this](size_t, size_t length, httplib::DataSink &sink) {
                return !isStopping() && sink.write(filler().data(), std::min(length, filler().size()));
            });
            break;
        case FakeReply::Shape::Trickled:
            // Each call pauses and then writes up to 64 bytes from its offset, so a 150-byte body
            // goes as 64, 64 and 22; a stop during a pause ends the body there.
            res.set_content_provider(body.size(), type, [this, body, pause = reply.pause](size_t offset, size_t, httplib::DataSink &sink) {
                if (waitOrStop(pause))
                    return false;
                constexpr size_t piece = 64;
                return sink.write(body.data() + offset, std::min(piece, body.size() - offset));
            });
            break;
        case FakeReply::Shape::Endless:
            // Writes 64 KiB chunks until the service is stopping.
            res.set_chunked_content_provider(type, [this](size_t, httplib::DataSink &sink) {
                return !isStopping() && sink.write(filler().data(), filler().size());
            });
            break;
        }
    }
};

FakeWebService::FakeWebService(Transport transport, const char *address)
    : d(std::make_unique<Impl>())
{
    d->address = QString::fromLatin1(address);
    if (transport == Transport::TlsSelfSigned) {
        const SelfSigned identity;
        d->server = std::make_unique<httplib::SSLServer>(identity.cert.get(), identity.key.get());
        d->tls = true;
    } else {
        d->server = std::make_unique<httplib::Server>();
    }
    // As a real server on a kept connection: without it a reply's second write waits for
    // the client's delayed acknowledgement, 40 ms a request.
    d->server->set_keep_alive_max_count(1000);
    d->server->set_tcp_nodelay(true);
    // The handler holds a raw Impl pointer; it stays valid because the destructor stops the server
    // and joins its thread before d is destroyed.
    const auto handler = [impl = d.get()](const httplib::Request &req, httplib::Response &res) { impl->handle(req, res); };
    // Only these five methods are routed, for any path, and all of them go to handle.
    d->server->Get(".*", handler).Post(".*", handler).Put(".*", handler).Delete(".*", handler).Patch(".*", handler);

    // Binds to a free port chosen by the system; zero or a negative result means binding failed.
    d->port = d->server->bind_to_any_port(address);
    if (d->port <= 0)
        throw std::runtime_error(std::string("the fake web service cannot listen on ") + address);
    // Bound already: clients may connect before the thread starts accepting.
    d->thread = std::thread([server = d->server.get()] { server->listen_after_bind(); });
    // stop() does nothing to a server that is not running yet.
    while (!d->server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The stop flag is set under the lock and the waiters are woken first, so any body writer that is
// waiting or polling isStopping returns; only then are the server stopped and its thread joined.
FakeWebService::~FakeWebService()
{
    {
        std::lock_guard lock(d->mutex);
        d->stopping = true;
    }
    d->stopped.notify_all();
    // The thread only ends after stop, so join may not come before it.
    d->server->stop();
    d->thread.join();
}

quint16 FakeWebService::port() const
{
    return quint16(d->port);
}

// A client configuration aimed at this service, with a read timeout of 5 seconds.
TWebConfig FakeWebService::config() const
{
    TWebConfig config;
    config.Host = d->tls ? QStringLiteral("https://") + d->address : d->address;
    config.Port = port();
    config.ReadTimeout = std::chrono::seconds(5);
    return config;
}

// Replaces any earlier reply or answer for the same method and path.
void FakeWebService::on(const QString &method, const QString &path, FakeReply reply)
{
    std::lock_guard lock(d->mutex);
    d->answers.erase({method, path});
    d->routes.insert_or_assign({method, path}, std::move(reply));
}

void FakeWebService::answer(const QString &method, const QString &path, Answer answer)
{
    std::lock_guard lock(d->mutex);
    d->routes.erase({method, path});
    d->answers.insert_or_assign({method, path}, std::move(answer));
}

QList<FakeRequest> FakeWebService::requests() const
{
    std::lock_guard lock(d->mutex);
    return d->requests;
}

// Counts distinct client address and port pairs among the recorded requests, so three requests
// over one kept connection count as one.
qsizetype FakeWebService::connections() const
{
    std::lock_guard lock(d->mutex);
    QSet<QByteArray> seen;
    for (const FakeRequest &request : d->requests)
        seen.insert(request.connection);
    return seen.size();
}

// Takes a free loopback port and closes it again when the probe is destroyed on return, so a
// connection to it is refused while nothing else has bound it.
quint16 closedLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        throw std::runtime_error("cannot find a free loopback port");
    return probe.serverPort();
}

} // namespace quil::test

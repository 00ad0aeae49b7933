#pragma once

#include "web/config.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

// Inside the web library only: the one libcurl set-up behind every exchange with a web
// server, the service's calls and the installer's download alike.
namespace quil::web_detail {

struct CurlRequest {
    QByteArray url;
    // A POST's body; nothing makes a GET.
    const QByteArray *post = nullptr;
    QList<QByteArray> headers;
    // Asks for a compressed reply, which libcurl decodes; the body callback, the size cap
    // and the progress count decoded bytes.
    bool compressed = false;
    // The whole call, redirects included.
    std::chrono::milliseconds timeout{0};
    // Names the server in the messages, and what to check when it redirects elsewhere.
    QString server;
    QString redirectHint;
    // The final reply's body as it arrives, with its status; false ends the transfer (the
    // caller knows why).
    std::function<bool(long status, const char *data, qint64 size)> body;
    // Bytes of the final reply's body so far and its announced size (-1 while unknown).
    std::function<void(qint64 received, qint64 total)> progress;
    // Looked at while the transfer runs.
    const std::atomic<bool> *stop = nullptr;
};

struct CurlResult {
    enum class End { Complete, Refused, Stopped };
    End end = End::Complete;
    long status = 0;
    QByteArray contentType;
};

// One libcurl handle with the terminal's rules: http and https only, TLS with certificate
// and host verification, the connect, stall and overall time-outs of TWebConfig, a size
// cap checked against the announced size and the bytes received, and redirects followed
// by this code: a GET within its own scheme, host and port, at most ten times; a POST
// never. Failures throw EHttpClientException in Portuguese; a reply with an error status
// is no failure here.
class CurlSession {
public:
    CurlSession(const TWebConfig &config, qint64 maxBytes);
    ~CurlSession();
    CurlSession(const CurlSession &) = delete;
    CurlSession &operator=(const CurlSession &) = delete;

    CurlResult perform(const CurlRequest &request);

private:
    struct Handles;
    struct Exchange;
    CurlResult exchange(const CurlRequest &request, const QByteArray &url, std::chrono::milliseconds timeout);

    TWebConfig m_config;
    qint64 m_maxBytes;
    std::unique_ptr<Handles> d;
};

// "scheme://host:port" of an address, as libcurl reads it; the address itself when it
// cannot be read. No user, path or query: what a message may show.
QString originText(const QString &url);

// A size cap in words: "32 MB", "256 KB".
QString sizeText(qint64 bytes);

} // namespace quil::web_detail

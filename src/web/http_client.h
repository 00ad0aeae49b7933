#pragma once

#include "base/exception.h"
#include "web/config.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

namespace quil {

namespace web_detail {
class CurlSession;
}

// The exchange itself failed: no connection, no answer in time, a service that stopped
// sending, a reply cut short or too large, or a redirect that may not be followed. A reply
// with an error status is no failure at this level.
QUIL_EXCEPTION(EHttpClientException, Exception);

struct HttpReply {
    long status = 0;
    QByteArray body;
    QByteArray contentType;

    // The charset the content type names, lower case; empty when it names none.
    QByteArray charset() const;
    // The body decoded with the charset the content type names, UTF-8 when it names none
    // or one this program does not know.
    QString text() const;
};

// One libcurl session with the web service that `config` names: JSON requests carrying the
// service key, TLS with certificate and host verification for a host given as "https://...",
// compressed replies accepted (whatever libcurl decodes), and the connection kept open from
// one request to the next.
//
// A GET follows redirects only within the service's own scheme, host and port; a POST is
// never redirected (libcurl would turn it into a GET that looks like success, or carry the
// body elsewhere). Either way the service key never leaves the service's origin.
class HttpClient {
public:
    // How long a call may take: a transfer may move a large body over a slow link; a check
    // (the service's status, an equipment key) must answer promptly.
    enum class Wait { Transfer, Check };

    explicit HttpClient(const TWebConfig &config);
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    // `path` follows the service's address and application path as it is: the caller
    // encodes its variable parts.
    HttpReply get(const QString &path, Wait wait = Wait::Transfer);
    // `headers`: further "Name: value" lines of this request.
    HttpReply post(const QString &path, const QByteArray &json, const QList<QByteArray> &headers = {});
    // Scheme, host, port and application path: what the messages name.
    const QString &baseUrl() const { return m_baseUrl; }

private:
    HttpReply perform(const QString &path, const QByteArray *json, Wait wait, const QList<QByteArray> &headers = {});

    TWebConfig m_config;
    QString m_baseUrl;
    QByteArray m_serviceKey;
    std::unique_ptr<web_detail::CurlSession> m_session;
};

// While one lives, the web resources made on its thread share one HttpClient, created from
// TWebConfig::Instance() when first needed: the requests of a synchronisation run go over
// one connection (one TLS handshake) instead of one each. A session made inside another
// leaves the outer one in place.
class WebRunSession {
public:
    WebRunSession();
    ~WebRunSession();
    WebRunSession(const WebRunSession &) = delete;
    WebRunSession &operator=(const WebRunSession &) = delete;

    // The client of the session on this thread; nullptr when none lives.
    static HttpClient *Current();

private:
    bool m_outer;
};

} // namespace quil

#pragma once

#include "base/exception.h"
#include "web/config.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace quil {

// The exchange itself failed: no connection, no answer in time, a reply cut short or too
// large. A reply with an error status is no failure at this level.
QUIL_EXCEPTION(EHttpClientException, Exception);

struct HttpReply {
    long status = 0;
    QByteArray body;
    QByteArray contentType;

    // The body decoded with the charset the content type names, UTF-8 when it names none
    // or one this program does not know.
    QString text() const;
};

// One libcurl session with the web service that `config` names: JSON requests carrying the
// service key, redirects followed, TLS with certificate and host verification for a host
// given as "https://...".
class HttpClient {
public:
    explicit HttpClient(const TWebConfig &config);
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    // `path` follows the service's address and application path as it is: the caller
    // encodes its variable parts.
    HttpReply get(const QString &path);
    HttpReply post(const QString &path, const QByteArray &json);

private:
    struct Curl;
    HttpReply perform(const QString &path, const QByteArray *json);

    QString m_baseUrl;
    QByteArray m_serviceKey;
    qint64 m_maxReplyBytes;
    std::unique_ptr<Curl> m_curl;
};

} // namespace quil

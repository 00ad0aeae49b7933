/*
 * Sends JSON requests to the web service through one CurlSession per client, so a single
 * connection serves request after request. Each reply comes back with its status, content type and
 * raw body, which is decoded on demand by the charset the reply names. A thread-local record lets
 * a WebRunSession share one client, made on first use, among the calls on its thread until the
 * outermost session ends.
 */
#include "web/http_client.h"

#include "web/curl_session.h"

#include <QStringDecoder>

#include <algorithm>

namespace quil {

namespace {

// Splits on ';' and matches the parameter name in any case: for text/html; charset="ISO-8859-1" it
// yields ISO-8859-1 without its quotes. A bare "charset=" is passed over, and no match gives an
// empty name.
QByteArray charsetOf(const QByteArray &contentType)
{
    for (const QByteArray &part : contentType.split(';')) {
        const QByteArray param = part.trimmed();
        if (param.size() > 8 && param.first(8).toLower() == "charset=") {
            QByteArray charset = param.mid(8).trimmed();
            if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
                charset = charset.mid(1, charset.size() - 2);
            return charset;
        }
    }
    return {};
}

const QString CheckAddress = QStringLiteral(" Verifique o endereço do servidor web (Web.Host, Web.Port e Web.AppPath).");

} // namespace

QByteArray HttpReply::charset() const
{
    return charsetOf(contentType).toLower();
}

QString HttpReply::text() const
{
    if (const QByteArray name = charset(); !name.isEmpty()) {
        QStringDecoder decoder(name.constData());
        // An unknown charset name leaves the decoder invalid, and the body is then read as UTF-8.
        if (decoder.isValid())
            return decoder.decode(body);
    }
    return QString::fromUtf8(body);
}

HttpClient::HttpClient(const TWebConfig &config)
    : m_config(config)
    , m_baseUrl(config.BaseUrl())
    , m_serviceKey(config.ServiceKey.toUtf8())
    , m_session(std::make_unique<web_detail::CurlSession>(config, config.MaxReplyBytes))
{
}

HttpClient::~HttpClient() = default;

HttpReply HttpClient::get(const QString &path, Wait wait)
{
    return perform(path, nullptr, wait);
}

HttpReply HttpClient::post(const QString &path, const QByteArray &json, const QList<QByteArray> &headers)
{
    return perform(path, &json, Wait::Transfer, headers);
}

HttpReply HttpClient::perform(const QString &path, const QByteArray *json, Wait wait, const QList<QByteArray> &headers)
{
    // A CR or LF would end the header line and start another, so such a key or header fails before
    // anything is sent.
    if (m_serviceKey.contains('\r') || m_serviceKey.contains('\n'))
        throw EHttpClientException(QStringLiteral("A chave do serviço web (Web.ServiceKey) é inválida!"));

    HttpReply reply;
    web_detail::CurlRequest request;
    request.url = (m_baseUrl + path).toUtf8();
    request.post = json;
    request.headers = {"Accept: application/json;charset=utf-8", "serviceKey: " + m_serviceKey,
                       "Expect:"}; // no 100-continue round trip before a large body
    if (json)
        request.headers.append("Content-Type: application/json;charset=utf-8");
    for (const QByteArray &header : headers) {
        if (header.contains('\r') || header.contains('\n'))
            throw EHttpClientException(QStringLiteral("Cabeçalho inválido na requisição ao serviço web."));
        request.headers.append(header);
    }
    // A check is held to the shorter of the two time-outs, so a long ReadTimeout never delays an
    // answer meant to be prompt.
    request.timeout = wait == Wait::Check ? std::min(m_config.ReadTimeout, m_config.CheckTimeout) : m_config.ReadTimeout;
    request.compressed = true;
    request.server = m_baseUrl;
    request.redirectHint = CheckAddress;
    // The session keeps the body within MaxReplyBytes.
    request.body = [&reply](long, const char *data, qint64 size) {
        reply.body.append(data, qsizetype(size));
        return true;
    };
    // The reply fills through the body lambda while perform runs; a reply with an error status is
    // returned with its body, not thrown.
    const web_detail::CurlResult result = m_session->perform(request);
    reply.status = result.status;
    reply.contentType = result.contentType;
    return reply;
}

namespace {

struct RunSessionOfThread {
    bool open = false;
    std::unique_ptr<HttpClient> client;
};

thread_local RunSessionOfThread runSession;

} // namespace

// Only the first session opened on this thread is outer; a nested one finds open already set and
// leaves the client to the outer one.
WebRunSession::WebRunSession()
    : m_outer(!runSession.open)
{
    runSession.open = true;
}

WebRunSession::~WebRunSession()
{
    if (!m_outer)
        return;
    runSession.client.reset();
    runSession.open = false;
}

HttpClient *WebRunSession::Current()
{
    if (!runSession.open)
        return nullptr;
    // Made on first use, so a session that makes no web call creates no client; later calls on
    // this thread get the same one.
    if (!runSession.client)
        runSession.client = std::make_unique<HttpClient>(TWebConfig::Instance());
    return runSession.client.get();
}

} // namespace quil

#include "web/http_client.h"

#include <QList>
#include <QScopeGuard>
#include <QStringDecoder>
#include <curl/curl.h>

#include <algorithm>
#include <optional>

namespace quil {

namespace {

struct Sink {
    QByteArray data;
    qint64 limit = 0;
    bool tooLarge = false;
};

size_t writeBody(char *ptr, size_t size, size_t count, void *userdata)
{
    auto *sink = static_cast<Sink *>(userdata);
    const size_t bytes = size * count;
    if (sink->data.size() + qint64(bytes) > sink->limit) {
        sink->tooLarge = true;
        return 0; // makes libcurl stop the transfer
    }
    sink->data.append(ptr, qsizetype(bytes));
    return bytes;
}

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

using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

void append(HeaderList &list, const QByteArray &line)
{
    curl_slist *grown = curl_slist_append(list.get(), line.constData());
    if (!grown)
        throw std::bad_alloc();
    list.release();
    list.reset(grown);
}

// What the operator reads about a failed exchange; %1 is the service's address.
QString failureText(CURLcode rc)
{
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("O servidor web %1 não foi localizado!");
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("Não foi possível conectar ao servidor web %1!");
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("O servidor web %1 não respondeu no tempo limite!");
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        return QStringLiteral("A conexão com o servidor web %1 foi interrompida!");
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return QStringLiteral("O endereço do servidor web \"%1\" é inválido!");
    case CURLE_PEER_FAILED_VERIFICATION:
        return QStringLiteral("O certificado do servidor web %1 não é confiável!");
    default:
        return QStringLiteral("Falha na comunicação com o servidor web %1!");
    }
}

const QString CheckAddress = QStringLiteral(" Verifique o endereço do servidor web (Web.Host, Web.Port e Web.AppPath).");

constexpr int MaxRedirects = 10;

bool isRedirect(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Scheme, host and port as libcurl reads the URL (the port filled in from the scheme), so
// the comparison sees what libcurl would connect to.
struct Origin {
    QString scheme;
    QString host;
    QString port;

    bool operator==(const Origin &) const = default;
    QString text() const { return scheme + QStringLiteral("://") + host + QLatin1Char(':') + port; }
};

std::optional<Origin> originOf(const QByteArray &url)
{
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.constData(), 0) != CURLUE_OK)
        return std::nullopt;
    const auto part = [&](CURLUPart which, unsigned int flags) -> std::optional<QString> {
        char *value = nullptr;
        if (curl_url_get(parsed.get(), which, &value, flags) != CURLUE_OK)
            return std::nullopt;
        const QString text = QString::fromUtf8(value).toLower();
        curl_free(value);
        return text;
    };
    const std::optional<QString> scheme = part(CURLUPART_SCHEME, 0);
    const std::optional<QString> host = part(CURLUPART_HOST, 0);
    const std::optional<QString> port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port)
        return std::nullopt;
    return Origin{*scheme, *host, *port};
}

// Every byte libcurl has moved on this exchange, both ways, headers included.
curl_off_t bytesMoved(CURL *curl)
{
    curl_off_t down = 0;
    curl_off_t up = 0;
    long headers = 0;
    curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &down);
    curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &up);
    curl_easy_getinfo(curl, CURLINFO_HEADER_SIZE, &headers);
    return down + up + headers;
}

CURLcode resultOf(CURLM *multi, CURL *curl)
{
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == curl)
            return message->data.result;
    }
    return CURLE_FAILED_INIT;
}

QString durationText(std::chrono::milliseconds duration)
{
    return duration.count() % 1000 == 0 ? QStringLiteral("%1 s").arg(duration.count() / 1000)
                                        : QStringLiteral("%1 ms").arg(duration.count());
}

} // namespace

QByteArray HttpReply::charset() const
{
    return charsetOf(contentType).toLower();
}

QString HttpReply::text() const
{
    if (const QByteArray name = charset(); !name.isEmpty()) {
        QStringDecoder decoder(name.constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    return QString::fromUtf8(body);
}

// The transfer runs through a multi handle so that this code, not libcurl's once-a-second
// progress tick, notices a service that has gone silent.
struct HttpClient::Curl {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle{curl_easy_init(), &curl_easy_cleanup};
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi{curl_multi_init(), &curl_multi_cleanup};
    char error[CURL_ERROR_SIZE] = {};
};

HttpClient::HttpClient(const TWebConfig &config)
    : m_config(config)
    , m_baseUrl(config.BaseUrl())
    , m_serviceKey(config.ServiceKey.toUtf8())
{
    static const CURLcode globalInit = curl_global_init(CURL_GLOBAL_DEFAULT);
    m_curl = std::make_unique<Curl>();
    if (globalInit != CURLE_OK || !m_curl->handle || !m_curl->multi)
        throw EHttpClientException(QStringLiteral("Não foi possível iniciar a comunicação com o servidor web!"));

    CURL *curl = m_curl->handle.get();
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, m_curl->error);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L); // perform() decides which redirect to follow
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(config.ConnectTimeout.count()));
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(config.MaxReplyBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &writeBody);
}

HttpClient::~HttpClient() = default;

HttpReply HttpClient::get(const QString &path, Wait wait)
{
    return perform(path, nullptr, wait);
}

HttpReply HttpClient::post(const QString &path, const QByteArray &json)
{
    return perform(path, &json, Wait::Transfer);
}

HttpReply HttpClient::perform(const QString &path, const QByteArray *json, Wait wait)
{
    if (m_serviceKey.contains('\r') || m_serviceKey.contains('\n'))
        throw EHttpClientException(QStringLiteral("A chave do serviço web (Web.ServiceKey) é inválida!"));

    CURL *curl = m_curl->handle.get();
    HeaderList headers(nullptr, &curl_slist_free_all);
    append(headers, "Accept: application/json;charset=utf-8");
    append(headers, "serviceKey: " + m_serviceKey);
    append(headers, "Expect:"); // no 100-continue round trip before a large body
    if (json) {
        append(headers, "Content-Type: application/json;charset=utf-8");
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, json->constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(json->size()));
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    const auto forgetHeaders = qScopeGuard([curl] { curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr); });

    using Clock = std::chrono::steady_clock;
    const std::chrono::milliseconds timeout =
        wait == Wait::Check ? std::min(m_config.ReadTimeout, m_config.CheckTimeout) : m_config.ReadTimeout;
    const Clock::time_point deadline = Clock::now() + timeout;
    QByteArray url = (m_baseUrl + path).toUtf8();
    for (int redirects = 0;; ++redirects) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            throw EHttpClientException(failureText(CURLE_OPERATION_TIMEDOUT).arg(m_baseUrl));
        HttpReply reply = exchange(url, left);
        if (!isRedirect(reply.status))
            return reply;
        if (json)
            throw EHttpClientException(QStringLiteral("O servidor web %1 redirecionou o envio (HTTP %2) e os dados não foram aceitos!")
                                           .arg(m_baseUrl, QString::number(reply.status))
                                       + CheckAddress);
        const char *location = nullptr;
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
        if (!location)
            return reply;
        const QByteArray target(location);
        const std::optional<Origin> to = originOf(target);
        if (!to || to != originOf(url))
            throw EHttpClientException(
                QStringLiteral("O servidor web %1 redirecionou a requisição para outro endereço (%2), que não é seguido!")
                    .arg(m_baseUrl, to ? to->text() : QStringLiteral("inválido"))
                + CheckAddress);
        if (redirects == MaxRedirects)
            throw EHttpClientException(QStringLiteral("O servidor web %1 redirecionou a requisição vezes demais!").arg(m_baseUrl));
        url = target;
    }
}

HttpReply HttpClient::exchange(const QByteArray &url, std::chrono::milliseconds timeout)
{
    CURL *curl = m_curl->handle.get();
    CURLM *multi = m_curl->multi.get();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(timeout.count()));
    Sink sink;
    sink.limit = m_config.MaxReplyBytes;
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    m_curl->error[0] = '\0';

    if (curl_multi_add_handle(multi, curl) != CURLM_OK)
        throw EHttpClientException(failureText(CURLE_FAILED_INIT).arg(m_baseUrl));
    const auto detach = qScopeGuard([multi, curl] { curl_multi_remove_handle(multi, curl); });

    // libcurl keeps the overall time-out; a service that sends nothing for the stall limit
    // ends the call long before it.
    using Clock = std::chrono::steady_clock;
    const std::chrono::milliseconds stallLimit = m_config.StallTimeout;
    Clock::time_point lastActivity = Clock::now();
    curl_off_t moved = 0;
    CURLcode rc = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            rc = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            rc = resultOf(multi, curl);
            break;
        }
        const Clock::time_point now = Clock::now();
        if (const curl_off_t total = bytesMoved(curl); total != moved) {
            moved = total;
            lastActivity = now;
        } else if (now - lastActivity >= stallLimit) {
            throw EHttpClientException(QStringLiteral("O servidor web %1 parou de enviar dados por %2; a comunicação foi encerrada!")
                                           .arg(m_baseUrl, durationText(stallLimit)));
        }
        const auto idle = std::chrono::ceil<std::chrono::milliseconds>(stallLimit - (now - lastActivity));
        curl_multi_poll(multi, nullptr, 0, int(std::clamp<qint64>(idle.count(), 1, 1000)), nullptr);
    }

    if (rc != CURLE_OK) {
        const QString message = sink.tooLarge || rc == CURLE_FILESIZE_EXCEEDED
            ? QStringLiteral("A resposta do servidor web excede o limite de %1 MB!").arg(m_config.MaxReplyBytes / (1024 * 1024))
            : failureText(rc).arg(m_baseUrl);
        const char *detail = m_curl->error[0] ? m_curl->error : curl_easy_strerror(rc);
        throw EHttpClientException(message + QStringLiteral(" (") + QString::fromUtf8(detail) + QLatin1Char(')'));
    }

    HttpReply reply;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    const char *contentType = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType);
    reply.contentType = contentType;
    reply.body = std::move(sink.data);
    return reply;
}

} // namespace quil

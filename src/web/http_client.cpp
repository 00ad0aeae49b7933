#include "web/http_client.h"

#include <QList>
#include <QStringDecoder>
#include <curl/curl.h>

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

} // namespace

QString HttpReply::text() const
{
    if (const QByteArray charset = charsetOf(contentType); !charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    return QString::fromUtf8(body);
}

struct HttpClient::Curl {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle{curl_easy_init(), &curl_easy_cleanup};
    char error[CURL_ERROR_SIZE] = {};
};

HttpClient::HttpClient(const TWebConfig &config)
    : m_baseUrl(config.BaseUrl())
    , m_serviceKey(config.ServiceKey.toUtf8())
    , m_maxReplyBytes(config.MaxReplyBytes)
{
    static const CURLcode globalInit = curl_global_init(CURL_GLOBAL_DEFAULT);
    m_curl = std::make_unique<Curl>();
    if (globalInit != CURLE_OK || !m_curl->handle)
        throw EHttpClientException(QStringLiteral("Não foi possível iniciar a comunicação com o servidor web!"));

    // A https address must stay https across redirects: the service key must not travel in clear.
    const bool tls = m_baseUrl.startsWith(QLatin1String("https://"));
    CURL *curl = m_curl->handle.get();
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, m_curl->error);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, tls ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(config.ConnectTimeout.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(config.ReadTimeout.count()));
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(m_maxReplyBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &writeBody);
}

HttpClient::~HttpClient() = default;

HttpReply HttpClient::get(const QString &path)
{
    return perform(path, nullptr);
}

HttpReply HttpClient::post(const QString &path, const QByteArray &json)
{
    return perform(path, &json);
}

HttpReply HttpClient::perform(const QString &path, const QByteArray *json)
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
    const QByteArray url = (m_baseUrl + path).toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());

    Sink sink;
    sink.limit = m_maxReplyBytes;
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    m_curl->error[0] = '\0';
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);

    if (rc != CURLE_OK) {
        const QString message = sink.tooLarge || rc == CURLE_FILESIZE_EXCEEDED
            ? QStringLiteral("A resposta do servidor web excede o limite de %1 MB!").arg(m_maxReplyBytes / (1024 * 1024))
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

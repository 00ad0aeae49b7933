/*
 * Performs one HTTP or HTTPS request over libcurl within the terminal's limits. perform() sets the
 * per-request options on a single reused easy handle, then follows redirects itself, only to the
 * same origin and never for a POST, all within one overall deadline. exchange() drives each hop
 * through a multi handle and polls it, so it notices a silent server, a stop flag or an oversized
 * body. Exchange::onBody hands each body chunk to the request's body and progress callbacks.
 * Failures become EHttpClientException with Portuguese text for the operator, while libcurl's own
 * detail goes to the log.
 */
#include "web/curl_session.h"

#include "web/http_client.h"

#include "base/log.h"

#include <QScopeGuard>
#include <curl/curl.h>

#include <algorithm>
#include <optional>

namespace quil::web_detail {

namespace {

using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// On success the returned head owns every node, the old ones included, so the old pointer is
// released rather than freed before the guard takes the head; on failure the list is untouched and
// stays with the guard.
void append(HeaderList &list, const QByteArray &line)
{
    curl_slist *grown = curl_slist_append(list.get(), line.constData());
    if (!grown)
        throw std::bad_alloc();
    list.release();
    list.reset(grown);
}

// What the operator reads about a failed exchange; %1 names the server.
QString failureText(CURLcode rc)
{
    // Codes not listed fall to the generic message; the caller fills %1, so CURLE_COULDNT_CONNECT
    // for server "srv" reads "Não foi possível conectar ao servidor web srv!".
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
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return QStringLiteral("O certificado do servidor web %1 não é confiável!");
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
        return QStringLiteral("Os certificados deste computador não puderam ser lidos para verificar o servidor web %1!");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED:
        return QStringLiteral("Não foi possível estabelecer uma conexão segura (TLS) com o servidor web %1! "
                              "Verifique se o endereço usa o esquema certo (http:// ou https://) e a porta.");
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("O proxy da rede não foi localizado; o servidor web %1 não pôde ser alcançado!");
    case CURLE_PROXY:
        return QStringLiteral("O proxy da rede recusou a conexão com o servidor web %1!");
    case CURLE_BAD_CONTENT_ENCODING:
        return QStringLiteral("A resposta do servidor web %1 veio com uma compressão inválida!");
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return QStringLiteral("O servidor web %1 respondeu algo que não é HTTP!");
    default:
        return QStringLiteral("Falha na comunicação com o servidor web %1!");
    }
}

// perform() follows ten redirects; the eleventh redirect reply throws.
constexpr int MaxRedirects = 10;

// Only these statuses are followed; 300, 304 and every other status go back to the caller as
// ordinary replies.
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
    // exchange() only watches whether this sum changes: any growth since the last look counts as
    // activity.
    curl_off_t down = 0;
    curl_off_t up = 0;
    long headers = 0;
    curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &down);
    curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &up);
    curl_easy_getinfo(curl, CURLINFO_HEADER_SIZE, &headers);
    return down + up + headers;
}

// Drains the multi handle's messages looking for this handle's DONE; when none is found the
// exchange counts as CURLE_FAILED_INIT.
CURLcode resultOf(CURLM *multi, CURL *curl)
{
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == curl)
            return message->data.result;
    }
    return CURLE_FAILED_INIT;
}

// Example: 60000 ms reads "60 s" and 1500 ms reads "1500 ms".
QString durationText(std::chrono::milliseconds duration)
{
    return duration.count() % 1000 == 0 ? QStringLiteral("%1 s").arg(duration.count() / 1000)
                                        : QStringLiteral("%1 ms").arg(duration.count());
}

} // namespace

// A URL that cannot be parsed is shown as given.
QString originText(const QString &url)
{
    const std::optional<Origin> origin = originOf(url.toUtf8());
    return origin ? origin->text() : url;
}

// Example: 1073741824 bytes reads "1024 MB", while 33554431 reads "32767 KB" because kilobytes are
// truncated.
QString sizeText(qint64 bytes)
{
    return bytes % (1024 * 1024) == 0 ? QStringLiteral("%1 MB").arg(bytes / (1024 * 1024))
                                      : QStringLiteral("%1 KB").arg(bytes / 1024);
}

// The transfer runs through a multi handle so that this code, not libcurl's once-a-second
// progress tick, notices a server that has gone silent or a stop.
struct CurlSession::Handles {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle{curl_easy_init(), &curl_easy_cleanup};
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi{curl_multi_init(), &curl_multi_cleanup};
    // The handle points its error buffer here for its whole life; exchange() clears it before each
    // transfer, so the log never shows text from an earlier one.
    char error[CURL_ERROR_SIZE] = {};
};

// One reply as it arrives.
struct CurlSession::Exchange {
    CURL *curl = nullptr;
    const CurlRequest *request = nullptr;
    qint64 maxBytes = 0;
    qint64 received = 0;
    // The body of a redirect about to be followed goes nowhere.
    std::optional<bool> discard;
    bool tooLarge = false;
    bool refused = false;
    bool stopped = false;

    // Returning anything other than size*count makes libcurl abort with a write error; the flags
    // tell exchange() whether a stop, the size limit or a refusal caused it.
    static size_t onBody(char *ptr, size_t size, size_t count, void *userdata)
    {
        auto *x = static_cast<Exchange *>(userdata);
        const qint64 bytes = qint64(size * count);
        if (x->request->stop && x->request->stop->load()) {
            x->stopped = true;
            return 0;
        }
        // The limit counts every body byte, discarded redirect bodies included: with maxBytes 100,
        // received 90 and a 20-byte chunk, the transfer ends as too large.
        if (x->received + bytes > x->maxBytes) {
            x->tooLarge = true;
            return 0; // makes libcurl stop the transfer
        }
        x->received += bytes;
        long status = 0;
        curl_easy_getinfo(x->curl, CURLINFO_RESPONSE_CODE, &status);
        if (!x->discard) {
            const char *location = nullptr;
            curl_easy_getinfo(x->curl, CURLINFO_REDIRECT_URL, &location);
            x->discard = isRedirect(status) && location;
        }
        if (*x->discard)
            return size * count;
        // A false from the body callback ends the exchange as Refused, not as an error.
        if (x->request->body && !x->request->body(status, ptr, bytes)) {
            x->refused = true;
            return 0;
        }
        if (x->request->progress) {
            curl_off_t total = -1;
            // libcurl reports -1 when it knows no content length; progress then gets -1 as the
            // total.
            curl_easy_getinfo(x->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
            x->request->progress(x->received, total >= 0 ? qint64(total) : -1);
        }
        return size * count;
    }
};

CurlSession::CurlSession(const TWebConfig &config, qint64 maxBytes)
    : m_config(config)
    , m_maxBytes(maxBytes)
{
    // The first session initialises libcurl once for the process; a failure is remembered, so
    // every later session throws too.
    static const CURLcode globalInit = curl_global_init(CURL_GLOBAL_DEFAULT);
    d = std::make_unique<Handles>();
    if (globalInit != CURLE_OK || !d->handle || !d->multi)
        throw EHttpClientException(QStringLiteral("Não foi possível iniciar a comunicação com o servidor web!"));

    CURL *curl = d->handle.get();
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, d->error);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Only http and https URLs are accepted, the redirect targets that perform() follows included.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L); // perform() decides which redirect to follow
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(config.ConnectTimeout.count()));
    // A body whose announced size exceeds the limit fails with CURLE_FILESIZE_EXCEEDED; onBody
    // also enforces the limit when no size was announced.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(maxBytes));
    // WRITEDATA is set by each exchange to its own Exchange object.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Exchange::onBody);
}

CurlSession::~CurlSession() = default;

CurlResult CurlSession::perform(const CurlRequest &request)
{
    CURL *curl = d->handle.get();
    // The list lives only for this call; the guard below is destroyed first and detaches the list
    // from the handle before the list is freed, so the reused handle never keeps a freed list.
    HeaderList headers(nullptr, &curl_slist_free_all);
    for (const QByteArray &line : request.headers)
        append(headers, line);
    // POST or GET is set on every call because the handle keeps the options of the previous
    // request; libcurl does not copy POSTFIELDS, so request.post must outlive the call.
    if (request.post) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.post->constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.post->size()));
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    // "": every encoding this libcurl decodes.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, request.compressed ? "" : nullptr);
    const auto forgetHeaders = qScopeGuard([curl] { curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr); });

    using Clock = std::chrono::steady_clock;
    // One deadline covers every hop: with a 10 s timeout and a first hop that takes 4 s, the
    // redirect target gets 6 s.
    const Clock::time_point deadline = Clock::now() + request.timeout;
    QByteArray url = request.url;
    for (int redirects = 0;; ++redirects) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            throw EHttpClientException(failureText(CURLE_OPERATION_TIMEDOUT).arg(request.server));
        CurlResult result = exchange(request, url, left);
        // A stop, a refusal or any reply that is not a redirect goes straight back to the caller.
        if (result.end != CurlResult::End::Complete || !isRedirect(result.status))
            return result;
        // A POST is never sent again to a redirect target.
        if (request.post)
            throw EHttpClientException(QStringLiteral("O servidor web %1 redirecionou o envio (HTTP %2) e os dados não foram aceitos!")
                                           .arg(request.server, QString::number(result.status))
                                       + request.redirectHint);
        const char *location = nullptr;
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
        // A redirect status without a Location header is returned as an ordinary reply.
        if (!location)
            return result;
        const QByteArray target(location);
        const std::optional<Origin> to = originOf(target);
        if (!to || to != originOf(url))
            throw EHttpClientException(
                QStringLiteral("O servidor web %1 redirecionou a requisição para outro endereço (%2), que não é seguido!")
                    .arg(request.server, to ? to->text() : QStringLiteral("inválido"))
                + request.redirectHint);
        if (redirects == MaxRedirects)
            throw EHttpClientException(QStringLiteral("O servidor web %1 redirecionou a requisição vezes demais!").arg(request.server));
        url = target;
    }
}

CurlResult CurlSession::exchange(const CurlRequest &request, const QByteArray &url, std::chrono::milliseconds timeout)
{
    CURL *curl = d->handle.get();
    CURLM *multi = d->multi.get();
    // x lives on this stack frame while the handle writes into it; the scope guard takes the
    // handle off the multi handle on every return or throw.
    Exchange x;
    x.curl = curl;
    x.request = &request;
    x.maxBytes = m_maxBytes;
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    // The time left of perform()'s deadline, so libcurl ends the hop within it.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(timeout.count()));
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &x);
    d->error[0] = '\0';

    if (curl_multi_add_handle(multi, curl) != CURLM_OK)
        throw EHttpClientException(failureText(CURLE_FAILED_INIT).arg(request.server));
    const auto detach = qScopeGuard([multi, curl] { curl_multi_remove_handle(multi, curl); });

    // libcurl keeps the overall time-out; a server that sends nothing for the stall limit
    // ends the call long before it. A stop is seen within a tenth of a second.
    using Clock = std::chrono::steady_clock;
    const std::chrono::milliseconds stallLimit = m_config.StallTimeout;
    const int longestWait = request.stop ? 100 : 1000;
    Clock::time_point lastActivity = Clock::now();
    curl_off_t moved = 0;
    CURLcode rc = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            rc = CURLE_FAILED_INIT;
            break;
        }
        // No transfer is running, so it has ended, well or not; its code comes from the multi
        // handle's messages.
        if (running == 0) {
            rc = resultOf(multi, curl);
            break;
        }
        if (request.stop && request.stop->load()) {
            x.stopped = true;
            break;
        }
        const Clock::time_point now = Clock::now();
        // Any byte moved either way resets the stall clock; with a 60 s StallTimeout and nothing
        // moved for 60 s, the call throws.
        if (const curl_off_t total = bytesMoved(curl); total != moved) {
            moved = total;
            lastActivity = now;
        } else if (now - lastActivity >= stallLimit) {
            throw EHttpClientException(QStringLiteral("O servidor web %1 parou de enviar dados por %2; a comunicação foi encerrada!")
                                           .arg(request.server, durationText(stallLimit)));
        }
        // Waits until the stall limit would expire, bounded to between 1 ms and longestWait: with
        // a 60 s limit and 59.95 s idle the poll waits 50 ms, so the stall is caught on time.
        const auto idle = std::chrono::ceil<std::chrono::milliseconds>(stallLimit - (now - lastActivity));
        curl_multi_poll(multi, nullptr, 0, int(std::clamp<qint64>(idle.count(), 1, longestWait)), nullptr);
    }

    CurlResult result;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    // Stop and refusal are checked before rc because an abort from onBody shows up as a libcurl
    // write error, which is not a failure here.
    if (x.stopped) {
        result.end = CurlResult::End::Stopped;
        return result;
    }
    if (x.refused) {
        result.end = CurlResult::End::Refused;
        return result;
    }
    if (rc != CURLE_OK) {
        // A proxy that refuses the tunnel to the server fails the receive; its answer tells.
        long proxyStatus = 0;
        curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &proxyStatus);
        // The size limit takes precedence whatever rc says, since onBody's abort surfaces as a
        // write error; otherwise a CONNECT answer of 300 or more from the proxy gives the proxy
        // message.
        const QString message = x.tooLarge || rc == CURLE_FILESIZE_EXCEEDED
            ? QStringLiteral("A resposta do servidor web %1 excede o limite de %2!").arg(request.server, sizeText(m_maxBytes))
            : proxyStatus >= 300 ? failureText(CURLE_PROXY).arg(request.server)
                                 : failureText(rc).arg(request.server);
        // The library's own words are English and technical: the log keeps them for the
        // site's support, the operator reads the Portuguese message alone.
        const char *detail = d->error[0] ? d->error : curl_easy_strerror(rc);
        Log::error(message + QStringLiteral(" (") + QString::fromUtf8(detail) + QLatin1Char(')'));
        throw EHttpClientException(message);
    }
    const char *contentType = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType);
    // libcurl yields null here when the server sent no Content-Type.
    result.contentType = contentType;
    return result;
}

} // namespace quil::web_detail

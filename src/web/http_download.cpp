#include "web/http_download.h"

#include <QSaveFile>
#include <QUrl>
#include <curl/curl.h>

namespace quil {

namespace {

struct Transfer {
    CURL *curl = nullptr;
    std::function<bool(const char *, qint64)> write;
    const HttpDownloadProgress *progress = nullptr;
    const std::atomic<bool> *stop = nullptr;
    qint64 maxBytes = 0;
    qint64 received = 0;
    long status = 0;
    enum class Problem { None, Status, TooLarge, OverAnnounced, WriteFailed } problem = Problem::None;
};

size_t onData(char *ptr, size_t size, size_t count, void *userdata)
{
    auto *t = static_cast<Transfer *>(userdata);
    const qint64 bytes = qint64(size * count);
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &t->status);
    if (t->status != 200) {
        t->problem = Transfer::Problem::Status;
        return 0;
    }
    curl_off_t announced = -1;
    curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced > t->maxBytes || t->received + bytes > t->maxBytes) {
        t->problem = Transfer::Problem::TooLarge;
        return 0;
    }
    if (announced >= 0 && t->received + bytes > announced) {
        t->problem = Transfer::Problem::OverAnnounced;
        return 0;
    }
    if (!t->write(ptr, bytes)) {
        t->problem = Transfer::Problem::WriteFailed;
        return 0;
    }
    t->received += bytes;
    return size_t(bytes);
}

int onProgress(void *userdata, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t)
{
    auto *t = static_cast<Transfer *>(userdata);
    if (t->stop->load())
        return 1;
    if (t->progress && *t->progress && t->status == 200 && now > 0)
        (*t->progress)(qint64(now), total > 0 ? qint64(total) : -1);
    return 0;
}

QString sizeText(qint64 bytes)
{
    return bytes % (1024 * 1024) == 0 ? QStringLiteral("%1 MB").arg(bytes / (1024 * 1024))
                                      : QStringLiteral("%1 KB").arg(bytes / 1024);
}

QString shortUrl(const QString &url)
{
    // No credentials or query in a message or the log.
    return QUrl(url).toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

// Runs the transfer; true when it completed, false when `stop` ended it.
bool perform(const QString &url, Transfer &t, const HttpDownloadLimits &limits)
{
    static const CURLcode globalInit = curl_global_init(CURL_GLOBAL_DEFAULT);
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
    if (globalInit != CURLE_OK || !handle)
        throw EHttpClientException(QStringLiteral("Não foi possível iniciar o download!"));
    CURL *curl = handle.get();
    t.curl = curl;
    char error[CURL_ERROR_SIZE] = {};
    const QByteArray address = url.toUtf8();
    const bool tls = url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, tls ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(limits.ConnectTimeout.count()));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(limits.StallTime.count()));
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(t.maxBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);

    const CURLcode rc = curl_easy_perform(curl);
    if (rc == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &t.status);
        if (t.status != 200)
            t.problem = Transfer::Problem::Status;
    }
    if (t.problem == Transfer::Problem::Status)
        throw EHttpClientException(
            QStringLiteral("O servidor respondeu com o código %1 ao download de %2!").arg(t.status).arg(shortUrl(url)));
    if (t.problem == Transfer::Problem::TooLarge || rc == CURLE_FILESIZE_EXCEEDED)
        throw EHttpClientException(QStringLiteral("O download excede o limite de %1!").arg(sizeText(t.maxBytes)));
    if (t.problem == Transfer::Problem::OverAnnounced)
        throw EHttpClientException(QStringLiteral("O download recebeu mais dados do que o servidor anunciou!"));
    if (t.problem == Transfer::Problem::WriteFailed)
        throw EHttpClientException(QStringLiteral("O arquivo do download não pôde ser gravado!"));
    if (rc == CURLE_ABORTED_BY_CALLBACK && t.stop->load())
        return false;
    if (rc != CURLE_OK) {
        QString message;
        switch (rc) {
        case CURLE_OPERATION_TIMEDOUT:
            message = QStringLiteral("O download de %1 parou de receber dados!");
            break;
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
            message = QStringLiteral("A conexão do download de %1 foi interrompida!");
            break;
        case CURLE_PEER_FAILED_VERIFICATION:
            message = QStringLiteral("O certificado do servidor do download de %1 não é confiável!");
            break;
        default:
            message = QStringLiteral("Falha no download de %1!");
        }
        const char *detail = error[0] ? error : curl_easy_strerror(rc);
        throw EHttpClientException(message.arg(shortUrl(url)) + QStringLiteral(" (") + QString::fromUtf8(detail)
                                   + QLatin1Char(')'));
    }
    return true;
}

} // namespace

HttpDownloadOutcome DownloadToFile(const QString &url, const QString &path, const HttpDownloadLimits &limits,
                                   const HttpDownloadProgress &progress, const std::atomic<bool> &stop)
{
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        throw EHttpClientException(QStringLiteral("O arquivo \"%1\" não pôde ser criado: %2").arg(path, file.errorString()));
    Transfer t;
    t.write = [&file](const char *data, qint64 size) { return file.write(data, size) == size; };
    t.progress = &progress;
    t.stop = &stop;
    t.maxBytes = limits.MaxBytes;
    if (!perform(url, t, limits)) {
        file.cancelWriting();
        return HttpDownloadOutcome::Stopped;
    }
    if (!file.commit())
        throw EHttpClientException(QStringLiteral("O arquivo \"%1\" não pôde ser gravado: %2").arg(path, file.errorString()));
    return HttpDownloadOutcome::Complete;
}

std::optional<QByteArray> DownloadSmall(const QString &url, qint64 maxBytes, const HttpDownloadLimits &limits,
                                        const std::atomic<bool> &stop)
{
    QByteArray body;
    Transfer t;
    t.write = [&body](const char *data, qint64 size) {
        body.append(data, qsizetype(size));
        return true;
    };
    t.stop = &stop;
    t.maxBytes = maxBytes;
    try {
        if (!perform(url, t, limits))
            return std::nullopt;
    } catch (const EHttpClientException &) {
        if (t.problem == Transfer::Problem::Status && t.status == 404)
            return std::nullopt;
        throw;
    }
    return body;
}

} // namespace quil

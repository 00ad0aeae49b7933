/*
 * Downloads a file over a session of its own, either into a file that replaces its target only
 * when complete or into memory. fetch holds the shared rules: only a 200 reply's bytes reach the
 * writer, a stop ends quietly, and a failed write or any other status throws. The two entry points
 * differ in writer, size cap and how a stop or a 404 is reported.
 */
#include "web/http_download.h"

#include "web/curl_session.h"

#include <QSaveFile>
#include <QUrl>

namespace quil {

namespace {

QString shortUrl(const QString &url)
{
    // No credentials or query in a message or the log.
    return QUrl(url).toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

[[noreturn]] void raiseStatus(const QString &url, long status)
{
    throw EHttpClientException(QStringLiteral("O servidor respondeu com o código %1 ao download de %2!").arg(status).arg(shortUrl(url)));
}

// Runs the transfer into `write`, which sees only the bytes of a 200 reply; true when it
// completed, false when `stop` ended it. `status` is the final reply's.
bool fetch(const QString &url, const TWebConfig &config, qint64 maxBytes, const std::function<bool(const char *, qint64)> &write,
           const HttpDownloadProgress &progress, const std::atomic<bool> &stop, long &status)
{
    bool writeFailed = false;
    web_detail::CurlRequest request;
    request.url = url.toUtf8();
    request.timeout = config.ReadTimeout;
    request.server = web_detail::originText(url);
    request.stop = &stop;
    // Refusing a non-200 body ends the transfer at its first bytes; the status check below then
    // reports it as a status, not a write failure.
    request.body = [&](long replyStatus, const char *data, qint64 size) {
        if (replyStatus != 200)
            return false; // an error page is no installer: nothing of it is written
        if (!write(data, size)) {
            writeFailed = true;
            return false;
        }
        return true;
    };
    if (progress)
        request.progress = progress;
    // A session of its own, with no headers set, so no service key travels with a download.
    web_detail::CurlSession session(config, maxBytes);
    const web_detail::CurlResult result = session.perform(request);
    status = result.status;
    // A stop is reported before any write failure or status, so a stopped transfer never throws
    // here.
    if (result.end == web_detail::CurlResult::End::Stopped)
        return false;
    if (writeFailed)
        throw EHttpClientException(QStringLiteral("O arquivo do download não pôde ser gravado!"));
    if (status != 200)
        raiseStatus(url, status);
    return true;
}

} // namespace

HttpDownloadOutcome DownloadToFile(const QString &url, const QString &path, const TWebConfig &config,
                                   const HttpDownloadProgress &progress, const std::atomic<bool> &stop)
{
    QSaveFile file(path);
    // Without the fallback, a place where no temporary file can be made fails at open instead of
    // writing straight into path.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        throw EHttpClientException(QStringLiteral("O arquivo \"%1\" não pôde ser criado: %2").arg(path, file.errorString()));
    long status = 0;
    const auto write = [&file](const char *data, qint64 size) { return file.write(data, size) == size; };
    if (!fetch(url, config, config.MaxDownloadBytes, write, progress, stop, status)) {
        // Discards the temporary file; when fetch throws, the uncommitted QSaveFile is discarded
        // as it is destroyed.
        file.cancelWriting();
        return HttpDownloadOutcome::Stopped;
    }
    if (!file.commit())
        throw EHttpClientException(QStringLiteral("O arquivo \"%1\" não pôde ser gravado: %2").arg(path, file.errorString()));
    return HttpDownloadOutcome::Complete;
}

std::optional<QByteArray> DownloadSmall(const QString &url, qint64 maxBytes, const TWebConfig &config,
                                        const std::atomic<bool> &stop)
{
    QByteArray body;
    long status = 0;
    const auto write = [&body](const char *data, qint64 size) {
        body.append(data, qsizetype(size));
        return true;
    };
    try {
        if (!fetch(url, config, maxBytes, write, {}, stop, status))
            return std::nullopt;
    } catch (const EHttpClientException &) {
        // status is set before fetch throws for a bad status, so a 404 is seen here; a failure
        // before any reply leaves it 0 and is rethrown.
        if (status == 404)
            return std::nullopt;
        throw;
    }
    return body;
}

} // namespace quil

#pragma once

#include "web/http_client.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

namespace quil {

// Limits of a download streamed to a file, apart from the replies read into memory.
struct HttpDownloadLimits {
    std::chrono::milliseconds ConnectTimeout{3000};
    // A transfer that receives nothing for this long is given up (a whole installer may
    // take long on a slow link, but never stand still).
    std::chrono::seconds StallTime{60};
    // Refused beyond it, whether the server announces more or sends more.
    qint64 MaxBytes = qint64(1) << 30;
};

// The bytes received so far and the announced size (-1 while unknown). Called on the
// downloading thread, often: the caller decides what to pass on.
using HttpDownloadProgress = std::function<void(qint64 received, qint64 total)>;

enum class HttpDownloadOutcome { Complete, Stopped };

// Streams `url` (http or https, redirects followed, TLS verified; a https address stays
// https) into `path`. The file is written under a temporary name and takes its place only
// when every announced byte arrived, so a stopped or failed download leaves no file.
// `stop` is looked at while the transfer runs. Throws EHttpClientException: no connection,
// a status other than 200, a reply cut short, stalled or beyond the limit, or more bytes
// than the server announced.
HttpDownloadOutcome DownloadToFile(const QString &url, const QString &path, const HttpDownloadLimits &limits,
                                   const HttpDownloadProgress &progress, const std::atomic<bool> &stop);

// A small file read into memory (a signature), at most `maxBytes`; nothing when the
// server answers 404. Other failures throw EHttpClientException.
std::optional<QByteArray> DownloadSmall(const QString &url, qint64 maxBytes, const HttpDownloadLimits &limits,
                                        const std::atomic<bool> &stop);

} // namespace quil

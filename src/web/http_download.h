#pragma once

#include "web/config.h"
#include "web/http_client.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>

namespace quil {

// The bytes received so far and the announced size (-1 while unknown). Called on the
// downloading thread, often: the caller decides what to pass on.
using HttpDownloadProgress = std::function<void(qint64 received, qint64 total)>;

enum class HttpDownloadOutcome { Complete, Stopped };

// Streams `url` into `path` through the same connection rules as the web service's calls
// (TLS verified, redirects only within the address's own scheme, host and port, the
// connect, stall and overall time-outs of `config`), under config.MaxDownloadBytes. No
// service key is sent: a download may come from anywhere. The file is written under a
// temporary name and takes its place only when complete, so a stopped or failed download
// leaves no file. `stop` is looked at while the transfer runs. Throws EHttpClientException:
// no connection, a status other than 200, a reply cut short, stalled, too slow or beyond
// the limit.
HttpDownloadOutcome DownloadToFile(const QString &url, const QString &path, const TWebConfig &config,
                                   const HttpDownloadProgress &progress, const std::atomic<bool> &stop);

// A small file read into memory (a signature), at most `maxBytes`; nothing when the
// server answers 404 or `stop` ended it. Other failures throw EHttpClientException.
std::optional<QByteArray> DownloadSmall(const QString &url, qint64 maxBytes, const TWebConfig &config,
                                        const std::atomic<bool> &stop);

} // namespace quil

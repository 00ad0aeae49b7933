#include "update/update_downloader.h"

#include "base/exception.h"
#include "web/config.h"

#include <QFile>
#include <QMetaObject>
#include <QUrl>

namespace quil {

TUpdateDownloader::TUpdateDownloader()
    : m_context(std::make_unique<QObject>())
{
}

TUpdateDownloader::~TUpdateDownloader()
{
    m_stop = true;
    join();
}

void TUpdateDownloader::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void TUpdateDownloader::Stop()
{
    m_stop = true;
}

void TUpdateDownloader::Start(const QString &url, const QString &target, Events events)
{
    if (m_downloading)
        return;
    join();
    m_stop = false;
    m_downloading = true;
    QObject *context = m_context.get();
    if (events.Connecting)
        events.Connecting();

    // Progress reaches the window at each whole percent (or each 64 KB while the size is
    // unknown): often enough for a smooth bar, never a flood of queued events.
    auto post = [context](std::function<void()> call) {
        QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
    };
    m_thread = std::thread([this, url, target, events, post, config = TWebConfig::Instance()] {
        qint64 lastStep = -1;
        TUpdateDownloadResult result;
        try {
            // A service reached over TLS must not hand out an installer over plain HTTP: the
            // signature still decides what runs, but nobody on the way sees or stalls it.
            if (config.Host.trimmed().startsWith(QLatin1String("https://"), Qt::CaseInsensitive)
                && QUrl(url).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
                throw Exception(QStringLiteral("O endereço do instalador não usa https, como o serviço web (Web.Host): "
                                               "a atualização não é baixada por uma conexão sem criptografia."));
            const auto progress = [&](qint64 received, qint64 total) {
                const qint64 step = total > 0 ? received * 100 / total : received / 65536;
                if (step == lastStep)
                    return;
                lastStep = step;
                if (events.Progress)
                    post([events, received, total] { events.Progress(received, total); });
            };
            if (DownloadToFile(url, target, config, progress, m_stop) == HttpDownloadOutcome::Stopped) {
                result.kind = TUpdateDownloadResult::Stopped;
            } else {
                result.kind = TUpdateDownloadResult::Complete;
                try {
                    result.signature = DownloadSmall(url + QStringLiteral(".sig"), MaxSignatureBytes, config, m_stop);
                } catch (const std::exception &e) {
                    result.signatureError = messageOf(e);
                }
            }
        } catch (const std::exception &e) {
            result.kind = TUpdateDownloadResult::Failed;
            result.error = messageOf(e);
        }
        // A stop while the signature was fetched stops the whole download.
        if (m_stop && result.kind == TUpdateDownloadResult::Complete) {
            QFile::remove(target);
            result = {};
            result.kind = TUpdateDownloadResult::Stopped;
        }
        post([this, events, result] {
            m_downloading = false;
            if (events.Finished)
                events.Finished(result);
        });
    });
}

} // namespace quil

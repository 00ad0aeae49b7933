#pragma once

#include "web/http_download.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace quil {

// How a download of the installer ended.
struct TUpdateDownloadResult {
    enum Kind { Complete, Stopped, Failed };
    Kind kind = Failed;
    // Failed: what went wrong, in Portuguese.
    QString error;
    // Complete: the detached signature published next to the installer (its address + ".sig"),
    // nothing when the server has none; SignatureError says why it could not be fetched.
    std::optional<QByteArray> signature;
    QString signatureError;
};

// The download component of the update window: it fetches the installer and its signature
// and reports on the window's thread while the window keeps processing its messages.
class IUpdateDownloader {
public:
    struct Events {
        std::function<void()> Connecting;
        // Bytes received and the announced size (-1 while unknown).
        std::function<void(qint64 received, qint64 total)> Progress;
        std::function<void(const TUpdateDownloadResult &result)> Finished;
    };

    virtual ~IUpdateDownloader() = default;
    // Starts fetching `url` into `target`; the events follow on the calling thread.
    virtual void Start(const QString &url, const QString &target, Events events) = 0;
    // Asks a running download to stop; Finished follows with Stopped.
    virtual void Stop() = 0;
    virtual bool IsDownloading() const = 0;
};

// The download on its own thread through the streaming HTTP download, with the web settings
// of the moment it starts. With an https "Web.Host" a link that is not https fails before
// any request. Destroying it stops a running download and waits for it; events
// not delivered by then are dropped.
class TUpdateDownloader : public IUpdateDownloader {
public:
    TUpdateDownloader();
    ~TUpdateDownloader() override;

    void Start(const QString &url, const QString &target, Events events) override;
    void Stop() override;
    bool IsDownloading() const override { return m_downloading; }

    // The largest signature file accepted.
    static constexpr qint64 MaxSignatureBytes = 4096;

private:
    void join();

    std::unique_ptr<QObject> m_context;
    std::atomic<bool> m_stop{false};
    bool m_downloading = false;
    std::thread m_thread;
};

} // namespace quil

#pragma once

#include "base/modal_view.h"
#include "update/update_downloader.h"
#include "web/dto.h"

#include <QElapsedTimer>
#include <QLocale>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace quil {

// What the update check uses from its surroundings; an empty entry takes the terminal's own.
struct TUpdateVersionHooks {
    // Connectivity checks behind the busy window; asked in this order, the second only
    // when the first said yes.
    std::function<bool()> IsConnectedInternet;
    std::function<bool()> WebServerOnline;
    // The download component; by default the streaming HTTP download.
    std::function<std::unique_ptr<IUpdateDownloader>()> CreateDownloader;
    // Ends the application (by default it leaves its event loop at once, asking nothing:
    // the close question of the main window must not keep a terminal that is being
    // replaced running).
    std::function<void()> Terminate;
};

// The update window. Its creation is the whole check: internet and web service reachable,
// the newest published version of the application newer than the running one, then the
// operator is told, downloads the installer with a progress display and installs it. An
// installer runs only when its detached signature verifies against "Web.UpdatePublicKey"
// of QuilWeb.properties; what is verified and started is one copy of the download in a folder
// of the terminal folder that only this user can enter (".instalacao-*", removed at the next
// check). Nothing of the check reaches the caller: errors go to the log.
class TQuilUpdateVersionView : public TQuilBaseModalView {
    Q_OBJECT
public:
    TQuilUpdateVersionView(QWidget *owner, TQuilAplicacao aplicacao, TUpdateVersionHooks hooks = {});
    ~TQuilUpdateVersionView() override;

    // Where the installer is downloaded: "Temp/ApplicationUpdateInstaller.exe" of the terminal folder.
    static QString TargetFile();

    bool IsCompleteDownload() const { return m_isCompleteDownload; }
    // "Instalar" asked the application to end.
    bool IsTerminating() const { return m_terminating; }

    QProgressBar *ProgressBar() const { return m_progressBar; }
    QLabel *LblDownloadInfo() const { return m_lblDownloadInfo; }
    QPushButton *BtnDownload() const { return m_btnDownload; }
    QPushButton *BtnInstall() const { return m_btnInstall; }

    // Stops a running download; the window returns to the ready state when it has stopped.
    void StopDownload();
    // Closing the window stops a running download.
    void reject() override;

    // "received / total KB  -  speed KB/s  -  hh:mm:ss": kilobytes grouped without decimals,
    // the average speed in KB/s with two decimals, the estimated time left (the time spent
    // while no speed is known yet).
    static QString DownloadInfoText(qint64 received, qint64 total, qint64 elapsedMs, const QLocale &locale = QLocale());

protected:
    void showEvent(QShowEvent *event) override;

private:
    void Check(TQuilAplicacao aplicacao);
    void BtnDownloadClick();
    void BtnInstallClick();
    void OnConnecting();
    void OnProgress(qint64 received, qint64 total);
    void OnFinished(const TUpdateDownloadResult &result);
    void ShowReady();
    // Empty when `installer` is signed by the configured key; otherwise what the operator
    // reads (the log has been told why).
    QString VerifyInstaller(const QString &installer);
    void Terminate();

    TUpdateVersionHooks m_hooks;
    std::unique_ptr<IUpdateDownloader> m_downloader;
    QString m_link;
    bool m_isCompleteDownload = false;
    bool m_terminating = false;
    std::optional<QByteArray> m_signature;
    QString m_signatureError;
    QElapsedTimer m_elapsed;
    QProgressBar *m_progressBar;
    QLabel *m_lblDownloadInfo;
    QPushButton *m_btnDownload;
    QPushButton *m_btnInstall;
};

// The main window's first-show step for the terminal (appTicket): false when the application
// is ending to install a new version.
bool CheckUpdate(QWidget *owner, TUpdateVersionHooks hooks = {});

// The verified installer that "Instalar" left to start, with "/SILENT", once the terminal
// has ended: the program entry calls this after its event loop, its store and its locks are
// closed. Does nothing when no installer is waiting; a start that fails is logged and shown.
void StartPendingInstaller();
// What StartPendingInstaller would start; empty when nothing waits.
QString PendingInstaller();

} // namespace quil

/*
 * Implements the modal update window. On construction it compares the running program's version
 * with the one the web service publishes, and only when that one is newer and has an installer
 * link does the window show. Download runs through the IUpdateDownloader that the hooks create,
 * and its Connecting, Progress and Finished events update the bar, the label and the buttons.
 * Install copies the file to a private folder, deletes the downloaded one and checks the copy's
 * Ed25519 signature. When the check passes, the copy and its signature go into file-level statics
 * for StartPendingInstaller to hand over later.
 */
#include "update/update_version_view.h"

#include "base/app_paths.h"
#include "base/exception.h"
#include "base/log.h"
#include "base/message_context.h"
#include "platform/process_launcher.h"
#include "shell/helpful.h"
#include "shell/preloader.h"
#include "update/update_signature.h"
#include "update/update_spool.h"
#include "web/config.h"
#include "web/connectivity.h"
#include "web/resource.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>
#include <utility>

namespace quil {

namespace {

// Prefixes that tag each log line with the step it comes from.
const char CreateLine[] = "TQuilUpdateVersionView.Create: ";
const char InstallLine[] = "TQuilUpdateVersionView.BtnInstallClick: ";
const char DownloadLine[] = "TQuilUpdateVersionView.Download: ";
// The progress bar counts in thousandths, so that files beyond the range of int fit.
constexpr int ProgressSteps = 1000;

// Set by BtnInstallClick, read by PendingInstaller and emptied by StartPendingInstaller. It
// outlives the window, which is destroyed as soon as CheckUpdate returns.
QString &pendingInstaller()
{
    static QString path;
    return path;
}

// Its detached signature: a package handed to the system's update service carries it.
QByteArray &pendingSignature()
{
    static QByteArray signature;
    return signature;
}

// A pointSize of 0 or less keeps the base size and only makes the font bold.
QFont boldFont(const QFont &base, int pointSize)
{
    QFont font = base;
    font.setBold(true);
    if (pointSize > 0)
        font.setPointSize(pointSize);
    return font;
}

} // namespace

TQuilUpdateVersionView::TQuilUpdateVersionView(QWidget *owner, TQuilAplicacao aplicacao, TUpdateVersionHooks hooks)
    : TQuilBaseModalView(owner)
    , m_hooks(std::move(hooks))
{
    // Each hook left empty falls back to the real implementation, so a caller can replace just the
    // ones it needs.
    if (!m_hooks.IsConnectedInternet)
        m_hooks.IsConnectedInternet = &IsConnectedInternet;
    if (!m_hooks.WebServerOnline)
        m_hooks.WebServerOnline = &WebServerOnline;
    if (!m_hooks.CreateDownloader)
        m_hooks.CreateDownloader = [] { return std::make_unique<TUpdateDownloader>(); };
    if (!m_hooks.Terminate)
        m_hooks.Terminate = [] { QCoreApplication::exit(0); };

    setWindowTitle(QStringLiteral("Quil | Download e Instalação de Nova Versão"));
    setFont([this] {
        QFont f = font();
        f.setPointSize(12);
        return f;
    }());
    setFixedSize(691, 259);

    auto *logo = new QLabel(this);
    logo->setPixmap(style()->standardIcon(QStyle::SP_BrowserReload).pixmap(48, 48));
    auto *title = new QLabel(QStringLiteral("Atualização Automática de Sistema"), this);
    title->setFont(boldFont(font(), 16));
    title->setAlignment(Qt::AlignCenter);
    auto *header = new QHBoxLayout;
    header->addWidget(logo);
    header->addWidget(title, 1);

    auto *hint = new QLabel(QStringLiteral("Clique em Download e aguarde a conclusão depois clique em Instalar"), this);
    hint->setFont(boldFont(font(), 0));
    hint->setAlignment(Qt::AlignCenter);

    m_progressBar = new QProgressBar(this);
    m_progressBar->setFixedHeight(35);
    m_progressBar->setFont(boldFont(font(), 0));
    m_progressBar->setRange(0, ProgressSteps);
    m_progressBar->setValue(0);
    m_progressBar->setAlignment(Qt::AlignCenter);

    m_lblDownloadInfo = new QLabel(this);
    m_lblDownloadInfo->setObjectName(QStringLiteral("LblDownloadInfo"));
    m_lblDownloadInfo->setFont(boldFont(font(), 0));
    m_lblDownloadInfo->setAlignment(Qt::AlignCenter);

    m_btnDownload = new QPushButton(QStringLiteral("Download"), this);
    m_btnDownload->setObjectName(QStringLiteral("BtnDownload"));
    m_btnInstall = new QPushButton(QStringLiteral("Instalar"), this);
    m_btnInstall->setObjectName(QStringLiteral("BtnInstall"));
    for (QPushButton *button : {m_btnDownload, m_btnInstall}) {
        button->setFixedSize(250, 75);
        button->setFont(boldFont(font(), 16));
        button->setAutoDefault(false);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_btnDownload);
    buttons->addStretch(1);
    buttons->addWidget(m_btnInstall);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addWidget(hint);
    layout->addWidget(m_progressBar);
    layout->addWidget(m_lblDownloadInfo);
    layout->addLayout(buttons);

    connect(m_btnDownload, &QPushButton::clicked, this, &TQuilUpdateVersionView::BtnDownloadClick);
    connect(m_btnInstall, &QPushButton::clicked, this, &TQuilUpdateVersionView::BtnInstallClick);

    // Check runs from the constructor and may block there in exec() until the window closes, so
    // constructing the view runs the whole update dialog; CheckUpdate relies on this.
    Check(aplicacao);
}

TQuilUpdateVersionView::~TQuilUpdateVersionView() = default;

QString TQuilUpdateVersionView::TargetFile()
{
    // The name ends in .exe on every platform: IsDebianPackage, not the extension, decides how the
    // file is installed.
    return AppPaths::file(QStringLiteral("Temp/ApplicationUpdateInstaller.exe"));
}

void TQuilUpdateVersionView::Check(TQuilAplicacao aplicacao)
{
    try {
        // The copy an earlier installation ran from.
        RemovePrivateFolders(AppPaths::dir());
        // Being offline, or having an unreachable service, ends the check without a message, and
        // the program goes on with the version it has.
        if (!m_hooks.IsConnectedInternet() || !m_hooks.WebServerOnline())
            return;
        const QString running = FileVersionString(QCoreApplication::applicationFilePath());
        const std::optional<TVersaoDTO> versao = VersaoResource()->FindUltimaVersao(aplicacao);
        if (!versao) {
            Log::error(QString::fromUtf8(CreateLine) + QStringLiteral("não foi poassível criar o objeto TVersaoDTO."));
            return;
        }
        // The comparison reads any dotted text; a published version must be the four numbers
        // of a program file, anything else is a mistake of the publisher, not a newer version.
        static const QRegularExpression fourNumbers(QStringLiteral("^\\d{1,5}\\.\\d{1,5}\\.\\d{1,5}\\.\\d{1,5}$"));
        if (!fourNumbers.match(versao->versao).hasMatch()) {
            Log::error(QString::fromUtf8(CreateLine)
                       + QStringLiteral("a versão publicada \"%1\" não é uma versão válida.").arg(versao->versao));
            return;
        }
        // Goes on only when CompareVersion of the published version against the running one gives
        // 1; every other result leaves the check.
        if (CompareVersion(versao->versao, running) != 1)
            return;
        if (versao->link.trimmed().isEmpty()) {
            Log::error(QString::fromUtf8(CreateLine)
                       + QStringLiteral("a versão %1 foi publicada sem o endereço do instalador.").arg(versao->versao));
            return;
        }

        const QString target = TargetFile();
        // The folder and any stale installer are dealt with before the window shows. A failure
        // here is logged by the catch below, and no window appears.
        if (!QDir().mkpath(QFileInfo(target).absolutePath()))
            throw Exception(QStringLiteral("A pasta \"%1\" não pôde ser criada.").arg(QFileInfo(target).absolutePath()));
        // The trimmed link serves both the download and the signature's address in log lines.
        m_link = versao->link.trimmed();
        if (QFile::exists(target) && !QFile::remove(target))
            throw Exception(QStringLiteral("O arquivo \"%1\" não pôde ser apagado.").arg(target));
        m_downloader = m_hooks.CreateDownloader();

        MessageContext::Show(QStringLiteral("Uma nova versão do sistema está disponível para atualização.\n\n")
                                 + QStringLiteral("Versão Atual: ") + running + QLatin1Char('\n')
                                 + QStringLiteral("Versão Nova: ") + versao->versao + QStringLiteral("\n\n")
                                 + QStringLiteral("Clique OK para inciar o processo de atualização."),
                             svInfo);
        // Blocks in the dialog's own event loop until accept or reject. Any exception of the check
        // is logged below, and the program continues.
        exec();
    } catch (const std::exception &e) {
        Log::error(QString::fromUtf8(CreateLine) + messageOf(e));
    }
}

void TQuilUpdateVersionView::showEvent(QShowEvent *event)
{
    TQuilBaseModalView::showEvent(event);
    // Every showing starts with Download enabled and Install disabled, whatever an earlier showing
    // left.
    m_lblDownloadInfo->clear();
    m_btnDownload->setEnabled(true);
    m_btnInstall->setEnabled(false);
}

void TQuilUpdateVersionView::BtnDownloadClick()
{
    // No downloader means Check never reached the point of showing the window. A click while a
    // download runs is ignored.
    if (!m_downloader || m_downloader->IsDownloading())
        return;
    const QString target = TargetFile();
    if (QFile::exists(target))
        QFile::remove(target);
    // Earlier results are cleared before the start, so Install can never use a signature from a
    // previous attempt.
    m_isCompleteDownload = false;
    m_signature.reset();
    m_signatureError.clear();
    IUpdateDownloader::Events events;
    // The downloader delivers these on the window's thread, so the handlers touch widgets
    // directly.
    events.Connecting = [this] { OnConnecting(); };
    events.Progress = [this](qint64 received, qint64 total) { OnProgress(received, total); };
    events.Finished = [this](const TUpdateDownloadResult &result) { OnFinished(result); };
    m_downloader->Start(m_link, target, std::move(events));
}

void TQuilUpdateVersionView::OnConnecting()
{
    m_progressBar->setValue(0);
    m_btnDownload->setEnabled(false);
    // The timer starts here and feeds the speed and the remaining time in DownloadInfoText.
    m_elapsed.start();
}

void TQuilUpdateVersionView::OnProgress(qint64 received, qint64 total)
{
    // Received is capped at total so the bar never passes ProgressSteps, and the product is formed
    // in qint64. With an unknown total (-1), the bar stays at 0 while the label still counts. For
    // example, 3000 of 12000 bytes gives 3000*1000/12000 = 250.
    m_progressBar->setValue(total > 0 ? int(qMin(received, total) * ProgressSteps / total) : 0);
    m_lblDownloadInfo->setText(DownloadInfoText(received, total, m_elapsed.isValid() ? m_elapsed.elapsed() : 0));
}

void TQuilUpdateVersionView::OnFinished(const TUpdateDownloadResult &result)
{
    m_lblDownloadInfo->clear();
    // Complete does not mean verified: the signature, or why it is missing, is only stored here
    // and is checked when Install is clicked.
    if (result.kind == TUpdateDownloadResult::Complete) {
        m_isCompleteDownload = true;
        m_signature = result.signature;
        m_signatureError = result.signatureError;
        m_progressBar->setValue(ProgressSteps);
        m_btnDownload->setEnabled(false);
        m_btnInstall->setEnabled(true);
        return;
    }
    // Stopped and Failed both return the window to its ready state, but only Failed is logged and
    // reported.
    ShowReady();
    if (result.kind == TUpdateDownloadResult::Failed) {
        Log::error(QString::fromUtf8(DownloadLine) + result.error);
        MessageContext::Show(QStringLiteral("ATENÇÃO! O download da atualização não foi concluído.\n") + result.error
                                 + QStringLiteral("\nClique em Download para tentar novamente."),
                             svWarn);
    }
}

void TQuilUpdateVersionView::ShowReady()
{
    m_isCompleteDownload = false;
    m_progressBar->setValue(0);
    m_lblDownloadInfo->clear();
    m_btnDownload->setEnabled(true);
    m_btnInstall->setEnabled(false);
}

void TQuilUpdateVersionView::StopDownload()
{
    if (m_downloader)
        m_downloader->Stop();
}

// Any reject path, such as Esc or the close button, asks a running download to stop before the
// dialog ends.
void TQuilUpdateVersionView::reject()
{
    StopDownload();
    TQuilBaseModalView::reject();
}

// Returns the message to show when the copied installer may not run, or an empty string when its
// signature checks out, and logs every refusal. The checks run in this order: a key is configured,
// the key decodes, a signature was fetched, and the signature matches. A missing key therefore
// refuses every update.
QString TQuilUpdateVersionView::VerifyInstaller(const QString &installer)
{
    const QString refused = QStringLiteral("ATENÇÃO! A atualização não pode ser instalada: ");
    const QString deleted = QStringLiteral("\nO arquivo baixado foi apagado.");
    const auto logLine = [](const QString &why) {
        Log::error(QString::fromUtf8(InstallLine) + why + QStringLiteral(" O instalador foi apagado e não foi iniciado."));
    };

    const QString keyText = TWebConfig::Instance().UpdatePublicKey;
    if (keyText.isEmpty()) {
        logLine(QStringLiteral("nenhuma chave de verificação configurada (Web.UpdatePublicKey)."));
        return refused + QStringLiteral("nenhuma chave de verificação está configurada.") + deleted;
    }
    QByteArray key;
    try {
        key = DecodeUpdatePublicKey(keyText);
    } catch (const std::exception &e) {
        logLine(messageOf(e));
        return refused + QStringLiteral("a chave de verificação configurada é inválida.") + deleted;
    }
    if (!m_signature) {
        // The logged address drops the user info, query and fragment, so anything carried there
        // stays out of the log; the download's reason is appended when there was one.
        logLine(QStringLiteral("o instalador não tem assinatura (%1.sig)%2.")
                    .arg(QUrl(m_link).toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment),
                         m_signatureError.isEmpty() ? QString() : QStringLiteral(": ") + m_signatureError));
        return refused + QStringLiteral("o instalador não tem assinatura.") + deleted;
    }
    try {
        // A mismatch and an error while reading the file lead to the same refusal, and only the
        // log line differs.
        if (VerifyUpdateFile(installer, *m_signature, key))
            return {};
        logLine(QStringLiteral("a assinatura do instalador não confere com a chave de verificação."));
    } catch (const std::exception &e) {
        logLine(messageOf(e));
    }
    return refused + QStringLiteral("a assinatura do instalador não confere.") + deleted;
}

void TQuilUpdateVersionView::Terminate()
{
    // Set before the hook runs, so IsTerminating is already true when CheckUpdate reads it after
    // the constructor returns.
    m_terminating = true;
    m_hooks.Terminate();
}

void TQuilUpdateVersionView::BtnInstallClick()
{
    const QString target = TargetFile();
    // A missing installer also closes the program, by the same Terminate and accept as a
    // successful install but with nothing pending.
    if (!QFile::exists(target)) {
        MessageContext::Show(
            QStringLiteral("O instalador da atualização não foi localizado.\nO sistema será fechado."), svInfo);
        Terminate();
        accept();
        return;
    }
    // Whoever can write Temp/ could swap the file between its check and its start: the check
    // and the start both take a copy in a folder only this user can enter.
    QString installer;
    QString problem;
    try {
        installer = CopyToPrivateFolder(target, AppPaths::dir());
    } catch (const std::exception &e) {
        Log::error(QString::fromUtf8(InstallLine) + messageOf(e) + QStringLiteral(" O instalador foi apagado e não foi iniciado."));
        problem = QStringLiteral("ATENÇÃO! A atualização não pode ser instalada: o instalador não pôde ser preparado.\n")
            + messageOf(e) + QStringLiteral("\nO arquivo baixado foi apagado.");
    }
    // The downloaded file is deleted whatever happened, so from here on only the private copy
    // exists.
    QFile::remove(target);
    if (problem.isEmpty())
        problem = VerifyInstaller(installer);
    if (!problem.isEmpty()) {
        // The copy's whole folder is removed, not only the file; installer is empty when the copy
        // failed.
        if (!installer.isEmpty())
            QDir(QFileInfo(installer).absolutePath()).removeRecursively();
        // A refused download cannot be installed again: the signature is dropped, and the window
        // waits for a fresh Download.
        m_signature.reset();
        ShowReady();
        MessageContext::Show(problem, svWarn);
        return;
    }
    MessageContext::Show(QStringLiteral("O sistema será fechado para que a atualização seja inicializada."), svInfo);
    // The installer replaces this program's files: the verified copy starts once the
    // terminal has ended.
    pendingInstaller() = installer;
    // m_signature holds a value here, because VerifyInstaller returns empty only after checking
    // that it is set.
    pendingSignature() = *m_signature;
    Terminate();
    accept();
}

QString TQuilUpdateVersionView::DownloadInfoText(qint64 received, qint64 total, qint64 elapsedMs, const QLocale &locale)
{
    // Speed is in KB/s over the whole elapsed time. Without a speed, or with a total below
    // received (such as an unknown -1), the elapsed seconds are shown instead of the remaining
    // ones. For example, 2048 KB of 10240 KB after 4000 ms gives 512.00 KB/s and (10240-2048)/512
    // = 16 s, shown as 00:00:16.
    const double speed = elapsedMs > 0 ? (double(received) / 1024.0) / (double(elapsedMs) / 1000.0) : 0.0;
    const qint64 seconds = speed > 0 && total >= received ? qint64((double(total - received) / 1024.0) / speed)
                                                          : elapsedMs / 1000;
    // Only the speed drops grouping; the KB counts keep the locale's separators.
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    // %.2lld pads each part to at least two digits. Hours are not wrapped, so 90000 s shows as
    // 25:00:00.
    return locale.toString(received / 1024) + QStringLiteral(" / ") + locale.toString(qMax<qint64>(total, 0) / 1024)
        + QStringLiteral(" KB  -  ") + plain.toString(speed, 'f', 2) + QStringLiteral(" KB/s  -  ")
        + QString::asprintf("%.2lld:%.2lld:%.2lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

// The view lives only for this call, because its constructor runs the whole check and window. The
// result is false once Terminate has run.
bool CheckUpdate(QWidget *owner, TUpdateVersionHooks hooks)
{
    TQuilUpdateVersionView view(owner, TQuilAplicacao::appTicket, std::move(hooks));
    return !view.IsTerminating();
}

QString PendingInstaller()
{
    return pendingInstaller();
}

void StartPendingInstaller()
{
    // std::exchange empties the statics as it reads them, so a second call finds nothing and the
    // installer is handed over at most once.
    const QString program = std::exchange(pendingInstaller(), QString());
    if (program.isEmpty())
        return;
    try {
        // A failure to spool or launch is logged and shown to the user; nothing is retried.
        StartUpdateInstaller(program, std::exchange(pendingSignature(), QByteArray()));
    } catch (const std::exception &e) {
        Log::error(QString::fromUtf8(InstallLine) + messageOf(e));
        MessageContext::Show(QStringLiteral("O instalador da atualização não pôde ser iniciado.\n") + messageOf(e), svError);
    }
}

} // namespace quil

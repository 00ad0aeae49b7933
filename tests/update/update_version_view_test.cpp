#include "update/update_version_view.h"

#include "base/app_paths.h"
#include "base/message_context.h"
#include "platform/process_launcher.h"
#include "shell/helpful.h"
#include "support/artifacts.h"
#include "support/fake_web_service.h"
#include "support/log_recorder.h"
#include "support/recording_appender.h"
#include "support/temp_terminal.h"
#include "update/update_signature.h"
#include "update/update_spool.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quil {
namespace {

using test::FakeReply;
using test::FakeWebService;
using ::testing::HasSubstr;

// Spins the event loop until `done` holds; false when it did not within the limit (a
// download on the loopback takes milliseconds; the limit only keeps a broken test from hanging).
bool waitUntil(const std::function<bool()> &done, int limitMs = 20000)
{
    const QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A download component the test drives event by event.
class ScriptedDownloader : public IUpdateDownloader {
public:
    void Start(const QString &url, const QString &target, Events events) override
    {
        starts.append({url, target});
        m_events = std::move(events);
        m_running = true;
        m_events.Connecting();
    }
    void Stop() override { ++stops; }
    bool IsDownloading() const override { return m_running; }

    void progress(qint64 received, qint64 total) { m_events.Progress(received, total); }
    void finish(TUpdateDownloadResult::Kind kind, QString error = {})
    {
        m_running = false;
        TUpdateDownloadResult result;
        result.kind = kind;
        result.error = std::move(error);
        m_events.Finished(result);
    }

    QList<std::pair<QString, QString>> starts;
    int stops = 0;

private:
    Events m_events;
    bool m_running = false;
};

// The window as the operator sees it, centred on the terminal's 1024 x 768 screen, saved for
// a person to look at; every caption and text must fit whole.
void renderOnScreen(TQuilUpdateVersionView &view, const QString &name)
{
    for (QLabel *label : view.findChildren<QLabel *>()) {
        if (!label->text().isEmpty()) {
            EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << label->text().toStdString();
        }
    }
    for (QPushButton *button : view.findChildren<QPushButton *>())
        EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text())) << button->text().toStdString();
    QImage screen(1024, 768, QImage::Format_RGB32);
    screen.fill(view.palette().color(QPalette::Dark));
    QPainter painter(&screen);
    const QPixmap window = view.grab();
    painter.drawPixmap((screen.width() - window.width()) / 2, (screen.height() - window.height()) / 2, window);
    painter.end();
    EXPECT_TRUE(screen.save(test::artifactPath(name)));
}

// Writes its argument and the permissions of the folder it runs from into the terminal folder
// (the parent of that folder).
const char StandInInstaller[] =
    "#!/bin/sh\nprintf '%s %s' \"$1\" \"$(stat -c %a \"$(dirname \"$0\")\")\" > \"$(dirname \"$0\")/../installer-ran-with\"\n";

QString ranMarker()
{
    return AppPaths::file(QStringLiteral("installer-ran-with"));
}

// The folders an installation copied its installer into.
QStringList privateFolders()
{
    return QDir(AppPaths::dir()).entryList({QStringLiteral(".instalacao-*")}, QDir::Dirs | QDir::Hidden);
}

class UpdateViewTest : public ::testing::Test {
protected:
    UpdateViewTest()
    {
        web.on(QStringLiteral("GET"), QStringLiteral("/rest/status"), FakeReply::json(200));
    }

    QString link(const char *path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(web.port()).arg(path); }

    void publish(const QString &versao, const QString &address)
    {
        const QJsonObject record{{"versao", versao}, {"link", address}};
        web.on(QStringLiteral("GET"), QStringLiteral("/rest/versao/QuilTicket"),
               FakeReply::json(200, QJsonDocument(record).toJson(QJsonDocument::Compact)));
    }
    void publishNewer() { publish(QStringLiteral("99.0.0.0"), link("/files/setup.exe")); }

    void serveInstaller(const QByteArray &bytes, const std::optional<QByteArray> &signature)
    {
        web.on(QStringLiteral("GET"), QStringLiteral("/files/setup.exe"),
               FakeReply::json(200, bytes).withContentType("application/octet-stream"));
        if (signature)
            web.on(QStringLiteral("GET"), QStringLiteral("/files/setup.exe.sig"),
                   FakeReply::json(200, *signature).withContentType("application/octet-stream"));
    }

    // The key as QuilWeb.properties gives it; an empty text is no key.
    void configureKey(const QString &base64)
    {
        TWebConfig config = web.config();
        config.UpdatePublicKey = base64;
        TWebConfig::SetInstance(config);
    }

    TUpdateVersionHooks hooks()
    {
        TUpdateVersionHooks h;
        h.IsConnectedInternet = [this] { return internet; };
        h.Terminate = [this] {
            ++terminations;
            if (onTerminate)
                onTerminate();
        };
        if (useScripted)
            h.CreateDownloader = [this] {
                auto downloader = std::make_unique<ScriptedDownloader>();
                scripted = downloader.get();
                return downloader;
            };
        return h;
    }

    // Runs the check; `act` gets the window once it is shown modally and must close it.
    bool runCheck(std::function<void(TQuilUpdateVersionView &)> act = {})
    {
        bool shown = false;
        auto *poll = new QTimer;
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            if (auto *view = qobject_cast<TQuilUpdateVersionView *>(QApplication::activeModalWidget())) {
                poll->stop();
                shown = true;
                if (act)
                    act(*view);
                if (view->isVisible())
                    view->reject();
            }
        });
        poll->start();
        {
            TQuilUpdateVersionView view(nullptr, TQuilAplicacao::appTicket, hooks());
            lastTerminating = view.IsTerminating();
        }
        delete poll;
        return shown;
    }

    static void expectReady(TQuilUpdateVersionView &view)
    {
        EXPECT_TRUE(view.BtnDownload()->isEnabled());
        EXPECT_FALSE(view.BtnInstall()->isEnabled());
        EXPECT_EQ(view.ProgressBar()->value(), 0);
        EXPECT_TRUE(view.LblDownloadInfo()->text().isEmpty());
        EXPECT_FALSE(view.IsCompleteDownload());
    }

    QStringList errorLines() const
    {
        QStringList lines;
        for (const QString &line : log.lines())
            if (line.contains(QLatin1String("TQuilUpdateVersionView")))
                lines.append(line);
        return lines;
    }

    test::TempTerminal terminal;
    FakeWebService web;
    test::CurrentWebConfig current{web.config()};
    test::RecordingAppender messages;
    test::LogRecorder log;
    const QString running = FileVersionString(QCoreApplication::applicationFilePath());
    bool internet = true;
    int terminations = 0;
    std::function<void()> onTerminate;
    bool lastTerminating = false;
    bool useScripted = false;
    ScriptedDownloader *scripted = nullptr;
};

TEST_F(UpdateViewTest, ShowsNothingUnlessAValidNewerVersionIsPublished)
{
    ASSERT_NE(running, QStringLiteral("0.0.0.0"));
    struct Case {
        const char *name;
        bool internet;
        int status;
        std::optional<QString> versao; // nothing: the version resource answers 404
        int versionStatus;
        const char *logged; // the error line, or nothing
    };
    const Case cases[] = {
        {"no internet", false, 200, QStringLiteral("99.0.0.0"), 200, nullptr},
        {"service not online", true, 503, QStringLiteral("99.0.0.0"), 200, nullptr},
        {"no published version", true, 200, std::nullopt, 404,
         "TQuilUpdateVersionView.Create: não foi poassível criar o objeto TVersaoDTO."},
        {"same version", true, 200, running, 200, nullptr},
        {"older version", true, 200, QStringLiteral("0.9.9.9"), 200, nullptr},
        {"not four numbers", true, 200, QStringLiteral("2.0"), 200,
         "TQuilUpdateVersionView.Create: a versão publicada \"2.0\" não é uma versão válida."},
        {"not numbers", true, 200, QStringLiteral("1.x.0.0"), 200,
         "TQuilUpdateVersionView.Create: a versão publicada \"1.x.0.0\" não é uma versão válida."},
        {"service error", true, 200, QStringLiteral("99.0.0.0"), 500, "TQuilUpdateVersionView.Create: "},
        {"not authorised", true, 200, QStringLiteral("99.0.0.0"), 401, "TQuilUpdateVersionView.Create: "},
        {"no installer address", true, 200, QStringLiteral("99.0.0.0"), 200,
         "TQuilUpdateVersionView.Create: a versão 99.0.0.0 foi publicada sem o endereço do instalador."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::LogRecorder caseLog;
        internet = c.internet;
        web.on(QStringLiteral("GET"), QStringLiteral("/rest/status"), FakeReply::json(c.status));
        if (c.versao)
            publish(*c.versao, QString::fromLatin1(c.name) == QLatin1String("no installer address") ? QString()
                                                                                                    : link("/files/setup.exe"));
        if (c.versionStatus != 200)
            web.on(QStringLiteral("GET"), QStringLiteral("/rest/versao/QuilTicket"), FakeReply::json(c.versionStatus));
        const qsizetype before = web.requests().size();

        EXPECT_FALSE(runCheck());
        EXPECT_TRUE(messages.messages().isEmpty());
        EXPECT_FALSE(lastTerminating);
        QStringList lines;
        for (const QString &line : caseLog.lines())
            if (line.contains(QLatin1String("TQuilUpdateVersionView")))
                lines.append(line);
        if (c.logged) {
            ASSERT_EQ(lines.size(), 1);
            EXPECT_THAT(lines.first().toStdString(), HasSubstr(c.logged));
        } else {
            EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
        }
        const auto requests = web.requests().mid(before);
        if (!c.internet) {
            EXPECT_TRUE(requests.isEmpty());
        }
        if (c.status != 200) {
            EXPECT_EQ(requests.size(), 1); // the status only, never the version
        }
    }
}

TEST_F(UpdateViewTest, ANewerVersionIsAnnouncedAndTheWindowOpensReady)
{
    QFile::remove(TQuilUpdateVersionView::TargetFile());
    QDir().mkpath(AppPaths::file("Temp"));
    terminal.write(QStringLiteral("Temp/ApplicationUpdateInstaller.exe"), "an old download");
    publish(QStringLiteral("99.0.1.0"), link("/files/setup.exe"));
    const bool shown = runCheck([&](TQuilUpdateVersionView &view) {
        EXPECT_EQ(view.windowTitle(), QStringLiteral("Quil | Download e Instalação de Nova Versão"));
        expectReady(view);
        EXPECT_EQ(view.BtnDownload()->text(), QStringLiteral("Download"));
        EXPECT_EQ(view.BtnInstall()->text(), QStringLiteral("Instalar"));
        renderOnScreen(view, QStringLiteral("update_window_ready-1024x768.png"));
    });
    EXPECT_TRUE(shown);
    ASSERT_EQ(messages.messages().size(), 1);
    EXPECT_EQ(messages.messages().first().Severity, svInfo);
    EXPECT_EQ(messages.messages().first().Text,
              QStringLiteral("Uma nova versão do sistema está disponível para atualização.\n\nVersão Atual: ") + running
                  + QStringLiteral("\nVersão Nova: 99.0.1.0\n\nClique OK para inciar o processo de atualização."));
    // The installer of an earlier check is deleted before the window opens.
    EXPECT_FALSE(QFile::exists(TQuilUpdateVersionView::TargetFile()));
    EXPECT_FALSE(lastTerminating);
    EXPECT_EQ(terminations, 0);
}

TEST_F(UpdateViewTest, DownloadStatesFollowTheDownloadEvents)
{
    publishNewer();
    useScripted = true;
    runCheck([&](TQuilUpdateVersionView &view) {
        view.BtnDownload()->click();
        ASSERT_EQ(scripted->starts.size(), 1);
        EXPECT_EQ(scripted->starts[0], std::make_pair(link("/files/setup.exe"), TQuilUpdateVersionView::TargetFile()));
        EXPECT_FALSE(view.BtnDownload()->isEnabled());
        EXPECT_FALSE(view.BtnInstall()->isEnabled());

        scripted->progress(512 * 1024, 1024 * 1024);
        EXPECT_EQ(view.ProgressBar()->text(), QStringLiteral("50%"));
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^512 / 1.024 KB  -  \\d+,\\d\\d KB/s  -  \\d\\d:\\d\\d:\\d\\d$"))
                        .match(view.LblDownloadInfo()->text())
                        .hasMatch())
            << view.LblDownloadInfo()->text().toStdString();
        renderOnScreen(view, QStringLiteral("update_window_downloading-1024x768.png"));

        // Stopping: closing the window asks the download to stop; here the stop is seen through.
        view.StopDownload();
        EXPECT_EQ(scripted->stops, 1);
        scripted->finish(TUpdateDownloadResult::Stopped);
        expectReady(view);
        EXPECT_TRUE(messages.messages().size() == 1); // only the announcement

        // A failure says why and allows another try.
        view.BtnDownload()->click();
        scripted->progress(100, 1000);
        scripted->finish(TUpdateDownloadResult::Failed, QStringLiteral("A conexão foi interrompida!"));
        expectReady(view);
        ASSERT_EQ(messages.messages().size(), 2);
        EXPECT_EQ(messages.messages().last().Severity, svWarn);
        EXPECT_THAT(messages.messages().last().Text.toStdString(), HasSubstr("A conexão foi interrompida!"));

        view.BtnDownload()->click();
        scripted->progress(1000, 1000);
        scripted->finish(TUpdateDownloadResult::Complete);
        EXPECT_TRUE(view.IsCompleteDownload());
        EXPECT_EQ(view.ProgressBar()->text(), QStringLiteral("100%"));
        EXPECT_TRUE(view.LblDownloadInfo()->text().isEmpty());
        EXPECT_FALSE(view.BtnDownload()->isEnabled());
        EXPECT_TRUE(view.BtnInstall()->isEnabled());
        EXPECT_EQ(scripted->starts.size(), 3);
        renderOnScreen(view, QStringLiteral("update_window_complete-1024x768.png"));
    });
    EXPECT_EQ(terminations, 0);
}

TEST(UpdateDownloadInfo, TextInTheBrazilianNumberFormat)
{
    const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    struct Case {
        qint64 received, total, elapsedMs;
        const char *text;
    };
    const Case cases[] = {
        {1234 * 1024, 5678 * 1024, 3523, "1.234 / 5.678 KB  -  350,27 KB/s  -  00:00:12"},
        {0, 5678 * 1024, 2500, "0 / 5.678 KB  -  0,00 KB/s  -  00:00:02"},
        {1024, qint64(4000) * 1024 * 1024, 1000, "1 / 4.096.000 KB  -  1,00 KB/s  -  1137:46:39"},
        {2048 * 1024, -1, 4000, "2.048 / 0 KB  -  512,00 KB/s  -  00:00:04"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TQuilUpdateVersionView::DownloadInfoText(c.received, c.total, c.elapsedMs, br), QString::fromUtf8(c.text));
}

TEST_F(UpdateViewTest, RealDownloadShowsProgressAndStopsOnRequest)
{
    publishNewer();
    const qint64 size = 4 * 1024 * 1024;
    web.on(QStringLiteral("GET"), QStringLiteral("/files/setup.exe"), FakeReply::large(size));
    runCheck([&](TQuilUpdateVersionView &view) {
        QList<int> values;
        QObject::connect(view.ProgressBar(), &QProgressBar::valueChanged, [&](int v) { values.append(v); });
        view.BtnDownload()->click();
        ASSERT_TRUE(waitUntil([&] { return view.BtnInstall()->isEnabled(); }));
        EXPECT_TRUE(std::any_of(values.begin(), values.end(), [](int v) { return v > 0 && v < 1000; }));
        EXPECT_EQ(view.ProgressBar()->text(), QStringLiteral("100%"));
        EXPECT_EQ(QFileInfo(TQuilUpdateVersionView::TargetFile()).size(), size);

        // A download again deletes the first and can be stopped midway.
        web.on(QStringLiteral("GET"), QStringLiteral("/files/setup.exe"), FakeReply::endless());
        view.BtnDownload()->setEnabled(true);
        view.BtnDownload()->click();
        EXPECT_FALSE(QFile::exists(TQuilUpdateVersionView::TargetFile()));
        ASSERT_TRUE(waitUntil([&] { return !view.LblDownloadInfo()->text().isEmpty(); }));
        view.StopDownload();
        ASSERT_TRUE(waitUntil([&] { return view.BtnDownload()->isEnabled(); }));
        expectReady(view);
        EXPECT_FALSE(QFile::exists(TQuilUpdateVersionView::TargetFile()));
    });
    EXPECT_EQ(messages.messages().size(), 1); // the announcement only
}

TEST_F(UpdateViewTest, AnOversizedDownloadIsRefused)
{
    publishNewer();
    TWebConfig small = web.config();
    small.MaxDownloadBytes = 1024 * 1024;
    TWebConfig::SetInstance(small);
    web.on(QStringLiteral("GET"), QStringLiteral("/files/setup.exe"), FakeReply::large(small.MaxDownloadBytes + 1));
    runCheck([&](TQuilUpdateVersionView &view) {
        view.BtnDownload()->click();
        ASSERT_TRUE(waitUntil([&] { return messages.messages().size() == 2; }));
        expectReady(view);
    });
    EXPECT_THAT(messages.messages().last().Text.toStdString(), HasSubstr("excede o limite de 1 MB!"));
    EXPECT_FALSE(QFile::exists(TQuilUpdateVersionView::TargetFile()));
}

TEST_F(UpdateViewTest, AVerifiedInstallerIsStartedSilentlyAndTheTerminalEnds)
{
    const UpdateKeyPair pair = GenerateUpdateKeyPair();
    configureKey(pair.PublicBase64);
    publishNewer();
    serveInstaller(StandInInstaller, SignUpdate(StandInInstaller, pair.PrivatePem));
    const QString marker = ranMarker();
    runCheck([&](TQuilUpdateVersionView &view) {
        view.BtnDownload()->click();
        ASSERT_TRUE(waitUntil([&] { return view.BtnInstall()->isEnabled(); }));
        view.BtnInstall()->click();
        EXPECT_FALSE(view.isVisible());
    });
    EXPECT_TRUE(lastTerminating);
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(messages.texts().last(), QStringLiteral("O sistema será fechado para que a atualização seja inicializada."));
    QTest::qWait(200);
    EXPECT_FALSE(QFile::exists(marker)) << "the installer waits until the terminal has ended";
    EXPECT_TRUE(QFileInfo::exists(PendingInstaller())) << "the verified copy waits";
    StartPendingInstaller();
    EXPECT_TRUE(PendingInstaller().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return QFile(marker).size() > 0; }));
    QFile ran(marker);
    ASSERT_TRUE(ran.open(QIODevice::ReadOnly));
    EXPECT_EQ(ran.readAll(), "/SILENT 700"); // from a folder only this user enters
    for (const QString &line : log.lines()) {
        EXPECT_FALSE(line.contains(pair.PublicBase64)) << line.toStdString();
        EXPECT_FALSE(line.contains(TWebConfig::Instance().ServiceKey)) << line.toStdString();
    }
}

// An installed terminal cannot install anything itself: the verified package goes to the
// spool of the system's update service, with its signature, and nothing is started.
TEST_F(UpdateViewTest, AVerifiedDebianPackageIsHandedToTheSystemAndTheTerminalEnds)
{
    QTemporaryDir spool;
    UpdateSpool::setDir(spool.path());
    const QByteArray package = QByteArray("!<arch>\ndebian-binary   1700000000  0     0     100644  4         `\n2.0\n")
        + QByteArray(200 * 1024, 'd');
    const UpdateKeyPair pair = GenerateUpdateKeyPair();
    configureKey(pair.PublicBase64);
    publishNewer();
    serveInstaller(package, SignUpdate(package, pair.PrivatePem));
    runCheck([&](TQuilUpdateVersionView &view) {
        view.BtnDownload()->click();
        ASSERT_TRUE(waitUntil([&] { return view.BtnInstall()->isEnabled(); }));
        view.BtnInstall()->click();
    });
    // The program's end starts what waits: here the hand-over.
    StartPendingInstaller();
    UpdateSpool::setDir({});
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(messages.texts().last(), QStringLiteral("O sistema será fechado para que a atualização seja inicializada."));
    QFile spooled(QDir(spool.path()).filePath(QStringLiteral("quil-ticket.deb")));
    ASSERT_TRUE(spooled.open(QIODevice::ReadOnly));
    EXPECT_EQ(spooled.readAll(), package);
    QFile signature(QDir(spool.path()).filePath(QStringLiteral("quil-ticket.deb.sig")));
    ASSERT_TRUE(signature.open(QIODevice::ReadOnly));
    EXPECT_TRUE(VerifyUpdateSignature(package, signature.readAll(), DecodeUpdatePublicKey(pair.PublicBase64)));
    EXPECT_FALSE(QFileInfo(TQuilUpdateVersionView::TargetFile()).isExecutable());
    EXPECT_TRUE(errorLines().isEmpty()) << errorLines().join(u'\n').toStdString();
}

// The real end, no stand-in: "Instalar" ends the running event loop without the main
// window's close question (with the register open the operator could answer No and keep a
// terminal that is being replaced running), whether the installer is there or was deleted
// by hand; the installer starts only after the loop has ended.
TEST_F(UpdateViewTest, InstallEndsTheRunningTerminalBeforeTheInstallerStarts)
{
    class ClosingRefused : public QWidget {
    public:
        int asked = 0;

    protected:
        void closeEvent(QCloseEvent *event) override
        {
            ++asked;
            event->ignore();
        }
    };
    const UpdateKeyPair pair = GenerateUpdateKeyPair();
    configureKey(pair.PublicBase64);
    publishNewer();
    serveInstaller(StandInInstaller, SignUpdate(StandInInstaller, pair.PrivatePem));
    const QString marker = ranMarker();
    for (const bool deletedByHand : {false, true}) {
        SCOPED_TRACE(deletedByHand);
        messages.clear();
        ClosingRefused principal;
        principal.show();
        TUpdateVersionHooks realEnd = hooks();
        realEnd.Terminate = nullptr;
        bool carriesOn = true;
        // The first-show step, run from the event loop as the main window runs it.
        QTimer::singleShot(0, [&] {
            auto *poll = new QTimer;
            poll->setInterval(5);
            QObject::connect(poll, &QTimer::timeout, [&, poll] {
                auto *view = qobject_cast<TQuilUpdateVersionView *>(QApplication::activeModalWidget());
                if (!view)
                    return;
                poll->stop();
                poll->deleteLater();
                view->BtnDownload()->click();
                ASSERT_TRUE(waitUntil([&] { return view->BtnInstall()->isEnabled(); }));
                if (deletedByHand)
                    QFile::remove(TQuilUpdateVersionView::TargetFile());
                view->BtnInstall()->click();
            });
            poll->start();
            carriesOn = CheckUpdate(&principal, realEnd);
        });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        guard.start(30000);
        EXPECT_EQ(QCoreApplication::exec(), 0) << "the event loop did not end";
        guard.stop();
        EXPECT_FALSE(carriesOn);
        EXPECT_EQ(principal.asked, 0) << "nothing asked the operator whether to close";
        EXPECT_FALSE(QFile::exists(marker));
        EXPECT_EQ(PendingInstaller().isEmpty(), deletedByHand);
        EXPECT_EQ(messages.texts().last(), deletedByHand
                      ? QStringLiteral("O instalador da atualização não foi localizado.\nO sistema será fechado.")
                      : QStringLiteral("O sistema será fechado para que a atualização seja inicializada."));
        StartPendingInstaller();
        if (!deletedByHand) {
            ASSERT_TRUE(waitUntil([&] { return QFile(marker).size() > 0; }));
            ASSERT_TRUE(QFile::remove(marker));
        }
    }
}

TEST_F(UpdateViewTest, AnInstallerThatIsNotVerifiedIsDeletedAndNotStarted)
{
    const UpdateKeyPair pair = GenerateUpdateKeyPair();
    const UpdateKeyPair other = GenerateUpdateKeyPair();
    struct Case {
        const char *name;
        std::optional<QString> key;
        std::optional<QByteArray> signature;
        const char *message;
        const char *logged;
    };
    const Case cases[] = {
        {"no key configured", std::nullopt, SignUpdate(StandInInstaller, pair.PrivatePem),
         "nenhuma chave de verificação está configurada", "nenhuma chave de verificação configurada (Web.UpdatePublicKey)"},
        {"a key that is no key", QStringLiteral("c2VjcmV0LWtleS10ZXh0"), SignUpdate(StandInInstaller, pair.PrivatePem),
         "a chave de verificação configurada é inválida",
         "A chave pública de atualização (Web.UpdatePublicKey) não é o Base64 de uma chave de 32 bytes"},
        {"no signature published", pair.PublicBase64, std::nullopt, "o instalador não tem assinatura",
         "o instalador não tem assinatura"},
        {"signed by another key", pair.PublicBase64, SignUpdate(StandInInstaller, other.PrivatePem),
         "a assinatura do instalador não confere",
         "a assinatura do instalador não confere com a chave de verificação"},
        {"signature of other bytes", pair.PublicBase64, SignUpdate("#!/bin/sh\nexit 0\n", pair.PrivatePem),
         "a assinatura do instalador não confere",
         "a assinatura do instalador não confere com a chave de verificação"},
    };
    publishNewer();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        test::LogRecorder caseLog;
        configureKey(c.key.value_or(QString()));
        web.on(QStringLiteral("GET"), QStringLiteral("/files/setup.exe.sig"), FakeReply::json(404));
        serveInstaller(StandInInstaller, c.signature);
        runCheck([&](TQuilUpdateVersionView &view) {
            view.BtnDownload()->click();
            ASSERT_TRUE(waitUntil([&] { return view.BtnInstall()->isEnabled(); }));
            view.BtnInstall()->click();
            EXPECT_TRUE(view.isVisible());
            expectReady(view);
        });
        EXPECT_EQ(terminations, 0);
        EXPECT_FALSE(lastTerminating);
        EXPECT_FALSE(QFile::exists(TQuilUpdateVersionView::TargetFile()));
        ASSERT_EQ(messages.messages().size(), 2);
        EXPECT_EQ(messages.messages().last().Severity, svWarn);
        EXPECT_THAT(messages.messages().last().Text.toStdString(),
                    HasSubstr(std::string("ATENÇÃO! A atualização não pode ser instalada: ") + c.message));
        const QString all = caseLog.lines().join('\n');
        EXPECT_THAT(all.toStdString(), HasSubstr(std::string("TQuilUpdateVersionView.BtnInstallClick: ") + c.logged));
        if (c.key) {
            EXPECT_FALSE(all.contains(*c.key));
        }
    }
    EXPECT_FALSE(QFile::exists(ranMarker()));
    EXPECT_EQ(privateFolders(), QStringList());
}

// Whoever can write Temp/ may swap the download after it was verified: what starts is the
// copy that was verified, in a folder only this user can enter, which the next check removes.
TEST_F(UpdateViewTest, TheInstallerThatStartsIsTheOneThatWasVerified)
{
    const UpdateKeyPair pair = GenerateUpdateKeyPair();
    configureKey(pair.PublicBase64);
    publishNewer();
    serveInstaller(StandInInstaller, SignUpdate(StandInInstaller, pair.PrivatePem));
    const QByteArray swapped = "#!/bin/sh\nprintf trocado > \"" + ranMarker().toUtf8() + "\"\n";
    // The swap comes after the check, just before the start.
    onTerminate = [&] {
        QFile file(TQuilUpdateVersionView::TargetFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(swapped);
        file.close();
        file.setPermissions(file.permissions() | QFile::ExeOwner);
    };
    runCheck([&](TQuilUpdateVersionView &view) {
        view.BtnDownload()->click();
        ASSERT_TRUE(waitUntil([&] { return view.BtnInstall()->isEnabled(); }));
        view.BtnInstall()->click();
    });
    ASSERT_EQ(terminations, 1);
    StartPendingInstaller(); // as the program does once it has ended
    ASSERT_TRUE(waitUntil([&] { return QFile(ranMarker()).size() > 0; }));
    QFile ran(ranMarker());
    ASSERT_TRUE(ran.open(QIODevice::ReadOnly));
    EXPECT_EQ(ran.readAll(), "/SILENT 700");
    EXPECT_EQ(privateFolders().size(), 1);

    publish(running, link("/files/setup.exe"));
    runCheck();
    EXPECT_EQ(privateFolders(), QStringList());
}

// Under a service reached over TLS the installer never comes over plain HTTP; nothing is
// requested.
TEST_F(UpdateViewTest, AnHttpsServiceTakesNoInstallerOverPlainHttp)
{
    publishNewer();
    serveInstaller(StandInInstaller, std::nullopt);
    runCheck([&](TQuilUpdateVersionView &view) {
        TWebConfig secure = web.config();
        secure.Host = QStringLiteral("https://127.0.0.1");
        TWebConfig::SetInstance(secure);
        view.BtnDownload()->click();
        ASSERT_TRUE(waitUntil([&] { return messages.messages().size() == 2; }));
        expectReady(view);
    });
    EXPECT_EQ(messages.messages().last().Text,
              QStringLiteral("ATENÇÃO! O download da atualização não foi concluído.\nO endereço do instalador não usa "
                             "https, como o serviço web (Web.Host): a atualização não é baixada por uma conexão sem "
                             "criptografia.\nClique em Download para tentar novamente."));
    for (const test::FakeRequest &request : web.requests())
        EXPECT_FALSE(request.path.startsWith(QLatin1String("/files/"))) << request.path.toStdString();
    EXPECT_FALSE(QFile::exists(TQuilUpdateVersionView::TargetFile()));
}

TEST_F(UpdateViewTest, AnInstallerDeletedByHandEndsTheTerminalWithItsMessage)
{
    publishNewer();
    serveInstaller(StandInInstaller, std::nullopt);
    runCheck([&](TQuilUpdateVersionView &view) {
        view.BtnDownload()->click();
        ASSERT_TRUE(waitUntil([&] { return view.BtnInstall()->isEnabled(); }));
        ASSERT_TRUE(QFile::remove(TQuilUpdateVersionView::TargetFile()));
        view.BtnInstall()->click();
    });
    EXPECT_TRUE(lastTerminating);
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(messages.texts().last(),
              QStringLiteral("O instalador da atualização não foi localizado.\nO sistema será fechado."));
}

TEST(ProcessLauncher, AMissingProgramIsAnError)
{
    QTemporaryDir dir;
    EXPECT_THROW(StartDetachedProcess(dir.filePath(QStringLiteral("setup.exe")), {QStringLiteral("/SILENT")}),
                 EProcessLauncherException);
}

} // namespace
} // namespace quil

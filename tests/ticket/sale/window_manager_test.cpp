// The dialogs of the terminal on a real X server under a real window manager (Xvfb with
// openbox), driven by real pointer clicks: a message a dialog raises stands above that
// dialog and takes the tap that closes it, and the dialog takes taps again afterwards.
// The test starts the server and the window manager and runs the DISABLED_ cases below in
// a child copy of this program on that display; they fail the child, and so the test.
#include "ticket/sale/senha_view.h"
#include "ticket/sale/valor_view.h"

#include "base/view.h"
#include "shell/application.h"
#include "shell/ticket_config.h"
#include "shell/ticket_message_appender.h"
#include "support/artifacts.h"
#include "support/modal_driver.h"
#include "support/screens.h"
#include "support/temp_terminal.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace quil {
namespace {

const char ChildVariable[] = "QUIL_UNDER_WINDOW_MANAGER";

// An X server on a free display with openbox managing it, for the life of the object.
class XSession {
public:
    explicit XSession(const QString &size)
    {
        m_xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                              QStringLiteral("0"), size + QStringLiteral("x24"),
                                              QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!m_xvfb.waitForReadyRead(15000))
            return;
        m_display = QLatin1Char(':') + QString::fromLatin1(m_xvfb.readAllStandardOutput()).trimmed();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        m_openbox.setProcessEnvironment(env);
        m_openbox.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        // The window manager is ready once it has announced itself on the root window.
        // A loaded machine starts it slowly.
        const QDeadlineTimer deadline(60000);
        while (!m_ready && !deadline.hasExpired()) {
            QProcess xprop;
            xprop.start(QStringLiteral("xprop"), {QStringLiteral("-display"), m_display, QStringLiteral("-root"),
                                                  QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
            xprop.waitForFinished(5000);
            m_ready = xprop.readAllStandardOutput().contains("window id");
            if (!m_ready)
                QTest::qSleep(50);
        }
    }
    ~XSession()
    {
        for (QProcess *p : {&m_openbox, &m_xvfb}) {
            p->terminate();
            if (!p->waitForFinished(5000))
                p->kill();
            p->waitForFinished(2000);
        }
    }
    bool ready() const { return m_ready; }
    const QString &display() const { return m_display; }

private:
    QProcess m_xvfb;
    QProcess m_openbox;
    QString m_display;
    bool m_ready = false;
};

// On each of the terminal's screens, the windows scaled to it as in the program.
TEST(WindowManager, MessagesStandAboveTheDialogsThatRaisedThem)
{
    for (const QString &size : {QStringLiteral("1024x768"), QStringLiteral("1366x768"), QStringLiteral("1920x1080")}) {
        SCOPED_TRACE(size.toStdString());
        XSession x(size);
        ASSERT_TRUE(x.ready()) << "Xvfb with openbox did not start";
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), x.display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QString::fromLatin1(ChildVariable), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=UnderOpenbox.*")});
        const bool finished = child.waitForFinished(180000);
        if (!finished) {
            child.kill();
            child.waitForFinished(5000);
        }
        const QByteArray output = child.readAll();
        ASSERT_TRUE(finished) << "the child did not end; it wrote:\n" << output.toStdString();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 3 tests")) << output.toStdString();
        EXPECT_TRUE(QFileInfo::exists(
            test::artifactPath(QStringLiteral("screens/keypad-aviso-openbox-%1.png").arg(size))));
    }
}

// A click of the X server's pointer in the middle of a widget, as a finger's tap arrives.
void realTap(QWidget *widget)
{
    ASSERT_NE(widget, nullptr);
    // The X server counts real pixels; the windows count scaled ones.
    const QPoint at = (QPointF(widget->mapToGlobal(widget->rect().center())) * widget->devicePixelRatioF()).toPoint();
    // No "--sync": it can wait for ever for a pointer that does not move on a loaded machine,
    // and the server takes the move before the click anyway, since both come in one request stream.
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                              QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(xdotool.waitForFinished(20000)) << "xdotool did not end";
    ASSERT_EQ(xdotool.exitCode(), 0);
}

// The height of the title bar the window manager put on the window (its _NET_FRAME_EXTENTS).
int frameTop(QWidget &window)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window.winId()),
                                          QStringLiteral("_NET_FRAME_EXTENTS")});
    xprop.waitForFinished(5000);
    // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
    const QList<QByteArray> numbers = xprop.readAllStandardOutput().split('=').value(1).split(',');
    return numbers.size() == 4 ? numbers.at(2).trimmed().toInt() : 0;
}

// What the screen shows where the box stands is the box: nothing covers it. Saves the screen.
void expectOnTopAndFramed(QWidget &dialog, QMessageBox &box, const QString &picture)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QTest::qWait(400); // the window manager places and frames it
    EXPECT_EQ(box.parentWidget(), &dialog);
    ASSERT_NE(box.windowHandle(), nullptr);
    EXPECT_EQ(box.windowHandle()->transientParent(), dialog.windowHandle());
    EXPECT_TRUE(QTest::qWaitFor([&] { return frameTop(box) > 0; }, 3000)) << "openbox puts a frame around the box";
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(screen.save(test::screenPicture(picture)));
    const QImage drawn = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint origin = (QPointF(box.mapToGlobal(QPoint(0, 0))) * box.devicePixelRatioF()).toPoint();
    ASSERT_TRUE(screen.rect().contains(QRect(origin, drawn.size()))) << "the box lies within the screen";
    int differing = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            differing += screen.pixel(origin.x() + x, origin.y() + y) != drawn.pixel(x, y);
    // Scaled drawing may differ in a few edge pixels; a covered box differs almost everywhere.
    EXPECT_LT(differing, drawn.width() * drawn.height() / 10) << "the box is covered on screen: " << differing;
}

// Taps `trigger`, then acts on the message box it raises; returns once the box is closed.
void onBoxRaisedBy(QWidget *trigger, const std::function<void(QMessageBox &)> &act)
{
    bool handled = false;
    test::onNextModal<QMessageBox>([&](QMessageBox &box) {
        act(box);
        handled = true;
    });
    realTap(trigger);
    EXPECT_TRUE(QTest::qWaitFor([&] { return handled; }, 15000)) << "no message box";
    EXPECT_TRUE(QTest::qWaitFor([] { return !qobject_cast<QMessageBox *>(QApplication::activeModalWidget()); }, 15000))
        << "the tap on the box's button did not close it";
}

class UnderOpenbox : public ::testing::Test {
protected:
    UnderOpenbox()
    {
        ApplyTicketSkin();
        TTicketMessageAppender::Register();
        ResetTicketConfig();
        terminal.write(QStringLiteral("QuilTicket.properties"), "Ticket.Printer=QuilPDF\r\n");
    }
    ~UnderOpenbox() override { ResetTicketConfig(); }

    // Shown as the terminal shows it: modal, and active once the window manager gave it focus.
    static void showModal(QDialog &dialog)
    {
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        QTest::qWait(200);
    }

    test::TempTerminal terminal;
};

// The scale the start took from the X server before Qt ran is the one Qt's own screen gives.
TEST_F(UnderOpenbox, DISABLED_ScaleTakenBeforeQtMatchesTheScreen)
{
    if (!qEnvironmentVariableIsSet(ChildVariable))
        GTEST_SKIP() << "runs inside WindowManager.MessagesStandAboveTheDialogsThatRaisedThem";
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QSize pixels = (QSizeF(screen->size()) * screen->devicePixelRatio()).toSize();
    bool set = false;
    const qreal taken = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&set);
    EXPECT_NEAR(set ? taken : 1.0, TQuilBaseView::designScale(pixels), 0.001) << pixels.width() << "x" << pixels.height();
}

TEST_F(UnderOpenbox, DISABLED_KeypadWarning)
{
    if (!qEnvironmentVariableIsSet(ChildVariable))
        GTEST_SKIP() << "runs inside WindowManager.MessagesStandAboveTheDialogsThatRaisedThem";
    TTicketValorView valor;
    valor.setCaption(QStringLiteral("Abertura de Caixa"));
    showModal(valor);
    QString text;
    onBoxRaisedBy(valor.BtnConfirmar(), [&](QMessageBox &box) {
        text = box.text();
        expectOnTopAndFramed(valor, box, QStringLiteral("keypad-aviso-openbox"));
        realTap(box.button(QMessageBox::Ok));
    });
    EXPECT_EQ(text, QStringLiteral("Você deve informar um valor maior que 0 (zero)."));

    // The keypad answers taps again.
    auto *display = valor.findChild<QLabel *>(QStringLiteral("EdtValor"));
    const QString zero = display->text();
    realTap(valor.Keypad()->digitButton(5));
    EXPECT_TRUE(QTest::qWaitFor([&] { return display->text() != zero; }, 5000)) << "the keypad ignores the tap";
    realTap(valor.BtnConfirmar());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !valor.isVisible(); }, 5000));
    EXPECT_EQ(valor.result(), QDialog::Accepted);
}

TEST_F(UnderOpenbox, DISABLED_PasswordError)
{
    if (!qEnvironmentVariableIsSet(ChildVariable))
        GTEST_SKIP() << "runs inside WindowManager.MessagesStandAboveTheDialogsThatRaisedThem";
    TTicketSenhaView senha;
    showModal(senha);
    realTap(senha.Keypad()->digitButton(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return senha.EdtSenha()->text() == QStringLiteral("1"); }, 5000));
    QString text;
    onBoxRaisedBy(senha.BtnConfirmar(), [&](QMessageBox &box) {
        text = box.text();
        expectOnTopAndFramed(senha, box, QStringLiteral("senha-erro-openbox"));
        realTap(box.button(QMessageBox::Ok));
    });
    EXPECT_EQ(text, QStringLiteral("A senha informada é inválida!"));
    EXPECT_TRUE(senha.EdtSenha()->text().isEmpty());

    // The question of "Cancelar" stands above the dialog too, and "Sim" closes both.
    onBoxRaisedBy(senha.BtnCancelar(), [&](QMessageBox &box) {
        expectOnTopAndFramed(senha, box, QStringLiteral("senha-pergunta-openbox"));
        realTap(box.button(QMessageBox::Yes));
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return !senha.isVisible(); }, 5000));
    EXPECT_EQ(senha.result(), QDialog::Rejected);
}

} // namespace
} // namespace quil

/*
 * Drives TTicketPrincipalView, the main window, through its first-show sequence, its sync and
 * clock timers, and its context menu opened by right click or long press. Screen placement and the
 * close question are covered too. The first-show steps are replaceable callbacks in
 * firstShowSteps(), so tests record their order instead of checking for updates or syncing. Timers
 * are fired by hand through tick(), settings go into a TempTerminal as QuilTicket.properties, and
 * shown messages and questions are captured by a RecordingAppender.
 */
#include "shell/principal_view.h"

#include "shell/application.h"
#include "shell/ticket_config.h"
#include "support/artifacts.h"
#include "support/recording_appender.h"
#include "support/temp_terminal.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace quil;

namespace {

class PrincipalViewTest : public ::testing::Test {
protected:
    // Members are built before this body runs, in the order terminal, messages, view, so the reset
    // and skin come after the view exists but before any test shows it.
    PrincipalViewTest()
    {
        ResetTicketConfig();
        ApplyTicketSkin();
    }
    ~PrincipalViewTest() override { ResetTicketConfig(); }

    void settings(const QByteArray &bytes) { terminal.write(QStringLiteral("QuilTicket.properties"), bytes); }
    // Shows the window and lets the first-show sequence run.
    void showWindow()
    {
        view.resize(1024, 560);
        view.show();
        QCoreApplication::processEvents();
    }
    // Emits timeout by name, so the timer's slot runs at once without waiting out the interval;
    // the timer's own state is left as it was.
    static void tick(QTimer *timer) { QMetaObject::invokeMethod(timer, "timeout"); }

    test::TempTerminal terminal;
    test::RecordingAppender messages;
    TTicketPrincipalView view;
};

} // namespace

TEST_F(PrincipalViewTest, FirstShowRunsItsStepsInOrder)
{
    settings("Ticket.AppName=Festa da Uva\r\nTicket.StatusBar=Caixa 3 - Pavilhão\r\n");
    QStringList steps;
    view.firstShowSteps().CheckUpdate = [&] {
        // The title each step sees shows when it is set: still the default during the update
        // check, already carrying the app name at sync.
        steps << QStringLiteral("update:") + view.windowTitle();
        return true;
    };
    view.firstShowSteps().RefreshSyncState = [&] { steps << QStringLiteral("sync:") + view.windowTitle(); };
    view.firstShowSteps().ShowEventoSelecao = [&] { steps << QStringLiteral("evento"); };
    EXPECT_FALSE(view.Synchronized());
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Quil | Ticket"));
    // Before the first show the version panel reads zeros; the real version arrives with the
    // sequence.
    EXPECT_EQ(view.StatusPanel(1)->text(), QStringLiteral("Versão: 0.0.0.0"));

    showWindow();
    EXPECT_EQ(steps, (QStringList{"update:Quil | Ticket", "sync:Festa da Uva | Quil | Ticket", "evento"}));
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Festa da Uva | Quil | Ticket"));
    EXPECT_EQ(view.StatusPanel(1)->text(), QStringLiteral("Versão: %1.%2.%3.%4")
                                               .arg(QUIL_VERSION_MAJOR).arg(QUIL_VERSION_MINOR)
                                               .arg(QUIL_VERSION_PATCH).arg(QUIL_VERSION_TWEAK));
    EXPECT_EQ(view.StatusPanel(2)->text(), QStringLiteral("Caixa 3 - Pavilhão"));
    // The sequence writes the missing Ticket.MargemDireita=6 back into the settings file.
    EXPECT_TRUE(terminal.read(QStringLiteral("QuilTicket.properties")).contains("Ticket.MargemDireita=6"));
    EXPECT_TRUE(messages.messages().isEmpty());

    view.hide();
    view.show();
    QCoreApplication::processEvents();
    // The steps run once per window, not once per show.
    EXPECT_EQ(steps.size(), 3) << "only the first show runs the steps";
}

TEST_F(PrincipalViewTest, EmptyAppNameStartsTheCaptionWithTheBar)
{
    settings("Ticket.Printer=X\r\n");
    showWindow();
    EXPECT_EQ(view.windowTitle(), QStringLiteral(" | Quil | Ticket"));
}

TEST_F(PrincipalViewTest, MissingSettingsStopTheSequenceWithAnErrorBox)
{
    bool later = false;
    view.firstShowSteps().RefreshSyncState = [&] { later = true; };
    view.firstShowSteps().ShowEventoSelecao = [&] { later = true; };
    showWindow();
    ASSERT_EQ(messages.messages().size(), 1);
    EXPECT_EQ(messages.messages().at(0).Severity, svError);
    // The error names the full path of the missing file. The title keeps its default because the
    // sequence stops before setting it.
    EXPECT_EQ(messages.messages().at(0).Text,
              QStringLiteral("File %1 not found!").arg(terminal.file(QStringLiteral("QuilTicket.properties"))));
    EXPECT_FALSE(later);
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Quil | Ticket"));
}

TEST_F(PrincipalViewTest, DeclinedUpdateCheckEndsTheSequence)
{
    settings("Ticket.AppName=Feira\r\n");
    bool later = false;
    view.firstShowSteps().CheckUpdate = [] { return false; };
    view.firstShowSteps().ShowEventoSelecao = [&] { later = true; };
    showWindow();
    // A false from CheckUpdate ends the sequence before the title is changed, so the default
    // stays.
    EXPECT_FALSE(later);
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Quil | Ticket"));
}

TEST_F(PrincipalViewTest, SyncLabelFollowsTheFlagAtEachTick)
{
    settings("Ticket.AppName=Feira\r\nTicket.StatusBar=Terminal 1\r\n");
    showWindow();
    QLabel *label = view.LblSync();
    // Until the first tick the label holds the placeholder text, spanning the central widget's
    // width at a fixed 16 pixels.
    EXPECT_EQ(label->text(), QStringLiteral("..."));
    EXPECT_EQ(view.TimerSync()->interval(), 5000);
    EXPECT_TRUE(view.TimerSync()->isActive());
    EXPECT_EQ(label->height(), 16);
    EXPECT_EQ(label->width(), view.centralWidget()->width());

    tick(view.TimerSync());
    // A view that is not synchronized reads as pending, white on dark red.
    EXPECT_EQ(label->text(), QStringLiteral("S I N C R O N I Z A Ç Ã O  P E N D E N T E"));
    EXPECT_EQ(label->palette().color(QPalette::Window), QColor(128, 0, 0));
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::white));
    view.grab().save(test::artifactPath(QStringLiteral("principal_view_pending.png")));

    view.setSynchronized(true);
    EXPECT_EQ(label->text(), QStringLiteral("S I N C R O N I Z A Ç Ã O  P E N D E N T E")) << "only the timer repaints";
    tick(view.TimerSync());
    EXPECT_EQ(label->text(), QStringLiteral("S I N C R O N I Z A Ç Ã O  O K"));
    EXPECT_EQ(label->palette().color(QPalette::Window), QColor(0, 128, 0));

    // Each 1000 ms tick writes the local date and time with seconds.
    tick(view.TmrDataHora());
    EXPECT_EQ(view.TmrDataHora()->interval(), 1000);
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{2}/\d{2}/\d{4} \d{2}:\d{2}:\d{2}$)"))
                    .match(view.StatusPanel(0)->text())
                    .hasMatch())
        << view.StatusPanel(0)->text().toStdString();
    view.grab().save(test::artifactPath(QStringLiteral("principal_view.png")));
}

// The running clock, by its own timer: the real time from the first frame, then following it.
TEST_F(PrincipalViewTest, TheClockShowsTheRealTime)
{
    settings("Ticket.AppName=Feira\r\n");
    const auto shownTime = [&] {
        return QDateTime::fromString(view.StatusPanel(0)->text(), QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    };
    const auto near = [](const QDateTime &shown) {
        // Being within two seconds of the real time counts as matching, since the tick and the
        // check run at different moments.
        return shown.isValid() && qAbs(shown.secsTo(QDateTime::currentDateTime())) <= 2;
    };
    showWindow();
    EXPECT_TRUE(near(shownTime())) << view.StatusPanel(0)->text().toStdString();
    const QDateTime first = shownTime();
    // Waits up to 2500 ms, longer than one 1000 ms tick, for a later time to appear.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownTime() > first; }, 2500)) << "the clock does not run";
    EXPECT_TRUE(near(shownTime())) << view.StatusPanel(0)->text().toStdString();
    // Readable at arm's length.
    EXPECT_GE(view.StatusPanel(0)->font().pixelSize(), 16);
    // The panel must be wide enough to show its whole text at that font.
    EXPECT_GE(view.StatusPanel(0)->width(), view.StatusPanel(0)->fontMetrics().horizontalAdvance(view.StatusPanel(0)->text()));
}

TEST(PrincipalViewClock, WritesTheFormatC)
{
    const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    EXPECT_EQ(TTicketPrincipalView::clockText(QDateTime(QDate(2024, 3, 7), QTime(9, 5, 3)), br),
              QStringLiteral("07/03/2024 09:05:03"));
    // Exactly midnight is written as the date alone; one millisecond later the time is written
    // too, even though it reads 00:00:00.
    EXPECT_EQ(TTicketPrincipalView::clockText(QDateTime(QDate(2024, 3, 7), QTime(0, 0)), br), QStringLiteral("07/03/2024"));
    EXPECT_EQ(TTicketPrincipalView::clockText(QDateTime(QDate(2024, 3, 7), QTime(0, 0, 0, 1)), br),
              QStringLiteral("07/03/2024 00:00:00"));
}

TEST_F(PrincipalViewTest, ContextMenuEntriesAndCommands)
{
    const QStringList expected{"Retirada de Caixa", "Consulta Movimentação do Caixa", "Reimpressão de Vendas",
                               "Reimpressão de Último Fechamento", "Relatório de Vendas", "Sincronizar"};
    QStringList captions;
    // Opened as the operator opens it: its images come with the first opening.
    view.PopupMenu()->popup(QPoint(0, 0));
    view.PopupMenu()->hide();
    const QList<QAction *> actions = view.PopupMenu()->actions();
    ASSERT_EQ(actions.size(), 11);
    for (int i = 0; i < actions.size(); ++i) {
        // Entries sit at even indexes with a separator between each pair, giving six entries and
        // five separators.
        EXPECT_EQ(actions.at(i)->isSeparator(), i % 2 == 1) << i;
        if (!actions.at(i)->isSeparator()) {
            captions << actions.at(i)->text();
            EXPECT_FALSE(actions.at(i)->icon().isNull());
        }
    }
    EXPECT_EQ(captions, expected);

    int synced = 0;
    view.setCommand(TTicketPrincipalView::Sincronizar, [&] { ++synced; });
    // Index 10, the last action, is Sincronizar.
    actions.at(10)->trigger();
    EXPECT_EQ(synced, 1);
    EXPECT_TRUE(messages.messages().isEmpty());
    // Retirada de Caixa has no command set yet in this test, so it only warns.
    actions.at(0)->trigger();
    ASSERT_EQ(messages.messages().size(), 1);
    EXPECT_EQ(messages.messages().at(0).Severity, svWarn);
    EXPECT_EQ(messages.messages().at(0).Text, QStringLiteral("ATENÇÃO! Esta função ainda não está disponível."));
}

TEST_F(PrincipalViewTest, RightClickOrLongPressOpensTheMenu)
{
    settings("Ticket.AppName=Feira\r\n");
    showWindow();
    QWidget *inside = view.mdiArea()->viewport();
    const QPoint at(40, 40);

    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, inside->mapToGlobal(at));
    QCoreApplication::sendEvent(inside, &rightClick);
    EXPECT_TRUE(view.PopupMenu()->isVisible()) << "a right click on a child reaches the window";
    view.PopupMenu()->grab().save(test::artifactPath(QStringLiteral("principal_menu.png")));
    view.PopupMenu()->hide();

    QTest::mousePress(inside, Qt::LeftButton, {}, at);
    EXPECT_TRUE(view.LongPressTimer()->isActive());
    EXPECT_EQ(view.LongPressTimer()->interval(), TTicketPrincipalView::LongPressMs);
    QTest::mouseRelease(inside, Qt::LeftButton, {}, at);
    EXPECT_FALSE(view.LongPressTimer()->isActive()) << "a tap is no long press";

    QTest::mousePress(inside, Qt::LeftButton, {}, at);
    QTest::mouseMove(inside, at + QPoint(60, 0));
    EXPECT_FALSE(view.LongPressTimer()->isActive()) << "a drag is no long press";
    QTest::mouseRelease(inside, Qt::LeftButton, {}, at + QPoint(60, 0));

    int withdrawals = 0;
    view.setCommand(TTicketPrincipalView::RetiradaDeCaixa, [&] { ++withdrawals; });
    QTest::mousePress(inside, Qt::LeftButton, {}, at);
    // Firing the long-press timer by hand opens the menu without holding for LongPressMs.
    tick(view.LongPressTimer());
    QMenu *menu = view.PopupMenu();
    EXPECT_TRUE(menu->isVisible());
    // Lifting the finger where the menu opened picks no entry.
    const QPoint underFinger = menu->mapFromGlobal(inside->mapToGlobal(at)) + QPoint(20, 10);
    // The release is sent to the menu itself, which now lies under the finger; no command runs and
    // the menu stays open.
    QTest::mouseRelease(menu, Qt::LeftButton, {}, underFinger);
    EXPECT_EQ(withdrawals, 0);
    EXPECT_TRUE(menu->isVisible());
    menu->hide();
}

TEST_F(PrincipalViewTest, TakesTheWholeFreeAreaOfTheScreen)
{
    settings("Ticket.AppName=Feira\r\n");
    view.showOnScreen();
    QCoreApplication::processEvents();
    // The whole frame, title bar included, must match the screen's available area.
    EXPECT_EQ(view.frameGeometry(), view.screen()->availableGeometry());
}

TEST_F(PrincipalViewTest, ClosingAsksWhatTheQuestionSays)
{
    settings("Ticket.AppName=Feira\r\n");
    showWindow();
    QString question;
    view.setCloseQuestion([&] { return question; });

    question = QStringLiteral("ATENÇÃO! Existe uma venda em andamento. Tem certeza que deseja sair do sistema?");
    // With no answer set, the recorded question comes back No, so close() returns false.
    EXPECT_FALSE(view.close()) << "No keeps the window";
    ASSERT_EQ(messages.questions().size(), 1);
    EXPECT_EQ(messages.questions().at(0).Text, question);
    EXPECT_EQ(messages.questions().at(0).DefaultFocus, reNo);
    EXPECT_TRUE(view.isVisible());

    messages.answerNext(reYes);
    EXPECT_TRUE(view.close());
    EXPECT_FALSE(view.isVisible());

    question.clear();
    view.show();
    EXPECT_TRUE(view.close());
    // The refused close and the accepted one asked twice; this third close adds no question.
    EXPECT_EQ(messages.questions().size(), 2) << "nothing to lose: no question";
}

TEST_F(PrincipalViewTest, IsTheProcessMainWindow)
{
    // instance() must return the fixture's view, the only main window built in this test.
    EXPECT_EQ(TTicketPrincipalView::instance(), &view);
}

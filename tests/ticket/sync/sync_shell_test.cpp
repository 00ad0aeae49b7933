/*
 * Drives the synchronisation command of the main ticket window against the fake web service. It
 * checks what the user sees: the busy window's text, the colour of the sync label, the
 * synchronized flag and the logged messages. The fixture installs synchronization with a
 * RefreshFichas callback that snapshots the busy window's text, because that window is already
 * hidden when the command returns.
 */
#include "sync_fixture.h"

#include "shell/preloader.h"
#include "shell/principal_view.h"
#include "support/artifacts.h"
#include "ticket/store/ticket_database.h"
#include "ticket/sync/sync_shell.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <gtest/gtest.h>

namespace quil::test {
namespace {

class SyncShellTest : public WebSyncTest {
protected:
    SyncShellTest() { InstallSynchronization(principal, windows()); }

    TSyncWindows windows()
    {
        TSyncWindows w;
        // What the busy window shows while the windows are refreshed.
        w.RefreshFichas = [this] {
            TPreloaderView &busy = TPreloaderView::instance();
            // Empty when the busy window is hidden at refresh time, so a test can tell the two
            // cases apart.
            busyDuringRefresh = busy.isVisible() ? busy.LblPreloader()->text() : QString();
        };
        return w;
    }

    // Triggers every popup action named "Sincronizar1", as choosing the menu entry would.
    void clickSincronizar()
    {
        for (QAction *action : principal.PopupMenu()->actions())
            if (action->objectName() == QLatin1String("Sincronizar1"))
                action->trigger();
    }

    // The label's Window palette colour; green and maroon below are the values the tests expect
    // for synchronized and pending.
    QColor label() const { return principal.LblSync()->palette().color(QPalette::Window); }

    TTicketPrincipalView principal;
    QString busyDuringRefresh;
    const QColor green{0, 128, 0};
    const QColor maroon{128, 0, 0};
};

TEST_F(SyncShellTest, TheMenuCommandSetsTheFlagAndPaintsTheLabelAtOnce)
{
    StoringWebService service(web);
    serveCatalogue();
    addClosedCaixaWithSales(2);
    principal.ShowSyncPending();

    clickSincronizar();

    EXPECT_EQ(busyDuringRefresh, QStringLiteral("Enviando vendas 2 de 2")) << "the last progress of the upload";
    EXPECT_FALSE(TPreloaderView::instance().isVisible());
    EXPECT_TRUE(principal.Synchronized());
    EXPECT_EQ(label(), green);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("Informações sincronizadas com sucesso! ")});
    principal.grab().save(artifactPath(QStringLiteral("sync_ok.png")));

    // A failed run: pending at once.
    addClosedCaixaWithSales(1);
    // stores is false, so the sale is not kept and the run gets a 500 with this text.
    service.failSales({false, FakeReply::json(500, "fora do ar")});
    clickSincronizar();
    EXPECT_FALSE(principal.Synchronized());
    EXPECT_EQ(label(), maroon);
    EXPECT_EQ(messages.texts().last(),
              QStringLiteral("ATENÇÃO! Ocorreu um erro ao sincronizar as informações! Erro interno do servidor web! Erro: fora do ar"));

    // A refused run leaves the flag and the label as they were.
    principal.setSynchronized(true);
    principal.ShowSyncOk();
    // Setting the register open in the database is what refuses this run; the flag and label were
    // set green first so that any change would show.
    exec(QStringLiteral("UPDATE EQUIPAMENTO SET EQP_CAIXA_SITUACAO = 'Aberto'"));
    CloseTicketConnection(); // the equipment instance reads its row again
    clickSincronizar();
    EXPECT_TRUE(principal.Synchronized());
    EXPECT_EQ(label(), green);
}

// While a run waits for the service, the main window goes on painting behind the busy
// window, which says what is being sent; the run's outcome is the same.
TEST_F(SyncShellTest, TheWindowsKeepPaintingWhileTheRunWaitsForTheService)
{
    StoringWebService service(web);
    serveCatalogue();
    addClosedCaixaWithSales(2);
    // The reply takes 1.5 s and the records are stored, so the run succeeds but stays waiting long
    // enough for the timers below.
    service.failSales({true, FakeReply::json(200).delayed(std::chrono::milliseconds(1500))});
    principal.show();

    // Counts paint events that reach the main window while the busy window is showing; returning
    // false lets each paint go through.
    struct PaintCounter : QObject {
        int whileBusy = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint && TPreloaderView::instance().isVisible())
                ++whileBusy;
            return false;
        }
    } paints;
    principal.installEventFilter(&paints);
    QString busyText;
    // At 300 ms a repaint is requested and at 700 ms the busy text is read. Both fall inside the
    // 1.5 s wait, and the expectations rely on that.
    QTimer::singleShot(300, &principal, [&] { principal.update(); });
    QTimer::singleShot(700, &principal, [&] {
        if (TPreloaderView::instance().isVisible())
            busyText = TPreloaderView::instance().LblPreloader()->text();
    });

    clickSincronizar();

    EXPECT_EQ(busyText, QStringLiteral("Enviando vendas 0 de 2")) << "the busy window says what the run waits for";
    EXPECT_GT(paints.whileBusy, 0);
    EXPECT_FALSE(TPreloaderView::instance().isVisible());
    EXPECT_TRUE(principal.Synchronized());
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("Informações sincronizadas com sucesso! ")});
    EXPECT_EQ(service.sales().size(), 2);
}

TEST_F(SyncShellTest, TheFirstShowWorksOutTheStateAndPaintsIt)
{
    addClosedCaixaWithSales(1); // a sale not sent
    // With one sale not yet online the state is pending; marking every sale and register online
    // turns it synchronized.
    principal.firstShowSteps().RefreshSyncState();
    EXPECT_FALSE(principal.Synchronized());
    EXPECT_EQ(label(), maroon);

    exec(QStringLiteral("UPDATE FICHA_VENDA SET FVE_ONLINE = 1"));
    exec(QStringLiteral("UPDATE EQUIPAMENTO_CAIXA SET EQC_ONLINE = 1"));
    principal.firstShowSteps().RefreshSyncState();
    EXPECT_TRUE(principal.Synchronized());
    EXPECT_EQ(label(), green);
}

TEST_F(SyncShellTest, WebServerOnlineAnswersFromTheStatusAndFalseOnAnyFailure)
{
    web.on(QStringLiteral("GET"), QStringLiteral("/rest/status"), FakeReply::json(200));
    EXPECT_TRUE(WebServerOnline());
    web.on(QStringLiteral("GET"), QStringLiteral("/rest/status"), FakeReply::json(503));
    EXPECT_FALSE(WebServerOnline());
    TWebConfig closed = web.config();
    // A loopback port that nothing listens on makes the connection itself fail, rather than giving
    // an error status.
    closed.Port = closedLoopbackPort();
    TWebConfig::SetInstance(closed);
    EXPECT_FALSE(WebServerOnline());
    EXPECT_FALSE(TPreloaderView::instance().isVisible());
}

} // namespace
} // namespace quil::test

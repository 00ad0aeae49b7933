/*
 * Tests RunPreloader and RunInBackground. RunPreloader shows the shared TPreloaderView with a wait
 * cursor while a piece of work runs, then takes both away. RunInBackground runs work on another
 * thread while the preloader stays up. look() takes a snapshot of the window, its label text and
 * the cursor from inside the work. idle() checks that all of it is gone once the outermost call
 * returns.
 */
#include "shell/preloader.h"

#include "base/exception.h"
#include "base/transfer_progress.h"
#include "support/artifacts.h"

#include <QGuiApplication>
#include <QLabel>
#include <gtest/gtest.h>
#include <thread>

using namespace quil;

namespace {

struct Seen {
    bool visible = false;
    QString text;
    bool waitCursor = false;
};

Seen look()
{
    TPreloaderView &view = TPreloaderView::instance();
    const QCursor *cursor = QGuiApplication::overrideCursor();
    // Only the topmost override cursor is looked at, and only for the wait shape.
    return {view.isVisible(), view.LblPreloader()->text(), cursor && cursor->shape() == Qt::WaitCursor};
}

bool idle()
{
    // No override cursor at all means every cursor the preloader set was taken off again.
    return !TPreloaderView::instance().isVisible() && !QGuiApplication::overrideCursor();
}

} // namespace

// Each test runs in a process of its own under CTest; this one relies on being first.
TEST(Preloader, ShowsTheTextWhileTheWorkRuns)
{
    Seen seen;
    RunPreloader([&] { seen = look(); }, QString());
    EXPECT_TRUE(seen.visible);
    EXPECT_EQ(seen.text, QStringLiteral("Processando...")) << "the first call with no text";
    EXPECT_TRUE(seen.waitCursor);
    EXPECT_TRUE(idle());

    RunPreloader([&] {
        seen = look();
        // Grabbed while the window is up, so the saved image shows the text on display.
        TPreloaderView::instance().grab().save(test::artifactPath(QStringLiteral("preloader.png")));
    }, QStringLiteral("Finalizando..."));
    EXPECT_EQ(seen.text, QStringLiteral("Finalizando..."));
    RunPreloader([&] { seen = look(); }, QString());
    EXPECT_EQ(seen.text, QStringLiteral("Finalizando...")) << "an empty text keeps the last one";
    EXPECT_TRUE(idle());

    TPreloaderView &view = TPreloaderView::instance();
    EXPECT_EQ(view.size(), QSize(412, 100));
    EXPECT_TRUE(view.windowFlags().testFlag(Qt::FramelessWindowHint));
    QStringList texts;
    for (const QLabel *l : view.findChildren<QLabel *>())
        texts << l->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Execução de Processamento")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Aguarde alguns instantes...")));
}

TEST(Preloader, ErrorClosesTheWindowAndContinues)
{
    QUIL_EXCEPTION(EWorkException, Exception);
    try {
        // The exception leaves RunPreloader unchanged once the window and cursor are cleared.
        RunPreloader([] { throw EWorkException(QStringLiteral("falhou")); }, QStringLiteral("Sincronizando ... "));
        FAIL() << "the error was swallowed";
    } catch (const EWorkException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("falhou"));
    }
    EXPECT_TRUE(idle());
}

TEST(Preloader, InnerCallKeepsTheWindowUp)
{
    Seen afterInner;
    RunPreloader([&] {
        // The inner call returns while the outer work is still running; it must neither hide the
        // window nor take off the outer wait cursor.
        RunPreloader([] {}, QStringLiteral("Verificando conexão de internet..."));
        afterInner = look();
    }, QStringLiteral("Sincronizando ... "));
    EXPECT_TRUE(afterInner.visible);
    EXPECT_TRUE(afterInner.waitCursor);
    EXPECT_TRUE(idle());
}

TEST(Preloader, WorkInTheBackgroundShowsItsProgressAndRaisesItsError)
{
    Seen seen;
    std::thread::id worker;
    // With both counts at 123456 the progress text is at its widest for the width check below.
    const QString longest = UploadProgressText(QStringLiteral("reimpressões"), 123456, 123456);
    RunPreloader([&] {
        RunInBackground([&] {
            worker = std::this_thread::get_id();
            // Called from the worker thread; the label must still show this text once
            // RunInBackground has returned.
            ShowPreloaderText(longest);
        });
        seen = look();
        TPreloaderView::instance().grab().save(test::artifactPath(QStringLiteral("preloader_progress.png")));
    }, QStringLiteral("Sincronizando ... "));
    // The work ran on a thread other than the test's.
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_EQ(seen.text, longest);
    const QLabel *label = TPreloaderView::instance().LblPreloader();
    EXPECT_LE(label->sizeHint().width(), label->width()) << "the progress text is cut";

    QUIL_EXCEPTION(EWorkException, Exception);
    try {
        // Called outside RunPreloader too, the worker's exception is raised again in the calling
        // thread.
        RunInBackground([] { throw EWorkException(QStringLiteral("falhou no fundo")); });
        FAIL() << "the error was swallowed";
    } catch (const EWorkException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("falhou no fundo"));
    }
}

/*
 * Exercises the shared window classes on a live widget stack. It covers the MDI child launcher
 * that reuses an open child of the exact class or creates one, and the freeing of children when
 * closed. It covers the modal launcher with its result, centring, window flags and cancel path. It
 * also covers the transient notice over the main window and finger-sized scrolling in the grid
 * view. Small subclasses in the anonymous namespace record what the launchers do through static
 * fields, which each test resets before use.
 */
#include "base/grid_view.h"
#include "base/mdi_child_view.h"
#include "base/notice.h"
#include "base/ticket_mdi_child_view.h"
#include "base/ticket_modal_view.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QScrollBar>
#include <QStyleOption>
#include <QStandardItemModel>
#include <QTest>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

using namespace quil;

namespace {

// Counts constructions in created; TDerivedView's constructor runs this one too, so derived views
// add to the count.
class TFirstView : public TTicketBaseMDIChildView {
public:
    explicit TFirstView(QMdiArea *area) : TTicketBaseMDIChildView(area) { ++created; }
    static inline int created = 0;
};

class TDerivedView : public TFirstView {
public:
    using TFirstView::TFirstView;
};

class TAnswerView : public TTicketBaseModalView {
public:
    // The zero-delay timer fires once the modal event loop is running, with the dialog on screen,
    // so the centring check sees its final geometry before done ends the loop with answer.
    explicit TAnswerView(int answer)
    {
        resize(200, 120);
        QTimer::singleShot(0, this, [this, answer] {
            // Compares the frame centre with the available geometry of the dialog's screen; stays
            // false if the dialog has no screen.
            centred = screen() && frameGeometry().center() == screen()->availableGeometry().center();
            done(answer);
        });
    }
    static inline bool centred = false;
};

// Destroys objects queued with deleteLater at once, so the QPointer checks that follow see them
// gone without running an event loop.
void deleteLater()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

TEST(MDIChildView, LauncherFindsTheExactClassOrCreates)
{
    QMdiArea area;
    area.resize(800, 600);
    area.show();
    TFirstView::created = 0;
    const auto makeFirst = [&] { return new TFirstView(&area); };

    // Only a TDerivedView is open at this point, and the created count is already 1.
    auto *derived = ShowChildView<TDerivedView>(area, [&] { return new TDerivedView(&area); });
    EXPECT_EQ(FindChildView<TFirstView>(area), nullptr) << "a derived class is another class";
    auto *first = ShowChildView<TFirstView>(area, makeFirst);
    // Two constructions: the derived view and the first view, since neither call found an open
    // view of its exact class.
    EXPECT_EQ(TFirstView::created, 2);
    EXPECT_TRUE(first->subWindow()->isVisible());
    EXPECT_TRUE(first->subWindow()->isMaximized()) << "children fill the main window";
    EXPECT_EQ(area.activeSubWindow(), first->subWindow());

    ShowChildView<TDerivedView>(area, [&] { return new TDerivedView(&area); });
    EXPECT_EQ(area.activeSubWindow(), derived->subWindow()) << "the open one is brought to the front";
    // The second call finds the open view and returns it without running the factory, so the count
    // stays 2.
    EXPECT_EQ(ShowChildView<TFirstView>(area, makeFirst), first);
    EXPECT_EQ(TFirstView::created, 2);
    EXPECT_EQ(area.activeSubWindow(), first->subWindow());
}

TEST(MDIChildView, ClosingFreesTheChildAndItsSubWindow)
{
    QMdiArea area;
    area.show();
    // Runs the same checks closing the view itself and closing its sub-window.
    for (bool fromView : {true, false}) {
        auto *view = ShowChildView<TFirstView>(area, [&] { return new TFirstView(&area); });
        QPointer<QWidget> viewAlive(view), subAlive(view->subWindow());
        EXPECT_TRUE(fromView ? view->close() : view->subWindow()->close());
        deleteLater();
        EXPECT_TRUE(viewAlive.isNull()) << fromView;
        EXPECT_TRUE(subAlive.isNull()) << fromView;
        EXPECT_TRUE(area.subWindowList().isEmpty()) << fromView;
    }
}

TEST(ModalView, LauncherReturnsTheResultAndCentres)
{
    TAnswerView::centred = false;
    // The dialog ends itself with the value given, so the launcher's return is exec's result.
    EXPECT_EQ(ShowModalView<TAnswerView>(7), 7);
    EXPECT_TRUE(TAnswerView::centred);
    // QDialog::Rejected is 0, so this checks that a zero result passes through unchanged.
    EXPECT_EQ(ShowModalView<TAnswerView>(int(QDialog::Rejected)), QDialog::Rejected);

    TQuilBaseModalView base;
    EXPECT_TRUE(base.windowFlags().testFlag(Qt::WindowCloseButtonHint));

    // The terminal's dialogs can only be left through their own buttons.
    TAnswerView view(0);
    const Qt::WindowFlags flags = view.windowFlags();
    EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowContextHelpButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(view.font().pixelSize(), 11);
}

// A dialog whose "Cancelar" asks first: Esc and a close request must go through it.
class TAskingView : public TTicketBaseModalView {
public:
    int asked = 0;
    bool allow = false;

protected:
    // Counts each request to cancel and passes it to the base only when allow is set; otherwise
    // the dialog stays open.
    void Cancelar() override
    {
        ++asked;
        if (allow)
            TTicketBaseModalView::Cancelar();
    }
};

TEST(ModalView, EscAndCloseGoThroughTheDialogsCancel)
{
    TAskingView view;
    view.show();
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &esc);
    // The close request reaches Cancelar too and is refused, so close returns false and asked
    // reaches 2 with the Esc before it.
    EXPECT_FALSE(view.close());
    EXPECT_EQ(view.asked, 2);
    EXPECT_TRUE(view.isVisible()) << "neither Esc nor a close request bypasses the question";

    view.allow = true;
    // With allow set, the base Cancelar runs, hiding the dialog with the Rejected result.
    QCoreApplication::sendEvent(&view, &esc);
    EXPECT_EQ(view.asked, 3);
    EXPECT_FALSE(view.isVisible());
    EXPECT_EQ(view.result(), QDialog::Rejected);
}

// A confirmation stands over the main window without taking a tap, and goes by itself.
TEST(Notice, ShowsOverTheMainWindowLetsTapsThroughAndGoes)
{
    // Called before any main window exists, so Show has nothing to place the notice over.
    EXPECT_EQ(quil::TNotice::Show(QStringLiteral("Nada")), nullptr) << "no window, no notice";
    QMainWindow window;
    auto *beneath = new QWidget;
    window.setCentralWidget(beneath);
    window.resize(1024, 768);
    window.show();
    // Lets the main window map and lay out before notices are placed over it.
    QCoreApplication::processEvents();
    quil::TNotice *first = quil::TNotice::Show(QStringLiteral("Primeira"));
    // The second notice is shown while the first is still up, to test replacement.
    quil::TNotice *notice = quil::TNotice::Show(QStringLiteral("Retirada de R$ 30,00 registrada"), 100);
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return quil::TNotice::current() == notice; }));
    QPointer<quil::TNotice> firstGone(first);
    EXPECT_TRUE(QTest::qWaitFor([&] { return firstGone.isNull(); }, 1000)) << "a new notice replaces the one shown";
    EXPECT_EQ(notice->parentWidget(), &window);
    EXPECT_TRUE(notice->isVisible());
    // The notice lies wholly within the window and is at least as wide as its text in its own
    // font.
    EXPECT_TRUE(window.rect().contains(notice->geometry()));
    EXPECT_GE(notice->width(), notice->fontMetrics().horizontalAdvance(notice->text()));
    // childAt at the notice's centre returns the central widget, so the notice is not the widget
    // hit there.
    EXPECT_EQ(window.childAt(notice->geometry().center()), beneath) << "a tap there reaches the window";
    EXPECT_TRUE(QTest::qWaitFor([] { return quil::TNotice::current() == nullptr; }, 2000)) << "it goes by itself";
}

// Lists a finger scrolls: bars and arrows a finger wide, and a drag on the list scrolls it.
TEST(TouchScrolling, WideBarsAndDragToScroll)
{
    quil::TQuilGridView grid;
    QStandardItemModel model(60, 2);
    for (int r = 0; r < 60; ++r)
        model.setItem(r, 0, new QStandardItem(QString::number(r)));
    grid.setModel(&model);
    grid.resize(400, 300);
    grid.show();
    QCoreApplication::processEvents();
    QScrollBar *bar = grid.verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    // 48 pixels is the minimum finger width the test asks of both the bar and its arrow buttons.
    EXPECT_GE(bar->width(), 48);
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Vertical;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    // The style's own rectangle for the add-line arrow, computed from an option describing this
    // bar.
    const QRect arrow = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, bar);
    EXPECT_GE(std::min(arrow.width(), arrow.height()), 48);

    QWidget *viewport = grid.viewport();
    const QPoint from(100, 250);
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    // Ten moves of 20 pixels upward, 15 ms apart, with the left button held in each event: a
    // 200-pixel drag at a steady pace.
    for (int step = 1; step <= 10; ++step) {
        QTest::qWait(15);
        QMouseEvent move(QEvent::MouseMove, from - QPoint(0, step * 20), viewport->mapToGlobal(from - QPoint(0, step * 20)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, from - QPoint(0, 200));
    // Waiting up to two seconds lets any scrolling that continues after release settle; the value
    // must pass 100.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() > 100; }, 2000)) << "the drag did not scroll: " << bar->value();
}

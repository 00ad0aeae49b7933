/*
 * Shows one frameless busy window, built on first use and kept behind a guarded pointer, while the
 * caller's work runs. RunPreloader paints it, runs the work on this thread and closes it only when
 * the outermost of nested calls ends. RunInBackground moves the work to a worker thread while a
 * local event loop keeps painting. ShowPreloaderText posts new text to the window from any thread,
 * and the show and hide events tie the wait cursor to the window being visible.
 */
#include "shell/preloader.h"

#include "base/view.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <exception>
#include <thread>

namespace quil {

namespace {

// A function-local static QPointer reads null once the widget is deleted, so a queued text change
// finds no window instead of a freed one.
QPointer<TPreloaderView> &current()
{
    static QPointer<TPreloaderView> view;
    return view;
}

QLabel *label(const QString &text, int pixelSize, const QColor &colour, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    QFont font = l->font();
    font.setPixelSize(pixelSize);
    font.setBold(true);
    l->setFont(font);
    l->setAlignment(Qt::AlignCenter);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, colour);
    l->setPalette(palette);
    return l;
}

// Our own artwork: an hourglass of 75 x 69.
QPixmap hourglass()
{
    // Drawn at the 75 x 69 size the picture label is fixed to, on a transparent fill so the body
    // colour shows around the glass and sand.
    QPixmap pixmap(75, 69);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor frame(90, 90, 100);
    p.setPen(Qt::NoPen);
    p.setBrush(frame);
    p.drawRoundedRect(QRectF(18, 4, 39, 6), 2, 2);
    p.drawRoundedRect(QRectF(18, 59, 39, 6), 2, 2);
    QPainterPath glass;
    glass.moveTo(22, 10);
    glass.lineTo(53, 10);
    glass.cubicTo(53, 26, 41, 30, 41, 34.5);
    glass.cubicTo(41, 39, 53, 43, 53, 59);
    glass.lineTo(22, 59);
    glass.cubicTo(22, 43, 34, 39, 34, 34.5);
    glass.cubicTo(34, 30, 22, 26, 22, 10);
    p.setBrush(QColor(225, 235, 245));
    p.setPen(QPen(frame, 2));
    p.drawPath(glass);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(214, 170, 72));
    QPainterPath sand;
    sand.moveTo(27, 20);
    sand.lineTo(48, 20);
    sand.cubicTo(46, 27, 38, 30, 37.5, 34);
    sand.cubicTo(37, 30, 29, 27, 27, 20);
    p.drawPath(sand);
    p.drawRect(QRectF(37, 34, 1.5, 16));
    QPainterPath pile;
    pile.moveTo(25, 57);
    pile.cubicTo(28, 49, 47, 49, 50, 57);
    pile.closeSubpath();
    p.drawPath(pile);
    return pixmap;
}

// Fitting starts at 16 and stops at 11, so a line is tried at six sizes at most.
constexpr int TextPixels = 16;
constexpr int SmallestTextPixels = 11;

// The text in the label's font, made smaller until it fits the fixed window (a long
// progress line); a short one takes the usual size again.
void setFittedText(QLabel *label, const QString &text)
{
    QFont font = label->font();
    font.setPixelSize(TextPixels);
    // Before the label is laid out its contents rect can be empty, so the widget width is the
    // fallback room.
    const int room = label->contentsRect().width() > 0 ? label->contentsRect().width() : label->width();
    // Shrinks one pixel per pass. Text 420 pixels wide at 16 in a room of 380 measures about 394
    // at 15 and about 368 at 14, so it stops at 14. At 11 the text is kept even if it is still too
    // wide.
    while (font.pixelSize() > SmallestTextPixels && QFontMetrics(font).horizontalAdvance(text) > room)
        font.setPixelSize(font.pixelSize() - 1);
    label->setFont(font);
    label->setText(text);
}

} // namespace

TPreloaderView &TPreloaderView::instance()
{
    QPointer<TPreloaderView> &view = current();
    if (!view) {
        view = new TPreloaderView;
        // Freed with the application, while the window system is still there.
        qAddPostRoutine([] { delete current().data(); });
    }
    return *view;
}

TPreloaderView::TPreloaderView()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setFont(TQuilBaseView::viewFont());
    // A fixed size means the fitting always measures against the same width, whatever the text.
    setFixedSize(412, 100);

    // White panel with a bevel, the grey title strip and the body.
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("panel"));
    panel->setStyleSheet(QStringLiteral("#panel { background: white; border: 2px groove #b8bcc4; }"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(panel);

    auto *strip = label(QStringLiteral("Execução de Processamento"), 13, Qt::white, panel);
    strip->setFixedHeight(23);
    strip->setAutoFillBackground(true);
    QPalette stripPalette = strip->palette();
    stripPalette.setColor(QPalette::Window, QColor(128, 128, 128));
    strip->setPalette(stripPalette);

    auto *body = new QWidget(panel);
    body->setAutoFillBackground(true);
    QPalette bodyPalette = body->palette();
    bodyPalette.setColor(QPalette::Window, palette().color(QPalette::Button)); // the menu colour
    body->setPalette(bodyPalette);

    auto *picture = new QLabel(body);
    picture->setPixmap(hourglass());
    picture->setFixedSize(75, 69);
    const QColor grey(105, 105, 105);
    auto *texts = new QVBoxLayout;
    texts->addWidget(label(QStringLiteral("Aguarde alguns instantes..."), 16, grey, body));
    // Only this second line changes with the progress text, and it starts at TextPixels, the size
    // the fitting returns to.
    m_lblPreloader = label(QStringLiteral("Processando..."), TextPixels, grey, body);
    texts->addWidget(m_lblPreloader);
    auto *bodyLayout = new QHBoxLayout(body);
    bodyLayout->setContentsMargins(4, 0, 4, 0);
    bodyLayout->addWidget(picture);
    bodyLayout->addLayout(texts, 1);

    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(2, 2, 2, 2);
    panelLayout->setSpacing(0);
    panelLayout->addWidget(strip);
    panelLayout->addWidget(body, 1);
}

// show() on a visible window sends no further show event, so repeated or nested RunPreloader calls
// push the wait cursor once, and the hide at close pops it.
void TPreloaderView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    TQuilBaseView::centreOnScreen(*this);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

void TPreloaderView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    QGuiApplication::restoreOverrideCursor();
}

void RunPreloader(const std::function<void()> &work, const QString &text)
{
    // depth counts calls in progress. The Close guard's destructor runs when work returns or
    // throws, so an inner call ending takes depth from 2 to 1, and only the outer end, at 0,
    // closes the window.
    static int depth = 0;
    TPreloaderView &view = TPreloaderView::instance();
    if (!text.isEmpty()) {
        setFittedText(view.LblPreloader(), text);
        QCoreApplication::processEvents();
    }
    view.show();
    // Painted at once rather than scheduled, because work then holds this thread and no paint
    // event would be handled before it ends.
    view.repaint();
    view.raise();
    QCoreApplication::processEvents();

    ++depth;
    struct Close {
        TPreloaderView &view;
        ~Close()
        {
            if (--depth == 0)
                view.close();
        }
    } close{view};
    work();
}

void RunInBackground(const std::function<void()> &work)
{
    QEventLoop loop;
    std::exception_ptr error;
    // loop and error are taken by reference, which holds because join waits for the thread before
    // either goes out of scope. The exception is kept as an exception_ptr to be rethrown on the
    // caller's thread.
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        // Queued: handled once the loop runs, even when the work ended before it started.
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    // Paint, timer and queued events still run here, which is how ShowPreloaderText reaches the
    // label. Mouse and key events wait until the loop ends.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    if (error)
        std::rethrow_exception(error);
}

void ShowPreloaderText(const QString &text)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return;
    // Queued to the application object on the main thread, so the label is changed there. The text
    // is captured by value. If no window exists yet, none is created and the text is dropped.
    QMetaObject::invokeMethod(
        application,
        [text] {
            if (TPreloaderView *view = current().data())
                setFittedText(view->LblPreloader(), text);
        },
        Qt::QueuedConnection);
}

} // namespace quil

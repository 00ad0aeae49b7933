#include "base/notice.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

namespace quil {

namespace {

QPointer<TNotice> &shown()
{
    static QPointer<TNotice> notice;
    return notice;
}

// The terminal's main window, which outlives the dialog that did the work; else the active window.
QWidget *noticeWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow *>(w) && w->isVisible())
            return w;
    QWidget *active = QApplication::activeWindow();
    return active && active->isVisible() ? active : nullptr;
}

} // namespace

TNotice::TNotice(const QString &text, QWidget *window)
    : QLabel(text, window)
{
    setObjectName(QStringLiteral("Notice"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::NoFocus);
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    QFont f = font();
    f.setPixelSize(qMax(22, window->height() / 32));
    f.setBold(true);
    setFont(f);
    setStyleSheet(QStringLiteral("QLabel#Notice { background: rgb(0, 110, 0); color: white;"
                                 " border: 2px solid white; border-radius: 10px; padding: 14px 28px; }"));
    window->installEventFilter(this);
    place();
}

TNotice *TNotice::Show(const QString &text, int durationMs)
{
    QWidget *window = noticeWindow();
    if (!window)
        return nullptr;
    if (shown())
        shown()->close();
    auto *notice = new TNotice(text, window);
    shown() = notice;
    notice->show();
    notice->raise();
    QTimer::singleShot(durationMs, notice, &QWidget::close);
    return notice;
}

TNotice *TNotice::current()
{
    return shown();
}

void TNotice::place()
{
    QWidget *window = parentWidget();
    // One line when the window is wide enough (the padding and border of the style sheet
    // come on top of the text), wrapped otherwise.
    const int oneLine = fontMetrics().horizontalAdvance(text()) + 2 * 28 + 2 * 2 + 8;
    const int width = qMin(window->width() - 40, qMax(oneLine, window->width() / 2));
    resize(width, heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height());
    // Low in the middle, clear of the sale's buttons at the top and the totals' figures.
    move((window->width() - width) / 2, window->height() - height() - window->height() / 8);
}

bool TNotice::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QLabel::eventFilter(watched, event);
}

} // namespace quil

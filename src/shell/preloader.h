#pragma once

#include <QWidget>
#include <functional>

class QLabel;

namespace quil {

// The busy window: a borderless box in the middle of the screen that says work is going on.
// One per process, created at start-up (or at its first use) and freed with the application.
class TPreloaderView : public QWidget {
    Q_OBJECT
public:
    static TPreloaderView &instance();

    QLabel *LblPreloader() const { return m_lblPreloader; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    TPreloaderView();
    QLabel *m_lblPreloader;
};

// Runs work behind the busy window with the given text (an empty text keeps the last one).
// The window is painted before the work starts and closed when it ends, also when it
// throws; the error continues to the caller. A call inside another keeps the window up
// until the outer work ends.
void RunPreloader(const std::function<void()> &work, const QString &text);

// Runs work on a thread of its own and returns when it has ended, rethrowing its error.
// Meanwhile this thread goes on painting the windows (a window moved over them, the busy
// window's text); the operator's input waits until the work has ended, as it would behind
// work done here. The work must not touch windows.
void RunInBackground(const std::function<void()> &work);

// Sets the busy window's text; callable from any thread (the change is painted by the
// window's thread).
void ShowPreloaderText(const QString &text);

} // namespace quil

#pragma once

#include <QLabel>

namespace quil {

// A short confirmation over the terminal's window ("Venda registrada: 4 fichas impressas")
// that goes away by itself after a few seconds and lets every tap through to what lies
// beneath: the operator sees that it happened without a box to close. Failures keep their
// message boxes.
class TNotice : public QLabel {
    Q_OBJECT
public:
    static constexpr int DurationMs = 4000;

    // Shows the text over the visible main window (else the active window); none is shown
    // while no window is visible. Returns the notice, which deletes itself when it goes.
    static TNotice *Show(const QString &text, int durationMs = DurationMs);
    // The notice on screen now, if any.
    static TNotice *current();

private:
    TNotice(const QString &text, QWidget *window);
    void place();
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace quil

#pragma once

#include <QFont>
#include <QWidget>

namespace quil {

// Base of the terminal's windows: their shared look.
class TQuilBaseView : public QWidget {
    Q_OBJECT
public:
    explicit TQuilBaseView(QWidget *parent = nullptr);

    // Tahoma 11 px (or the closest font the system has).
    static QFont viewFont();
    // Moves a top-level window to the middle of its screen.
    static void centreOnScreen(QWidget &window);
    // Sizes a top-level window to `preferred`, but no larger than its screen's free area
    // (less a margin), so that a dialog designed for a large screen still fits a small one.
    static void fitToScreen(QWidget &window, const QSize &preferred);
    // The same for a screen whose free area has the given size.
    static void fitToArea(QWidget &window, const QSize &preferred, const QSize &available);
};

} // namespace quil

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
};

} // namespace quil

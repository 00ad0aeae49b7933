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

    // The windows are laid out for a 1024 x 768 screen: a larger screen shows the same
    // layout larger, by the factor its height (or, on a narrow screen, its width) gives;
    // never smaller than designed.
    static constexpr int DesignWidth = 1024;
    static constexpr int DesignHeight = 768;
    static qreal designScale(const QSize &screen);
    // Run before the application object exists: looks at the primary screen and has the
    // whole interface (fonts, controls, windows, pictures) drawn at that scale. A scale the
    // session set itself (QT_SCALE_FACTOR) is kept.
    static void applyDesignScale(int argc, char **argv);
};

} // namespace quil

#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace quil::test {

// The screen that rendering tests draw on. A run for one of the terminal's larger screens
// gives the offscreen platform that screen (1366 x 768 or 1920 x 1080, through a configfile)
// and the program's scale; any other run draws the 1024 x 768 design screen.
QSize screenSize();         // in the windows' own (scaled) pixels
QSize screenPictureSize();  // in the picture's pixels: the screen's real size
// test-artifacts/screens/NAME-WxH.png for this screen.
QString screenPicture(const QString &name);
// `window` drawn in the middle of `screen`, the screen dimmed behind it and the window
// edged, as a modal window stands over the terminal.
QImage overScreen(const QImage &screen, const QImage &window);

} // namespace quil::test

/*
 * Decides which screen size rendering tests draw on, based on the primary screen's physical size.
 * It names the PNG files for that size and composites a window centred over a dimmed screen
 * picture.
 */
#include "support/screens.h"

#include "support/artifacts.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace quil::test {

namespace {

bool largerScreenRun()
{
    const QSize real = screenPictureSize();
    return real == QSize(1366, 768) || real == QSize(1920, 1080);
}

} // namespace

QSize screenPictureSize()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {1024, 768};
    // Geometry is in device-independent pixels; multiplying by the pixel ratio gives the physical
    // size. For example, 683x384 at ratio 2 gives 1366x768.
    const QSizeF real = QSizeF(screen->geometry().size()) * screen->devicePixelRatio();
    const QSize size(qRound(real.width()), qRound(real.height()));
    return size == QSize(1366, 768) || size == QSize(1920, 1080) ? size : QSize(1024, 768);
}

QSize screenSize()
{
    // The logical geometry is used only for a larger-screen run, where a primary screen was found.
    return largerScreenRun() ? QGuiApplication::primaryScreen()->geometry().size() : QSize(1024, 768);
}

QString screenPicture(const QString &name)
{
    // The folder is created first so that a later save into it finds it.
    QDir().mkpath(artifactPath(QStringLiteral("screens")));
    const QSize size = screenPictureSize();
    return artifactPath(QStringLiteral("screens/%1-%2x%3.png").arg(name).arg(size.width()).arg(size.height()));
}

QImage overScreen(const QImage &screen, const QImage &window)
{
    QImage result = screen;
    QPainter p(&result);
    const QSizeF area = result.deviceIndependentSize();
    p.fillRect(QRectF(QPointF(0, 0), area), QColor(0, 0, 0, 60));
    const QSizeF box = window.deviceIndependentSize();
    // Centring works in logical units. A 1024x768 screen with a 400x300 window puts the window at
    // (312, 234).
    const QPointF at((area.width() - box.width()) / 2, (area.height() - box.height()) / 2);
    // The grey rectangle is one pixel larger on each side; the window then covers its inside,
    // leaving a one-pixel edge.
    p.fillRect(QRectF(at, box).adjusted(-1, -1, 1, 1), QColor(90, 96, 106));
    p.drawImage(at, window);
    return result;
}

} // namespace quil::test

#include "base/view.h"

#include <QGuiApplication>
#include <QScopeGuard>
#include <QScreen>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace quil {

TQuilBaseView::TQuilBaseView(QWidget *parent)
    : QWidget(parent)
{
    setFont(viewFont());
}

QFont TQuilBaseView::viewFont()
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    return font;
}

void TQuilBaseView::centreOnScreen(QWidget &window)
{
    if (QScreen *s = window.screen()) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(s->availableGeometry().center());
        window.move(frame.topLeft());
    }
}

void TQuilBaseView::fitToScreen(QWidget &window, const QSize &preferred)
{
    if (QScreen *s = window.screen())
        fitToArea(window, preferred, s->availableGeometry().size());
    else
        window.resize(preferred);
}

void TQuilBaseView::fitToArea(QWidget &window, const QSize &preferred, const QSize &available)
{
    // The margin leaves room for the title bar and frame a window manager adds.
    window.resize(preferred.boundedTo(available - QSize(24, 48)));
}

qreal TQuilBaseView::designScale(const QSize &screen)
{
    const qreal scale = std::min(qreal(screen.width()) / DesignWidth, qreal(screen.height()) / DesignHeight);
    return std::max<qreal>(1.0, scale);
}

namespace {

// The platform Qt will start on, from -platform or QT_QPA_PLATFORM, with its options.
QByteArray qpaPlatform(int argc, char **argv)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "-platform") || !std::strcmp(argv[i], "--platform"))
            return argv[i + 1];
    return qgetenv("QT_QPA_PLATFORM");
}

// The primary screen's size in pixels, asked of the X server: the primary output's mode
// when RandR names one (a second monitor widens the root window), else the root window.
std::optional<QSize> x11ScreenSize(const QByteArray &display)
{
    int number = 0;
    xcb_connection_t *c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &number);
    const auto disconnect = qScopeGuard([c] { xcb_disconnect(c); });
    if (xcb_connection_has_error(c))
        return std::nullopt;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (; number > 0 && it.rem; --number)
        xcb_screen_next(&it);
    if (!it.rem)
        return std::nullopt;
    QSize size(it.data->width_in_pixels, it.data->height_in_pixels);
    const auto reply = [c](auto *r) { return std::unique_ptr<std::remove_pointer_t<decltype(r)>, decltype(&std::free)>(r, &std::free); };
    const auto primary = reply(xcb_randr_get_output_primary_reply(c, xcb_randr_get_output_primary(c, it.data->root), nullptr));
    if (primary && primary->output != XCB_NONE) {
        const auto output =
            reply(xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, primary->output, XCB_CURRENT_TIME), nullptr));
        if (output && output->crtc != XCB_NONE) {
            const auto crtc =
                reply(xcb_randr_get_crtc_info_reply(c, xcb_randr_get_crtc_info(c, output->crtc, XCB_CURRENT_TIME), nullptr));
            if (crtc && crtc->width > 0 && crtc->height > 0)
                size = QSize(crtc->width, crtc->height);
        }
    }
    return size;
}

// The primary screen's size without an application object where the platform allows:
// a short-lived one costs the start a font database set up and torn down.
std::optional<QSize> screenSizeBeforeQt(int argc, char **argv)
{
    const QByteArray platform = qpaPlatform(argc, argv);
    // Qt's offscreen screen is 800 x 600 unless a configuration file says otherwise.
    if (platform == "offscreen")
        return QSize(800, 600);
    const bool x11 = platform == "xcb" || platform.startsWith("xcb:")
        || (platform.isEmpty() && qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("WAYLAND_DISPLAY"));
    if (x11)
        return x11ScreenSize(qgetenv("DISPLAY"));
    return std::nullopt;
}

} // namespace

void TQuilBaseView::applyDesignScale(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        return;
    qreal scale = 1.0;
    if (const std::optional<QSize> size = screenSizeBeforeQt(argc, argv)) {
        scale = designScale(*size);
    } else {
        // Qt takes its scale when the application object is made, and only an application
        // object knows the screen: a short-lived one asks, on copies of the arguments it may
        // consume.
        std::vector<char *> args(argv, argv + argc);
        args.push_back(nullptr);
        int count = argc;
        QGuiApplication probe(count, args.data());
        if (QScreen *screen = QGuiApplication::primaryScreen())
            scale = designScale(screen->size());
    }
    if (scale > 1.0)
        qputenv("QT_SCALE_FACTOR", QByteArray::number(scale, 'f', 4));
}

} // namespace quil

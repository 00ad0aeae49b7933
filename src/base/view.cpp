#include "base/view.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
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

void TQuilBaseView::applyDesignScale(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        return;
    qreal scale = 1.0;
    {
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

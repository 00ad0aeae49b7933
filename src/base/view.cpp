#include "base/view.h"

#include <QScreen>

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

} // namespace quil

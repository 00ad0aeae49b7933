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

} // namespace quil

#include "base/view.h"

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

} // namespace quil

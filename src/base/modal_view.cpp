#include "base/modal_view.h"

#include "base/view.h"

#include <QScreen>

namespace quil {

TQuilBaseModalView::TQuilBaseModalView(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint)
{
    setFont(TQuilBaseView::viewFont());
}

void TQuilBaseModalView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (QScreen *s = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(s->availableGeometry().center());
        move(frame.topLeft());
    }
}

} // namespace quil

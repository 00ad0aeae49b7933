/*
 * The constructor gives each modal dialog the shared view font, and every show recentres it on the
 * screen once Qt has shown and sized it.
 */
#include "base/modal_view.h"

#include "base/view.h"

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
    TQuilBaseView::centreOnScreen(*this);
}

} // namespace quil

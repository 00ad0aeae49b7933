#include "base/mdi_child_view.h"

#include <QCloseEvent>

namespace quil {

TQuilBaseMDIChildView::TQuilBaseMDIChildView(QMdiArea *area)
    : m_subWindow(area->addSubWindow(this))
{
    m_subWindow->setAttribute(Qt::WA_DeleteOnClose);
    // The children fill the main window like pages of one screen: no title bar with
    // buttons a finger could hit to shrink or close them by mistake.
    m_subWindow->setWindowFlags(Qt::FramelessWindowHint);
}

void TQuilBaseMDIChildView::closeEvent(QCloseEvent *event)
{
    TQuilBaseView::closeEvent(event);
    // A view that closes itself takes its sub-window with it; the sub-window closes the view
    // first, so the flag stops the second round.
    if (event->isAccepted() && !m_closing) {
        m_closing = true;
        m_subWindow->close();
    }
}

} // namespace quil

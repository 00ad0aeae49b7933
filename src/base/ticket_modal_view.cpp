/*
 * Dialog base whose constructor drops the title-bar close button through its window flags and
 * whose reject() routes into the overridable Cancelar().
 */
#include "base/ticket_modal_view.h"

namespace quil {

TTicketBaseModalView::TTicketBaseModalView(QWidget *parent)
    : TQuilBaseModalView(parent)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
}

void TTicketBaseModalView::reject()
{
    Cancelar();
}

void TTicketBaseModalView::Cancelar()
{
    done(Rejected);
}

} // namespace quil

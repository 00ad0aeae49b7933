#include "ticket/store/evento_bc.h"

namespace quil {

TTicketCategoriaBC &TTicketEventoBC::TicketCategoriaBC()
{
    if (!m_ticketCategoriaBC)
        m_ticketCategoriaBC = std::make_unique<TTicketCategoriaBC>();
    return *m_ticketCategoriaBC;
}

TTicketOrganizadorBC &TTicketEventoBC::TicketOrganizadorBC()
{
    if (!m_ticketOrganizadorBC)
        m_ticketOrganizadorBC = std::make_unique<TTicketOrganizadorBC>();
    return *m_ticketOrganizadorBC;
}

} // namespace quil

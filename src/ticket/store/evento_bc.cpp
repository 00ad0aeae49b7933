#include "ticket/store/evento_bc.h"

namespace quil {

TTicketEventoBC::~TTicketEventoBC()
{
    // The companions go first, in this order, before the base frees the event DAO.
    m_ticketCategoriaBC.reset();
    m_ticketOrganizadorBC.reset();
    m_ticketFichaBC.reset();
}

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

TTicketFichaBC &TTicketEventoBC::TicketFichaBC()
{
    if (!m_ticketFichaBC)
        m_ticketFichaBC = std::make_unique<TTicketFichaBC>();
    return *m_ticketFichaBC;
}

} // namespace quil

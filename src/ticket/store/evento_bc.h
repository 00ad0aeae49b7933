#pragma once

#include "ticket/store/categoria_bc.h"
#include "ticket/store/evento_dao.h"
#include "ticket/store/ficha_bc.h"
#include "ticket/store/organizador_bc.h"
#include "ticket/store/ticket_base_bc.h"

#include <memory>

namespace quil {

QUIL_EXCEPTION(ETicketEventoBCException, ETicketBaseBCException);

// The events of the terminal and the business objects their downloads store the
// catalogue with. One instance is the process's current event (see evento.h); the event
// selection and the synchronisation create their own.
class TTicketEventoBC : public TTicketBaseBC<TTicketEventoDAO> {
public:
    ~TTicketEventoBC() override;
    QString className() const override { return QStringLiteral("TTicketEventoBC"); }

    // The companions, each created on first call and owned by this object.
    TTicketCategoriaBC &TicketCategoriaBC();
    TTicketOrganizadorBC &TicketOrganizadorBC();
    TTicketFichaBC &TicketFichaBC();

    // Replaces the catalogue with the events of the server database, with their
    // categories and organizers, withdrawn and closed ones included (an event the server
    // no longer has stays withdrawn). The server's events are read first; withdrawing
    // every event and storing what was read happen in one transaction, so an error
    // changes nothing and raises ETicketEventoBCException with its message. Call-logged.
    virtual void ServerDownload();
    // Replaces the catalogue with the events the web service assigns to this terminal
    // (by the equipment's key), with their categories, organizers, fichas and vias.
    // The list is fetched first; withdrawing every event and ficha and storing what
    // arrived then happen in one transaction, so a failed fetch or save changes nothing
    // and raises ETicketEventoBCException with the cause's message. A service that
    // answers 404 assigns no event: everything is withdrawn. Call-logged.
    virtual void WebDownload();

private:
    void saveEvento(const TEventoDTO &evento);
    void saveServerEvento(RowIterator &evento);

    std::unique_ptr<TTicketCategoriaBC> m_ticketCategoriaBC;
    std::unique_ptr<TTicketOrganizadorBC> m_ticketOrganizadorBC;
    std::unique_ptr<TTicketFichaBC> m_ticketFichaBC;
};

} // namespace quil

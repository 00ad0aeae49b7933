/*
 * Keeps one current event in a static owner that is created on first use with an empty Evento set
 * and dropped when the ticket connection closes, while selecting and refreshing both reopen that
 * same record set.
 */
#include "ticket/store/evento.h"

#include "ticket/store/ticket_database.h"

#include <memory>

namespace quil {

namespace {
std::unique_ptr<TTicketEventoBC> &currentEvento()
{
    static std::unique_ptr<TTicketEventoBC> instance;
    return instance;
}
} // namespace

TTicketEventoBC &TicketEventoInstance()
{
    std::unique_ptr<TTicketEventoBC> &instance = currentEvento();
    if (!instance) {
        auto created = std::make_unique<TTicketEventoBC>();
        created->Persistence().OpenEmpty(QStringLiteral("Evento"));
        instance = std::move(created);
        // The callback is registered only when an instance is created, so after the reset the next
        // call builds a new instance and registers once more.
        AtTicketConnectionClose([] { currentEvento().reset(); });
    }
    return *instance;
}

void TicketEventoSelect(qint64 pEventoId)
{
    RecordSet &evento = TicketEventoInstance().Persistence().Evento;
    evento.open(evento.query().where(QStringLiteral("EVE_EXCLUIDO = ?"), {"N"}).where(QStringLiteral("EVE_ID = ?"),
                                                                                      {pEventoId}));
}

void TicketEventoRefresh()
{
    TicketEventoInstance().Persistence().Evento.open();
}

} // namespace quil

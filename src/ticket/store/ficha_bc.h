#pragma once

#include "ticket/store/ficha_dao.h"
#include "ticket/store/ticket_base_bc.h"

#include <vector>

namespace quil {

QUIL_EXCEPTION(ETicketFichaBCException, ETicketBaseBCException);

// A ficha with its vias as a back end delivers it: the image as raw bytes.
struct TicketFichaViaRow {
    qint64 id = 0;
    qint64 numero = 0;
    QString descricao;
    Currency valor;
};
struct TicketFichaRow {
    qint64 id = 0;
    qint64 numero = 0;
    QString descricao;
    Currency valor;
    QByteArray img; // empty: no image
    std::vector<TicketFichaViaRow> vias;
    int excluido = 0; // the server's own withdrawal mark
};

// Stores the fichas a download delivers, with their vias.
class TTicketFichaBC : public TTicketBaseBC<TTicketFichaDAO> {
public:
    QString className() const override { return QStringLiteral("TTicketFichaBC"); }

    // Updates or inserts the ficha as a ficha of the event (active, or withdrawn as the
    // row says) and replaces its vias with the record's. A failed post reaches the caller
    // with nothing of the record stored: the record is written in a transaction of its
    // own, or in a savepoint of the caller's.
    void Save(const TicketFichaRow &pRow, qint64 pEventoId);
};

} // namespace quil

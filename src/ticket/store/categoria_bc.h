#pragma once

#include "ticket/store/categoria_dao.h"
#include "ticket/store/ticket_base_bc.h"

namespace quil {

// A category as a back end delivers it.
struct TicketCategoriaRow {
    qint64 id = 0;
    QString descricao;
};

class TTicketCategoriaBC : public TTicketBaseBC<TTicketCategoriaDAO> {
public:
    QString className() const override { return QStringLiteral("TTicketCategoriaBC"); }

    // Stores a downloaded category under its id, updating the row that has it. Posted at
    // once, or with the caller's transaction.
    void Save(const TicketCategoriaRow &pRow);
};

} // namespace quil

#pragma once

#include "ticket/store/categoria_dao.h"
#include "ticket/store/ticket_base_bc.h"
#include "web/dto.h"

#include <optional>

namespace quil {

// A category as the server store delivers it.
struct TicketCategoriaRow {
    qint64 id = 0;
    QString descricao;
};

class TTicketCategoriaBC : public TTicketBaseBC<TTicketCategoriaDAO> {
public:
    QString className() const override { return QStringLiteral("TTicketCategoriaBC"); }

    // Stores a downloaded category under its id, updating the row that has it. Without a
    // record nothing happens. Posted at once, or with the caller's transaction.
    void Save(const std::optional<TCategoriaDTO> &pObj);
    // The same for a category read from the server store.
    void Save(const TicketCategoriaRow &pRow);
};

} // namespace quil

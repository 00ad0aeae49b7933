#pragma once

#include "base/record_set.h"
#include "ticket/store/ticket_base_dao.h"

namespace quil {

// Event categories, as the back end delivers them.
class TTicketCategoriaDAO : public TTicketBaseDAO {
public:
    TTicketCategoriaDAO();
    QString className() const override { return QStringLiteral("TTicketCategoriaDAO"); }

    RecordSet &Categoria;
    Field &CategoriaCAT_ID;
    Field &CategoriaCAT_DESCRICAO;
};

} // namespace quil

#include "ticket/store/categoria_bc.h"

namespace quil {

void TTicketCategoriaBC::Save(const TicketCategoriaRow &pRow)
{
    TTicketCategoriaDAO &dao = Persistence();
    dao.FilterById(dao.Categoria, pRow.id);
    dao.Categoria.edit(); // inserts when the id is new
    dao.CategoriaCAT_ID.set(pRow.id);
    dao.CategoriaCAT_DESCRICAO.set(pRow.descricao);
    dao.Categoria.post();
}

} // namespace quil

#include "ticket/store/categoria_bc.h"

namespace quil {

void TTicketCategoriaBC::Save(const std::optional<TCategoriaDTO> &pObj)
{
    if (!pObj)
        return;
    TTicketCategoriaDAO &dao = Persistence();
    dao.FilterById(dao.Categoria, pObj->id);
    dao.Categoria.edit(); // inserts when the id is new
    dao.CategoriaCAT_ID.set(pObj->id);
    dao.CategoriaCAT_DESCRICAO.set(pObj->descricao);
    dao.Categoria.post();
}

} // namespace quil

/*
 * Writes one delivered ficha and its vias through the ficha DAO inside a single transaction. The
 * ficha row is updated or inserted, then every stored via of that ficha is removed and the
 * record's vias are inserted in their delivered order.
 */
#include "ticket/store/ficha_bc.h"

#include "base/sql_connection.h"

namespace quil {

void TTicketFichaBC::Save(const TicketFichaRow &pRow, qint64 pEventoId)
{
    TTicketFichaDAO &dao = Persistence();
    Transaction tx(dao.Connection());

    dao.FilterById(dao.Ficha, pRow.id);
    dao.Ficha.edit(); // inserts when the ficha is new
    dao.FichaFIC_ID.set(pRow.id);
    dao.FichaFIC_EVE_ID.set(pEventoId);
    dao.FichaFIC_NUMERO.set(pRow.numero);
    dao.FichaFIC_DESCRICAO.set(pRow.descricao);
    dao.FichaFIC_VALOR.set(pRow.valor.roundedToCents());
    dao.FichaFIC_EXCLUIDO.set(pRow.excluido);
    dao.FichaFIC_IMG.set(pRow.img.isEmpty() ? SqlValue() : SqlValue(pRow.img));
    dao.Ficha.post();

    dao.FilterViasByFichaId(pRow.id);
    // Removing the current row of the filtered set until it is empty deletes each stored via of
    // this ficha, so a via the back end dropped does not remain beside the new ones.
    while (!dao.Via.isEmpty())
        dao.Via.remove();
    for (const TicketFichaViaRow &via : pRow.vias) {
        dao.Via.insert();
        dao.ViaFIV_ID.set(via.id);
        dao.ViaFIV_FIC_ID.set(pRow.id);
        dao.ViaFIV_NUMERO.set(via.numero);
        dao.ViaFIV_DESCRICAO.set(via.descricao);
        dao.ViaFIV_VALOR.set(via.valor.roundedToCents());
        dao.Via.post();
    }
    tx.commit();
}

} // namespace quil

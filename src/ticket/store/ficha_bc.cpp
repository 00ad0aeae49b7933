#include "ticket/store/ficha_bc.h"

#include "base/sql_connection.h"
#include "shell/helpful.h"

namespace quil {

void TTicketFichaBC::Save(const TFichaDTO &pObj, qint64 pEventoId)
{
    // Decoded before anything is written.
    const bool hasImg = !isNullText(pObj.img);
    const QByteArray img = hasImg ? Base64ToStream(pObj.img) : QByteArray();
    TTicketFichaDAO &dao = Persistence();
    Transaction tx(dao.Connection());

    dao.FilterById(dao.Ficha, pObj.id);
    dao.Ficha.edit(); // inserts when the ficha is new
    dao.FichaFIC_ID.set(pObj.id);
    dao.FichaFIC_EVE_ID.set(pEventoId);
    dao.FichaFIC_NUMERO.set(pObj.numero);
    dao.FichaFIC_DESCRICAO.set(pObj.descricao);
    dao.FichaFIC_VALOR.set(pObj.vlr.roundedToCents());
    dao.FichaFIC_EXCLUIDO.set(0);
    dao.FichaFIC_IMG.set(hasImg ? SqlValue(img) : SqlValue());
    dao.Ficha.post();

    dao.FilterViasByFichaId(pObj.id);
    while (!dao.Via.isEmpty())
        dao.Via.remove();
    for (const TFichaViaDTO &via : pObj.vias) {
        dao.Via.insert();
        dao.ViaFIV_ID.set(via.id);
        dao.ViaFIV_FIC_ID.set(pObj.id);
        dao.ViaFIV_NUMERO.set(via.numero);
        dao.ViaFIV_DESCRICAO.set(via.descricao);
        dao.ViaFIV_VALOR.set(via.valor.roundedToCents());
        dao.Via.post();
    }
    tx.commit();
}

void TTicketFichaBC::Save(const std::vector<TFichaDTO> &pObjList, qint64 pEventoId)
{
    for (const TFichaDTO &ficha : pObjList)
        Save(ficha, pEventoId);
}

} // namespace quil

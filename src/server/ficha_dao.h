#pragma once

#include "base/exception.h"
#include "server/server_base_dao.h"

namespace quil {

QUIL_EXCEPTION(EServerFichaDAOException, Exception);

// A sale as the server's FICHA_VENDA takes it; eqcId is the server's register key.
struct ServerVendaRow {
    qint64 fichaId = 0;
    Currency valor;
    SqlValue dthr;
    QString ean;
    SqlValue impressa;
    qint64 equipamentoId = 0;
    qint64 eqcId = 0;
};

// The server's fichas with their vias, and its sale rows. Posted rows are written at once
// unless the caller runs a transaction; this object opens none.
class TServerFichaDAO : public TServerBaseDAO {
public:
    TServerFichaDAO();
    QString className() const override { return QStringLiteral("TServerFichaDAO"); }

    // Re-opens "Ficha" with the fichas of open, active events (withdrawn fichas included).
    void FilterFichasEventosAbertos();
    // Re-opens "Via" with the vias of that ficha.
    void FilterViasByFichaId(qint64 pFichaId);
    // Inserts the sale with its key from SEQ_FVE_ID and FVE_ONLINE 0, unless the server holds
    // a sale with that barcode value from that equipment, of that ficha; one statement, one
    // round trip per sale of an upload. The code joins its numbers without separators, so
    // equal codes of different fichas are different sales (equal ficha and event then mean
    // an equal terminal row).
    void InsertVendaIfMissing(const ServerVendaRow &pVenda);

    RecordSet &Ficha;
    RecordSet &Via;
    RecordSet &Venda;
    Field &FichaFIC_ID;
    Field &FichaFIC_EVE_ID;
    Field &FichaFIC_NUMERO;
    Field &FichaFIC_DESCRICAO;
    Field &FichaFIC_VALOR;
    Field &FichaFIC_IMG;
    Field &FichaFIC_EXCLUIDO;
    Field &ViaFIV_ID;
    Field &ViaFIV_FIC_ID;
    Field &ViaFIV_NUMERO;
    Field &ViaFIV_DESCRICAO;
    Field &ViaFIV_VALOR;
    // Drawn from SEQ_FVE_ID when a row is inserted; readable before and after the post.
    Field &VendaFVE_ID;
    Field &VendaFVE_FIC_ID;
    Field &VendaFIC_EVE_ID;
    Field &VendaFVE_VALOR;
    Field &VendaFVE_DTHR;
    Field &VendaFVE_EAN;
    Field &VendaFVE_ONLINE;
    Field &VendaFVE_IMPRESSA;
    Field &VendaFVE_EQP_ID;
    Field &VendaFVE_EQC_ID;
};

} // namespace quil

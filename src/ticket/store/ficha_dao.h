#pragma once

#include "base/exception.h"
#include "base/record_set.h"
#include "ticket/store/ticket_base_dao.h"

#include <QDateTime>
#include <QString>
#include <memory>
#include <vector>

namespace quil {

QUIL_EXCEPTION(ETicketFichaDAOException, Exception);

// The terminal's fichas with their vias, the sales and the reprints.
//
// Recording a sale (one row per unit, all in one transaction):
//
//   TTicketFichaDAO &dao = fichaBC.Persistence();
//   dao.OpenEmpty(dao.Venda);
//   Transaction tx(dao.Connection());
//   for (each unit) {
//       dao.Venda.insert();                       // FVE_ID (next id), FVE_DTHR now, flags 0
//       dao.VendaFVE_EQP_ID.set(equipamentoId);
//       dao.VendaFVE_EQC_ID.set(caixaId);
//       dao.VendaFVE_FIC_ID.set(fichaId);
//       dao.VendaFVE_VALOR.set(valor);
//       dao.VendaFIC_EVE_ID.set(eventoId);        // kept on the row, never stored
//       dao.VendaFVE_EAN.set(ean(fichaId, eventoId, dao.VendaFVE_ID.asLargeInt(), ...));
//       if (printingOff)
//           dao.VendaFVE_IMPRESSA.set(1);
//       dao.Venda.post();
//   }
//   tx.commit();                                  // the guard rolls back on an error
//   dao.Venda.close();
//
// Every row of Venda joins its ficha, cash register and event (inner joins): a sale
// without them is invisible to every filter of Venda.
//
// The Find queries return a new read-only record set (fields named after the result's
// columns, values as the store keeps them: read money with asCurrency(), time stamps with
// asDateTime()); the caller owns it. The print queries (FindVendasNaoImpressas,
// FindVendasByIds, FindUltimasVendasLimit) give one row per ticket: one for a sale of a
// ficha without vias, one per via in via-number order otherwise, with the columns
//   FVE_ID, FVE_FIC_ID, FIC_NUMERO, FIC_DESCRICAO, EVE_NOME, EVE_LOCAL, EVE_CIDADE,
//   EVE_UF, ORG_NOME, ORG_CABECALHO, ORG_LOGO_CABECALHO (the event's logo),
//   FVE_VALOR_ORIGINAL (the sale's value), FVE_DTHR, FVE_EAN,
//   FVE_VALOR (the via's value when it has one of 0 or more, else the sale's),
//   FVE_DESCRICAO_IMPRESSAO (the via's description unless blank, else the ficha's),
//   FIV_NUMERO, FIV_DESCRICAO (NULL without vias).
// A sale of an event without an organizer row gives no print row.
class TTicketFichaDAO : public TTicketBaseDAO {
public:
    TTicketFichaDAO();
    QString className() const override { return QStringLiteral("TTicketFichaDAO"); }

    // Filters: each re-opens its record set with the base query and these conditions.
    // The event's fichas that are not excluded; id 0 raises ETicketFichaDAOException.
    void FilterFichaByEventoId(qint64 pEventoId);
    void FilterViasByFichaId(qint64 pFichaId);
    // The cash register's sales not yet delivered; id 0 raises ETicketFichaDAOException.
    void FilterVendasOfflineByCaixa(qint64 pCaixaId);
    // Sales not yet delivered of open, non-excluded events.
    void FilterVendasOffline();
    // Every sale not yet delivered.
    void FilterVendasOfflineForWeb();
    // Every reprint not yet delivered.
    void FilterReimpressoesOfflineForWeb();
    // One page of those two selections: at most pLimite rows with an id above pAposId, by
    // id, so an upload walks them in batches.
    void FilterVendasOfflineForWeb(qint64 pAposId, int pLimite);
    void FilterReimpressoesOfflineForWeb(qint64 pAposId, int pLimite);

    // Print rows of every unprinted sale, oldest sale first.
    std::unique_ptr<RecordSet> FindVendasNaoImpressas();
    // Print rows of the listed sales, newest first. An empty list raises
    // ETicketFichaDAOException before any query.
    std::unique_ptr<RecordSet> FindVendasByIds(const std::vector<qint64> &pIdsVendas);
    // Whether a sale row carries this barcode value already.
    bool ExistsVendaEan(const QString &pEan);
    // The sale rows from this id on whose barcode value an older row carries too, oldest
    // first, with what their value is built from.
    struct EanClash {
        qint64 id;
        qint64 fichaId;
        qint64 eventoId;
    };
    std::vector<EanClash> FindEanClashesFrom(qint64 pFirstId);
    void UpdateVendaEan(qint64 pId, const QString &pEan);
    // The newest print rows of the equipment's sales; the limit counts rows, so the oldest
    // sale returned may lack its last vias.
    std::unique_ptr<RecordSet> FindUltimasVendasLimit(qint64 pEquipId, int pLimit);
    // Sales of every equipment whose time stamp lies within the bounds (both included),
    // newest first, one row per via: FVE_ID, FIC_DESCRICAO, EVE_NOME, ORG_NOME,
    // FVE_VALOR_ORIGINAL, FVE_DTHR, FVE_EAN, FVE_VALOR, FVE_DESCRICAO_IMPRESSAO,
    // FIV_NUMERO, FIV_DESCRICAO. The bounds compare with the stored text form, to the
    // millisecond.
    std::unique_ptr<RecordSet> FindVendasByPeriodo(const QDateTime &pDataHoraInicial, const QDateTime &pDataHoraFinal);
    // Per ficha sold in the cash register, by ficha number: FIC_NUMERO, FIC_DESCRICAO,
    // ORG_CABECALHO, ORG_LOGO_CABECALHO, FIC_QTDE (units), FIC_VALOR (sum, 2 decimals).
    std::unique_ptr<RecordSet> FindVendasByEventoAndEquipAndCaixa(qint64 pEventoId, qint64 pEquipId, qint64 pCaixaId);

    // Statements, each committed at once unless a transaction is active.
    void UpdateVendaToImpressa(qint64 pId);
    void UpdateFichasToExcluidas();
    // One reprint of the ficha (not the sale) by the equipment, through Reimpressao.
    void InsertFichaReimpressao(qint64 pFichaId, qint64 pEquipamentoId);
    // One reprint per list element, in list order, all or none.
    void InsertFichaReimpressao(const std::vector<qint64> &pFichasIds, qint64 pEquipamentoId);
    // Marks the listed sales / reprints delivered, all or none.
    void UpdateVendasToOnline(const std::vector<qint64> &pIds);
    void UpdateReimpressoesToOnline(const std::vector<qint64> &pIds);

    qint64 CountVendasOffline();
    qint64 CountReimpressoesOffline();
    // Fichas not excluded.
    qint64 CountFichas();

    RecordSet &Ficha;
    Field &FichaFIC_ID;
    Field &FichaFIC_EVE_ID;
    Field &FichaFIC_NUMERO;
    Field &FichaFIC_DESCRICAO;
    Field &FichaFIC_VALOR;
    Field &FichaFIC_IMG;
    Field &FichaFIC_EXCLUIDO;

    RecordSet &Venda;
    Field &VendaFVE_ID;
    Field &VendaFVE_FIC_ID;
    Field &VendaFIC_EVE_ID; // joined: may be set on a new row, never stored
    Field &VendaFVE_VALOR;
    Field &VendaFVE_DTHR;
    Field &VendaFVE_EAN;
    Field &VendaFVE_ONLINE;
    Field &VendaFVE_IMPRESSA;
    Field &VendaFVE_EQP_ID;
    Field &VendaFVE_EQC_ID;
    Field &VendaEVE_EXCLUIDO;
    Field &VendaEVE_SITUACAO;

    RecordSet &Reimpressao;
    Field &ReimpressaoFRE_ID;
    Field &ReimpressaoFRE_FIC_ID;
    Field &ReimpressaoFRE_EQP_ID;
    Field &ReimpressaoFRE_DATA_HORA;
    Field &ReimpressaoFRE_ONLINE;

    RecordSet &Via;
    Field &ViaFIV_ID;
    Field &ViaFIV_FIC_ID;
    Field &ViaFIV_NUMERO;
    Field &ViaFIV_DESCRICAO;
    Field &ViaFIV_VALOR;
};

} // namespace quil

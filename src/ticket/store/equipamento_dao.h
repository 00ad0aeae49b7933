#pragma once

#include "base/currency.h"
#include "base/exception.h"
#include "base/record_set.h"
#include "ticket/store/ticket_base_dao.h"

#include <vector>

namespace quil {

// A register filter asked for equipment or event id 0.
QUIL_EXCEPTION(ETicketEquipamentoDAOExcpetion, EQuilBaseDAOException);

// The terminal's equipment row, its cash registers and their items.
//
// Caixa shows only registers whose event row exists (inner join with EVENTO) and is kept
// ordered by EQC_ID. CaixaItem is its detail: while open it holds the items, in id
// order, of the current Caixa row and follows that row. Every register filter leaves
// CaixaItem open on the items of the register it stands on.
class TTicketEquipamentoDAO : public TTicketBaseDAO {
public:
    TTicketEquipamentoDAO();
    QString className() const override { return QStringLiteral("TTicketEquipamentoDAO"); }

    // Open registers (no closing time) of the equipment; stands on the newest.
    void FilterCaixasAbertosByEquipamentoId(qint64 pEquipamentoId);
    // Closed registers not yet delivered whose event is active and open.
    void FilterCaixasOffline();
    // Closed registers not yet delivered, whatever their event's state.
    void FilterCaixasOfflineForWeb();
    // One page of them: at most pLimite registers with an id above pAposId.
    void FilterCaixasOfflineForWeb(qint64 pAposId, int pLimite);
    // Registers of the event not yet delivered, open or closed.
    void FilterCaixasOfflineByEventoId(qint64 pEventoId);
    // Every register of the equipment for the event; stands on the newest.
    void FilterUltmCaixaByEventoIdAndEquipamentoId(qint64 pEventoId, qint64 pEquipamentoId);
    // Equipamento := the rows of that key.
    void FilterEquipamentoByApiKey(const QString &pApiKey);

    // The newest open register of the equipment; 0 when none is open.
    qint64 FindIdCaixaAbertoByEquipamentoId(qint64 pEquipamentoId);
    // The opening time of the register; invalid when there is no such register.
    QDateTime FindAberturaCaixa(qint64 pCaixaId);
    // Sum of the register's credit / debit items; 0 when it has none.
    Currency FindValorAberturaCaixa(qint64 pCaixaId);
    Currency FindValorRetiradasCaixa(qint64 pCaixaId);
    // Registers not yet delivered, open ones included.
    qint64 CountCaixasOffline();
    // Marks the listed registers delivered, all or none.
    void UpdateCaixasToOnline(const std::vector<qint64> &pIds);

    // The items of a register, in id order: ECI_ID, ECI_TIPO, ECI_DATAHORA, ECI_VALOR,
    // ECI_DESCRICAO.
    RowIterator FindCaixaItens(qint64 pCaixaId);
    // Items not yet delivered of delivered registers, in id order: at most pLimite with an id
    // above pAposId; the item's columns as FindCaixaItens, with EQC_EQP_ID and
    // EQC_DTHR_ABERTURA of its register. The web service takes a register's items once it
    // holds the register.
    RowIterator FindCaixaItensOffline(qint64 pAposId, int pLimite);
    // Marks the listed items delivered, all or none.
    void UpdateCaixaItensToOnline(const std::vector<qint64> &pIds);
    // Marks every item of the register delivered.
    void UpdateCaixaItensToOnlineByCaixa(qint64 pCaixaId);

    RecordSet &Equipamento;
    Field &EquipamentoEQP_ID;
    Field &EquipamentoEQP_NOME;
    Field &EquipamentoEQP_DESCRICAO;
    Field &EquipamentoEQP_CORTESIA;
    Field &EquipamentoEQP_SERIAL;
    Field &EquipamentoEQP_APIKEY;
    Field &EquipamentoEQP_EXCLUIDO;
    Field &EquipamentoEQP_CAIXA_SITUACAO;

    RecordSet &Caixa;
    Field &CaixaEQC_ID;
    Field &CaixaEQC_EQP_ID;
    Field &CaixaEQC_EVE_ID;
    Field &CaixaEQC_DTHR_ABERTURA;
    Field &CaixaEQC_DTHR_FECHAMENTO;
    Field &CaixaEQC_ONLINE;
    Field &CaixaEVE_SITUACAO;
    Field &CaixaEVE_EXCLUIDO;

    RecordSet &CaixaItem;
    Field &CaixaItemECI_ID;
    Field &CaixaItemECI_DATAHORA;
    Field &CaixaItemECI_EQC_ID;
    Field &CaixaItemECI_TIPO;
    Field &CaixaItemECI_VALOR;
    Field &CaixaItemECI_DESCRICAO;

private:
    void filterCaixas(const SqlQuery &query, bool onNewest);
    Currency sumItems(qint64 caixaId, int tipo);
};

// Cash register states (EQP_CAIXA_SITUACAO) and item types (ECI_TIPO).
inline const QString CaixaDisponivel = QStringLiteral("Disponível");
inline const QString CaixaAberto = QStringLiteral("Aberto");
inline const QString CaixaFechado = QStringLiteral("Fechado");
inline constexpr int ItemCredito = 1;
inline constexpr int ItemDebito = -1;

} // namespace quil

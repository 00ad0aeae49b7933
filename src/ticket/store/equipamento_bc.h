#pragma once

#include "base/currency.h"
#include "ticket/store/equipamento_dao.h"
#include "ticket/store/ticket_base_bc.h"

namespace quil {

QUIL_EXCEPTION(ETicketEquipamentoBCException, ETicketBaseBCException);

// The terminal's own equipment row, as a back end knows it by its key.
struct TicketEquipamentoRow {
    qint64 id = 0;
    QString nome;
    QString serial;
    QString apikey;
};

// The cash register of the equipment row that is current in Equipamento.
//
// OpenCash, CloseCash and GetCashId need that row: without it they raise
// ETicketEquipamentoBCException "O Equipamento não foi localizado!". AddCredito and
// AddDebito add an item to the current Caixa row: call them right after OpenCash, or
// after a filter that stands on the register (FilterCaixasAbertosByEquipamentoId).
class TTicketEquipamentoBC : public TTicketBaseBC<TTicketEquipamentoDAO> {
public:
    QString className() const override { return QStringLiteral("TTicketEquipamentoBC"); }

    // State "Aberto" and a new open register for the event, which becomes the current
    // Caixa row. Opening twice leaves two open registers; CloseCash closes both.
    void OpenCash(qint64 pEventoId);
    // State "Fechado" and every open register of the equipment closed now, whatever its
    // event; Caixa then holds them.
    void CloseCash();
    // The newest open register of the equipment; 0 when none is open.
    qint64 GetCashId();
    // The current transaction's moment, made no earlier than the opening of register
    // pCaixaId for the rest of the transaction: a clock that stepped back (a time
    // correction, a wrong BIOS clock) must not date a sale, a withdrawal or a closing before
    // its register opened, where no back end can file it. The first step of a register is
    // logged.
    QDateTime MomentNotBeforeOpening(qint64 pCaixaId);
    // A credit (1) or debit (-1) item of the amount as entered; the description is cut to
    // 20 characters.
    void AddCredito(Currency pValor, const QString &pDescricao);
    void AddDebito(Currency pValor, const QString &pDescricao);

    // Stores the equipment row a back end knows by this terminal's key in the current
    // Equipamento row (a new row, with the equipment defaults, when there is none), in one
    // transaction; a failure raises ETicketEquipamentoBCException with its cause and
    // leaves nothing pending.
    void Save(const TicketEquipamentoRow &pRow);
    // What the server database says of this terminal: its description and courtesy flag,
    // in the current Equipamento row.
    void SaveDescricao(const QString &pDescricao, int pCortesia);

private:
    void requireEquipamento() const;
    void addItem(int tipo, Currency valor, const QString &descricao);
};

} // namespace quil

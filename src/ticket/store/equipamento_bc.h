#pragma once

#include "base/currency.h"
#include "ticket/store/equipamento_dao.h"
#include "ticket/store/ticket_base_bc.h"

namespace quil {

QUIL_EXCEPTION(ETicketEquipamentoBCException, ETicketBaseBCException);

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
    // A credit (1) or debit (-1) item of the amount as entered; the description is cut to
    // 20 characters.
    void AddCredito(Currency pValor, const QString &pDescricao);
    void AddDebito(Currency pValor, const QString &pDescricao);

    // Writes the closed registers not yet delivered of active, open events to the server
    // database with their sales not yet delivered, each row at once, and marks each
    // written row delivered right after. A register the server already has (same
    // equipment, event and opening time) is used again, and a sale it already has (same
    // barcode value from the same equipment) is only marked, so a run that stopped
    // half-way is completed by the next without doubles. A register is marked once all
    // its sales went through. A sale that fails is listed by its terminal id and the
    // others go on; the list is raised at the end. An error writing a register ends the
    // upload at once. Call-logged.
    virtual void ServerUpload();
    // Sends the closed registers not yet delivered to the web service, in batches, and
    // marks each batch online after its request succeeded (409 included). A failed
    // request raises its error and leaves that batch and the later ones offline.
    // Call-logged.
    virtual void WebUpload();

private:
    void requireEquipamento() const;
    void addItem(int tipo, Currency valor, const QString &descricao);
};

} // namespace quil

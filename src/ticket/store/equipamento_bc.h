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

#pragma once

#include "base/currency.h"
#include "base/exception.h"
#include "ticket/store/equipamento_bc.h"

#include <QString>
#include <functional>

namespace quil {

// The terminal's equipment and its cash register, for the whole process.
//
// The Current* operations work on the equipment instance's current Equipamento row and
// on the current event (TicketEventoInstance()); their errors are those of
// TTicketEquipamentoBC and TTicketEquipamentoDAO.
class TicketEquipamento {
public:
    TicketEquipamento() = delete;

    // The equipment instance. The first call creates it and opens Equipamento with every
    // row; when that table is empty and QuilTicket.properties has a "Ticket.ApiKey", it
    // hands the key to the fresh-terminal hook, which may store the row of that key. An
    // error of the hook reaches this first caller; the instance stays, without a row, and
    // later calls return it without trying again. Freed by CloseTicketConnection().
    static TTicketEquipamentoBC &Instance();

    // How a fresh terminal learns its equipment row (the synchronisation installs the
    // download by key); without a hook the table stays empty.
    using FreshTerminalHook = std::function<void(const QString &apiKey)>;
    static void SetFreshTerminalHook(FreshTerminalHook pHook);

    static void CurrentOpenCash();
    // The opening float, right after CurrentOpenCash: a credit item "Abertura".
    static void CurrentCashAbertura(Currency pValor);
    // A withdrawal, after CurrentFilterOpenCash: a debit item "Retirada".
    static void CurrentCashRetirada(Currency pValor);
    static void CurrentCloseCash();
    static qint64 CurrentGetCashId();
    // Caixa := the open registers of the equipment, on the newest.
    static void CurrentFilterOpenCash();
    // Caixa := the registers of the equipment for the current event, on the newest.
    static void CurrentFilterLastCash();
};

} // namespace quil

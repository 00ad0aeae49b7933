#pragma once

#include "base/currency.h"
#include "base/exception.h"
#include "ticket/store/equipamento_bc.h"

#include <QString>

namespace quil {

// The equipment download by key failed.
QUIL_EXCEPTION(ETicketEquipamentoException, Exception);

// The terminal's equipment and its cash register, for the whole process.
//
// The Current* operations work on the equipment instance's current Equipamento row and
// on the current event (TicketEventoInstance()); their errors are those of
// TTicketEquipamentoBC and TTicketEquipamentoDAO.
class TicketEquipamento {
public:
    TicketEquipamento() = delete;

    // The equipment instance. The first call creates it and opens Equipamento with every
    // row; when that table is empty and QuilTicket.properties has a "Ticket.ApiKey" the
    // web service knows, it downloads the equipment row of that key. An error of that
    // download reaches this first caller; the instance stays, without a row, and later
    // calls return it without trying again. Freed by CloseTicketConnection().
    static TTicketEquipamentoBC &Instance();

    // Whether the web service knows the key. Only an answer that it does not is false: a
    // service that cannot be asked counts as knowing it, so Download reports the error.
    static bool ExistsOnServer(const QString &pApiKey);
    // Fetches the equipment record of the key and stores it in Equipamento's current row
    // (a new row when there is none), in one transaction. Raises
    // ETicketEquipamentoException "Nenhum equipamento foi localizado!" for a key the
    // service does not know, and with the cause's message when storing fails (nothing is
    // stored); errors of the web request itself reach the caller unchanged.
    static void Download(const QString &pApiKey);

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

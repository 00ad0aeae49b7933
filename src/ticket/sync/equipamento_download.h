#pragma once

#include "base/exception.h"

#include <QString>

namespace quil {

// The equipment download by key failed.
QUIL_EXCEPTION(ETicketEquipamentoException, Exception);

// A fresh terminal learns its equipment row by the equipment key of its settings: in server
// mode with a server database configured, from that database's EQUIPAMENTO (a site may
// have no web service); otherwise from the web service.
class TicketEquipamentoDownload {
public:
    TicketEquipamentoDownload() = delete;

    // Makes the first TicketEquipamento::Instance() of a terminal without an equipment
    // row download the row of "Ticket.ApiKey" when its back end knows that key.
    static void Install();

    // The server database's row of the key, stored as the terminal's equipment row; false
    // when no server database is configured. A key the server does not know (or has
    // withdrawn) stores nothing, so the synchronisation reports it; a server that cannot
    // be reached raises its error.
    static bool DownloadFromServerDatabase(const QString &pApiKey);

    // Whether the web service knows the key. Only an answer that it does not is false: a
    // service that cannot be asked counts as knowing it, so Download reports the error.
    static bool ExistsOnServer(const QString &pApiKey);
    // Fetches the equipment record of the key and stores it in Equipamento's current row
    // (a new row when there is none), in one transaction. Raises
    // ETicketEquipamentoException "Nenhum equipamento foi localizado!" for a key the
    // service does not know, and with the cause's message when storing fails (nothing is
    // stored); errors of the web request itself reach the caller unchanged.
    static void Download(const QString &pApiKey);
};

} // namespace quil

#pragma once

#include "base/transfer_progress.h"
#include "ticket/store/equipamento_bc.h"
#include "ticket/store/evento_bc.h"
#include "ticket/store/ficha_bc.h"

namespace quil {

// The server steps of a synchronisation, over the one server connection of the run. Each
// is call-logged under the store business object whose rows it moves
// (TTicketEventoBC.ServerDownload, TTicketFichaBC.ServerDownload,
// TTicketEquipamentoBC.ServerUpload, TTicketFichaBC.ServerUpload).
class TServerTransfer {
public:
    // `progress` hears of the sales ("vendas") and reprints ("reimpressões") as they go.
    explicit TServerTransfer(TransferProgress progress = {}) : m_progress(std::move(progress)) {}

    // Replaces the catalogue with the events of the server database, with their
    // categories and organizers, withdrawn and closed ones included (an event the server
    // no longer has stays withdrawn). The server's events are read first; withdrawing
    // every event and storing what was read happen in one transaction, so an error
    // changes nothing and raises ETicketEventoBCException with its message.
    void DownloadEventos();
    // Replaces the fichas and their vias with the server's fichas of open, active events.
    // The server's fichas are read first; withdrawing every ficha and storing what was
    // read happen in one transaction, so an error changes nothing and raises
    // ETicketFichaBCException with its message. A server without any such ficha leaves
    // every ficha withdrawn and raises "ATENÇÃO! Nenhuma ficha foi localizada no
    // servidor!".
    void DownloadFichas();
    // Writes the closed registers not yet delivered of active, open events to the server
    // database with their sales not yet delivered, each row at once, and marks each
    // written row delivered right after. A register goes in one server transaction with
    // its items (the float and the withdrawals), which are marked with it. A register the
    // server already has (same equipment, event and opening time) is used again, with only
    // the items it lacks added, and a sale it already has (same
    // barcode value from the same equipment and ficha) is only marked, so a run that stopped
    // half-way is completed by the next without doubles. A register is marked once all
    // its sales went through. A sale that fails is listed by its terminal id and the
    // others go on; the list is raised at the end. An error writing a register ends the
    // upload at once.
    void UploadCaixas();
    // The reprints not yet delivered, written to the server database in one transaction
    // and then marked online; an error leaves the server without any of them and nothing
    // marked.
    void UploadReimpressoes();

private:
    void report(const QString &records, qint64 done, qint64 total) const
    {
        if (m_progress)
            m_progress(records, done, total);
    }

    TransferProgress m_progress;
    TTicketEventoBC m_evento;
    TTicketEquipamentoBC m_equipamento;
    TTicketFichaBC m_ficha;
};

} // namespace quil

#pragma once

#include "ticket/store/ficha_dao.h"
#include "ticket/store/ticket_base_bc.h"
#include "web/dto.h"

#include <vector>

namespace quil {

QUIL_EXCEPTION(ETicketFichaBCException, ETicketBaseBCException);

// A ficha with its vias as the server store delivers it: the image as raw bytes.
struct TicketFichaViaRow {
    qint64 id = 0;
    qint64 numero = 0;
    QString descricao;
    Currency valor;
};
struct TicketFichaRow {
    qint64 id = 0;
    qint64 numero = 0;
    QString descricao;
    Currency valor;
    QByteArray img; // empty: no image
    std::vector<TicketFichaViaRow> vias;
    int excluido = 0; // the server's own withdrawal mark
};

// Stores the fichas a download delivers, with their vias.
class TTicketFichaBC : public TTicketBaseBC<TTicketFichaDAO> {
public:
    QString className() const override { return QStringLiteral("TTicketFichaBC"); }

    // Updates or inserts the ficha as a ficha of the event (active, or withdrawn as the
    // row says) and replaces its vias with the record's. The Base64 image is decoded first; an image that does not decode
    // (EConvertError) or a failed post reaches the caller with nothing of the record
    // stored: the record is written in a transaction of its own, or in a savepoint of the
    // caller's.
    void Save(const TFichaDTO &pObj, qint64 pEventoId);
    // The same for a ficha read from the server store.
    void Save(const TicketFichaRow &pRow, qint64 pEventoId);
    // Save of each record in list order; stops at the first failure.
    void Save(const std::vector<TFichaDTO> &pObjList, qint64 pEventoId);

    // Replaces the fichas and their vias with the server's fichas of open, active events.
    // The server's fichas are read first; withdrawing every ficha and storing what was
    // read happen in one transaction, so an error changes nothing and raises
    // ETicketFichaBCException with its message. A server without any such ficha leaves
    // every ficha withdrawn and raises "ATENÇÃO! Nenhuma ficha foi localizada no
    // servidor!". Call-logged.
    virtual void ServerDownload();
    // WebUploadVendas, then WebUploadReimpressoes. Call-logged.
    virtual void WebUpload();
    // The reprints not yet delivered, written to the server database in one transaction
    // and then marked online; an error leaves the server without any of them and nothing
    // marked. Call-logged.
    virtual void ServerUpload();
    // The sales / reprints not yet delivered, to the web service in batches; each batch is
    // marked online after its request succeeded (409 included). A failed request raises
    // its error and leaves that batch and the later ones offline.
    void WebUploadVendas();
    void WebUploadReimpressoes();
};

} // namespace quil

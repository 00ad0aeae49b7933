#pragma once

#include "ticket/store/organizador_dao.h"
#include "ticket/store/ticket_base_bc.h"
#include "web/dto.h"

#include <optional>

namespace quil {

// An organizer as the server store delivers it: the logo as raw bytes.
struct TicketOrganizadorRow {
    qint64 id = 0;
    QString nome;
    QString cpfCnpj;
    QString responsavel;
    QString email;
    QString fone;
    QString cabecalho;
    QByteArray logo;
};

class TTicketOrganizadorBC : public TTicketBaseBC<TTicketOrganizadorDAO> {
public:
    QString className() const override { return QStringLiteral("TTicketOrganizadorBC"); }

    // Stores a downloaded organizer under its id, updating the row that has it. A header
    // text or logo that is empty or "null" (exactly) is stored as null; the logo arrives
    // as Base64. A logo that does not decode raises EConvertError and stores nothing of
    // the record. Without a record nothing happens. Posted at once, or with the caller's
    // transaction.
    void Save(const std::optional<TOrganizadorDTO> &pObj);
    // The same for an organizer read from the server store; an empty header text or logo
    // is stored as null.
    void Save(const TicketOrganizadorRow &pRow);
};

} // namespace quil

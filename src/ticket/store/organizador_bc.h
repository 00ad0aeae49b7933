#pragma once

#include "ticket/store/organizador_dao.h"
#include "ticket/store/ticket_base_bc.h"

namespace quil {

// An organizer as a back end delivers it: the logo as raw bytes.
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

    // Stores a downloaded organizer under its id, updating the row that has it; an empty
    // header text or logo is stored as null. Posted at once, or with the caller's
    // transaction.
    void Save(const TicketOrganizadorRow &pRow);
};

} // namespace quil

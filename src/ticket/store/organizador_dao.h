#pragma once

#include "base/record_set.h"
#include "ticket/store/ticket_base_dao.h"

namespace quil {

// Event organizers, as the back end delivers them; their header text and logo are printed.
class TTicketOrganizadorDAO : public TTicketBaseDAO {
public:
    TTicketOrganizadorDAO();
    QString className() const override { return QStringLiteral("TTicketOrganizadorDAO"); }

    RecordSet &Organizador;
    Field &OrganizadorORG_ID;
    Field &OrganizadorORG_NOME;
    Field &OrganizadorORG_CPFCNPJ;
    Field &OrganizadorORG_RESPONSAVEL;
    Field &OrganizadorORG_EMAIL;
    Field &OrganizadorORG_FONE;
    Field &OrganizadorORG_CABECALHO;
    Field &OrganizadorORG_LOGO_CABECALHO;
};

} // namespace quil

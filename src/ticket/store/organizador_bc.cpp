/*
 * Copies one organizer row from a back end into the store through the DAO's Organizador record
 * set: filter to the id, edit, set every column, then post.
 */
#include "ticket/store/organizador_bc.h"

namespace quil {

void TTicketOrganizadorBC::Save(const TicketOrganizadorRow &pRow)
{
    TTicketOrganizadorDAO &dao = Persistence();
    dao.FilterById(dao.Organizador, pRow.id);
    dao.Organizador.edit(); // inserts when the id is new
    // ORG_ID is the required key, so it is set on every save; on an inserted row nothing else
    // gives it the id.
    dao.OrganizadorORG_ID.set(pRow.id);
    dao.OrganizadorORG_NOME.set(pRow.nome);
    dao.OrganizadorORG_CPFCNPJ.set(pRow.cpfCnpj);
    dao.OrganizadorORG_RESPONSAVEL.set(pRow.responsavel);
    dao.OrganizadorORG_EMAIL.set(pRow.email);
    dao.OrganizadorORG_FONE.set(pRow.fone);
    dao.OrganizadorORG_CABECALHO.set(pRow.cabecalho.isEmpty() ? SqlValue() : SqlValue(pRow.cabecalho));
    dao.OrganizadorORG_LOGO_CABECALHO.set(pRow.logo.isEmpty() ? SqlValue() : SqlValue(pRow.logo));
    dao.Organizador.post();
}

} // namespace quil

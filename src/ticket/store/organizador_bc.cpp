#include "ticket/store/organizador_bc.h"

#include "shell/helpful.h"

namespace quil {

void TTicketOrganizadorBC::Save(const std::optional<TOrganizadorDTO> &pObj)
{
    if (!pObj)
        return;
    // Decoded before the row is touched, so a bad logo leaves no half-written row behind.
    const SqlValue logo = isNullText(pObj->impLogomarca) ? SqlValue() : SqlValue(Base64ToStream(pObj->impLogomarca));

    TTicketOrganizadorDAO &dao = Persistence();
    dao.FilterById(dao.Organizador, pObj->id);
    dao.Organizador.edit(); // inserts when the id is new
    dao.OrganizadorORG_ID.set(pObj->id);
    dao.OrganizadorORG_NOME.set(pObj->nome);
    dao.OrganizadorORG_CPFCNPJ.set(pObj->cpfCnpj);
    dao.OrganizadorORG_RESPONSAVEL.set(pObj->responsavel);
    dao.OrganizadorORG_EMAIL.set(pObj->email);
    dao.OrganizadorORG_FONE.set(pObj->fone);
    dao.OrganizadorORG_CABECALHO.set(isNullText(pObj->impCabecalho) ? SqlValue() : SqlValue(pObj->impCabecalho));
    dao.OrganizadorORG_LOGO_CABECALHO.set(logo);
    dao.Organizador.post();
}

} // namespace quil

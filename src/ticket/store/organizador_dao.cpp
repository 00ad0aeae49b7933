/*
 * Describes the organizer table to the record-set layer: a record set name, the table ORGANIZADOR,
 * its base query and one definition per column (name, type, size, label, flags). It then binds
 * each public Field reference by column name. ORG_ID is the key and ORG_NOME is required; the logo
 * is a blob.
 */
#include "ticket/store/organizador_dao.h"

namespace quil {

using enum FieldType;

// Organizador is declared before the field references in the header, so it is built first; each
// field lookup below depends on that member order.
TTicketOrganizadorDAO::TTicketOrganizadorDAO()
    : Organizador(addRecordSet(
        {QStringLiteral("Organizador"), QStringLiteral("ORGANIZADOR"),
         QStringLiteral("SELECT ORG_ID, ORG_NOME, ORG_CPFCNPJ, ORG_RESPONSAVEL, ORG_EMAIL, ORG_FONE, ORG_CABECALHO,"
                        " ORG_LOGO_CABECALHO FROM ORGANIZADOR"),
         {{QStringLiteral("ORG_ID"), LargeInt, 0, QStringLiteral("Identificador"), ffKey | ffRequired},
          {QStringLiteral("ORG_NOME"), Text, 100, QStringLiteral("Nome"), ffStored | ffRequired},
          {QStringLiteral("ORG_CPFCNPJ"), Text, 18, QStringLiteral("CPF/CNPJ"), ffStored},
          {QStringLiteral("ORG_RESPONSAVEL"), Text, 100, QStringLiteral("Responsável"), ffStored},
          {QStringLiteral("ORG_EMAIL"), Text, 100, QStringLiteral("E-mail"), ffStored},
          {QStringLiteral("ORG_FONE"), Text, 20, QStringLiteral("Telefone"), ffStored},
          {QStringLiteral("ORG_CABECALHO"), Text, 50, QStringLiteral("Cabeçalho"), ffStored},
          {QStringLiteral("ORG_LOGO_CABECALHO"), Blob, 0, QStringLiteral("Logomarca"), ffStored}}}))
    , OrganizadorORG_ID(Organizador.field(QStringLiteral("ORG_ID")))
    , OrganizadorORG_NOME(Organizador.field(QStringLiteral("ORG_NOME")))
    , OrganizadorORG_CPFCNPJ(Organizador.field(QStringLiteral("ORG_CPFCNPJ")))
    , OrganizadorORG_RESPONSAVEL(Organizador.field(QStringLiteral("ORG_RESPONSAVEL")))
    , OrganizadorORG_EMAIL(Organizador.field(QStringLiteral("ORG_EMAIL")))
    , OrganizadorORG_FONE(Organizador.field(QStringLiteral("ORG_FONE")))
    , OrganizadorORG_CABECALHO(Organizador.field(QStringLiteral("ORG_CABECALHO")))
    , OrganizadorORG_LOGO_CABECALHO(Organizador.field(QStringLiteral("ORG_LOGO_CABECALHO")))
{
}

} // namespace quil

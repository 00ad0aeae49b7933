/*
 * Maps the EVENTO table onto one record set whose fields are bound by name once, in the
 * constructor, and adds two statements that run straight on the connection. One lists the open,
 * active events joined with their category and organizer. The other marks every event excluded in
 * a single update. Saves and selections work on the Evento set; the two statements bypass it.
 */
#include "ticket/store/evento_dao.h"

namespace quil {

using enum FieldType;

// Each Field reference is looked up by name in Evento, so every name must match a column in the
// definition above. The members initialize in declaration order, with Evento declared before its
// fields, so the set exists before the lookups. The sizes bound the text columns: EVE_UF is fixed
// at 2 characters and EVE_EXCLUIDO at 1, holding S or N.
TTicketEventoDAO::TTicketEventoDAO()
    : Evento(addRecordSet(
        {QStringLiteral("Evento"), QStringLiteral("EVENTO"),
         QStringLiteral("SELECT EVE_ID, EVE_CAT_ID, EVE_ORG_ID, EVE_NOME, EVE_DESCRICAO, EVE_DT_INICIO, EVE_HR_INICIO,"
                        " EVE_DT_FIM, EVE_HR_FIM, EVE_LOCAL, EVE_CEP, EVE_ENDERECO, EVE_COMPLEMENTO, EVE_BAIRRO,"
                        " EVE_CIDADE, EVE_ENDNRO, EVE_UF, EVE_SITUACAO, EVE_EXCLUIDO, EVE_LOGO_CABECALHO FROM EVENTO"),
         {{QStringLiteral("EVE_ID"), LargeInt, 0, QStringLiteral("Identificador"), ffKey | ffRequired},
          {QStringLiteral("EVE_CAT_ID"), LargeInt, 0, QStringLiteral("Categoria"), ffStored},
          {QStringLiteral("EVE_ORG_ID"), LargeInt, 0, QStringLiteral("Organizador"), ffStored},
          {QStringLiteral("EVE_NOME"), Text, 200, QStringLiteral("Nome"), ffStored | ffRequired},
          {QStringLiteral("EVE_DESCRICAO"), LongText, 0, QStringLiteral("Descrição"), ffStored},
          {QStringLiteral("EVE_DT_INICIO"), Date, 0, QStringLiteral("Data Início"), ffStored},
          {QStringLiteral("EVE_HR_INICIO"), Time, 0, QStringLiteral("Hora Início"), ffStored},
          {QStringLiteral("EVE_DT_FIM"), Date, 0, QStringLiteral("Data Fim"), ffStored},
          {QStringLiteral("EVE_HR_FIM"), Time, 0, QStringLiteral("Hora Fim"), ffStored},
          {QStringLiteral("EVE_LOCAL"), Text, 100, QStringLiteral("Local"), ffStored | ffRequired},
          {QStringLiteral("EVE_CEP"), Text, 15, QStringLiteral("CEP"), ffStored},
          {QStringLiteral("EVE_ENDERECO"), Text, 200, QStringLiteral("Endereço"), ffStored},
          {QStringLiteral("EVE_COMPLEMENTO"), Text, 100, QStringLiteral("Complemento"), ffStored},
          {QStringLiteral("EVE_BAIRRO"), Text, 100, QStringLiteral("Bairro"), ffStored},
          {QStringLiteral("EVE_CIDADE"), Text, 100, QStringLiteral("Cidade"), ffStored},
          {QStringLiteral("EVE_ENDNRO"), Text, 20, QStringLiteral("End. Número"), ffStored},
          {QStringLiteral("EVE_UF"), FixedText, 2, QStringLiteral("UF"), ffStored},
          {QStringLiteral("EVE_SITUACAO"), Text, 15, QStringLiteral("Situação"), ffStored | ffRequired},
          {QStringLiteral("EVE_EXCLUIDO"), FixedText, 1, QStringLiteral("Excluído"), ffStored | ffRequired},
          {QStringLiteral("EVE_LOGO_CABECALHO"), Blob, 0, QStringLiteral("Logo"), ffStored}}}))
    , EventoEVE_ID(Evento.field(QStringLiteral("EVE_ID")))
    , EventoEVE_CAT_ID(Evento.field(QStringLiteral("EVE_CAT_ID")))
    , EventoEVE_ORG_ID(Evento.field(QStringLiteral("EVE_ORG_ID")))
    , EventoEVE_NOME(Evento.field(QStringLiteral("EVE_NOME")))
    , EventoEVE_DESCRICAO(Evento.field(QStringLiteral("EVE_DESCRICAO")))
    , EventoEVE_DT_INICIO(Evento.field(QStringLiteral("EVE_DT_INICIO")))
    , EventoEVE_HR_INICIO(Evento.field(QStringLiteral("EVE_HR_INICIO")))
    , EventoEVE_DT_FIM(Evento.field(QStringLiteral("EVE_DT_FIM")))
    , EventoEVE_HR_FIM(Evento.field(QStringLiteral("EVE_HR_FIM")))
    , EventoEVE_LOCAL(Evento.field(QStringLiteral("EVE_LOCAL")))
    , EventoEVE_CEP(Evento.field(QStringLiteral("EVE_CEP")))
    , EventoEVE_ENDERECO(Evento.field(QStringLiteral("EVE_ENDERECO")))
    , EventoEVE_COMPLEMENTO(Evento.field(QStringLiteral("EVE_COMPLEMENTO")))
    , EventoEVE_BAIRRO(Evento.field(QStringLiteral("EVE_BAIRRO")))
    , EventoEVE_CIDADE(Evento.field(QStringLiteral("EVE_CIDADE")))
    , EventoEVE_ENDNRO(Evento.field(QStringLiteral("EVE_ENDNRO")))
    , EventoEVE_UF(Evento.field(QStringLiteral("EVE_UF")))
    , EventoEVE_SITUACAO(Evento.field(QStringLiteral("EVE_SITUACAO")))
    , EventoEVE_EXCLUIDO(Evento.field(QStringLiteral("EVE_EXCLUIDO")))
    , EventoEVE_LOGO_CABECALHO(Evento.field(QStringLiteral("EVE_LOGO_CABECALHO")))
{
}

// Both joins are LEFT, so an event without a category or organizer still appears with those
// columns empty; SELECT * returns the columns of all three tables in one row. The state and
// exclusion values are bound as parameters, and EVE_ID DESC puts the highest id first, for example
// 12, then 9, then 3.
RowIterator TTicketEventoDAO::FindEventosAbertos()
{
    return Connection().asIterator(
        SqlQuery(QStringLiteral("SELECT * FROM EVENTO LEFT JOIN CATEGORIA ON EVE_CAT_ID = CAT_ID"
                                " LEFT JOIN ORGANIZADOR ON EVE_ORG_ID = ORG_ID"))
            .where(QStringLiteral("EVE_SITUACAO = ?"), {"Aberto"})
            .where(QStringLiteral("EVE_EXCLUIDO = ?"), {"N"})
            .orderBy(QStringLiteral("EVE_ID DESC")));
}

// There is no WHERE clause, so every row gets "S", including rows already excluded. The rows stay
// in the table, and a later Save writes "N" back for each event it receives with excluido false.
void TTicketEventoDAO::UpdateTodosParaExcluido()
{
    Connection().execute(QStringLiteral("UPDATE EVENTO SET EVE_EXCLUIDO = ?"), {"S"});
}

} // namespace quil

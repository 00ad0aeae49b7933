/*
 * Builds the server's equipment and cash register record sets, plus the direct statements an
 * upload uses to find a register and write its items. The constructor declares both record sets
 * with their SELECT text and field layout, then binds each public Field reference to its column by
 * name. Those references are initialised after the record sets only because the header declares
 * them later. A register row added through the record set gets its key, opening time and online
 * flag from the after-insert hook. Register items skip the record sets and go straight through the
 * connection, checked first against the server's rows when the caller asks.
 */
#include "server/equipamento_dao.h"

#include <QDateTime>

namespace quil {

using enum FieldType;

// EQP_EXCLUIDO is selected with every row and nothing here filters on it, so withdrawn equipment
// shows up unless the caller tests that field.
TServerEquipamentoDAO::TServerEquipamentoDAO()
    : Equipamento(addRecordSet({"Equipamento", "EQUIPAMENTO",
                                "SELECT EQUIPAMENTO.EQP_ID, \n"
                                "       EQUIPAMENTO.EQP_NOME, \n"
                                "       EQUIPAMENTO.EQP_DESCRICAO, \n"
                                "       EQUIPAMENTO.EQP_CORTESIA, \n"
                                "       EQUIPAMENTO.EQP_SERIAL, \n"
                                "       EQUIPAMENTO.EQP_APIKEY, \n"
                                "       EQUIPAMENTO.EQP_EXCLUIDO,\n"
                                "       EQUIPAMENTO.EQP_CAIXA_SITUACAO\n"
                                "FROM EQUIPAMENTO",
                                {{"EQP_ID", Integer, 0, "Identificador", ffKey | ffRequired},
                                 {"EQP_NOME", Text, 100, "Nome", ffStored | ffRequired},
                                 {"EQP_DESCRICAO", Text, 100, "Descrição", ffStored},
                                 {"EQP_CORTESIA", SmallInt, 0, "Cortesia", ffStored},
                                 {"EQP_SERIAL", Text, 32, "Serial", ffStored},
                                 {"EQP_APIKEY", Text, 32, "Chave", ffStored},
                                 {"EQP_EXCLUIDO", SmallInt, 0, "Excluído", ffStored},
                                 {"EQP_CAIXA_SITUACAO", Text, 15, "Situação do Caixa", ffStored | ffRequired}}}))
    , Caixa(addRecordSet({"Caixa", "EQUIPAMENTO_CAIXA",
                          "SELECT EQUIPAMENTO_CAIXA.EQC_ID, \n"
                          "       EQUIPAMENTO_CAIXA.EQC_EQP_ID, \n"
                          "       EQUIPAMENTO_CAIXA.EQC_EVE_ID, \n"
                          "       EQUIPAMENTO_CAIXA.EQC_DTHR_ABERTURA, \n"
                          "       EQUIPAMENTO_CAIXA.EQC_DTHR_FECHAMENTO,\n"
                          "       EQUIPAMENTO_CAIXA.EQC_ONLINE\n"
                          "FROM EQUIPAMENTO_CAIXA",
                          {{"EQC_ID", Integer, 0, "Identificador", ffKey | ffRequired},
                           {"EQC_EQP_ID", Integer, 0, "Equipamento", ffStored | ffRequired},
                           {"EQC_EVE_ID", Integer, 0, "Evento", ffStored | ffRequired},
                           {"EQC_DTHR_ABERTURA", TimeStamp, 0, "Abertura", ffStored | ffRequired},
                           {"EQC_DTHR_FECHAMENTO", TimeStamp, 0, "Fechamento", ffStored},
                           {"EQC_ONLINE", SmallInt, 0, "Online", ffStored | ffRequired}}}))
    , EquipamentoEQP_ID(Equipamento.field("EQP_ID"))
    , EquipamentoEQP_NOME(Equipamento.field("EQP_NOME"))
    , EquipamentoEQP_DESCRICAO(Equipamento.field("EQP_DESCRICAO"))
    , EquipamentoEQP_CORTESIA(Equipamento.field("EQP_CORTESIA"))
    , EquipamentoEQP_SERIAL(Equipamento.field("EQP_SERIAL"))
    , EquipamentoEQP_APIKEY(Equipamento.field("EQP_APIKEY"))
    , EquipamentoEQP_EXCLUIDO(Equipamento.field("EQP_EXCLUIDO"))
    , EquipamentoEQP_CAIXA_SITUACAO(Equipamento.field("EQP_CAIXA_SITUACAO"))
    , CaixaEQC_ID(Caixa.field("EQC_ID"))
    , CaixaEQC_EQP_ID(Caixa.field("EQC_EQP_ID"))
    , CaixaEQC_EVE_ID(Caixa.field("EQC_EVE_ID"))
    , CaixaEQC_DTHR_ABERTURA(Caixa.field("EQC_DTHR_ABERTURA"))
    , CaixaEQC_DTHR_FECHAMENTO(Caixa.field("EQC_DTHR_FECHAMENTO"))
    , CaixaEQC_ONLINE(Caixa.field("EQC_ONLINE"))
{
    // Runs as soon as a row is added to Caixa, before it is posted, so the key already exists for
    // anything the caller stores alongside the row.
    Caixa.setAfterInsert([this] {
        // One round trip per new row; a row that is never posted still uses up its sequence value,
        // leaving a gap in EQC_ID.
        CaixaEQC_ID.set(Connection().nextSequenceValue(QStringLiteral("SEQ_EQC_ID")));
        // This process's local time, as a default; FindCaixaId compares this column for exact
        // equality, so a later lookup must pass exactly what is stored here.
        CaixaEQC_DTHR_ABERTURA.set(QDateTime::currentDateTime());
        CaixaEQC_ONLINE.set(0);
    });
}

// Re-opening replaces whatever rows Equipamento held before; an unknown key leaves it empty, and
// equipment sharing a key gives several rows.
void TServerEquipamentoDAO::FilterEquipamentoByApiKey(const QString &pApiKey)
{
    Equipamento.open(Equipamento.query().where(QStringLiteral("EQUIPAMENTO.EQP_APIKEY = ?"), {pApiKey}));
}

// The ORDER BY on EQC_ID makes the oldest row the one returned when several registers share
// equipment, event and opening time; the timestamp must equal the stored one to the last unit
// kept.
qint64 TServerEquipamentoDAO::FindCaixaId(qint64 pEquipamentoId, qint64 pEventoId, const QDateTime &pAbertura)
{
    return Connection().asInteger(
        SqlQuery(QStringLiteral("SELECT EQUIPAMENTO_CAIXA.EQC_ID FROM EQUIPAMENTO_CAIXA"))
            .where(QStringLiteral("EQUIPAMENTO_CAIXA.EQC_EQP_ID = ? AND EQUIPAMENTO_CAIXA.EQC_EVE_ID = ?"
                                  " AND EQUIPAMENTO_CAIXA.EQC_DTHR_ABERTURA = ?"),
                   {pEquipamentoId, pEventoId, pAbertura})
            .orderBy(QStringLiteral("EQUIPAMENTO_CAIXA.EQC_ID")));
}

// Every item goes through this DAO's connection, so one transaction of the caller covers the whole
// batch. With pSkipHeld each item costs a COUNT query first; two equal items inside pItens are
// then written once, because the second finds the first in the same transaction.
void TServerEquipamentoDAO::InsertCaixaItens(qint64 pCaixaId, const std::vector<ServerCaixaItemRow> &pItens, bool pSkipHeld)
{
    for (const ServerCaixaItemRow &item : pItens) {
        if (!pSkipHeld || !ServerCaixaItemHeld(Connection(), pCaixaId, item))
            InsertServerCaixaItem(Connection(), pCaixaId, item);
    }
}

// IS NOT DISTINCT FROM lets a NULL time match a NULL time, which a plain = never does; any count
// above zero counts as held, so copies already duplicated on the server still count.
bool ServerCaixaItemHeld(SqlConnection &db, qint64 pCaixaId, const ServerCaixaItemRow &pItem)
{
    static const QString Held = QStringLiteral(
        "SELECT COUNT(*) FROM EQUIPAMENTO_CAIXA_ITEM WHERE ECI_EQC_ID = ? AND ECI_TIPO = ?"
        " AND ECI_DATAHORA IS NOT DISTINCT FROM ? AND ECI_VALOR = ? AND ECI_DESCRICAO = ?");
    return db.asInteger(Held, {pCaixaId, pItem.tipo, pItem.dataHora, pItem.valor, pItem.descricao}) > 0;
}

void InsertServerCaixaItem(SqlConnection &db, qint64 pCaixaId, const ServerCaixaItemRow &pItem)
{
    static const QString Insert = QStringLiteral(
        "INSERT INTO EQUIPAMENTO_CAIXA_ITEM (ECI_ID, ECI_EQC_ID, ECI_TIPO, ECI_DATAHORA, ECI_VALOR, ECI_DESCRICAO)"
        " VALUES (NEXT VALUE FOR SEQ_ECI_ID, ?, ?, ?, ?, ?)");
    // Nothing here checks for an existing copy; callers that need one call ServerCaixaItemHeld
    // first, as InsertCaixaItens does when pSkipHeld is set.
    db.execute(Insert, {pCaixaId, pItem.tipo, pItem.dataHora, pItem.valor, pItem.descricao});
}

} // namespace quil

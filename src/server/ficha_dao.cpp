/*
 * Declares the server's fichas, their vias and their sale rows as record sets, and inserts
 * uploaded sales through one statement that guards against duplicates. The Ficha SELECT joins
 * EVENTO so that filters can test the event's state. The Venda SELECT joins FICHA to carry the
 * event id as a joined field, not a stored one. Sales added through the record set get their key
 * and defaults from the after-insert hook. Uploads bypass the record set and call
 * InsertVendaIfMissing, whose guard makes a repeated upload insert nothing new.
 */
#include "server/ficha_dao.h"

#include <QDateTime>

namespace quil {

using enum FieldType;

// Venda uses an INNER JOIN, so a sale whose ficha row is missing never appears in that record set;
// Ficha's LEFT OUTER JOIN keeps fichas that have no event row.
TServerFichaDAO::TServerFichaDAO()
    : Ficha(addRecordSet({"Ficha", "FICHA",
                          "SELECT FICHA.FIC_ID, \n"
                          "       FICHA.FIC_EVE_ID, \n"
                          "       FICHA.FIC_NUMERO, \n"
                          "       FICHA.FIC_DESCRICAO, \n"
                          "       FICHA.FIC_VALOR, \n"
                          "       FICHA.FIC_IMG,\n"
                          "       FICHA.FIC_EXCLUIDO\n"
                          "FROM FICHA\n"
                          "LEFT OUTER JOIN EVENTO ON (FICHA.FIC_EVE_ID = EVENTO.EVE_ID)",
                          {{"FIC_ID", Integer, 0, "Identificador", ffKey | ffRequired},
                           {"FIC_EVE_ID", Integer, 0, "Evento", ffStored | ffRequired},
                           {"FIC_NUMERO", Integer, 0, "Número", ffStored | ffRequired},
                           {"FIC_DESCRICAO", Text, 100, "Descrição", ffStored | ffRequired},
                           {"FIC_VALOR", Decimal, 0, "Valor", ffStored | ffRequired},
                           {"FIC_IMG", Blob, 0, "Imagem", ffStored},
                           {"FIC_EXCLUIDO", SmallInt, 0, "Excluído", ffStored | ffRequired}}}))
    , Via(addRecordSet({"Via", "FICHA_VIA",
                        "SELECT\n"
                        "FICHA_VIA.FIV_ID, \n"
                        "FICHA_VIA.FIV_FIC_ID,\n"
                        "FICHA_VIA.FIV_NUMERO,\n"
                        "FICHA_VIA.FIV_DESCRICAO,\n"
                        "FICHA_VIA.FIV_VALOR\n"
                        "FROM FICHA_VIA",
                        {{"FIV_ID", Integer, 0, "Identificador", ffKey | ffRequired},
                         {"FIV_FIC_ID", Integer, 0, "Ficha", ffStored | ffRequired},
                         {"FIV_NUMERO", Integer, 0, "Número", ffStored},
                         {"FIV_DESCRICAO", Text, 100, "Descrição", ffStored},
                         {"FIV_VALOR", Decimal, 0, "Valor", ffStored}}}))
    , Venda(addRecordSet({"Venda", "FICHA_VENDA",
                          "SELECT FICHA_VENDA.FVE_ID, \n"
                          "       FICHA_VENDA.FVE_FIC_ID,\n"
                          "       FICHA.FIC_EVE_ID,\n"
                          "       FICHA_VENDA.FVE_VALOR, \n"
                          "       FICHA_VENDA.FVE_DTHR, \n"
                          "       FICHA_VENDA.FVE_EAN, \n"
                          "       FICHA_VENDA.FVE_ONLINE,\n"
                          "       FICHA_VENDA.FVE_IMPRESSA,\n"
                          "       FICHA_VENDA.FVE_EQP_ID,\n"
                          "       FICHA_VENDA.FVE_EQC_ID\n"
                          "FROM FICHA_VENDA\n"
                          "INNER JOIN FICHA ON (FICHA_VENDA.FVE_FIC_ID = FICHA.FIC_ID)",
                          {{"FVE_ID", Integer, 0, "Identificador", ffKey},
                           {"FVE_FIC_ID", Integer, 0, "Ficha", ffStored | ffRequired},
                           {"FIC_EVE_ID", Integer, 0, "Evento", ffJoined},
                           {"FVE_VALOR", Decimal, 0, "Valor", ffStored | ffRequired},
                           {"FVE_DTHR", TimeStamp, 0, "Data/Hora", ffStored | ffRequired},
                           {"FVE_EAN", Text, 128, "Código Barra", ffStored | ffRequired},
                           {"FVE_ONLINE", SmallInt, 0, "Online", ffStored | ffRequired},
                           {"FVE_IMPRESSA", SmallInt, 0, "Impressa", ffStored},
                           {"FVE_EQP_ID", Integer, 0, "Equipamento", ffStored | ffRequired},
                           {"FVE_EQC_ID", Integer, 0, "Caixa", ffStored | ffRequired}}}))
    , FichaFIC_ID(Ficha.field("FIC_ID"))
    , FichaFIC_EVE_ID(Ficha.field("FIC_EVE_ID"))
    , FichaFIC_NUMERO(Ficha.field("FIC_NUMERO"))
    , FichaFIC_DESCRICAO(Ficha.field("FIC_DESCRICAO"))
    , FichaFIC_VALOR(Ficha.field("FIC_VALOR"))
    , FichaFIC_IMG(Ficha.field("FIC_IMG"))
    , FichaFIC_EXCLUIDO(Ficha.field("FIC_EXCLUIDO"))
    , ViaFIV_ID(Via.field("FIV_ID"))
    , ViaFIV_FIC_ID(Via.field("FIV_FIC_ID"))
    , ViaFIV_NUMERO(Via.field("FIV_NUMERO"))
    , ViaFIV_DESCRICAO(Via.field("FIV_DESCRICAO"))
    , ViaFIV_VALOR(Via.field("FIV_VALOR"))
    , VendaFVE_ID(Venda.field("FVE_ID"))
    , VendaFVE_FIC_ID(Venda.field("FVE_FIC_ID"))
    , VendaFIC_EVE_ID(Venda.field("FIC_EVE_ID"))
    , VendaFVE_VALOR(Venda.field("FVE_VALOR"))
    , VendaFVE_DTHR(Venda.field("FVE_DTHR"))
    , VendaFVE_EAN(Venda.field("FVE_EAN"))
    , VendaFVE_ONLINE(Venda.field("FVE_ONLINE"))
    , VendaFVE_IMPRESSA(Venda.field("FVE_IMPRESSA"))
    , VendaFVE_EQP_ID(Venda.field("FVE_EQP_ID"))
    , VendaFVE_EQC_ID(Venda.field("FVE_EQC_ID"))
{
    // Defaults for a sale added through the record set: zero value, current local time, neither
    // online nor printed. Any of them can be set again before the post.
    Venda.setAfterInsert([this] {
        // The key is taken at insert time, before the post; a sale that is never posted still uses
        // up its sequence value.
        VendaFVE_ID.set(Connection().nextSequenceValue(QStringLiteral("SEQ_FVE_ID")));
        VendaFVE_VALOR.set(Currency());
        VendaFVE_DTHR.set(QDateTime::currentDateTime());
        VendaFVE_ONLINE.set(0);
        VendaFVE_IMPRESSA.set(0);
    });
}

// Both conditions are on EVENTO, so a ficha whose event row is missing (NULL after the outer join)
// is left out, and FIC_EXCLUIDO is not tested at all. An active event in any situation other than
// 'Aberto' contributes no fichas.
void TServerFichaDAO::FilterFichasEventosAbertos()
{
    Ficha.open(Ficha.query().where(QStringLiteral("EVENTO.EVE_EXCLUIDO = ? AND EVENTO.EVE_SITUACAO = ?"),
                                   {0, QStringLiteral("Aberto")}));
}

// Each call re-opens Via, so only the vias of one ficha are held at a time.
void TServerFichaDAO::FilterViasByFichaId(qint64 pFichaId)
{
    Via.open(Via.query().where(QStringLiteral("FICHA_VIA.FIV_FIC_ID = ?"), {pFichaId}));
}

// The SELECT FROM RDB$DATABASE yields one row, or none when NOT EXISTS finds a match, so the
// statement inserts one sale or nothing and never fails as a duplicate. Example: uploading the
// same sale twice (same EAN, equipment and ficha) inserts it on the first run and changes nothing
// on the second.
void TServerFichaDAO::InsertVendaIfMissing(const ServerVendaRow &pVenda)
{
    // The parameters of the select list carry their columns' types: the engine cannot
    // tell them from an INSERT ... SELECT.
    static const QString sql = QStringLiteral(
        "INSERT INTO FICHA_VENDA (FVE_ID, FVE_FIC_ID, FVE_VALOR, FVE_DTHR, FVE_EAN, FVE_ONLINE, FVE_IMPRESSA,"
        " FVE_EQP_ID, FVE_EQC_ID)"
        " SELECT NEXT VALUE FOR SEQ_FVE_ID, CAST(? AS INTEGER), CAST(? AS NUMERIC(18,2)), CAST(? AS TIMESTAMP),"
        " CAST(? AS VARCHAR(128)), 0, CAST(? AS SMALLINT), CAST(? AS INTEGER), CAST(? AS INTEGER) FROM RDB$DATABASE"
        " WHERE NOT EXISTS (SELECT 1 FROM FICHA_VENDA WHERE FICHA_VENDA.FVE_EAN = ?"
        " AND FICHA_VENDA.FVE_EQP_ID = ? AND FICHA_VENDA.FVE_FIC_ID = ?)");
    // The ten values follow the question marks in order: seven for the inserted columns, then EAN,
    // equipment and ficha again for the NOT EXISTS test. Reordering either list sends values to
    // the wrong columns.
    Connection().executeRepeated(sql, {pVenda.fichaId, pVenda.valor, pVenda.dthr, pVenda.ean, pVenda.impressa,
                                       pVenda.equipamentoId, pVenda.eqcId, pVenda.ean, pVenda.equipamentoId,
                                       pVenda.fichaId});
}

} // namespace quil

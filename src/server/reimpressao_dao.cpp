/*
 * Maps the FICHA_REIMPRESSAO table onto one record set whose select also joins FICHA and EVENTO to
 * carry each reprint's event id, and binds a named field reference to every selected column. An
 * after-insert hook gives each new row its key and clears its online flag, so a caller sets only
 * the ficha, equipment and date-time before posting. A separate count query tells how many
 * identical reprints the server already holds; the business object uses it to skip reprints that
 * were sent before.
 */
#include "server/reimpressao_dao.h"

namespace quil {

using enum FieldType;

// The field references read FichaReimpressao, which works only because it is declared before them
// and members initialise in declaration order. EVE_ID comes solely from the join and is flagged
// ffJoined, unlike the table's own ffStored columns.
TServerReimpressaoDAO::TServerReimpressaoDAO()
    : FichaReimpressao(addRecordSet({"FichaReimpressao", "FICHA_REIMPRESSAO",
                                     "SELECT FICHA_REIMPRESSAO.FRE_ID, \n"
                                     "       EVENTO.EVE_ID,\n"
                                     "       FICHA_REIMPRESSAO.FRE_FIC_ID, \n"
                                     "       FICHA_REIMPRESSAO.FRE_EQP_ID, \n"
                                     "       FICHA_REIMPRESSAO.FRE_ONLINE, \n"
                                     "       FICHA_REIMPRESSAO.FRE_DATA_HORA\n"
                                     "FROM FICHA_REIMPRESSAO\n"
                                     "INNER JOIN FICHA ON (FICHA_REIMPRESSAO.FRE_FIC_ID = FICHA.FIC_ID)\n"
                                     "INNER JOIN EVENTO ON (FICHA.FIC_EVE_ID = EVENTO.EVE_ID)",
                                     {{"FRE_ID", Integer, 0, "Identificador", ffKey | ffRequired},
                                      {"EVE_ID", Integer, 0, "Evento", ffJoined},
                                      {"FRE_FIC_ID", Integer, 0, "Ficha", ffStored | ffRequired},
                                      {"FRE_EQP_ID", Integer, 0, "Equipamento", ffStored | ffRequired},
                                      {"FRE_ONLINE", SmallInt, 0, "Online", ffStored | ffRequired},
                                      {"FRE_DATA_HORA", TimeStamp, 0, "Data/Hora", ffStored | ffRequired}}}))
    , FichaReimpressaoFRE_ID(FichaReimpressao.field("FRE_ID"))
    , FichaReimpressaoEVE_ID(FichaReimpressao.field("EVE_ID"))
    , FichaReimpressaoFRE_FIC_ID(FichaReimpressao.field("FRE_FIC_ID"))
    , FichaReimpressaoFRE_EQP_ID(FichaReimpressao.field("FRE_EQP_ID"))
    , FichaReimpressaoFRE_ONLINE(FichaReimpressao.field("FRE_ONLINE"))
    , FichaReimpressaoFRE_DATA_HORA(FichaReimpressao.field("FRE_DATA_HORA"))
{
    // Runs on every insert, before the caller sets its fields. FRE_ONLINE is NOT NULL without a
    // default in the table's creation step, so a row posted without this value would be refused.
    FichaReimpressao.setAfterInsert([this] {
        FichaReimpressaoFRE_ID.set(Connection().nextSequenceValue(QStringLiteral("SEQ_FRE_ID")));
        FichaReimpressaoFRE_ONLINE.set(0);
    });
}

qint64 TServerReimpressaoDAO::CountReimpressoes(qint64 pFichaId, qint64 pEquipamentoId, const QDateTime &pDataHora)
{
    // The date-time must match exactly, and the three parameters bind in placeholder order; no
    // matching row gives 0.
    return Connection().asInteger(QStringLiteral("SELECT COUNT(*) FROM FICHA_REIMPRESSAO WHERE FICHA_REIMPRESSAO.FRE_FIC_ID = ?"
                                                 " AND FICHA_REIMPRESSAO.FRE_EQP_ID = ?"
                                                 " AND FICHA_REIMPRESSAO.FRE_DATA_HORA = ?"),
                                  {pFichaId, pEquipamentoId, pDataHora});
}

} // namespace quil

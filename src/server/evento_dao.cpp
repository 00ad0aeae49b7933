/*
 * Reads every event together with its category and organiser through one joined query, handed back
 * as an iterator over the connection.
 */
#include "server/evento_dao.h"

namespace quil {

RowIterator TServerEventoDAO::FindAllEventos()
{
    return Connection().asIterator(
        SqlQuery(QStringLiteral("SELECT * FROM EVENTO"
                                " LEFT JOIN CATEGORIA ON (EVENTO.EVE_CAT_ID = CATEGORIA.CAT_ID)"
                                " LEFT JOIN ORGANIZADOR ON (EVENTO.EVE_ORG_ID = ORGANIZADOR.ORG_ID)"))
            .orderBy(QStringLiteral("EVENTO.EVE_ID DESC")));
}

} // namespace quil

/*
 * Tests the event store against a test database that the TicketStoreTest helpers fill. The tests
 * cover four areas: which events FindEventosAbertos returns and in what order, how marking
 * everything excluded and re-saving models a download, how the category and organizer business
 * classes update a row by id or insert it, and the process-wide current event. That current event
 * is chosen by TicketEventoSelect, re-read by TicketEventoRefresh and emptied by
 * CloseTicketConnection, and the current() helper reads it.
 */
#include "shell/helpful.h"
#include "support/ticket_store.h"
#include "ticket/store/evento.h"
#include "ticket/store/evento_bc.h"
#include "ticket/store/ticket_database.h"

#include <gmock/gmock.h>

namespace quil::test {
namespace {

class EventoStoreTest : public TicketStoreTest {
protected:
    // Collects the EVE_ID of each row FindEventosAbertos returns, keeping the query's own order,
    // so a test checks both which events are open and their sequence.
    QList<qint64> eventosAbertos()
    {
        QList<qint64> ids;
        RowIterator rows = TTicketEventoDAO().FindEventosAbertos();
        while (rows.hasNext())
            ids << rows.field(QStringLiteral("EVE_ID")).asLargeInt();
        return ids;
    }

    // Reads one ORGANIZADOR column for the given id; the column name is spliced into the SQL text
    // while the id goes as a bound parameter.
    SqlValue organizador(qint64 id, const char *column)
    {
        return db().asValue(QStringLiteral("SELECT %1 FROM ORGANIZADOR WHERE ORG_ID = ?").arg(QLatin1String(column)),
                            {id});
    }

    // The Evento record set of the shared TicketEventoInstance, which TicketEventoSelect,
    // TicketEventoRefresh and CloseTicketConnection all act on.
    static RecordSet &current() { return TicketEventoInstance().Persistence().Evento; }
};

TEST_F(EventoStoreTest, OpenEventsAreTheActiveOnesInStateAbertoNewestFirst)
{
    addCategoria(2, QStringLiteral("Rodeio"));
    addOrganizador(4, QStringLiteral("Org Quatro"));
    addEvento(5);
    addEvento(9, QStringLiteral("Festa do Peão"), 4, QStringLiteral("Aberto"), QStringLiteral("N"), 2);
    addEvento(7, QStringLiteral("Encerrada"), 0, QStringLiteral("Encerrado"));
    // Lower-case 'aberto' is left out of the expected list below, so the state must match 'Aberto'
    // exactly; event 7 is closed and event 11 is excluded.
    addEvento(8, QStringLiteral("Minúsculas"), 0, QStringLiteral("aberto"));
    addEvento(11, QStringLiteral("Excluída"), 0, QStringLiteral("Aberto"), QStringLiteral("S"));

    // 9 comes before 5, newest first by id, and only events still 'N' in EVE_EXCLUIDO with state
    // 'Aberto' are listed.
    EXPECT_EQ(eventosAbertos(), (QList<qint64>{9, 5}));

    RowIterator rows = TTicketEventoDAO().FindEventosAbertos();
    ASSERT_TRUE(rows.hasNext());
    // Event 9 links category 2 and organizer 4, so the joined columns carry their texts; event 5
    // links neither and still appears, with both columns null.
    EXPECT_EQ(rows.field(QStringLiteral("CAT_DESCRICAO")).asString(), QStringLiteral("Rodeio"));
    EXPECT_EQ(rows.field(QStringLiteral("ORG_NOME")).asString(), QStringLiteral("Org Quatro"));
    ASSERT_TRUE(rows.hasNext());
    EXPECT_EQ(rows.field(QStringLiteral("EVE_NOME")).asString(), QStringLiteral("Festa"));
    EXPECT_TRUE(rows.field(QStringLiteral("CAT_DESCRICAO")).isNull());
    EXPECT_TRUE(rows.field(QStringLiteral("ORG_NOME")).isNull());
}

// A download withdraws every event and stores again only what it received.
TEST_F(EventoStoreTest, EventsNoLongerDeliveredStayExcludedAndAreNotDeleted)
{
    addEvento(5);
    addEvento(9, QStringLiteral("Antigo nome"));
    TTicketEventoDAO dao;
    // Marks both events excluded without removing any row, so nothing is open until a record is
    // saved again.
    dao.UpdateTodosParaExcluido();
    EXPECT_TRUE(eventosAbertos().isEmpty());

    dao.FilterById(dao.Evento, 9);
    dao.Evento.edit();
    dao.EventoEVE_NOME.set(QStringLiteral("Novo nome"));
    // Setting EVE_EXCLUIDO back to 'N' reopens event 9; event 5 is not touched, so it keeps 'S'
    // and its row stays in the table.
    dao.EventoEVE_EXCLUIDO.set(QStringLiteral("N"));
    dao.Evento.post();

    EXPECT_EQ(eventosAbertos(), QList<qint64>{9});
    EXPECT_EQ(db().asText(QStringLiteral("SELECT EVE_EXCLUIDO FROM EVENTO WHERE EVE_ID = 5")), QStringLiteral("S"));
    EXPECT_EQ(db().asText(QStringLiteral("SELECT EVE_NOME FROM EVENTO WHERE EVE_ID = 9")), QStringLiteral("Novo nome"));
}

TEST_F(EventoStoreTest, SavingACategoryUpdatesTheRowOfItsIdOrInsertsIt)
{
    TTicketEventoBC evento;
    TTicketCategoriaBC &categorias = evento.TicketCategoriaBC();
    // Each call hands back the same object rather than a new one.
    EXPECT_EQ(&evento.TicketCategoriaBC(), &categorias);
    EXPECT_EQ(&evento.TicketFichaBC(), &evento.TicketFichaBC()); // created once, on first use

    categorias.Save(TicketCategoriaRow{2, QStringLiteral("Show")});
    categorias.Save(TicketCategoriaRow{2, QStringLiteral("Rodeio")});
    categorias.Save(TicketCategoriaRow{3, QStringLiteral("Feira")});

    // Two saves with id 2 and one with id 3 leave two rows, because the second save of id 2
    // overwrote 'Show' with 'Rodeio'.
    EXPECT_EQ(count(QStringLiteral("CATEGORIA")), 2);
    EXPECT_EQ(db().asText(QStringLiteral("SELECT CAT_DESCRICAO FROM CATEGORIA WHERE CAT_ID = 2")), QStringLiteral("Rodeio"));
}

TEST_F(EventoStoreTest, OrganizerAndCategoryRowsFollowTheSameRules)
{
    // The explicit length 13 keeps the bytes after the embedded zero byte, which the plain
    // C-string constructor would drop, so the BLOB round trip is checked with a zero inside.
    const QByteArray logo("\x89PNG\r\n\x1a\n\0null", 13);
    TTicketOrganizadorBC organizadores;
    organizadores.Save(TicketOrganizadorRow{7, "Org", "1", "R", "e@x", "11", "Cabeçalho", logo});
    EXPECT_EQ(organizador(7, "ORG_LOGO_CABECALHO"), SqlValue(logo));
    EXPECT_EQ(organizador(7, "ORG_CABECALHO"), SqlValue("Cabeçalho"));
    // Saving id 7 again with an empty header and an empty logo stores NULL in both columns rather
    // than empty values, and it still updates the single row.
    organizadores.Save(TicketOrganizadorRow{7, "Org", "1", "R", "e@x", "11", "", {}});
    EXPECT_TRUE(organizador(7, "ORG_CABECALHO").isNull());
    EXPECT_TRUE(organizador(7, "ORG_LOGO_CABECALHO").isNull());
    EXPECT_EQ(count(QStringLiteral("ORGANIZADOR")), 1);

    TTicketCategoriaBC categorias;
    categorias.Save(TicketCategoriaRow{3, "Shows"});
    categorias.Save(TicketCategoriaRow{3, "Teatro"});
    EXPECT_EQ(db().asText("SELECT CAT_DESCRICAO FROM CATEGORIA WHERE CAT_ID = 3"), "Teatro");
}

TEST_F(EventoStoreTest, CurrentEventIsChosenOnlyAmongActiveEvents)
{
    addEvento(9, QStringLiteral("Festa"));
    addEvento(11, QStringLiteral("Excluída"), 0, QStringLiteral("Aberto"), QStringLiteral("S"));
    // Before any selection the set is already open but holds no row.
    EXPECT_TRUE(current().isActive());
    EXPECT_TRUE(current().isEmpty());

    TicketEventoSelect(9);
    ASSERT_EQ(current().recordCount(), 1);
    EXPECT_EQ(TicketEventoInstance().Persistence().EventoEVE_NOME.asString(), QStringLiteral("Festa"));

    // Event 11 exists but is excluded, and 404 does not exist; either way the selection empties
    // the set instead of keeping event 9.
    for (const qint64 id : {11, 404}) {
        TicketEventoSelect(id);
        EXPECT_TRUE(current().isEmpty()) << id;
    }
}

TEST_F(EventoStoreTest, RefreshShowsTheLastDownloadOfTheCurrentEvent)
{
    addEvento(9, QStringLiteral("Festa"));
    TicketEventoSelect(9);

    // Changed directly in the table; TicketEventoRefresh re-reads the current event, so its name
    // becomes 'Festa 2'.
    exec(QStringLiteral("UPDATE EVENTO SET EVE_NOME = ? WHERE EVE_ID = 9"), {QStringLiteral("Festa 2")});
    TicketEventoRefresh();
    EXPECT_EQ(TicketEventoInstance().Persistence().EventoEVE_NOME.asString(), QStringLiteral("Festa 2"));

    // Once the event is excluded, a refresh drops it from the current set.
    TTicketEventoDAO().UpdateTodosParaExcluido();
    TicketEventoRefresh();
    EXPECT_TRUE(current().isEmpty());
}

TEST_F(EventoStoreTest, ClosingTheConnectionFreesTheCurrentEvent)
{
    addEvento(9);
    TicketEventoSelect(9);
    // Closing the connection empties the current set, and a later selection reads event 9 again.
    CloseTicketConnection();

    EXPECT_TRUE(current().isEmpty());
    TicketEventoSelect(9);
    EXPECT_EQ(current().recordCount(), 1);
}

} // namespace
} // namespace quil::test

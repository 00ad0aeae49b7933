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
    QList<qint64> eventosAbertos()
    {
        QList<qint64> ids;
        RowIterator rows = TTicketEventoDAO().FindEventosAbertos();
        while (rows.hasNext())
            ids << rows.field(QStringLiteral("EVE_ID")).asLargeInt();
        return ids;
    }

    SqlValue organizador(qint64 id, const char *column)
    {
        return db().asValue(QStringLiteral("SELECT %1 FROM ORGANIZADOR WHERE ORG_ID = ?").arg(QLatin1String(column)),
                            {id});
    }

    static TOrganizadorDTO organizadorDTO(qint64 id, QString cabecalho, QString logomarca)
    {
        TOrganizadorDTO org;
        org.id = id;
        org.nome = QStringLiteral("Organizadora %1").arg(id);
        org.cpfCnpj = QStringLiteral("12.345.678/0001-90");
        org.impCabecalho = std::move(cabecalho);
        org.impLogomarca = std::move(logomarca);
        return org;
    }

    static RecordSet &current() { return TicketEventoInstance().Persistence().Evento; }
};

TEST_F(EventoStoreTest, OpenEventsAreTheActiveOnesInStateAbertoNewestFirst)
{
    addCategoria(2, QStringLiteral("Rodeio"));
    addOrganizador(4, QStringLiteral("Org Quatro"));
    addEvento(5);
    addEvento(9, QStringLiteral("Festa do Peão"), 4, QStringLiteral("Aberto"), QStringLiteral("N"), 2);
    addEvento(7, QStringLiteral("Encerrada"), 0, QStringLiteral("Encerrado"));
    addEvento(8, QStringLiteral("Minúsculas"), 0, QStringLiteral("aberto"));
    addEvento(11, QStringLiteral("Excluída"), 0, QStringLiteral("Aberto"), QStringLiteral("S"));

    EXPECT_EQ(eventosAbertos(), (QList<qint64>{9, 5}));

    RowIterator rows = TTicketEventoDAO().FindEventosAbertos();
    ASSERT_TRUE(rows.hasNext());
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
    dao.UpdateTodosParaExcluido();
    EXPECT_TRUE(eventosAbertos().isEmpty());

    dao.FilterById(dao.Evento, 9);
    dao.Evento.edit();
    dao.EventoEVE_NOME.set(QStringLiteral("Novo nome"));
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
    EXPECT_EQ(&evento.TicketCategoriaBC(), &categorias);
    EXPECT_EQ(&evento.TicketFichaBC(), &evento.TicketFichaBC()); // created once, on first use

    categorias.Save(TCategoriaDTO{2, QStringLiteral("Show")});
    categorias.Save(TCategoriaDTO{2, QStringLiteral("Rodeio")});
    categorias.Save(TCategoriaDTO{3, QStringLiteral("Feira")});
    categorias.Save(std::nullopt);

    EXPECT_EQ(count(QStringLiteral("CATEGORIA")), 2);
    EXPECT_EQ(db().asText(QStringLiteral("SELECT CAT_DESCRICAO FROM CATEGORIA WHERE CAT_ID = 2")), QStringLiteral("Rodeio"));
}

TEST_F(EventoStoreTest, OrganizerHeaderAndLogoAreNullOnlyForEmptyOrTheExactTextNull)
{
    const QByteArray png("\x89PNG\r\n\x1a\n", 8);
    struct Case {
        QString cabecalho;
        QString logomarca;
        SqlValue storedCabecalho;
        SqlValue storedLogo;
    };
    const Case cases[] = {
        {QStringLiteral("null"), QStringLiteral("null"), {}, {}},
        {QString(), QString(), {}, {}},
        {QStringLiteral("NULL"), QString::fromLatin1(png.toBase64()), QStringLiteral("NULL"), png},
        // Only the lower-case text is null; "Null" is Base64 for three bytes.
        {QStringLiteral("Boa festa!"), QStringLiteral("Null"), QStringLiteral("Boa festa!"), QByteArray::fromBase64("Null")},
    };
    TTicketEventoBC evento;
    qint64 id = 0;
    for (const Case &c : cases) {
        evento.TicketOrganizadorBC().Save(organizadorDTO(++id, c.cabecalho, c.logomarca));
        EXPECT_EQ(organizador(id, "ORG_CABECALHO"), c.storedCabecalho) << c.cabecalho.toStdString();
        EXPECT_EQ(organizador(id, "ORG_LOGO_CABECALHO"), c.storedLogo) << c.logomarca.toStdString();
    }
}

TEST_F(EventoStoreTest, SavingAnOrganizerAgainReplacesItsHeaderAndLogo)
{
    TTicketOrganizadorBC organizadores;
    organizadores.Save(organizadorDTO(4, QStringLiteral("Cabeçalho"), QStringLiteral("AAEC")));
    organizadores.Save(organizadorDTO(4, QStringLiteral("null"), QStringLiteral("null")));
    organizadores.Save(std::nullopt);

    EXPECT_EQ(count(QStringLiteral("ORGANIZADOR")), 1);
    EXPECT_TRUE(organizador(4, "ORG_CABECALHO").isNull());
    EXPECT_TRUE(organizador(4, "ORG_LOGO_CABECALHO").isNull());
    EXPECT_EQ(organizador(4, "ORG_CPFCNPJ"), SqlValue("12.345.678/0001-90"));
}

// Rows read from the server store carry raw bytes; empty texts and logos are null.
TEST_F(EventoStoreTest, OrganizerAndCategoryRowsFollowTheSameRules)
{
    const QByteArray logo("\x89PNG\r\n\x1a\n\0null", 13);
    TTicketOrganizadorBC organizadores;
    organizadores.Save(TicketOrganizadorRow{7, "Org", "1", "R", "e@x", "11", "Cabeçalho", logo});
    EXPECT_EQ(organizador(7, "ORG_LOGO_CABECALHO"), SqlValue(logo));
    EXPECT_EQ(organizador(7, "ORG_CABECALHO"), SqlValue("Cabeçalho"));
    organizadores.Save(TicketOrganizadorRow{7, "Org", "1", "R", "e@x", "11", "", {}});
    EXPECT_TRUE(organizador(7, "ORG_CABECALHO").isNull());
    EXPECT_TRUE(organizador(7, "ORG_LOGO_CABECALHO").isNull());
    EXPECT_EQ(count(QStringLiteral("ORGANIZADOR")), 1);

    TTicketCategoriaBC categorias;
    categorias.Save(TicketCategoriaRow{3, "Shows"});
    categorias.Save(TicketCategoriaRow{3, "Teatro"});
    EXPECT_EQ(db().asText("SELECT CAT_DESCRICAO FROM CATEGORIA WHERE CAT_ID = 3"), "Teatro");
}

TEST_F(EventoStoreTest, AnOrganizerWhoseLogoDoesNotDecodeStoresNothing)
{
    addOrganizador(4, QStringLiteral("Antes"), QStringLiteral("Cabeçalho antigo"));
    TTicketOrganizadorBC organizadores;
    for (const qint64 id : {4, 5})
        EXPECT_THROW(organizadores.Save(organizadorDTO(id, QStringLiteral("Novo"), QStringLiteral("não é base64!"))),
                     EConvertError);

    EXPECT_EQ(count(QStringLiteral("ORGANIZADOR")), 1);
    EXPECT_EQ(organizador(4, "ORG_NOME"), SqlValue("Antes"));
    EXPECT_EQ(organizador(4, "ORG_CABECALHO"), SqlValue("Cabeçalho antigo"));

    // Nor is any of it left pending, for a later navigation to post.
    const RecordSet::State state = organizadores.Persistence().Organizador.state();
    EXPECT_TRUE(state == RecordSet::State::Inactive || state == RecordSet::State::Browse);
}

TEST_F(EventoStoreTest, CurrentEventIsChosenOnlyAmongActiveEvents)
{
    addEvento(9, QStringLiteral("Festa"));
    addEvento(11, QStringLiteral("Excluída"), 0, QStringLiteral("Aberto"), QStringLiteral("S"));
    EXPECT_TRUE(current().isActive());
    EXPECT_TRUE(current().isEmpty());

    TicketEventoSelect(9);
    ASSERT_EQ(current().recordCount(), 1);
    EXPECT_EQ(TicketEventoInstance().Persistence().EventoEVE_NOME.asString(), QStringLiteral("Festa"));

    for (const qint64 id : {11, 404}) {
        TicketEventoSelect(id);
        EXPECT_TRUE(current().isEmpty()) << id;
    }
}

TEST_F(EventoStoreTest, RefreshShowsTheLastDownloadOfTheCurrentEvent)
{
    addEvento(9, QStringLiteral("Festa"));
    TicketEventoSelect(9);

    exec(QStringLiteral("UPDATE EVENTO SET EVE_NOME = ? WHERE EVE_ID = 9"), {QStringLiteral("Festa 2")});
    TicketEventoRefresh();
    EXPECT_EQ(TicketEventoInstance().Persistence().EventoEVE_NOME.asString(), QStringLiteral("Festa 2"));

    TTicketEventoDAO().UpdateTodosParaExcluido();
    TicketEventoRefresh();
    EXPECT_TRUE(current().isEmpty());
}

TEST_F(EventoStoreTest, ClosingTheConnectionFreesTheCurrentEvent)
{
    addEvento(9);
    TicketEventoSelect(9);
    CloseTicketConnection();

    EXPECT_TRUE(current().isEmpty());
    TicketEventoSelect(9);
    EXPECT_EQ(current().recordCount(), 1);
}

} // namespace
} // namespace quil::test

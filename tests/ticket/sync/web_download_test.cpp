/*
 * Tests the download of the assigned events, which replaces the local catalogue of events, fichas
 * and vias with what the web service returns. Events and fichas missing from the reply are kept
 * but marked withdrawn. A 404 reply counts as an empty list. A failed fetch, a bad reply or a
 * missing API key raises ETicketEventoBCException and leaves the catalogue unchanged. Each test
 * seeds extra rows in the fixture's constructor and compares the catalogue() text before and after
 * TWebTransfer::DownloadEventos.
 */
#include "sync_fixture.h"

#include "support/log_recorder.h"
#include "ticket/store/evento_bc.h"
#include "ticket/sync/web_transfer.h"
#include "ticket/store/ticket_database.h"

#include <gmock/gmock.h>

namespace quil::test {
namespace {

using ::testing::HasSubstr;

class WebDownloadTest : public WebSyncTest {
protected:
    // Event 11 and its ficha 110 are the rows the first test's reply leaves out. Vias 1 and 2 hang
    // on ficha 100, which these tests expect under event 10, so ficha 100 and event 10 must come
    // from WebSyncTest.
    WebDownloadTest()
    {
        addEvento(11, QStringLiteral("Antigo"));
        addFicha(110, 11, 1, QStringLiteral("Pastel"), QStringLiteral("6"));
        addVia(1, 100, 1, QStringLiteral("Copo"), QStringLiteral("2"));
        addVia(2, 100, 2, QStringLiteral("Chopp"), QStringLiteral("6.5"));
    }

    // The catalogue as a text a test can compare: events with their withdrawn mark,
    // fichas with theirs, vias.
    QStringList catalogue()
    {
        QStringList rows;
        // Each table is read in id order, so comparisons do not depend on insert order. Events
        // show their withdrawn mark as text ('S'/'N'), fichas as a number (0/1).
        RowIterator e = db().asIterator(QStringLiteral("SELECT EVE_ID, EVE_EXCLUIDO FROM EVENTO ORDER BY EVE_ID"));
        while (e.hasNext())
            rows << QStringLiteral("E%1 %2").arg(e.field(QStringLiteral("EVE_ID")).asLargeInt()).arg(e.field(QStringLiteral("EVE_EXCLUIDO")).asString());
        RowIterator f = db().asIterator(QStringLiteral("SELECT FIC_ID, FIC_EVE_ID, FIC_EXCLUIDO FROM FICHA ORDER BY FIC_ID"));
        while (f.hasNext())
            rows << QStringLiteral("F%1/%2 %3")
                        .arg(f.field(QStringLiteral("FIC_ID")).asLargeInt())
                        .arg(f.field(QStringLiteral("FIC_EVE_ID")).asLargeInt())
                        .arg(f.field(QStringLiteral("FIC_EXCLUIDO")).asInteger());
        RowIterator v = db().asIterator(QStringLiteral("SELECT FIV_ID, FIV_FIC_ID, FIV_DESCRICAO FROM FICHA_VIA ORDER BY FIV_ID"));
        while (v.hasNext())
            rows << QStringLiteral("V%1/%2 %3")
                        .arg(v.field(QStringLiteral("FIV_ID")).asLargeInt())
                        .arg(v.field(QStringLiteral("FIV_FIC_ID")).asLargeInt())
                        .arg(v.field(QStringLiteral("FIV_DESCRICAO")).asString());
        return rows;
    }
};

TEST_F(WebDownloadTest, TheAssignedEventsReplaceTheCatalogueAndTheRestStaysWithdrawn)
{
    // Event 10 comes back with ficha 100 only, its vias changed; event 12 is new with its
    // category and an organizer with a logo; event 11 is no longer assigned.
    const QByteArray logo = QByteArray("PNG-bytes").toBase64();
    // eventoJson must emit "categoria": null for the replace below to give event 12 category 3.
    // The logo travels base64-encoded and is expected decoded in the database.
    web.on(QStringLiteral("GET"), EventosPath,
           FakeReply::json(200, "[" + eventoJson(10, QStringLiteral("01/06/2026"),
                                                 R"([{"id": 100, "numero": 1, "descricao": "Cerveja 600", "vlr": 9.25, "img": "null",
                                                      "vias": [{"id": 3, "numero": 1, "descricao": "Garrafa", "valor": 9.25}]}])")
                                    + ", "
                                    + eventoJson(12, QString(), "[]",
                                                 R"({"id": 7, "nome": "Produtora", "cpfCnpj": "1", "responsavel": "Ana", "email": "",
                                                     "fone": "", "impCabecalho": "null", "impLogomarca": ")" + logo + "\"}")
                                          .replace(R"("categoria": null)", R"("categoria": {"id": 3, "descricao": "Show"})")
                                    + "]"));
    LogRecorder log;

    TWebTransfer{}.DownloadEventos();

    // Ficha 101 of event 10 is absent from the reply, so it gets mark 1 while ficha 100 keeps 0.
    // Vias 1 and 2 are replaced by via 3 rather than kept. Event 11 and ficha 110 stay as rows,
    // only withdrawn.
    EXPECT_EQ(catalogue(), (QStringList{"E10 N", "E11 S", "E12 N", "F100/10 0", "F101/10 1", "F110/11 1", "V3/100 Garrafa"}));
    EXPECT_EQ(count(QStringLiteral("FICHA"), QStringLiteral("FIC_ID = 100 AND FIC_DESCRICAO = 'Cerveja 600' AND FIC_VALOR = 9.25")), 1);
    // The start time, city and organizer 5 are not passed to eventoJson here, so they are its
    // defaults. The date 01/06/2026 is stored as 2026-06-01.
    EXPECT_EQ(count(QStringLiteral("EVENTO"),
                    QStringLiteral("EVE_ID = 10 AND EVE_DT_INICIO = '2026-06-01' AND EVE_HR_INICIO LIKE '18:00:00%'"
                                   " AND EVE_DT_FIM IS NULL AND EVE_HR_FIM IS NULL AND EVE_CIDADE = 'Goiânia'"
                                   " AND EVE_ORG_ID = 5 AND EVE_LOGO_CABECALHO IS NULL")),
              1);
    // An empty start date stays empty; the organizer's logo becomes the event's.
    EXPECT_EQ(count(QStringLiteral("EVENTO"), QStringLiteral("EVE_ID = 12 AND EVE_DT_INICIO IS NULL AND EVE_CAT_ID = 3"
                                                             " AND EVE_ORG_ID = 7 AND EVE_LOGO_CABECALHO = ?"),
                    {QByteArray("PNG-bytes")}),
              1);
    EXPECT_EQ(count(QStringLiteral("CATEGORIA"), QStringLiteral("CAT_ID = 3 AND CAT_DESCRICAO = 'Show'")), 1);
    EXPECT_EQ(count(QStringLiteral("ORGANIZADOR"), QStringLiteral("ORG_ID = 7 AND ORG_CABECALHO IS NULL AND ORG_LOGO_CABECALHO = ?"),
                    {QByteArray("PNG-bytes")}),
              1);
    EXPECT_EQ(log.lines().filter(QStringLiteral("Classe: TTicketEventoBC > Método: WebDownload")).size(), 2); // entry and exit
}

TEST_F(WebDownloadTest, ANotFoundListMeansNoEventIsAssignedAndWithdrawsEverything)
{
    // A 404 is not an error here: every event and ficha is withdrawn and no exception is expected.
    web.on(QStringLiteral("GET"), EventosPath, FakeReply::json(404));

    TWebTransfer{}.DownloadEventos();

    // The vias stay as they were: withdrawing does not delete them.
    EXPECT_EQ(catalogue(), (QStringList{"E10 S", "E11 S", "F100/10 1", "F101/10 1", "F110/11 1", "V1/100 Copo", "V2/100 Chopp"}));
}

// A list that cannot be fetched or stored changes nothing and is reported.
TEST_F(WebDownloadTest, AFailedFetchOrSaveLeavesTheCatalogueAsItWas)
{
    // An empty message matches any text, so those cases only require the exception type.
    const struct {
        const char *name;
        FakeReply reply;
        const char *message;
    } cases[] = {
        {"status 500", FakeReply::json(500, "falhou"), "Erro interno do servidor web! Erro: falhou"},
        {"status 401", FakeReply::json(401), "permissão"},
        {"reply cut short", FakeReply::json(200, "[" + eventoJson(10) + "]").truncated(), ""},
        {"date that does not exist", FakeReply::json(200, "[" + eventoJson(12) + ", " + eventoJson(13, QStringLiteral("31/02/2019")) + "]"), "31/02/2019"},
        {"image that does not decode",
         FakeReply::json(200, "[" + eventoJson(10, QStringLiteral("01/06/2026"), R"([{"id": 100, "numero": 1, "descricao": "X", "vlr": 1, "img": "***", "vias": []}])") + "]"),
         ""},
    };
    // One snapshot serves every case, so each failure must leave no trace that would break the
    // next comparison.
    const QStringList before = catalogue();
    // One transfer object runs every case, so a failure must not stop it from running the next
    // download.
    TWebTransfer transfer;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        web.on(QStringLiteral("GET"), EventosPath, c.reply);
        try {
            transfer.DownloadEventos();
            ADD_FAILURE() << "no error";
        } catch (const ETicketEventoBCException &e) {
            EXPECT_THAT(e.message().toStdString(), HasSubstr(c.message));
        }
        EXPECT_EQ(catalogue(), before);
        // In the date case, event 12 is valid but must not be stored alone while event 13 fails.
        EXPECT_EQ(count(QStringLiteral("EVENTO"), QStringLiteral("EVE_ID > 11")), 0);
    }
}

TEST_F(WebDownloadTest, AnUnreachableServiceOrAMissingKeyChangesNothing)
{
    const QStringList before = catalogue();
    {
        // The braces limit the closed port to this block. The instance is then set back explicitly
        // before the key check.
        TWebConfig closed = web.config();
        closed.Port = closedLoopbackPort();
        CurrentWebConfig unreachable(closed);
        EXPECT_THROW(TWebTransfer{}.DownloadEventos(), ETicketEventoBCException);
    }
    TWebConfig::SetInstance(web.config());
    // With the service reachable again, an empty key must still raise before any request is made.
    exec(QStringLiteral("UPDATE EQUIPAMENTO SET EQP_APIKEY = ''"));
    CloseTicketConnection(); // the equipment instance reads its row again
    EXPECT_THROW(TWebTransfer{}.DownloadEventos(), ETicketEventoBCException);
    EXPECT_EQ(catalogue(), before);
    // Neither attempt reached the fake service: the first hit a closed port, the second stopped
    // for the key.
    EXPECT_TRUE(web.requests().isEmpty());
}

} // namespace
} // namespace quil::test

/*
 * Tests how a fresh terminal gets its equipment row. With the download hook installed, the first
 * use of the equipment persistence or of TicketEquipamento::Instance asks the fake web service
 * whether the settings' API key exists, and if it does, downloads the record and stores it as a
 * new EQUIPAMENTO row. The fixture writes the key into the settings, installs the hook and builds
 * the current web configuration from the fake service; its destructor clears the hook. The cases
 * cover a known key, no key or an existing row, an unknown key, a service that cannot answer, and
 * a row the database refuses.
 */
#include "support/fake_web_service.h"
#include "support/ticket_store.h"
#include "ticket/store/equipamento.h"
#include "ticket/store/ticket_database.h"
#include "ticket/sync/equipamento_download.h"

#include <gmock/gmock.h>

namespace quil::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

const QString Key = QStringLiteral("0123456789abcdef0123456789abcdef");
// Requests about this key are answered at this path.
const QString Path = QStringLiteral("/rest/equipamento/") + Key;
// The service's record: id 12, a name, a serial and the same key as Key.
const QByteArray Record = R"({"id": 12, "nome": "Caixa 12", "serial": "SN-12", "apikey": "0123456789abcdef0123456789abcdef"})";

// A terminal whose settings carry the equipment key, talking to a fake web service.
class EquipamentoDownloadTest : public TicketStoreTest {
protected:
    EquipamentoDownloadTest()
    {
        setApiKey(Key);
        TicketEquipamentoDownload::Install();
    }
    // Clears the hook that Install set, so later tests start without it.
    ~EquipamentoDownloadTest() override { TicketEquipamento::SetFreshTerminalHook({}); }

    void setApiKey(const QString &key)
    {
        terminal.write(QStringLiteral("QuilTicket.properties"), "Ticket.Printer=Termica\r\nTicket.ApiKey=" + key.toUtf8() + "\r\n");
    }

    static TTicketEquipamentoDAO &dao() { return TicketEquipamento::Instance().Persistence(); }

    FakeWebService web;
    CurrentWebConfig current{web.config()};
};

TEST_F(EquipamentoDownloadTest, AKnownKeyOnAFreshTerminalIsDownloadedIntoANewEquipmentRow)
{
    web.on(QStringLiteral("GET"), Path, FakeReply::json(200, Record));

    // Reading the id through dao() is what starts the download. The new row takes its id, name,
    // serial and key from the record, and the count below checks the values given to the other
    // columns.
    EXPECT_EQ(dao().EquipamentoEQP_ID.asLargeInt(), 12);
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO"),
                    QStringLiteral("EQP_ID = 12 AND EQP_NOME = 'Caixa 12' AND EQP_SERIAL = 'SN-12' AND EQP_APIKEY = ?"
                                   " AND EQP_EXCLUIDO = 0 AND EQP_CORTESIA = 0 AND EQP_CAIXA_SITUACAO = 'Disponível'"
                                   " AND EQP_DESCRICAO IS NULL"),
                    {Key}),
              1);
    EXPECT_EQ(web.requests().size(), 2); // the existence check, then the download
    EXPECT_EQ(TicketEquipamento::Instance().GetCashId(), 0);
}

TEST_F(EquipamentoDownloadTest, NothingIsAskedWithoutAKeyOrWithAnEquipmentRowAlready)
{
    web.on(QStringLiteral("GET"), Path, FakeReply::json(200, Record));
    // An empty key line and a settings file with no key line both leave the table empty with
    // nothing downloaded; each round closes the connection so the next start reads the new
    // settings.
    for (const QByteArray &settings : {QByteArray("Ticket.ApiKey=\r\n"), QByteArray("Ticket.Printer=Termica\r\n")}) {
        terminal.write(QStringLiteral("QuilTicket.properties"), settings);
        EXPECT_TRUE(dao().Equipamento.isActive());
        EXPECT_TRUE(dao().Equipamento.isEmpty());
        CloseTicketConnection();
    }
    QFile::remove(terminal.file(QStringLiteral("QuilTicket.properties")));
    EXPECT_TRUE(dao().Equipamento.isEmpty());
    CloseTicketConnection();

    // A terminal keeps its row, whatever key its settings name now.
    setApiKey(Key);
    // A row already present is used as it is: id 3 comes back and the service is never asked,
    // although the settings name a different key.
    addEquipamento(3, QStringLiteral("outra chave"));
    EXPECT_EQ(dao().EquipamentoEQP_ID.asLargeInt(), 3);
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO")), 1);
    EXPECT_TRUE(web.requests().isEmpty());
}

TEST_F(EquipamentoDownloadTest, AKeyTheServiceDoesNotKnowStoresNothing)
{
    // No route is set up for the path, so the service does not know the key; this check and the
    // start's own check make the two requests counted below.
    EXPECT_FALSE(TicketEquipamentoDownload::ExistsOnServer(Key));
    EXPECT_TRUE(dao().Equipamento.isEmpty());
    EXPECT_EQ(web.requests().size(), 2);
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO")), 0);
    // With no row, asking for the open register fails with its own message, and a direct Download
    // fails as well, storing nothing.
    EXPECT_THAT([] { TicketEquipamento::CurrentOpenCash(); },
                ThrowsMessage<ETicketEquipamentoBCException>(StrEq("O Equipamento não foi localizado!")));
    EXPECT_THAT([] { TicketEquipamentoDownload::Download(Key); },
                ThrowsMessage<ETicketEquipamentoException>(StrEq("Nenhum equipamento foi localizado!")));
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO")), 0);
}

// The first start reports why; later calls in the same run do not ask again, the next run does.
TEST_F(EquipamentoDownloadTest, AServiceThatCannotAnswerFailsTheFirstInstanceOnly)
{
    TWebConfig refused = web.config();
    // A port with nothing listening, so the request fails while connecting instead of getting an
    // answer.
    refused.Port = closedLoopbackPort();
    struct Case {
        TWebConfig config;
        FakeReply reply;
        const char *error;
    };
    const Case cases[] = {{refused, FakeReply::json(200, Record), "EHttpClientException"},
                          {web.config(), FakeReply::json(500, "base fora do ar"), "EQuilWebInternalError"}};
    for (const Case &c : cases) {
        TWebConfig::SetInstance(c.config);
        web.on(QStringLiteral("GET"), Path, c.reply);
        try {
            TicketEquipamento::Instance();
            ADD_FAILURE() << "no error";
        } catch (const Exception &e) {
            EXPECT_STREQ(e.className(), c.error);
        }
        // The request count must not grow when dao() is used again, because a failed start is not
        // retried within the same run.
        const qsizetype asked = web.requests().size();
        EXPECT_TRUE(dao().Equipamento.isEmpty());
        EXPECT_EQ(web.requests().size(), asked);
        EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO")), 0);
        // Closing the connection stands for the next run, which asks the service again; the lines
        // after the loop show that it then succeeds.
        CloseTicketConnection();
    }

    TWebConfig::SetInstance(web.config());
    web.on(QStringLiteral("GET"), Path, FakeReply::json(200, Record));
    EXPECT_EQ(dao().EquipamentoEQP_ID.asLargeInt(), 12);
}

TEST_F(EquipamentoDownloadTest, AnEquipmentRowThatCannotBeStoredLeavesTheTableAsItWas)
{
    web.on(QStringLiteral("GET"), Path, FakeReply::json(200, Record));
    // The trigger aborts every insert into EQUIPAMENTO, so the downloaded row cannot be stored.
    exec(QStringLiteral("CREATE TRIGGER RECUSA BEFORE INSERT ON EQUIPAMENTO BEGIN SELECT RAISE(ABORT, 'gravação recusada'); END"));
    EXPECT_THAT([] { TicketEquipamento::Instance(); },
                ThrowsMessage<ETicketEquipamentoException>(HasSubstr("gravação recusada")));
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO")), 0);
    // The record set is back in browse mode and empty, not left holding the rejected row.
    EXPECT_EQ(dao().Equipamento.state(), RecordSet::State::Browse);
    EXPECT_TRUE(dao().Equipamento.isEmpty());

    exec(QStringLiteral("DROP TRIGGER RECUSA"));
    // With the trigger dropped, a direct Download stores the row.
    TicketEquipamentoDownload::Download(Key);
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO"), QStringLiteral("EQP_ID = 12")), 1);
}

} // namespace
} // namespace quil::test

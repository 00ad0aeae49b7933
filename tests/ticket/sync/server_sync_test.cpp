#include "sync_fixture.h"

#include "base/transfer_progress.h"
#include "server/server_database.h"
#include "shell/helpful.h"
#include "shell/ticket_config.h"
#include "ticket/store/equipamento.h"
#include "ticket/store/ticket_database.h"
#include "ticket/sync/equipamento_download.h"
#include "ticket/sync/sincronizacao.h"
#include "tools/ticket_admin.h"

#include <gmock/gmock.h>

namespace quil::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const QString ErroPrefix = QStringLiteral("ATENÇÃO! Ocorreu um erro ao sincronizar as informações! ");

class ServerSincronizacaoTest : public ServerSyncTest {
protected:
    // The command with a host that writes down what it was asked, in order.
    TSincronizacaoResult sincronizar(bool configured = true)
    {
        TSincronizacaoHost host;
        host.RunBusy = [this](const std::function<void()> &steps) {
            events << QStringLiteral("busy");
            steps();
            events << QStringLiteral("idle");
        };
        host.RefreshWindows = [this] { events << QStringLiteral("refresh"); };
        host.ShowProgress = [this](const QString &text) { progress << text; };
        host.ShowSynchronized = [this](bool ok) { events << (ok ? QStringLiteral("ok") : QStringLiteral("pending")); };
        host.IsServerConfigured = [this, configured](QString &) {
            events << QStringLiteral("server?");
            return configured;
        };
        return Sincronizar(host);
    }

    QString terminalText(const QString &sql, const SqlParams &params = {}) { return db().asText(sql, params); }

    QStringList events;
    QStringList progress;
};

TEST(UploadProgressTextTest, CountsInTheBrazilianFormat)
{
    struct Case {
        const char *records;
        qint64 done;
        qint64 total;
        const char *text;
    } cases[] = {
        {"vendas", 1000, 2464, "Enviando vendas 1.000 de 2.464"},
        {"vendas", 0, 7, "Enviando vendas 0 de 7"},
        {"reimpressões", 1234567, 1234567, "Enviando reimpressões 1.234.567 de 1.234.567"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UploadProgressText(QString::fromUtf8(c.records), c.done, c.total), QString::fromUtf8(c.text));
}

TEST_F(ServerSincronizacaoTest, TheBusyWindowFollowsTheUpload)
{
    addClosedCaixaWithSales(3);
    addClosedCaixaWithSales(2);
    EXPECT_EQ(sincronizar(), TSincronizacaoResult::Succeeded) << messages.texts().join(u'|').toStdString();
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.first(), QStringLiteral("Enviando vendas 0 de 5"));
    EXPECT_EQ(progress.last(), QStringLiteral("Enviando vendas 5 de 5"));
}

TEST_F(ServerSincronizacaoTest, DownloadsTheCatalogueAndUploadsRegistersSalesAndReprints)
{
    // Server: event 11 withdrawn there, event 12 without a start date (the date editors'
    // empty value, day -700000, lies before year 1 and cannot be a DATE there), with its
    // category and organiser with a logo.
    server().execute(QStringLiteral("UPDATE EQUIPAMENTO SET EQP_CORTESIA = 1"));
    serverEvento(11, QStringLiteral("Aberto"), 1);
    server().execute(QStringLiteral("INSERT INTO CATEGORIA (CAT_ID, CAT_DESCRICAO) VALUES (3, 'Shows')"));
    server().execute(QStringLiteral("INSERT INTO ORGANIZADOR (ORG_ID, ORG_NOME, ORG_CABECALHO, ORG_LOGO_CABECALHO)"
                                    " VALUES (4, 'Produtora', 'Bem-vindo', ?)"),
                     {QByteArray("PNG")});
    serverEvento(12, QStringLiteral("Aberto"), 0, QDate());
    server().execute(QStringLiteral("UPDATE EVENTO SET EVE_CAT_ID = 3, EVE_ORG_ID = 4 WHERE EVE_ID = 12"));
    // Terminal: event 9 and its ficha gone from the server, ficha 100 with old vias.
    addEvento(9, QStringLiteral("Antigo"));
    addEvento(10);
    addEvento(11);
    addFicha(100, 10, 1, QStringLiteral("Cerveja velha"), QStringLiteral("7"));
    addFicha(150, 9, 1, QStringLiteral("Antiga"), QStringLiteral("3"));
    addVia(1, 100, 1, QStringLiteral("Velha 1"), QStringLiteral("1"));
    addVia(2, 100, 2, QStringLiteral("Velha 2"), QStringLiteral("1"));
    const qint64 comVendas = addClosedCaixaWithSales(3);
    addClosedCaixaWithSales(0); // a register without sales is sent as well
    addCaixa(9, 1, 11, QDateTime::currentDateTime());
    addVenda(90, 100, 9, QStringLiteral("8.5"), QDateTime::currentDateTime());
    exec(QStringLiteral("INSERT INTO FICHA_REIMPRESSAO (FRE_ID, FRE_FIC_ID, FRE_EQP_ID, FRE_DATA_HORA, FRE_ONLINE)"
                        " VALUES (1, 100, 1, '2026-06-01 21:00:00.000', 0)"));

    EXPECT_EQ(sincronizar(), TSincronizacaoResult::Succeeded);

    EXPECT_EQ(events, (QStringList{"server?", "busy", "refresh", "idle", "ok"}));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("Informações sincronizadas com sucesso! ")});
    EXPECT_EQ(terminalText(QStringLiteral("SELECT EQP_DESCRICAO || '/' || EQP_CORTESIA FROM EQUIPAMENTO")),
              QStringLiteral("Terminal de fichas/1"));
    // Catalogue.
    EXPECT_EQ(terminalText(QStringLiteral("SELECT GROUP_CONCAT(EVE_ID || EVE_EXCLUIDO, ' ') FROM"
                                          " (SELECT * FROM EVENTO ORDER BY EVE_ID)")),
              QStringLiteral("9S 10N 11S 12N"));
    EXPECT_TRUE(db().asValue(QStringLiteral("SELECT EVE_DT_INICIO FROM EVENTO WHERE EVE_ID = 12")).isNull());
    EXPECT_EQ(db().asValue(QStringLiteral("SELECT EVE_HR_INICIO FROM EVENTO WHERE EVE_ID = 12")).toTime(), QTime(18, 30));
    EXPECT_EQ(db().asValue(QStringLiteral("SELECT EVE_DT_INICIO FROM EVENTO WHERE EVE_ID = 10")).toDate(),
              QDate(2026, 6, 1));
    EXPECT_EQ(terminalText(QStringLiteral("SELECT EVE_CAT_ID || '/' || EVE_ORG_ID || '/' || CAT_DESCRICAO || '/' ||"
                                          " ORG_CABECALHO || '/' || CAST(ORG_LOGO_CABECALHO AS TEXT) FROM EVENTO"
                                          " JOIN CATEGORIA ON CAT_ID = EVE_CAT_ID JOIN ORGANIZADOR ON ORG_ID = EVE_ORG_ID")),
              QStringLiteral("3/4/Shows/Bem-vindo/PNG"));
    EXPECT_EQ(terminalText(QStringLiteral("SELECT GROUP_CONCAT(FIC_ID || ':' || FIC_EXCLUIDO || ':' || FIC_DESCRICAO, ' ')"
                                          " FROM (SELECT * FROM FICHA ORDER BY FIC_ID)")),
              QStringLiteral("100:0:Cerveja 101:0:Refrigerante 150:1:Antiga"));
    EXPECT_EQ(terminalText(QStringLiteral("SELECT GROUP_CONCAT(FIV_ID || ':' || FIV_DESCRICAO, ' ') FROM"
                                          " (SELECT * FROM FICHA_VIA ORDER BY FIV_ID)")),
              QStringLiteral("1001:Via 1 1002:Via 2"));
    // Upload: the two registers of event 10, not the one of the withdrawn event 11.
    EXPECT_EQ(server().asInteger(QStringLiteral("SELECT COUNT(*) FROM EQUIPAMENTO_CAIXA")), 2);
    EXPECT_EQ(server().asInteger(QStringLiteral("SELECT COUNT(*) FROM FICHA_VENDA V JOIN EQUIPAMENTO_CAIXA C"
                                                " ON C.EQC_ID = V.FVE_EQC_ID WHERE C.EQC_DTHR_ABERTURA = ?"
                                                " AND V.FVE_EAN IN ('EAN1', 'EAN2', 'EAN3')"),
                                 {db().asValue(QStringLiteral("SELECT EQC_DTHR_ABERTURA FROM EQUIPAMENTO_CAIXA"
                                                              " WHERE EQC_ID = ?"),
                                               {comVendas})
                                      .toDateTime()}),
              3);
    EXPECT_EQ(serverSales(), 3);
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA"), QStringLiteral("EQC_ONLINE = 0")), 1); // event 11's
    EXPECT_EQ(count(QStringLiteral("FICHA_VENDA"), QStringLiteral("FVE_ONLINE = 0")), 1);
    EXPECT_EQ(FormatDateTimeBR(server().asValue(QStringLiteral("SELECT FRE_DATA_HORA FROM FICHA_REIMPRESSAO"
                                                               " WHERE FRE_FIC_ID = 100 AND FRE_EQP_ID = 1"))
                                   .toDateTime()),
              QStringLiteral("01/06/2026 21:00:00"));
    EXPECT_EQ(count(QStringLiteral("FICHA_REIMPRESSAO"), QStringLiteral("FRE_ONLINE = 1")), 1);

    // A second run finds nothing new to send.
    EXPECT_EQ(sincronizar(), TSincronizacaoResult::Succeeded);
    EXPECT_EQ(serverSales(), 3);
    EXPECT_EQ(server().asInteger(QStringLiteral("SELECT COUNT(*) FROM FICHA_REIMPRESSAO")), 1);
}

TEST_F(ServerSincronizacaoTest, APreconditionThatFailsStopsBeforeAnythingChanges)
{
    const struct {
        const char *name;
        bool configured;
        const char *serverSql;   // run on the server before
        QByteArray settings;     // QuilServer.properties, when not the fixture's
        QString message;
    } cases[] = {
        {"not configured", false, nullptr, {},
         QStringLiteral("ATENÇÃO! Não foi possível se conectar com o banco de dados do servidor local! Impossível"
                        " sincronizar o sistema.")},
        {"equipment unknown there", true, "UPDATE EQUIPAMENTO SET EQP_APIKEY = 'KEY-2'", {},
         QStringLiteral("ATENÇÃO! Seu equipamento não foi localizado no servidor interno. Impossível continuar. Tente"
                        " sincronizar o servidor.")},
        {"equipment withdrawn there", true, "UPDATE EQUIPAMENTO SET EQP_APIKEY = 'KEY-1', EQP_EXCLUIDO = 1", {},
         QStringLiteral("ATENÇÃO! Seu equipamento não foi localizado no servidor interno. Impossível continuar. Tente"
                        " sincronizar o servidor.")},
    };
    addClosedCaixaWithSales(2);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        messages.clear();
        if (c.serverSql)
            server().execute(QString::fromLatin1(c.serverSql));
        EXPECT_EQ(sincronizar(c.configured), TSincronizacaoResult::Refused);
        EXPECT_EQ(messages.texts(), QStringList{c.message});
        EXPECT_EQ(messages.messages().at(0).Severity, svWarn);
        EXPECT_EQ(events, QStringList{"server?"}); // no busy window, flag and label unchanged
        EXPECT_EQ(count(QStringLiteral("EVENTO")), 0);
        EXPECT_TRUE(db().asValue(QStringLiteral("SELECT EQP_DESCRICAO FROM EQUIPAMENTO")).isNull());
        EXPECT_EQ(server().asInteger(QStringLiteral("SELECT COUNT(*) FROM EQUIPAMENTO_CAIXA")), 0);
    }
}

TEST_F(ServerSincronizacaoTest, ARejectedSaleIsListedAndTheNextRunCompletesTheUploadOnce)
{
    // Ficha 199 is sold on the terminal but unknown to the server: its sale is refused there.
    addEvento(10);
    addFicha(199, 10, 9, QStringLiteral("Sumida"), QStringLiteral("2"));
    server().execute(QStringLiteral("UPDATE EQUIPAMENTO SET EQP_CORTESIA = 1"));
    const qint64 first = addClosedCaixaWithSales(1);
    addVenda(2, 199, first, QStringLiteral("2"), QDateTime(QDate(2026, 6, 1), QTime(8, 1, 30)));
    addVenda(3, 100, first, QStringLiteral("8.5"), QDateTime(QDate(2026, 6, 1), QTime(8, 1, 31)));
    const qint64 second = addClosedCaixaWithSales(0);
    addVenda(4, 101, second, QStringLiteral("5"), QDateTime(QDate(2026, 6, 1), QTime(8, 2, 30)));
    exec(QStringLiteral("INSERT INTO FICHA_REIMPRESSAO (FRE_ID, FRE_FIC_ID, FRE_EQP_ID, FRE_DATA_HORA, FRE_ONLINE)"
                        " VALUES (1, 100, 1, '2026-06-01 21:00:00.000', 0)"));

    EXPECT_EQ(sincronizar(), TSincronizacaoResult::Failed);

    EXPECT_EQ(events, (QStringList{"server?", "busy", "refresh", "idle", "pending"}));
    ASSERT_EQ(messages.messages().size(), 1);
    EXPECT_EQ(messages.messages().at(0).Severity, svError);
    const QString text = messages.texts().at(0);
    EXPECT_THAT(text.toStdString(), StartsWith((ErroPrefix + "\nNão foi possível inserir no servidor:\n\nID: 2 | ").toStdString()));
    EXPECT_THAT(text.toStdString(), HasSubstr("FOREIGN KEY")); // the engine's own reason
    EXPECT_TRUE(text.endsWith(QStringLiteral("\n\n")));
    EXPECT_EQ(text.count(QStringLiteral("ID: ")), 1);
    // The description and courtesy flag were copied before the steps.
    EXPECT_EQ(db().asInteger(QStringLiteral("SELECT EQP_CORTESIA FROM EQUIPAMENTO")), 1);
    // Both server registers, the sales that went through, marked; only the second
    // register marked (all its own sales went through); the reprints not sent.
    EXPECT_EQ(server().asInteger(QStringLiteral("SELECT COUNT(*) FROM EQUIPAMENTO_CAIXA")), 2);
    EXPECT_EQ(serverSales(), 3);
    EXPECT_EQ(terminalText(QStringLiteral("SELECT GROUP_CONCAT(FVE_ID, ' ') FROM FICHA_VENDA WHERE FVE_ONLINE = 1")),
              QStringLiteral("1 3 4"));
    EXPECT_EQ(terminalText(QStringLiteral("SELECT GROUP_CONCAT(EQC_ID, ' ') FROM EQUIPAMENTO_CAIXA WHERE EQC_ONLINE = 1")),
              QString::number(second));
    EXPECT_EQ(server().asInteger(QStringLiteral("SELECT COUNT(*) FROM FICHA_REIMPRESSAO")), 0);

    // Once the server knows the ficha, the next run sends what is left into the same
    // register row, once.
    serverFicha(199, 10, QStringLiteral("Sumida"));
    messages.clear();
    EXPECT_EQ(sincronizar(), TSincronizacaoResult::Succeeded) << messages.texts().join(u'|').toStdString();
    EXPECT_EQ(server().asInteger(QStringLiteral("SELECT COUNT(*) FROM EQUIPAMENTO_CAIXA")), 2);
    EXPECT_EQ(serverSales(), 4);
    EXPECT_EQ(serverDistinctSales(), 4);
    EXPECT_TRUE(missingOnServer().isEmpty());
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA"), QStringLiteral("EQC_ONLINE = 0")), 0);
    EXPECT_EQ(server().asInteger(QStringLiteral("SELECT COUNT(*) FROM FICHA_REIMPRESSAO")), 1);
}

// The float and the withdrawals go with their register in its server transaction: a server
// that refuses an item holds neither the register nor any item, and later runs deliver them
// once, also after the marks were lost or when the server's register came without its items.
TEST_F(ServerSincronizacaoTest, ARegisterArrivesWithItsFloatAndWithdrawalsOrNotAtAll)
{
    const qint64 caixa = addClosedCaixaWithSales(2);
    const QDateTime opened =
        db().asValue(QStringLiteral("SELECT EQC_DTHR_ABERTURA FROM EQUIPAMENTO_CAIXA WHERE EQC_ID = ?"), {caixa}).toDateTime();
    addCaixaItem(1, caixa, 1, QStringLiteral("100"), opened);
    addCaixaItem(2, caixa, -1, QStringLiteral("30"), opened.addSecs(600));
    addCaixaItem(3, caixa, -1, QStringLiteral("20.5"), opened.addSecs(900).addMSecs(250));
    const auto serverItems = [this] {
        QStringList items;
        for (RowIterator r = server().asIterator(QStringLiteral(
                 "SELECT ECI_TIPO, CAST(ECI_VALOR AS VARCHAR(20)) AS VALOR, ECI_DESCRICAO, ECI_DATAHORA, EQC_DTHR_ABERTURA"
                 " FROM EQUIPAMENTO_CAIXA_ITEM JOIN EQUIPAMENTO_CAIXA ON ECI_EQC_ID = EQC_ID ORDER BY ECI_DATAHORA"));
             r.hasNext();)
            items << QStringLiteral("%1 %2 %3 +%4 ms").arg(r.field(QStringLiteral("ECI_TIPO")).asString(),
                                                       r.field(QStringLiteral("VALOR")).asString(),
                                                       r.field(QStringLiteral("ECI_DESCRICAO")).asString())
                         .arg(r.field(QStringLiteral("EQC_DTHR_ABERTURA")).asDateTime().msecsTo(
                             r.field(QStringLiteral("ECI_DATAHORA")).asDateTime()));
        return items;
    };
    const QStringList delivered{QStringLiteral("1 100.00 Abertura +0 ms"), QStringLiteral("-1 30.00 Retirada +600000 ms"),
                                QStringLiteral("-1 20.50 Retirada +900250 ms")};

    // The server refuses the items, after the register row was written in the transaction.
    server().execute(QStringLiteral("CREATE EXCEPTION E_RECUSA 'movimentação recusada'"));
    server().execute(QStringLiteral("CREATE TRIGGER T_RECUSA FOR EQUIPAMENTO_CAIXA_ITEM BEFORE INSERT AS BEGIN EXCEPTION E_RECUSA; END"));
    EXPECT_EQ(sincronizar(), TSincronizacaoResult::Failed);
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_THAT(messages.texts().at(0).toStdString(), HasSubstr("recusada"));
    EXPECT_EQ(server().asInteger(QStringLiteral("SELECT COUNT(*) FROM EQUIPAMENTO_CAIXA")), 0);
    EXPECT_EQ(server().asInteger(QStringLiteral("SELECT COUNT(*) FROM EQUIPAMENTO_CAIXA_ITEM")), 0);
    EXPECT_EQ(serverSales(), 0);
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA"), QStringLiteral("EQC_ONLINE = 0")), 1);
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA_ITEM"), QStringLiteral("ECI_ONLINE = 0")), 3);

    server().execute(QStringLiteral("DROP TRIGGER T_RECUSA"));
    const struct {
        const char *name;
        const char *serverSql; // before the run, with the terminal's marks lost
    } runs[] = {
        {"first delivery", nullptr},
        {"marks lost", "UPDATE EQUIPAMENTO_CAIXA SET EQC_ONLINE = 0"},
        {"the server's register without its items", "DELETE FROM EQUIPAMENTO_CAIXA_ITEM"},
    };
    for (const auto &run : runs) {
        SCOPED_TRACE(run.name);
        if (run.serverSql) {
            server().execute(QString::fromLatin1(run.serverSql));
            exec(QStringLiteral("UPDATE EQUIPAMENTO_CAIXA SET EQC_ONLINE = 0"));
            exec(QStringLiteral("UPDATE FICHA_VENDA SET FVE_ONLINE = 0"));
            exec(QStringLiteral("UPDATE EQUIPAMENTO_CAIXA_ITEM SET ECI_ONLINE = 0"));
        }
        messages.clear();
        EXPECT_EQ(sincronizar(), TSincronizacaoResult::Succeeded) << messages.texts().join(u'|').toStdString();
        EXPECT_EQ(server().asInteger(QStringLiteral("SELECT COUNT(*) FROM EQUIPAMENTO_CAIXA")), 1);
        EXPECT_EQ(serverItems(), delivered);
        EXPECT_EQ(serverSales(), 2);
        EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA_ITEM"), QStringLiteral("ECI_ONLINE = 1")), 3);
        EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA"), QStringLiteral("EQC_ONLINE = 1")), 1);
    }
}

// The barcode joins its numbers without separators, so two rows of one terminal can spell
// one code (a store of an earlier version holds such pairs): the server tells them apart by
// their ficha and holds both, once.
TEST_F(ServerSincronizacaoTest, SalesWithOneBarcodeButDifferentFichasBothReachTheServer)
{
    addEvento(10);
    const qint64 caixa = addClosedCaixaWithSales(1);
    addVenda(2, 101, caixa, QStringLiteral("5"), QDateTime(QDate(2026, 6, 1), QTime(8, 1, 31)));
    exec(QStringLiteral("UPDATE FICHA_VENDA SET FVE_EAN = '11151780300000'"));

    EXPECT_EQ(sincronizar(), TSincronizacaoResult::Succeeded) << messages.texts().join(u'|').toStdString();
    EXPECT_EQ(serverSales(), 2);
    EXPECT_EQ(count(QStringLiteral("FICHA_VENDA"), QStringLiteral("FVE_ONLINE = 1")), 2);

    exec(QStringLiteral("UPDATE FICHA_VENDA SET FVE_ONLINE = 0"));
    exec(QStringLiteral("UPDATE EQUIPAMENTO_CAIXA SET EQC_ONLINE = 0"));
    EXPECT_EQ(sincronizar(), TSincronizacaoResult::Succeeded);
    EXPECT_EQ(serverSales(), 2);
}

// A site without a web service: a freshly installed terminal in server mode takes its
// equipment row from the server database by the key of its settings, then synchronises.
// A key the server does not know stores nothing and the synchronisation says so.
TEST_F(ServerSincronizacaoTest, AFreshTerminalTakesItsEquipmentRowFromTheServerDatabase)
{
    TicketEquipamentoDownload::Install();
    for (const char *key : {"KEY-9", "KEY-1"}) {
        SCOPED_TRACE(key);
        CloseTicketConnection();
        exec(QStringLiteral("DELETE FROM EQUIPAMENTO"));
        terminal.write(QStringLiteral("QuilTicket.properties"),
                       QByteArray("Ticket.Printer=Termica\r\nTicket.Conexao=Servidor\r\nTicket.ApiKey=") + key + "\r\n");
        ResetTicketConfig();
        messages.clear();
        const TSincronizacaoResult result = sincronizar();
        if (QByteArray(key) == "KEY-9") {
            EXPECT_EQ(result, TSincronizacaoResult::Refused);
            EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("ATENÇÃO! Seu equipamento não foi localizado no servidor"
                                                                   " interno. Impossível continuar. Tente sincronizar o servidor.")});
            EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO")), 0);
        } else {
            EXPECT_EQ(result, TSincronizacaoResult::Succeeded) << messages.texts().join(u'|').toStdString();
            EXPECT_EQ(terminalText(QStringLiteral("SELECT EQP_ID || '/' || EQP_NOME || '/' || EQP_APIKEY || '/' ||"
                                                  " EQP_DESCRICAO FROM EQUIPAMENTO")),
                      QStringLiteral("1/Caixa 1/KEY-1/Terminal de fichas"));
        }
    }
    TicketEquipamento::SetFreshTerminalHook({});
}

// The server committed the reprints, then the terminal died before it marked them: the
// next run adds none of them again, and two reprints of one ficha in one second stay two.
TEST_F(ServerSincronizacaoTest, ReprintsTheServerHoldsAreNotSentAgain)
{
    addEvento(10);
    for (int id : {1, 2, 3})
        exec(QStringLiteral("INSERT INTO FICHA_REIMPRESSAO (FRE_ID, FRE_FIC_ID, FRE_EQP_ID, FRE_DATA_HORA, FRE_ONLINE)"
                            " VALUES (?, ?, 1, '2026-06-01 21:00:00.000', 0)"),
             {id, id == 3 ? 101 : 100});
    EXPECT_EQ(sincronizar(), TSincronizacaoResult::Succeeded) << messages.texts().join(u'|').toStdString();
    EXPECT_EQ(server().asInteger(QStringLiteral("SELECT COUNT(*) FROM FICHA_REIMPRESSAO")), 3);

    exec(QStringLiteral("UPDATE FICHA_REIMPRESSAO SET FRE_ONLINE = 0"));
    exec(QStringLiteral("INSERT INTO FICHA_REIMPRESSAO (FRE_ID, FRE_FIC_ID, FRE_EQP_ID, FRE_DATA_HORA, FRE_ONLINE)"
                        " VALUES (4, 100, 1, '2026-06-01 21:00:00.000', 0)"));
    EXPECT_EQ(sincronizar(), TSincronizacaoResult::Succeeded) << messages.texts().join(u'|').toStdString();
    EXPECT_EQ(server().asInteger(QStringLiteral("SELECT COUNT(*) FROM FICHA_REIMPRESSAO WHERE FRE_FIC_ID = 100")), 3);
    EXPECT_EQ(server().asInteger(QStringLiteral("SELECT COUNT(*) FROM FICHA_REIMPRESSAO WHERE FRE_FIC_ID = 101")), 1);
    EXPECT_EQ(count(QStringLiteral("FICHA_REIMPRESSAO"), QStringLiteral("FRE_ONLINE = 0")), 0);
}

// A download that fails keeps the catalogue as it was; no ficha on the server still
// withdraws every ficha.
TEST_F(ServerSincronizacaoTest, AFailedDownloadLeavesTheCatalogueAsItWas)
{
    const struct {
        const char *name;
        const char *terminalSql; // a refusal the terminal store raises half-way
        const char *serverSql;
        const char *eventos;     // the terminal's events and fichas afterwards
        const char *fichas;
        QString message;
    } cases[] = {
        {"an event refused", "CREATE TRIGGER RECUSA BEFORE INSERT ON EVENTO WHEN NEW.EVE_ID = 10"
                             " BEGIN SELECT RAISE(ABORT, 'evento recusado'); END",
         nullptr, "9N 11N", "100:0 150:0", ErroPrefix + QStringLiteral("evento recusado")},
        {"a via refused", "CREATE TRIGGER RECUSA BEFORE INSERT ON FICHA_VIA WHEN NEW.FIV_ID = 1002"
                          " BEGIN SELECT RAISE(ABORT, 'via recusada'); END",
         nullptr, "9S 10N 11S", "100:0 150:0", ErroPrefix + QStringLiteral("via recusada")},
        {"no ficha on the server", nullptr, "DELETE FROM FICHA", "9S 10N 11S", "100:1 150:1",
         ErroPrefix + QStringLiteral("ATENÇÃO! Nenhuma ficha foi localizada no servidor!")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        exec(QStringLiteral("DROP TRIGGER IF EXISTS RECUSA"));
        exec(QStringLiteral("DELETE FROM EVENTO"));
        exec(QStringLiteral("DELETE FROM FICHA"));
        exec(QStringLiteral("DELETE FROM FICHA_VIA"));
        addEvento(9);
        addEvento(11);
        addFicha(100, 11, 1, QStringLiteral("Cerveja"), QStringLiteral("8.5"));
        addFicha(150, 9, 1, QStringLiteral("Antiga"), QStringLiteral("3"));
        addVia(1, 100, 1, QStringLiteral("Velha"), QStringLiteral("1"));
        if (c.terminalSql)
            exec(QString::fromLatin1(c.terminalSql));
        if (c.serverSql) {
            server().execute(QStringLiteral("DELETE FROM FICHA_VIA"));
            server().execute(QString::fromLatin1(c.serverSql));
        }
        messages.clear();

        EXPECT_EQ(sincronizar(), TSincronizacaoResult::Failed);

        EXPECT_EQ(messages.texts(), QStringList{c.message});
        EXPECT_EQ(terminalText(QStringLiteral("SELECT GROUP_CONCAT(EVE_ID || EVE_EXCLUIDO, ' ') FROM"
                                              " (SELECT * FROM EVENTO ORDER BY EVE_ID)")),
                  QString::fromLatin1(c.eventos));
        EXPECT_EQ(terminalText(QStringLiteral("SELECT GROUP_CONCAT(FIC_ID || ':' || FIC_EXCLUIDO, ' ') FROM"
                                              " (SELECT * FROM FICHA ORDER BY FIC_ID)")),
                  QString::fromLatin1(c.fichas));
        if (c.terminalSql) {
            EXPECT_EQ(terminalText(QStringLiteral("SELECT GROUP_CONCAT(FIV_ID, ' ') FROM FICHA_VIA")), QStringLiteral("1"));
        }
    }
}

// The server connection is cut in the middle of a register's batch of sales, and a later
// run loses the marks of rows the server already holds: the cut batch leaves nothing on
// the server and nothing marked, and the runs after complete the upload with every sale and
// register once.
TEST_F(ServerSincronizacaoTest, AnUploadCutHalfWayIsCompletedByTheNextRunWithoutDoubles)
{
    for (int i = 0; i < 3; ++i)
        addClosedCaixaWithSales(4);
    int inserts = 0;
    SetServerStatementTrace([&](const QString &sql) {
        if (sql.startsWith(QStringLiteral("INSERT INTO FICHA_VENDA")) && ++inserts == 6)
            server().execute(QStringLiteral("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION"
                                            " AND MON$SYSTEM_FLAG = 0"));
    });

    EXPECT_EQ(sincronizar(), TSincronizacaoResult::Failed);
    ASSERT_EQ(messages.texts().size(), 1);
    const QString text = messages.texts().at(0);
    EXPECT_THAT(text.toStdString(), StartsWith((ErroPrefix + "\nNão foi possível inserir no servidor:\n\nID: 5 | ").toStdString()));
    EXPECT_EQ(text.count(QStringLiteral("ID: ")), 4); // the cut batch: sales 5 to 8
    // Only the first register's batch was committed; the marks match the server.
    EXPECT_EQ(serverSales(), 4);
    EXPECT_EQ(terminalText(QStringLiteral("SELECT GROUP_CONCAT(FVE_ID, ' ') FROM FICHA_VENDA WHERE FVE_ONLINE = 1")),
              QStringLiteral("1 2 3 4"));
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA"), QStringLiteral("EQC_ONLINE = 1")), 1);

    // The marks of the first register and of its sales are lost.
    exec(QStringLiteral("UPDATE EQUIPAMENTO_CAIXA SET EQC_ONLINE = 0"));
    exec(QStringLiteral("UPDATE FICHA_VENDA SET FVE_ONLINE = 0"));
    messages.clear();
    EXPECT_EQ(sincronizar(), TSincronizacaoResult::Succeeded) << messages.texts().join(u'|').toStdString();
    EXPECT_EQ(serverSales(), 12);
    EXPECT_EQ(serverDistinctSales(), 12);
    EXPECT_TRUE(missingOnServer().isEmpty());
    EXPECT_EQ(server().asInteger(QStringLiteral("SELECT COUNT(*) FROM EQUIPAMENTO_CAIXA")), 3);
    EXPECT_EQ(count(QStringLiteral("FICHA_VENDA"), QStringLiteral("FVE_ONLINE = 0")), 0);
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA"), QStringLiteral("EQC_ONLINE = 0")), 0);
}

// Sales go to the server in batches of 500, each committed at once; a batch the server
// refuses is sent again row by row, so the refused rows stay pending and every other row
// is delivered. The message names ten of them, then how many more.
TEST_F(ServerSincronizacaoTest, RefusedRowsOfLargeBatchesStayPendingAndTheRestIsDelivered)
{
    addEvento(10);
    addFicha(199, 10, 9, QStringLiteral("Sumida"), QStringLiteral("2"));
    addClosedCaixaWithSales(1100);
    // Ficha 199 is unknown to the server: sales 7, 97, ..., 1087 are refused there, in
    // each of the three batches.
    exec(QStringLiteral("UPDATE FICHA_VENDA SET FVE_FIC_ID = 199 WHERE FVE_ID % 90 = 7"));

    EXPECT_EQ(sincronizar(), TSincronizacaoResult::Failed);

    ASSERT_EQ(messages.texts().size(), 1);
    const QString text = messages.texts().at(0);
    EXPECT_THAT(text.toStdString(), StartsWith((ErroPrefix + "\nNão foi possível inserir no servidor:\n\nID: 7 | ").toStdString()));
    EXPECT_EQ(text.count(QStringLiteral("ID: ")), 10);
    EXPECT_THAT(text.toStdString(), HasSubstr("ID: 817 | "));
    EXPECT_THAT(text.toStdString(), Not(HasSubstr("ID: 907 | ")));
    EXPECT_THAT(text.toStdString(), HasSubstr("\n\ne mais 3"));
    EXPECT_EQ(serverSales(), 1100 - 13);
    EXPECT_EQ(count(QStringLiteral("FICHA_VENDA"), QStringLiteral("FVE_ONLINE = 0")), 13);
    EXPECT_EQ(count(QStringLiteral("FICHA_VENDA"), QStringLiteral("FVE_ONLINE = 0 AND FVE_FIC_ID = 199")), 13);
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA"), QStringLiteral("EQC_ONLINE = 0")), 1);

    serverFicha(199, 10, QStringLiteral("Sumida"));
    messages.clear();
    EXPECT_EQ(sincronizar(), TSincronizacaoResult::Succeeded) << messages.texts().join(u'|').toStdString();
    EXPECT_EQ(serverSales(), 1100);
    EXPECT_EQ(serverDistinctSales(), 1100);
    EXPECT_EQ(count(QStringLiteral("FICHA_VENDA"), QStringLiteral("FVE_ONLINE = 0")), 0);
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA"), QStringLiteral("EQC_ONLINE = 0")), 0);
}

TEST_F(ServerSincronizacaoTest, TheToolSynchronisesAFolderInServerMode)
{
    addClosedCaixaWithSales(2);
    const auto run = [this](QString &out) {
        QTextStream o(&out);
        QTextStream e(&out);
        return RunTicketAdmin({QStringLiteral("quil-ticket-admin"), QStringLiteral("sync"), terminal.dir()}, o, e);
    };

    QString out;
    EXPECT_EQ(run(out), 0) << out.toStdString();
    EXPECT_THAT(out.toStdString(), HasSubstr("Sincronizando ... \nInformações sincronizadas com sucesso!\n"));
    EXPECT_EQ(serverSales(), 2);

    terminal.write(QStringLiteral("QuilServer.properties"), "Server.Database=" + terminal.file(QStringLiteral("NADA.FDB")).toUtf8() + "\r\n");
    out.clear();
    EXPECT_EQ(run(out), 1);
    EXPECT_THAT(out.toStdString(), HasSubstr("ATENÇÃO! Não foi possível se conectar com o banco de dados do servidor"
                                             " local! Impossível sincronizar o sistema.\n"));
    EXPECT_THAT(out.toStdString(), Not(HasSubstr("Sincronizando")));
}

} // namespace
} // namespace quil::test

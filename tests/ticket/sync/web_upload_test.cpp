#include "sync_fixture.h"

#include "support/log_recorder.h"
#include "ticket/store/equipamento_bc.h"
#include "ticket/store/ficha_bc.h"
#include "ticket/sync/sincronizacao.h"
#include "ticket/sync/web_transfer.h"
#include "web/json_mapping.h"
#include "web/resource.h"

#include <QRegularExpression>
#include <atomic>
#include <gmock/gmock.h>
#include <memory>

namespace quil::test {
namespace {

using ::testing::HasSubstr;

class WebUploadTest : public WebSyncTest {
protected:
    QList<FakeRequest> posts(const QString &path)
    {
        QList<FakeRequest> found;
        for (const FakeRequest &r : web.requests())
            if (r.method == QLatin1String("POST") && r.path == path)
                found << r;
        return found;
    }

    template <class Record>
    static std::vector<Record> records(const FakeRequest &request)
    {
        return json::readList<Record>(std::string_view(request.body.constData(), size_t(request.body.size())));
    }

    void addReimpressoes(int n)
    {
        Transaction tx(db());
        for (int i = 0; i < n; ++i, ++m_nextReimpressao)
            exec(QStringLiteral("INSERT INTO FICHA_REIMPRESSAO (FRE_ID, FRE_FIC_ID, FRE_EQP_ID, FRE_DATA_HORA, FRE_ONLINE)"
                                " VALUES (?, 100, 1, ?, 0)"),
                 {m_nextReimpressao, QDateTime(QDate(2026, 6, 1), QTime(21, 0)).addSecs(m_nextReimpressao)});
        tx.commit();
    }

    void markAllOnline()
    {
        exec(QStringLiteral("UPDATE FICHA_VENDA SET FVE_ONLINE = 1"));
        exec(QStringLiteral("UPDATE EQUIPAMENTO_CAIXA SET EQC_ONLINE = 1"));
        exec(QStringLiteral("UPDATE FICHA_REIMPRESSAO SET FRE_ONLINE = 1"));
    }

    qint64 m_nextReimpressao = 1;

    static const inline QString Vendas = QStringLiteral("/rest/ficha-venda/add");
    static const inline QString Caixas = QStringLiteral("/rest/equipamento/caixas/add");
    static const inline QString Reimpressoes = QStringLiteral("/rest/ficha-reimpressao");
    static const inline QString Itens = QStringLiteral("/rest/equipamento/caixas/itens/add");
};

TEST_F(WebUploadTest, ClosedRegistersSalesAndReprintsAreSentOnceAndMarkedOnline)
{
    StoringWebService service(web);
    const QDateTime fechamento(QDate(2026, 6, 1), QTime(23, 59, 58));
    addCaixa(1, 1, 10, fechamento);
    exec(QStringLiteral("UPDATE EQUIPAMENTO_CAIXA SET EQC_DTHR_ABERTURA = '2026-06-01 18:00:01.250'"));
    addCaixa(2, 1, 10); // still open: not sent
    addVenda(1, 101, 1, QStringLiteral("5"), QDateTime(QDate(2026, 6, 1), QTime(19, 5, 7)));
    addVenda(2, 100, 2, QStringLiteral("8.5"), QDateTime(QDate(2026, 6, 1), QTime(20, 0)), 0, 1); // online already
    exec(QStringLiteral("INSERT INTO FICHA_REIMPRESSAO (FRE_ID, FRE_FIC_ID, FRE_EQP_ID, FRE_DATA_HORA, FRE_ONLINE)"
                        " VALUES (1, 101, 1, '2026-06-01 21:00:00.000', 0)"));
    LogRecorder log;

    TWebTransfer{}.UploadCaixas();
    TWebTransfer{}.UploadFichas();

    ASSERT_EQ(posts(Caixas).size(), 1);
    const auto caixas = records<TEquipamentoCaixaDTO>(posts(Caixas).at(0));
    ASSERT_EQ(caixas.size(), 1u);
    EXPECT_EQ(caixas[0].eventoId, 10);
    EXPECT_EQ(caixas[0].equipamentoId, 1);
    EXPECT_EQ(caixas[0].dtHrAbertura, QStringLiteral("01/06/2026 18:00:01"));
    EXPECT_EQ(caixas[0].dtHrFechamento, QStringLiteral("01/06/2026 23:59:58"));
    ASSERT_EQ(posts(Vendas).size(), 1);
    const auto vendas = records<TFichaVendaDTO>(posts(Vendas).at(0));
    ASSERT_EQ(vendas.size(), 1u);
    EXPECT_EQ(vendas[0].eventoId, 10);
    EXPECT_EQ(vendas[0].fichaId, 101);
    EXPECT_EQ(vendas[0].valor, Currency::fromCents(500));
    EXPECT_EQ(vendas[0].dtHr, QStringLiteral("01/06/2026 19:05:07"));
    EXPECT_EQ(vendas[0].ean, QStringLiteral("EAN1"));
    EXPECT_EQ(vendas[0].equipamentoId, 1);
    ASSERT_EQ(posts(Reimpressoes).size(), 1);
    EXPECT_EQ(records<TFichaReimpressaoDTO>(posts(Reimpressoes).at(0)).at(0).dataHora, QStringLiteral("01/06/2026 21:00:00"));

    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA"), QStringLiteral("EQC_ONLINE = 1")), 1);
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA"), QStringLiteral("EQC_ID = 2 AND EQC_ONLINE = 0")), 1);
    EXPECT_EQ(count(QStringLiteral("FICHA_VENDA"), QStringLiteral("FVE_ONLINE = 0")), 0);
    EXPECT_EQ(count(QStringLiteral("FICHA_REIMPRESSAO"), QStringLiteral("FRE_ONLINE = 0")), 0);
    EXPECT_EQ(log.lines().filter(QStringLiteral("Classe: TTicketEquipamentoBC > Método: WebUpload")).size(), 2);
    EXPECT_EQ(log.lines().filter(QStringLiteral("Classe: TTicketFichaBC > Método: WebUpload")).size(), 2);

    // Nothing is left to send: a second run sends no request.
    const auto sent = web.requests().size();
    TWebTransfer{}.UploadCaixas();
    TWebTransfer{}.UploadFichas();
    EXPECT_EQ(web.requests().size(), sent);
}

// Each batch is marked after its own send, so a failure keeps only the batches after it.
TEST_F(WebUploadTest, SalesGoInBatchesEachMarkedAfterItsOwnSend)
{
    StoringWebService service(web);
    addClosedCaixaWithSales(2500);
    exec(QStringLiteral("UPDATE EQUIPAMENTO_CAIXA SET EQC_ONLINE = 1"));
    // The second request fails and stores nothing.
    auto requests = std::make_shared<std::atomic<int>>(0);
    web.answer(QStringLiteral("POST"), Vendas, [requests](const FakeRequest &) {
        return ++*requests == 2 ? FakeReply::json(500, "ocupado") : FakeReply::json(200);
    });

    EXPECT_THROW(TWebTransfer{}.UploadFichas(), EQuilWebInternalError);
    EXPECT_EQ(count(QStringLiteral("FICHA_VENDA"), QStringLiteral("FVE_ONLINE = 1")), 1000);
    EXPECT_EQ(count(QStringLiteral("FICHA_VENDA"), QStringLiteral("FVE_ONLINE = 1 AND FVE_ID > 1000")), 0);

    TWebTransfer{}.UploadFichas();
    QList<int> sizes;
    for (const FakeRequest &r : posts(Vendas))
        sizes << int(records<TFichaVendaDTO>(r).size());
    EXPECT_EQ(sizes, (QList<int>{1000, 1000, 1000, 500}));
    EXPECT_EQ(records<TFichaVendaDTO>(posts(Vendas).at(2)).front().ean, QStringLiteral("EAN1001"));
    EXPECT_EQ(count(QStringLiteral("FICHA_VENDA"), QStringLiteral("FVE_ONLINE = 0")), 0);
}

TEST_F(WebUploadTest, AFailedRegisterSendMarksNothingAndRaises)
{
    addClosedCaixaWithSales(1);
    web.on(QStringLiteral("POST"), Caixas, FakeReply::json(404));
    EXPECT_THROW(TWebTransfer{}.UploadCaixas(), EQuilWebContentNotFound);
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA"), QStringLiteral("EQC_ONLINE = 1")), 0);
}

// The faults of a real link, each on the first sales request of the first of three runs
// of the synchronisation, with new sales between runs. After every run each sale the
// terminal marks online is held by the service; after the last run the service holds
// exactly the terminal's sales, each stored once, and every one of them is marked.
TEST_F(WebUploadTest, EveryFaultOfTheLinkEndsWithExactlyTheTerminalsSalesOnTheService)
{
    const auto slow = std::chrono::milliseconds(600);
    const struct {
        const char *name;
        bool refused; // the service is not listening during the first run
        StoringWebService::Fault fault;
        bool firstRunSucceeds;
    } cases[] = {
        {"connection refused", true, {}, false},
        {"dropped after storing", false, {true, FakeReply::json(200).dropped()}, false},
        {"status 500 without storing", false, {false, FakeReply::json(500, "erro")}, false},
        {"status 500 after storing", false, {true, FakeReply::json(500, "erro")}, false},
        {"409 for records held already", false, {true, FakeReply::json(409)}, true},
        {"time-out after storing", false, {true, FakeReply::json(200).delayed(slow * 3)}, false},
        {"slow body within the time-out", false, {true, FakeReply::json(200, QByteArray(256, ' ')).trickled(std::chrono::milliseconds(5))}, true},
        {"slow body past the time-out", false, {true, FakeReply::json(200, QByteArray(256, ' ')).trickled(slow / 2)}, false},
    };
    serveCatalogue();
    TWebConfig config = web.config();
    config.ReadTimeout = slow;
    TWebConfig::SetInstance(config);

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        exec(QStringLiteral("UPDATE FICHA_VENDA SET FVE_ONLINE = 1"));
        exec(QStringLiteral("UPDATE EQUIPAMENTO_CAIXA SET EQC_ONLINE = 1"));
        StoringWebService service(web);
        if (!c.refused)
            service.failSales(c.fault);
        QSet<QString> before = terminalSales();

        for (int run = 0; run < 3; ++run) {
            addClosedCaixaWithSales(120 + run);
            std::optional<CurrentWebConfig> unreachable;
            if (c.refused && run == 0) {
                TWebConfig closed = config;
                closed.Port = closedLoopbackPort();
                unreachable.emplace(closed);
            }
            const TSincronizacaoResult result = Sincronizar({});
            unreachable.reset();
            TWebConfig::SetInstance(config);

            EXPECT_EQ(result, run > 0 || c.firstRunSucceeds ? TSincronizacaoResult::Succeeded : TSincronizacaoResult::Failed)
                << "run " << run << ": " << messages.texts().join(u'|').toStdString();
            const QSet<QString> marked = terminalSales(true) - before;
            EXPECT_TRUE((marked - service.sales()).isEmpty()) << "run " << run << ": marked but not held";
        }
        const QSet<QString> sold = terminalSales() - before;
        EXPECT_EQ(service.sales(), sold);
        EXPECT_EQ(service.salesStored(), sold.size());
        EXPECT_EQ(terminalSales(true) - before, sold);
        messages.clear();
    }
}

// A proxy before the service takes bodies up to a size: a batch above it is halved until it
// passes, and the run keeps that size rather than meet the limit again at every batch.
TEST_F(WebUploadTest, ABatchTooLargeIsHalvedAndTheSizeThatPassedServesTheRestOfTheRun)
{
    StoringWebService service(web);
    addClosedCaixaWithSales(2500);
    addReimpressoes(300);
    exec(QStringLiteral("UPDATE EQUIPAMENTO_CAIXA SET EQC_ONLINE = 1"));
    service.limitBody(40'000); // 250 sales pass, 500 do not

    TWebTransfer{}.UploadFichas();

    const QList<std::pair<int, int>> replies = service.salesReplies();
    ASSERT_GE(replies.size(), 3);
    EXPECT_EQ(replies.mid(0, 3), (QList<std::pair<int, int>>{{1000, 413}, {500, 413}, {250, 200}}));
    int delivered = 0;
    for (const auto &[records, status] : replies.mid(2)) {
        EXPECT_EQ(std::pair(records, status), std::pair(250, 200));
        delivered += records;
    }
    EXPECT_EQ(delivered, 2500);
    EXPECT_EQ(service.sales().size(), 2500);
    EXPECT_EQ(count(QStringLiteral("FICHA_VENDA"), QStringLiteral("FVE_ONLINE = 0")), 0);
    EXPECT_EQ(service.reimpressoesReplies(), (QList<std::pair<int, int>>{{250, 200}, {50, 200}}));
    EXPECT_EQ(count(QStringLiteral("FICHA_REIMPRESSAO"), QStringLiteral("FRE_ONLINE = 0")), 0);

    // Not even one record passes: the run fails with the limit named, nothing marked.
    addClosedCaixaWithSales(3);
    service.limitBody(50);
    try {
        TWebTransfer{}.UploadFichas();
        ADD_FAILURE() << "no error";
    } catch (const EQuilWebException &e) {
        EXPECT_EQ(e.className(), std::string("EQuilWebTooLarge"));
        EXPECT_THAT(e.message().toStdString(), HasSubstr("grande demais (HTTP 413)"));
    }
    EXPECT_EQ(count(QStringLiteral("FICHA_VENDA"), QStringLiteral("FVE_ONLINE = 0")), 3);
}

// The service refuses a request whole for one bad record. Every other record is delivered,
// the refused stay pending (the next run tries them again) and the message names them with
// the service's reason; neither the registers before nor the reprints after are held back.
TEST_F(WebUploadTest, RefusedRecordsStayPendingNamedWithTheReasonAndTheRestIsDelivered)
{
    const struct {
        const char *name;
        int sales;
        QList<int> refused; // positions among the new sales, from 0
        bool refuseCaixa;
        int status;
        qsizetype named; // refusals the service gave in the run
    } cases[] = {
        {"one sale, 422 with a JSON reason", 30, {7}, false, 422, 1},
        {"the register, 400 with a text reason", 5, {}, true, 400, 1},
        {"twelve sales over three batches", 2500, {0, 1, 998, 999, 1000, 1001, 1500, 1501, 1502, 2000, 2498, 2499}, false, 400, 12},
        {"every sale: it stops after a hundred", 150, {}, false, 422, 100},
    };
    serveCatalogue();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        markAllOnline();
        messages.clear();
        StoringWebService service(web);
        const qint64 firstVenda = m_nextVenda;
        const qint64 caixa = addClosedCaixaWithSales(c.sales);
        addReimpressoes(2);
        QSet<QString> refused;
        for (int position : c.refused)
            refused << QStringLiteral("EAN%1").arg(firstVenda + position);
        if (c.named == 100)
            for (int i = 0; i < c.sales; ++i)
                refused << QStringLiteral("EAN%1").arg(firstVenda + i);
        const QString caixaKey =
            QStringLiteral("1|") + QDateTime(QDate(2026, 6, 1), QTime(8, 0)).addSecs(caixa * 60).toString(u"dd/MM/yyyy hh:mm:ss");
        service.refuse(c.refuseCaixa ? QSet<QString>{caixaKey} : refused, c.status);

        for (int run = 0; run < 2; ++run) {
            EXPECT_EQ(Sincronizar({}), TSincronizacaoResult::Failed) << "run " << run;
            EXPECT_FALSE(WorkOutSynchronized());
            EXPECT_EQ(service.sales().size(), c.sales - refused.size());
            EXPECT_EQ(service.salesStored(), c.sales - refused.size());
            EXPECT_EQ(terminalSales(true) & refused, QSet<QString>());
            EXPECT_EQ(count(QStringLiteral("FICHA_VENDA"), QStringLiteral("FVE_ONLINE = 0")), refused.size());
            EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA"), QStringLiteral("EQC_ONLINE = 0")), c.refuseCaixa ? 1 : 0);
            EXPECT_EQ(count(QStringLiteral("FICHA_REIMPRESSAO"), QStringLiteral("FRE_ONLINE = 0")), 0);
        }
        ASSERT_EQ(messages.texts().size(), 2);
        const QString text = messages.texts().at(0);
        EXPECT_TRUE(text.startsWith(QStringLiteral("ATENÇÃO! Ocorreu um erro ao sincronizar as informações! O servidor web recusou %1 "
                                                   "registro(s), que continuam pendentes%2:\n\n")
                                        .arg(c.named)
                                        .arg(c.named == 100 ? QString() : QStringLiteral("; os demais foram enviados"))))
            << text.toStdString();
        const QStringList lines = text.split(QStringLiteral("\n\n")).mid(1);
        const QStringList named = lines.filter(QRegularExpression(QStringLiteral("^(Venda|Caixa) ")));
        EXPECT_EQ(named.size(), std::min<qsizetype>(c.named, 10));
        for (const QString &line : named) {
            const QString key = c.refuseCaixa ? caixaKey : line.section(u' ', 1, 1);
            EXPECT_TRUE(line.endsWith(QStringLiteral(": o registro %1 não é aceito").arg(key))) << line.toStdString();
        }
        if (c.refuseCaixa) {
            EXPECT_TRUE(named.value(0).startsWith(QStringLiteral("Caixa %1 (aberto em ").arg(caixa)));
        }
        if (c.named > 10) {
            EXPECT_TRUE(lines.contains(QStringLiteral("e mais %1").arg(c.named - 10)));
        }
        EXPECT_EQ(lines.value(lines.size() - 1).startsWith(QStringLiteral("O envio parou depois de 100 recusas")), c.named == 100);
    }
}

// The float and the withdrawals go to their own resource once their register is on the
// service, each item once, marked as delivered. A service without that resource (404) leaves
// them pending and the run succeeds; a service that takes them gets them at the next run. An
// item whose register the service does not hold is refused and named; the others go through.
TEST_F(WebUploadTest, RegisterItemsFollowTheirRegistersOnceAndWaitForAServiceThatTakesThem)
{
    StoringWebService service(web);
    serveCatalogue();
    const qint64 caixa = addClosedCaixaWithSales(2);
    const QDateTime opened = QDateTime(QDate(2026, 6, 1), QTime(8, 0)).addSecs(caixa * 60);
    addCaixaItem(1, caixa, 1, QStringLiteral("100"), opened.addMSecs(400));
    addCaixaItem(2, caixa, -1, QStringLiteral("30"), opened.addSecs(10));
    addCaixaItem(3, caixa, -1, QStringLiteral("20.5"), opened.addSecs(20));
    // A register still open: neither it nor its float is sent.
    addCaixa(9, 1, 10);
    addCaixaItem(4, 9, 1, QStringLiteral("50"), QDateTime::currentDateTime());
    const QString success = QStringLiteral("Informações sincronizadas com sucesso! ");

    // A service of an earlier version.
    service.takeCaixaItens(false);
    {
        LogRecorder log;
        EXPECT_EQ(Sincronizar({}), TSincronizacaoResult::Succeeded) << messages.texts().join(u'|').toStdString();
        EXPECT_EQ(messages.texts(), QStringList{success});
        EXPECT_EQ(posts(Itens).size(), 1);
        EXPECT_EQ(log.lines().filter(QStringLiteral("não recebe movimentações de caixa (HTTP 404)")).size(), 1);
    }
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA_ITEM"), QStringLiteral("ECI_ONLINE = 0")), 4);
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA"), QStringLiteral("EQC_ONLINE = 1")), 1);
    EXPECT_EQ(terminalSales(true).size(), 2);

    // The service takes them now.
    service.takeCaixaItens(true);
    messages.clear();
    EXPECT_EQ(Sincronizar({}), TSincronizacaoResult::Succeeded) << messages.texts().join(u'|').toStdString();
    EXPECT_EQ(service.caixaItens(), (QSet<QString>{"1|01/06/2026 08:01:00|1|01/06/2026 08:01:00|100.00|Abertura",
                                                   "1|01/06/2026 08:01:00|-1|01/06/2026 08:01:10|30.00|Retirada",
                                                   "1|01/06/2026 08:01:00|-1|01/06/2026 08:01:20|20.50|Retirada"}));
    EXPECT_EQ(db().asText(QStringLiteral("SELECT GROUP_CONCAT(ECI_ID, ' ') FROM EQUIPAMENTO_CAIXA_ITEM WHERE ECI_ONLINE = 0")),
              QStringLiteral("4"));
    // Nothing new: no request for them.
    const qsizetype sent = posts(Itens).size();
    EXPECT_EQ(Sincronizar({}), TSincronizacaoResult::Succeeded);
    EXPECT_EQ(posts(Itens).size(), sent);

    // A register marked delivered that this service does not hold (it replaced another one):
    // its withdrawal is refused and named; the float of a register delivered in the same run
    // goes through.
    addCaixa(20, 1, 10, QDateTime::currentDateTime(), 1);
    addCaixaItem(5, 20, -1, QStringLiteral("5"), QDateTime::currentDateTime());
    const qint64 novo = addClosedCaixaWithSales(1);
    addCaixaItem(6, novo, 1, QStringLiteral("80"), QDateTime(QDate(2026, 6, 1), QTime(8, 0)).addSecs(novo * 60));
    messages.clear();
    EXPECT_EQ(Sincronizar({}), TSincronizacaoResult::Failed);
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_THAT(messages.texts().at(0).toStdString(), HasSubstr("O servidor web recusou 1 registro(s)"));
    EXPECT_THAT(messages.texts().at(0).toStdString(), HasSubstr("Movimentação 5 do caixa aberto em "));
    EXPECT_THAT(messages.texts().at(0).toStdString(), HasSubstr("desconhecido"));
    EXPECT_EQ(db().asText(QStringLiteral("SELECT GROUP_CONCAT(ECI_ID, ' ') FROM EQUIPAMENTO_CAIXA_ITEM WHERE ECI_ONLINE = 0")),
              QStringLiteral("4 5"));
    EXPECT_EQ(service.caixaItens().size(), 4);
}

// A captive portal or a proxy's page answered 200: nothing was stored, so nothing is marked.
TEST_F(WebUploadTest, AnHtmlPageAnswered200IsNoDelivery)
{
    const struct {
        const char *name;
        bool caixas;
        FakeReply page;
        QString path;
    } cases[] = {
        {"sales, text/html", false,
         FakeReply::json(200, "<html><body>Entre com seu usuário</body></html>").withContentType("text/html; charset=utf-8"), Vendas},
        {"registers, markup called JSON", true, FakeReply::json(200, "\r\n  <!DOCTYPE html><html></html>"), Caixas},
    };
    serveCatalogue();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        markAllOnline();
        messages.clear();
        StoringWebService service(web);
        const StoringWebService::Fault fault{false, c.page};
        c.caixas ? service.failCaixas(fault) : service.failSales(fault);
        addClosedCaixaWithSales(3);
        if (!c.caixas)
            exec(QStringLiteral("UPDATE EQUIPAMENTO_CAIXA SET EQC_ONLINE = 1"));

        EXPECT_EQ(Sincronizar({}), TSincronizacaoResult::Failed);
        EXPECT_EQ(count(QStringLiteral("FICHA_VENDA"), QStringLiteral("FVE_ONLINE = 0")), 3);
        EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA"), QStringLiteral("EQC_ONLINE = 0")), c.caixas ? 1 : 0);
        ASSERT_EQ(messages.texts().size(), 1);
        EXPECT_THAT(messages.texts().at(0).toStdString(),
                    HasSubstr(QStringLiteral("O endereço http://127.0.0.1:%1%2 respondeu com uma página HTML").arg(web.port()).arg(c.path).toStdString()));
    }
}

// A reverse proxy compresses what it can and keeps the connection alive: the run asks for
// compressed replies and sends every request over one connection.
TEST_F(WebUploadTest, ARunTakesCompressedRepliesOverOneConnection)
{
    StoringWebService service(web);
    serveCatalogue(true);
    exec(QStringLiteral("UPDATE EVENTO SET EVE_NOME = 'antigo'"));
    addClosedCaixaWithSales(1200);
    addReimpressoes(1);

    EXPECT_EQ(Sincronizar({}), TSincronizacaoResult::Succeeded) << messages.texts().join(u'|').toStdString();

    EXPECT_EQ(count(QStringLiteral("EVENTO"), QStringLiteral("EVE_NOME = 'Evento 10' AND EVE_EXCLUIDO = 'N'")), 1);
    const QList<FakeRequest> requests = web.requests();
    ASSERT_EQ(requests.size(), 5); // events, registers, two batches of sales, reprints
    EXPECT_THAT(requests[0].header("Accept-Encoding").toStdString(), HasSubstr("gzip"));
    EXPECT_EQ(web.connections(), 1);
}

// The busy window follows the sales as their batches are delivered.
TEST_F(WebUploadTest, TheBusyWindowFollowsTheSales)
{
    StoringWebService service(web);
    serveCatalogue();
    addClosedCaixaWithSales(3);
    QStringList progress;
    TSincronizacaoHost host;
    host.ShowProgress = [&](const QString &text) { progress << text; };

    EXPECT_EQ(Sincronizar(host), TSincronizacaoResult::Succeeded) << messages.texts().join(u'|').toStdString();
    EXPECT_EQ(progress, (QStringList{QStringLiteral("Enviando vendas 0 de 3"), QStringLiteral("Enviando vendas 3 de 3")}));
}

} // namespace
} // namespace quil::test

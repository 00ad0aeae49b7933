#include "sync_fixture.h"

#include "support/log_recorder.h"
#include "ticket/store/equipamento_bc.h"
#include "ticket/store/ficha_bc.h"
#include "ticket/sync/sincronizacao.h"
#include "ticket/sync/web_transfer.h"
#include "web/json_mapping.h"
#include "web/resource.h"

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

    static const inline QString Vendas = QStringLiteral("/rest/ficha-venda/add");
    static const inline QString Caixas = QStringLiteral("/rest/equipamento/caixas/add");
    static const inline QString Reimpressoes = QStringLiteral("/rest/ficha-reimpressao");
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

} // namespace
} // namespace quil::test

/*
 * Tests TTicketVendaCTR against a test store: loading an event's fichas, tapping units, checking
 * quantity and payment, Finalizar writing one FICHA_VENDA row per unit with its barcode, and
 * Imprimir and Reimprimir turning waiting or chosen sales into tickets and receipts. The fixture
 * swaps the controller's print output for lambdas that lay the tickets out, count their pages and
 * keep receipt rows, and can make the printer fail for a run. Settings go into
 * QuilTicket.properties and equipment flags into the store, and mode() closes the ticket
 * connection afterwards so a controller built next reads them. Most tests also check what is left
 * in the store after a refusal or a failure.
 */
#include "ticket/sale/venda_ctr.h"

#include "base/report/layout.h"
#include "base/report/render.h"
#include "platform/printers.h"
#include "shell/ticket_config.h"
#include "support/log_recorder.h"
#include "support/printout.h"
#include "support/ticket_store.h"
#include "ticket/store/ficha_dao.h"

#include <QSet>
#include <gmock/gmock.h>

namespace quil {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Event 3 of organizer 1 with four fichas: Cerveja (nº 1, 7.50), Água (nº 2, 4.00),
// Cortesia (nº 3, free) and Combo (nº 4, 20.00) with two vias: nº 2 worth 5.00 without a
// description of its own, nº 1 with a negative value and its own description. Equipment 1
// has cash register 1 open for the event.
class VendaCTRTest : public test::TicketStoreTest {
protected:
    VendaCTRTest()
    {
        // Settings come first, then event 3 with its four fichas; both vias belong to ficha 13,
        // the Combo.
        settings();
        addFestaDoPeao(4, QStringLiteral("FESTA"));
        addVia(21, 13, 2, QStringLiteral(""), QStringLiteral("5.00"));
        addVia(22, 13, 1, QStringLiteral("Via do bar"), QStringLiteral("-1"));
        addEquipamento(1);
        addCaixa(1, 1, 3);
        // The equipment is also marked open, on top of register 1 opened by addCaixa.
        exec(QStringLiteral("UPDATE EQUIPAMENTO SET EQP_CAIXA_SITUACAO = 'Aberto'"));
    }
    // Resetting here keeps one test's settings from reaching the next.
    ~VendaCTRTest() override { ResetTicketConfig(); }

    void settings(const QString &extra = {})
    {
        ResetTicketConfig();
        terminal.write(QStringLiteral("QuilTicket.properties"),
                       (QStringLiteral("Ticket.Printer=QuilPDF\r\nTicket.Conexao=Server\r\n") + extra).toUtf8());
    }

    // Renders each run to images through the ticket layout, as the printer would get it.
    // With failAfter set, the "printer" fails once that many tickets were taken.
    void captureOutput(TTicketVendaCTR &ctr, int failAfter = -1)
    {
        TicketPrintOutput out;
        // Tickets are laid out and their pages counted before the failure check, so pages grows
        // even for a run that fails; with failAfter 0 any non-empty run throws and no ticket
        // reaches onPrinted, while -1 never throws.
        out.tickets = [this, failAfter](const QString &, std::span<const Impressao> tickets, const QMarginsF &margins,
                                        const std::function<void(const Impressao &)> &onPrinted) {
            const report::Document doc = report::layout(ticketReport(tickets, margins));
            pages += int(doc.pages.size());
            if (failAfter >= 0 && int(tickets.size()) > failAfter)
                throw Exception(QStringLiteral("ATENÇÃO! A impressora \"QuilPDF\" está parada."));
            for (const Impressao &t : tickets)
                onPrinted(t);
            return 1;
        };
        // The receipt printer only keeps a copy of each run's rows.
        out.receipt = [this](const QString &, std::span<const ComprovanteRow> rows, const QMarginsF &) {
            receipts.push_back(std::vector<ComprovanteRow>(rows.begin(), rows.end()));
        };
        // A test may call this again to change the failure setting for the next print, since each
        // call replaces the output.
        ctr.setPrintOutput(out);
    }

    // Loads the event and taps `units` of each ficha (by FIC_ID), then filters to the sale.
    void sell(TTicketVendaCTR &ctr, const std::vector<std::pair<qint64, int>> &units)
    {
        // The event must be loaded and the fichas initialised before any tap; each tap adds one
        // unit to the current row.
        ctr.LoadEventoFichas(3);
        ctr.InicializarFichas();
        TFichaTmp &t = ctr.FichaTmp();
        for (auto [fichaId, qtde] : units)
            for (int r = 0; r < t.rowCount(); ++r)
                if (t.row(r).FIC_ID == fichaId) {
                    t.setCurrentRow(r);
                    for (int i = 0; i < qtde; ++i)
                        ctr.AdicionarQtde();
                }
        // With the filter on, only fichas with units remain, as on the payment page.
        t.setQtdeFilter(true);
    }

    // The terminal's connection mode and courtesy flag. First matching line wins: the mode's
    // own line goes before the default one.
    void mode(const char *connection, int cortesia)
    {
        // The mode's own line is written ahead of the default ones, because the first matching
        // line wins.
        ResetTicketConfig();
        terminal.write(QStringLiteral("QuilTicket.properties"),
                       QByteArray(connection) + "Ticket.Printer=QuilPDF\r\nTicket.Conexao=Server\r\n");
        exec(QStringLiteral("UPDATE EQUIPAMENTO SET EQP_CORTESIA = ?"), {cortesia});
        CloseTicketConnection(); // a fresh equipment instance reads the flag
    }

    struct Venda {
        qint64 id, ficha, caixa, equip;
        QString ean;
        int impressa;
        bool operator==(const Venda &) const = default;
    };
    std::vector<Venda> vendas()
    {
        std::vector<Venda> out;
        // Ordered by id, so tests can index the result by sale number minus one.
        RowIterator it = db().asIterator(QStringLiteral(
            "SELECT FVE_ID, FVE_FIC_ID, FVE_EQC_ID, FVE_EQP_ID, FVE_EAN, FVE_IMPRESSA FROM FICHA_VENDA ORDER BY FVE_ID"));
        while (it.hasNext())
            out.push_back({it.field(0).asLargeInt(), it.field(1).asLargeInt(), it.field(2).asLargeInt(),
                           it.field(3).asLargeInt(), it.field(4).asString(), it.field(5).asInteger()});
        return out;
    }

    int pages = 0;
    std::vector<std::vector<ComprovanteRow>> receipts;
};

std::vector<qint64> fichaIds(const TFichaTmp &t)
{
    std::vector<qint64> ids;
    for (int r = 0; r < t.rowCount(); ++r)
        ids.push_back(t.row(r).FIC_ID);
    return ids;
}

TEST_F(VendaCTRTest, FreeFichasAreOfferedOnlyInWebModeOrOnACourtesyTerminal)
{
    struct Case { const char *settings; int cortesia; bool free; };
    // A server terminal without the courtesy flag hides the free ficha 12; web mode or the
    // courtesy flag shows it.
    for (const Case &c : {Case{"", 0, false}, Case{"Ticket.Conexao=Web\r\n", 0, true}, Case{"", 1, true}}) {
        // First matching line wins: the case's own connection line goes before the default one.
        ResetTicketConfig();
        terminal.write(QStringLiteral("QuilTicket.properties"),
                       QByteArray(c.settings) + "Ticket.Printer=QuilPDF\r\nTicket.Conexao=Server\r\n");
        exec(QStringLiteral("UPDATE EQUIPAMENTO SET EQP_CORTESIA = ?"), {c.cortesia});
        CloseTicketConnection(); // a fresh equipment instance reads the flag
        TTicketVendaCTR ctr;
        ctr.LoadEventoFichas(3);
        const std::vector<qint64> expected = c.free ? std::vector<qint64>{10, 11, 12, 13} : std::vector<qint64>{10, 11, 13};
        EXPECT_EQ(fichaIds(ctr.FichaTmp()), expected) << c.settings << " cortesia " << c.cortesia;
        // Descriptions come padded: the first one ends in 12 spaces.
        EXPECT_TRUE(ctr.FichaTmp().row(0).FIC_DESCRICAO.endsWith(QString(12, QLatin1Char(' '))));
    }
}

TEST_F(VendaCTRTest, LoadingAnEventWithoutIdIsRefused)
{
    TTicketVendaCTR ctr;
    try {
        // An event id of 0 is refused with a message rather than loading an empty list.
        ctr.LoadEventoFichas(0);
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Nenhum Id do Evento foi informado para filtragem!"));
    }
}

TEST_F(VendaCTRTest, RemovingBelowZeroLeavesZero)
{
    TTicketVendaCTR ctr;
    ctr.LoadEventoFichas(3);
    // Removing at zero stays at zero; two taps and one removal leave 1 Cerveja, a total of 750
    // cents.
    ctr.RemoverQtde();
    EXPECT_EQ(ctr.FichaTmp().row(0).FIC_QTDE, 0);
    ctr.AdicionarQtde();
    ctr.AdicionarQtde();
    ctr.RemoverQtde();
    EXPECT_EQ(ctr.FichaTmp().row(0).FIC_QTDE, 1);
    EXPECT_EQ(ctr.FichaTmp().TOTAL_GERAL(), Currency::fromCents(750));
}

// Server adds nothing, so the default lines give Conexao=Server; Web puts its line ahead of them.
const char *const Server = "";
const char *const Web = "Ticket.Conexao=Web\r\n";
using Units = std::vector<std::pair<qint64, int>>; // units per FIC_ID
const Units Nothing;
// 3 × 7,50 + 5 × 4,00 = 42,50, the total of 4250 cents used below.
const Units Sale4250 = {{10, 3}, {11, 5}}; // 3 Cerveja, 5 Água
const Units FreeSale = {{12, 2}};           // 2 Cortesia at 0

// A server-mode terminal that is not a courtesy terminal charges for the sale: the amount paid
// must be there and cover the total. Everywhere a negative change is refused; the change
// follows the last amount paid and clearing the amount clears it.
TEST_F(VendaCTRTest, ThePaymentIsCheckedAgainstTheTotalWhereTheSaleIsCharged)
{
    struct Case {
        const char *connection;
        int cortesia;
        Units units;
        const char *paid; // the amounts typed in turn; "C" clears
        qint64 totalCents, trocoCents;
        const char *refusal; // nullptr: the sale may be printed
    };
    // The sale is charged only on a server terminal without the courtesy flag: there a missing or
    // short payment is refused, elsewhere only a negative change. The change follows the last
    // amount: "5 50" gives 50 − 42,50 = 7,50, "42,49" gives −1 cent, and "50 C" clears amount and
    // change alike. A free sale on the web still gives change, e.g. 5 paid gives 5,00.
    const Case cases[] = {
        {Server, 0, Sale4250, "", 4250, 0, "ATENÇÃO! Você deve informar o valor pago!"},
        {Server, 0, Sale4250, "40", 4250, -250, "ATENÇÃO! O valor pago deve ser maior ou igual ao total da compra!"},
        {Server, 0, Sale4250, "42,49", 4250, -1, "ATENÇÃO! O valor pago deve ser maior ou igual ao total da compra!"},
        {Server, 0, Sale4250, "42,5", 4250, 0, nullptr},
        {Server, 0, Sale4250, "50", 4250, 750, nullptr},
        {Server, 0, Sale4250, "5 50", 4250, 750, nullptr},
        {Server, 0, Sale4250, "50 40", 4250, -250, "ATENÇÃO! O valor pago deve ser maior ou igual ao total da compra!"},
        {Server, 0, Sale4250, "50 C", 4250, 0, "ATENÇÃO! Você deve informar o valor pago!"},
        {Server, 1, Sale4250, "", 4250, 0, nullptr},
        {Server, 1, Sale4250, "40", 4250, -250, "ATENÇÃO! O valor de troco não pode ser negativo!"},
        {Server, 1, Sale4250, "40 C", 4250, 0, nullptr},
        {Server, 1, FreeSale, "", 0, 0, nullptr},
        {Web, 0, Sale4250, "", 4250, 0, nullptr},
        {Web, 0, Sale4250, "40", 4250, -250, "ATENÇÃO! O valor de troco não pode ser negativo!"},
        {Web, 0, Sale4250, "100", 4250, 5750, nullptr},
        {Web, 0, FreeSale, "", 0, 0, nullptr},
        {Web, 0, FreeSale, "5", 0, 500, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.connection) + " cortesia " + std::to_string(c.cortesia) + " paid " + c.paid);
        mode(c.connection, c.cortesia);
        TTicketVendaCTR ctr;
        sell(ctr, c.units);
        EXPECT_EQ(ctr.ValorTotal(), Currency::fromCents(c.totalCents));
        // No amount is paid before one is typed.
        EXPECT_EQ(ctr.ValorPago(), Currency());
        for (const QString &paid : QString::fromLatin1(c.paid).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            paid == QLatin1String("C") ? ctr.LimparPagamento() : ctr.InformarValorPago(*Currency::parse(paid));
        EXPECT_EQ(ctr.ValorTroco(), Currency::fromCents(c.trocoCents));
        EXPECT_EQ(ctr.PagamentoProblem(), c.refusal ? QString::fromUtf8(c.refusal) : QString());
    }
}

// A sale needs a unit before its payment; where it is charged, also an amount to pay.
TEST_F(VendaCTRTest, TheSaleNeedsAUnitAndWhereChargedAnAmount)
{
    struct Case {
        const char *connection;
        int cortesia;
        Units units;
        const char *refusal; // nullptr: on to the payment
    };
    // A charged terminal refuses an empty sale with the "quantidade/valor" message, every other
    // terminal with the "quantidade" one.
    const char *const noValue = "ATENÇÃO! Nenhuma quantidade/valor foi definida para a venda. Impossível continuar!";
    const char *const noUnit = "ATENÇÃO! Nenhuma quantidade foi definida para a venda. Impossível continuar!";
    const Case cases[] = {
        {Server, 0, Nothing, noValue},   {Server, 0, {{10, 1}}, nullptr}, {Server, 1, Nothing, noUnit},
        {Server, 1, FreeSale, nullptr},  {Web, 0, Nothing, noUnit},       {Web, 0, FreeSale, nullptr},
        {Web, 0, Sale4250, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.connection) + " cortesia " + std::to_string(c.cortesia));
        mode(c.connection, c.cortesia);
        TTicketVendaCTR ctr;
        sell(ctr, c.units);
        // The filter is switched off again because this check runs on the whole list, before the
        // payment page.
        ctr.FichaTmp().setQtdeFilter(false); // checked on the list, before the payment page
        EXPECT_EQ(ctr.QuantidadeProblem(), c.refusal ? QString::fromUtf8(c.refusal) : QString());
    }
    // Units tapped and taken back again leave nothing to sell.
    mode(Server, 1);
    TTicketVendaCTR ctr;
    // Two Cortesia units tapped, then both taken back on ficha 12's row.
    sell(ctr, FreeSale);
    TFichaTmp &t = ctr.FichaTmp();
    t.setQtdeFilter(false);
    for (int r = 0; r < t.rowCount(); ++r)
        if (t.row(r).FIC_ID == 12)
            t.setCurrentRow(r);
    ctr.RemoverQtde();
    ctr.RemoverQtde();
    // The total units fall back to 0, so the refusal for no unit applies again.
    ASSERT_EQ(t.QTDE_TOTAL(), 0);
    EXPECT_EQ(ctr.QuantidadeProblem(), QString::fromUtf8(noUnit));
}

// The tickets carry the sale's own total, amount paid and change, and the call log shows them
// as the arguments of Imprimir.
TEST_F(VendaCTRTest, TheSaleIsPrintedWithItsOwnPayment)
{
    TTicketVendaCTR ctr;
    captureOutput(ctr);
    sell(ctr, Sale4250);
    ctr.InformarValorPago(Currency::fromUnits(50));
    // Finalizar records the sale, then ImprimirVenda prints it with the controller's own total,
    // paid and change: 8 tickets at 42,50, 50,00 and 7,50.
    ctr.Finalizar();
    test::LogRecorder log;
    ctr.ImprimirVenda();

    ASSERT_EQ(ctr.ImpressaoRows().size(), 8u);
    for (const Impressao &t : ctr.ImpressaoRows()) {
        EXPECT_EQ(t.VL_TOTAL, Currency::fromCents(4250));
        EXPECT_EQ(t.VL_PAGO, Currency::fromUnits(50));
        EXPECT_EQ(t.VL_TROCO, Currency::fromCents(750));
    }
    // The log shows the three amounts as doubles among the arguments of Imprimir.
    EXPECT_THAT(log.lines().join(QLatin1Char('\n')).toStdString(),
                HasSubstr("Saiu > Classe: TTicketVendaCTR > Método: Imprimir > Params: [pVlTotal(Double):42.5 | "
                          "pVlPago(Double):50 | pVlTroco(Double):7.5] > Result: (empty)"));
}

TEST_F(VendaCTRTest, FinalizarWritesOneRowPerUnitInFichaNumberOrder)
{
    TTicketVendaCTR ctr;
    // Água (nº 2) is tapped before Cerveja (nº 1), yet rows follow ficha number: ids 1 to 3 for
    // Cerveja, 4 and 5 for Água.
    sell(ctr, {{11, 2}, {10, 3}});
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    ctr.Finalizar();
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    const auto rows = vendas();
    ASSERT_EQ(rows.size(), 5u);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].id, qint64(i) + 1);
        EXPECT_EQ(rows[i].ficha, i < 3 ? 10 : 11);
        EXPECT_EQ(rows[i].caixa, 1);
        EXPECT_EQ(rows[i].equip, 1);
        EXPECT_EQ(rows[i].impressa, 0);
        // ficha, event, sale id, then the moment of the sale
        const QString prefix = QString::number(rows[i].ficha) + QStringLiteral("3") + QString::number(rows[i].id);
        ASSERT_TRUE(rows[i].ean.startsWith(prefix)) << rows[i].ean.toStdString();
        const qint64 secs = rows[i].ean.mid(prefix.size()).toLongLong();
        // The seconds are bounded by codes built one second before and after Finalizar; a code
        // built from three zeros starts with "000", so mid(3) leaves its seconds.
        EXPECT_GE(secs, BuildFveEan(0, 0, 0, before).mid(3).toLongLong());
        EXPECT_LE(secs, BuildFveEan(0, 0, 0, after).mid(3).toLongLong());
    }
    // The three Cerveja rows carry 7,50 each.
    EXPECT_EQ(count(QStringLiteral("FICHA_VENDA"), QStringLiteral("FVE_VALOR = ?"), {Currency::fromCents(750)}), 3);
    // One moment for the whole sale: the same time on every row, and in every barcode.
    RowIterator moments = db().asIterator(QStringLiteral("SELECT DISTINCT FVE_DTHR FROM FICHA_VENDA"));
    ASSERT_TRUE(moments.hasNext());
    const qint64 saleSeconds = FveEanSeconds(moments.field(0).asDateTime());
    EXPECT_FALSE(moments.hasNext());
    for (const Venda &row : rows)
        EXPECT_TRUE(row.ean.endsWith(QString::number(saleSeconds))) << row.ean.toStdString();
}

// A sale on register 0 would print and never be uploaded.
TEST_F(VendaCTRTest, FinalizarRefusesWithoutAnOpenCashRegisterAndRecordsNothing)
{
    // A closing time on register 1 leaves the equipment without an open register.
    exec(QStringLiteral("UPDATE EQUIPAMENTO_CAIXA SET EQC_DTHR_FECHAMENTO = '2026-01-01 10:00:00.000'"));
    TTicketVendaCTR ctr;
    sell(ctr, {{10, 2}});
    try {
        ctr.Finalizar();
        FAIL() << "recorded a sale without an open cash register";
    } catch (const ETicketVendaCTRException &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Não há caixa aberto neste equipamento: abra o caixa antes de finalizar a venda."));
    }
    EXPECT_EQ(count(QStringLiteral("FICHA_VENDA")), 0);
}

// Margins without room for the ticket would print blank paper and mark the sale printed:
// refused before a sale is recorded, and before a waiting ticket is drawn or marked.
TEST_F(VendaCTRTest, MarginsWithoutRoomForTheTicketAreRefusedBeforeAnythingHappens)
{
    struct Case {
        const char *margin;
        const char *problem; // nullptr: read as the terminal reads it, and fits
    };
    // A top of 100 leaves no height, a negative left is refused and a right of 25 leaves too
    // little width; a base margin too large to read as a number is taken as 0 and fits.
    const Case cases[] = {
        {"Ticket.MargemTopo=100", "não deixam espaço na página"},
        {"Ticket.MargemEsquerda=-1", "não pode ser negativa"},
        {"Ticket.MargemDireita=25", "a ficha precisa de"},
        {"Ticket.MargemBase=99999999999999999999", nullptr}, // no number for the terminal: 0
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.margin);
        // Each case starts from an empty FICHA_VENDA so the counts below concern this case alone.
        exec(QStringLiteral("DELETE FROM FICHA_VENDA"));
        settings();
        TTicketVendaCTR ctr;
        captureOutput(ctr);
        pages = 0;
        sell(ctr, {{10, 1}});
        // Under the default settings one unit is recorded and left unprinted, so a ticket is
        // waiting when the margins change.
        ctr.Finalizar(); // waits for its ticket

        // The margin line is added to the settings before the second sale is tapped.
        settings(QString::fromUtf8(c.margin) + QStringLiteral("\r\n"));
        sell(ctr, {{11, 2}});
        if (!c.problem) {
            ctr.Finalizar();
            // Where the margin fits, both sales are printed: 1 + 2 = 3 rows marked.
            ctr.Imprimir({}, {}, {});
            EXPECT_EQ(count(QStringLiteral("FICHA_VENDA"), QStringLiteral("FVE_IMPRESSA = 1")), 3);
            continue;
        }
        // Finalizar and Imprimir must each refuse, naming the settings file and the problem.
        for (const auto &step : {std::function<void()>([&] { ctr.Finalizar(); }),
                                 std::function<void()>([&] { ctr.Imprimir({}, {}, {}); })}) {
            try {
                step();
                FAIL() << "went on with margins that leave no room";
            } catch (const ETicketVendaCTRException &e) {
                EXPECT_THAT(e.message().toStdString(), HasSubstr("QuilTicket.properties"));
                EXPECT_THAT(e.message().toStdString(), HasSubstr(c.problem));
            }
        }
        // Nothing was laid out, the second sale was never recorded and the waiting ticket is still
        // unprinted.
        EXPECT_EQ(pages, 0);
        EXPECT_EQ(count(QStringLiteral("FICHA_VENDA")), 1);
        EXPECT_EQ(count(QStringLiteral("FICHA_VENDA"), QStringLiteral("FVE_IMPRESSA = 0")), 1);
    }
}

TEST_F(VendaCTRTest, AFailingRowRollsBackTheWholeSaleAndIsLogged)
{
    // The trigger aborts the insert of row 2, the second of the three units.
    exec(QStringLiteral("CREATE TRIGGER SEGUNDA_FALHA BEFORE INSERT ON FICHA_VENDA WHEN NEW.FVE_ID = 2"
                        " BEGIN SELECT RAISE(ABORT, 'disco cheio'); END"));
    test::LogRecorder log;
    TTicketVendaCTR ctr;
    sell(ctr, {{10, 3}});
    EXPECT_THROW(ctr.Finalizar(), std::exception);
    // The whole sale is rolled back, and the log line names Finalizar.
    EXPECT_EQ(count(QStringLiteral("FICHA_VENDA")), 0);
    EXPECT_THAT(log.lines().join(QLatin1Char('\n')).toStdString(),
                HasSubstr("Log | Message:TTicketVendaCTR.Finalizar: "));

    exec(QStringLiteral("DROP TRIGGER SEGUNDA_FALHA"));
    // After the trigger is dropped the same controller records all three units.
    ctr.Finalizar(); // the controller is usable again: nothing was left half-done
    EXPECT_EQ(count(QStringLiteral("FICHA_VENDA")), 3);
}

TEST_F(VendaCTRTest, WithPrintingSwitchedOffSalesAreBornPrinted)
{
    // With ImpressaoDesabilitada=Sim the rows are written already marked printed, so Imprimir
    // finds none and lays out no page.
    settings(QStringLiteral("Ticket.ImpressaoDesabilitada=Sim\r\n"));
    TTicketVendaCTR ctr;
    captureOutput(ctr);
    sell(ctr, {{10, 2}});
    ctr.Finalizar();
    EXPECT_EQ(count(QStringLiteral("FICHA_VENDA"), QStringLiteral("FVE_IMPRESSA = 1")), 2);
    try {
        ctr.Imprimir({}, {}, {});
        FAIL() << "printed unprintable sales";
    } catch (const ETicketVendaCTRException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Nenhuma venda foi localizada para impressão!"));
    }
    EXPECT_EQ(pages, 0);
}

TEST_F(VendaCTRTest, ImprimirPrintsATicketPerUnitAndPerViaAndTheReceiptPerFicha)
{
    TTicketVendaCTR ctr;
    captureOutput(ctr);
    sell(ctr, {{10, 2}, {13, 1}});
    ctr.Finalizar();
    // Two Cerveja and one Combo give four tickets but three rows, because the Combo's two vias
    // share one sale row. Via 1 prints its own description with the ficha's 20,00, its negative
    // value not shown; via 2 has no description of its own, so it prints "Combo" with its 5,00.
    // The amounts passed to Imprimir appear on every ticket.
    ctr.Imprimir(Currency::fromCents(3500), Currency::fromCents(5000), Currency::fromCents(1500));

    const auto &tickets = ctr.ImpressaoRows();
    ASSERT_EQ(tickets.size(), 4u);
    EXPECT_EQ(pages, 4);
    std::vector<QString> texts;
    for (const Impressao &t : tickets) {
        texts.push_back(t.FVE_DESCRICAO_IMPRESSAO + QLatin1Char('|') + t.VENDA_VALOR_DESCRICAO);
        EXPECT_EQ(t.VL_TOTAL, Currency::fromCents(3500));
        EXPECT_EQ(t.VL_PAGO, Currency::fromCents(5000));
        EXPECT_EQ(t.VL_TROCO, Currency::fromCents(1500));
    }
    EXPECT_THAT(texts, ElementsAre(QStringLiteral("Cerveja|R$ 7,50"), QStringLiteral("Cerveja|R$ 7,50"),
                                   QStringLiteral("Via do bar|R$ 20,00"), QStringLiteral("Combo|R$ 5,00")));
    EXPECT_EQ(count(QStringLiteral("FICHA_VENDA"), QStringLiteral("FVE_IMPRESSA = 1")), 3);

    // One receipt with a row per ficha: 2 × 7,50 = 15,00 for Cerveja and 1 × 20,00 for the Combo.
    ASSERT_EQ(receipts.size(), 1u);
    ASSERT_EQ(receipts[0].size(), 2u);
    EXPECT_EQ(receipts[0][0].FIC_ID, 10);
    EXPECT_EQ(receipts[0][0].FIC_QDTE, 2);
    EXPECT_EQ(receipts[0][0].FIC_VALOR, Currency::fromCents(1500));
    EXPECT_EQ(receipts[0][1].FIC_ID, 13);
    EXPECT_EQ(receipts[0][1].FIC_QDTE, 1);
    EXPECT_EQ(receipts[0][1].FIC_VALOR, Currency::fromCents(2000));

    // Printed sales do not come out again.
    EXPECT_THROW(ctr.Imprimir({}, {}, {}), ETicketVendaCTRException);
}

TEST_F(VendaCTRTest, TheReceiptFollowsOnlyWhenSwitchedOnUntrimmed)
{
    // Neither "Nao" nor " Sim" with its leading space switches the receipt on, yet the ticket is
    // printed each time.
    for (const char *value : {"Nao", " Sim"}) {
        settings(QStringLiteral("Ticket.Comprovante=%1\r\n").arg(QString::fromUtf8(value)));
        receipts.clear();
        TTicketVendaCTR ctr;
        captureOutput(ctr);
        sell(ctr, {{10, 1}});
        ctr.Finalizar();
        ctr.Imprimir({}, {}, {});
        EXPECT_TRUE(receipts.empty()) << value;
        EXPECT_EQ(ctr.ImpressaoRows().size(), 1u);
    }
}

TEST_F(VendaCTRTest, AFailedPrintMarksNothingAndTheSalesComeOutNextTime)
{
    TTicketVendaCTR ctr;
    // The printer fails on the run, so neither row is marked; with a working printer the same
    // controller prints both next time.
    captureOutput(ctr, 0);
    sell(ctr, {{10, 2}});
    ctr.Finalizar();
    EXPECT_THROW(ctr.Imprimir({}, {}, {}), Exception);
    EXPECT_EQ(count(QStringLiteral("FICHA_VENDA"), QStringLiteral("FVE_IMPRESSA = 0")), 2);

    captureOutput(ctr);
    ctr.Imprimir({}, {}, {});
    EXPECT_EQ(count(QStringLiteral("FICHA_VENDA"), QStringLiteral("FVE_IMPRESSA = 0")), 0);
}

TEST_F(VendaCTRTest, AMarkThatFailsIsLoggedAndEndsTheRun)
{
    TTicketVendaCTR ctr;
    captureOutput(ctr);
    sell(ctr, {{10, 2}});
    ctr.Finalizar();
    // The trigger blocks the mark of row 2: row 1 stays marked, the run stops, and the log names
    // ppGroupHeaderBand1AfterPrint.
    exec(QStringLiteral("CREATE TRIGGER SEM_MARCA BEFORE UPDATE ON FICHA_VENDA WHEN NEW.FVE_ID = 2"
                        " BEGIN SELECT RAISE(ABORT, 'bloqueado'); END"));
    test::LogRecorder log;
    EXPECT_THROW(ctr.Imprimir({}, {}, {}), std::exception);
    EXPECT_EQ(count(QStringLiteral("FICHA_VENDA"), QStringLiteral("FVE_IMPRESSA = 1")), 1);
    EXPECT_THAT(log.lines().join(QLatin1Char('\n')).toStdString(),
                HasSubstr("Log | Message:TTicketVendaCTR.ppGroupHeaderBand1AfterPrint: "));
}

TEST_F(VendaCTRTest, ReprintComesNewestFirstWithZeroAmountsAndARecordPerTicket)
{
    TTicketVendaCTR ctr;
    captureOutput(ctr);
    sell(ctr, {{10, 1}, {13, 1}});
    ctr.Finalizar();
    // Sales 1 (Cerveja) and 2 (Combo) are printed first, then reprinted below.
    ctr.Imprimir(Currency::fromUnits(28), Currency::fromUnits(30), Currency::fromUnits(2));

    test::LogRecorder log;
    ctr.Reimprimir({1, 2});
    const auto &tickets = ctr.ImpressaoRows();
    // Sale 2's two via tickets come before sale 1's single one, all with zero amounts; each ticket
    // adds an offline FICHA_REIMPRESSAO row, two of them for ficha 13.
    ASSERT_EQ(tickets.size(), 3u);
    EXPECT_EQ(tickets[0].FVE_ID, 2);
    EXPECT_EQ(tickets[1].FVE_ID, 2);
    EXPECT_EQ(tickets[2].FVE_ID, 1);
    for (const Impressao &t : tickets) {
        EXPECT_EQ(t.VL_TOTAL, Currency());
        EXPECT_EQ(t.VL_PAGO, Currency());
        EXPECT_EQ(t.VL_TROCO, Currency());
    }
    EXPECT_EQ(count(QStringLiteral("FICHA_REIMPRESSAO"), QStringLiteral("FRE_EQP_ID = 1 AND FRE_ONLINE = 0")), 3);
    EXPECT_EQ(count(QStringLiteral("FICHA_REIMPRESSAO"), QStringLiteral("FRE_FIC_ID = 13")), 2);
    EXPECT_THAT(log.lines().join(QLatin1Char('\n')).toStdString(),
                HasSubstr("Saiu > Classe: TTicketVendaCTR > Método: Reimprimir > Params: [pIdsVendas(string):1,2]"
                          " > Result: (empty)"));
}

TEST_F(VendaCTRTest, AReprintThatDoesNotPrintRecordsNoReprint)
{
    TTicketVendaCTR ctr;
    captureOutput(ctr);
    sell(ctr, {{10, 1}});
    ctr.Finalizar();
    ctr.Imprimir({}, {}, {});
    // The printer fails on the reprint, so no reprint is recorded.
    captureOutput(ctr, 0);
    EXPECT_THROW(ctr.Reimprimir({1}), Exception);
    EXPECT_EQ(count(QStringLiteral("FICHA_REIMPRESSAO")), 0);
}

TEST_F(VendaCTRTest, AReprintOfNoSaleFindsNothingToPrint)
{
    TTicketVendaCTR ctr;
    captureOutput(ctr);
    sell(ctr, {{10, 1}});
    ctr.Finalizar(); // recorded, not yet printed
    try {
        // An empty id list finds nothing even while an unprinted sale waits, and that sale stays
        // unprinted.
        ctr.Reimprimir({});
        FAIL() << "a reprint of no sale printed something";
    } catch (const ETicketVendaCTRException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Nenhuma venda foi localizada para impressão!"));
    }
    EXPECT_EQ(pages, 0);
    EXPECT_EQ(count(QStringLiteral("FICHA_REIMPRESSAO")), 0);
    EXPECT_EQ(count(QStringLiteral("FICHA_VENDA"), QStringLiteral("FVE_IMPRESSA = 0")), 1);
}

TEST_F(VendaCTRTest, ARealPrintGoesThroughTheCupsQueue)
{
    // Runs only where the CUPS queue exists; this test sets no capture, so it prints through the
    // real output.
    if (!Printers::isInstalled(QStringLiteral("QuilPDF")))
        GTEST_SKIP() << "CUPS has no queue \"QuilPDF\": scripts/cups-setup prepares it where CUPS can run";
    TTicketVendaCTR ctr;
    sell(ctr, {{13, 1}});
    ctr.Finalizar();
    // One Combo prints its two vias and marks its one row.
    ctr.Imprimir(Currency::fromUnits(20), Currency::fromUnits(20), Currency());
    EXPECT_EQ(count(QStringLiteral("FICHA_VENDA"), QStringLiteral("FVE_IMPRESSA = 1")), 1);
    EXPECT_EQ(ctr.ImpressaoRows().size(), 2u);
}

TEST_F(VendaCTRTest, AMissingPrinterFailsClearlyAndLeavesTheSaleUnprinted)
{
    ResetTicketConfig();
    // The settings hold only a printer that is not installed; the error must say so and leave the
    // sale unprinted.
    terminal.write(QStringLiteral("QuilTicket.properties"), "Ticket.Printer=Impressora Que Nao Existe\r\n");
    TTicketVendaCTR ctr;
    sell(ctr, {{10, 1}});
    ctr.Finalizar();
    try {
        ctr.Imprimir({}, {}, {});
        FAIL() << "printed to a missing printer";
    } catch (const Exception &e) {
        EXPECT_THAT(e.message().toStdString(), HasSubstr("não está instalada"));
    }
    EXPECT_EQ(count(QStringLiteral("FICHA_VENDA"), QStringLiteral("FVE_IMPRESSA = 0")), 1);
}

// The barcode joins ficha, event, row and second without separators: in a fresh store,
// rows 1 to 9 of ficha 21 and rows 11 to 19 of ficha 2 of event 1 spell the same codes in
// one second. Each such unit takes the next free second, so no two tickets of the terminal
// share a code, within one sale or across sales.
TEST_F(VendaCTRTest, EveryTicketOfTheTerminalCarriesABarcodeOfItsOwn)
{
    // Event 1 with ficha 21 (nº 1) and ficha 2 (nº 2), the pair whose codes can collide.
    addEvento(1, QStringLiteral("Quermesse"));
    addFicha(21, 1, 1, QStringLiteral("Caldo"), QStringLiteral("8.00"));
    addFicha(2, 1, 2, QStringLiteral("Pastel"), QStringLiteral("6.00"));
    // Taps the given units on each ficha and finalises the sale; rows follow ficha number, so
    // Caldo takes ids 1 to 9 and Pastel ids from 10.
    const auto sellEvent1 = [](TTicketVendaCTR &ctr, int caldos, int pasteis) {
        ctr.LoadEventoFichas(1);
        ctr.InicializarFichas();
        TFichaTmp &t = ctr.FichaTmp();
        for (int r = 0; r < t.rowCount(); ++r) {
            t.setCurrentRow(r);
            for (int i = 0; i < (t.row(r).FIC_ID == 21 ? caldos : pasteis); ++i)
                ctr.AdicionarQtde();
        }
        ctr.Finalizar();
    };
    TTicketVendaCTR ctr;
    sellEvent1(ctr, 9, 10);
    auto rows = vendas();
    ASSERT_EQ(rows.size(), 19u);
    RowIterator moment = db().asIterator(QStringLiteral("SELECT FVE_DTHR FROM FICHA_VENDA WHERE FVE_ID = 1"));
    ASSERT_TRUE(moment.hasNext());
    const qint64 seconds = FveEanSeconds(moment.field(0).asDateTime());
    // Row 1 spells "2111" and row 10 spells "2110", which no row of ficha 21 gives, so both keep
    // the sale's second.
    EXPECT_EQ(rows[0].ean, BuildFveEan(21, 1, 1, seconds));
    EXPECT_EQ(rows[9].ean, BuildFveEan(2, 1, 10, seconds)); // "2110" is no code of ficha 21
    // Rows 11 to 19 of ficha 2 spell "2111" to "2119", the same as ficha 21's rows 1 to 9, so they
    // take the next second.
    for (size_t i = 10; i < 19; ++i)
        EXPECT_EQ(rows[i].ean, BuildFveEan(2, 1, qint64(i) + 1, seconds + 1)) << i;

    // Earlier rows hold the codes row 25 of ficha 2 would get in the next seconds: the
    // unit takes the first second none of them holds.
    const qint64 now = FveEanSeconds(QDateTime::currentDateTime());
    // Rows 20 to 24 hold the codes that row 25 of ficha 2 would get at now to now + 4.
    for (qint64 id = 20; id < 25; ++id)
        exec(QStringLiteral("INSERT INTO FICHA_VENDA (FVE_ID, FVE_FIC_ID, FVE_VALOR, FVE_DTHR, FVE_EAN, FVE_ONLINE,"
                            " FVE_IMPRESSA, FVE_EQP_ID, FVE_EQC_ID) VALUES (?, 21, 8, ?, ?, 0, 1, 1, 1)"),
             {id, SqlValue::stamp(QDateTime::currentDateTime()), BuildFveEan(2, 1, 25, now + (id - 20))});
    sellEvent1(ctr, 0, 1);
    rows = vendas();
    ASSERT_EQ(rows.size(), 25u);
    // The new unit skips the five taken seconds and lands on now + 5.
    EXPECT_EQ(rows.back().ean, BuildFveEan(2, 1, 25, now + 5));
    QSet<QString> codes;
    for (const Venda &row : rows)
        codes.insert(row.ean);
    // All 25 codes in the store differ.
    EXPECT_EQ(codes.size(), 25);
}

} // namespace
} // namespace quil

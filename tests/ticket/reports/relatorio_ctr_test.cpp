/*
 * Tests the controller that loads a register's balance and lays out the closing, sales and receipt
 * reports. The thermal layout goes to the printer and the A4 layout to the preview, as the
 * properties file chooses. The fixture seeds one known register and routes the controller's output
 * through capture(). Each test then inspects the laid-out documents and the store, e.g. whether
 * the register was closed. Balances are checked in cents through a table of cases. Two tests use a
 * real CUPS queue and skip where it is absent.
 */
#include "ticket/reports/relatorio_ctr.h"

#include "base/report/format.h"
#include "platform/printers.h"
#include "report_artifacts.h"
#include "shell/ticket_config.h"
#include "support/log_recorder.h"
#include "support/ticket_store.h"
#include "ticket/store/equipamento.h"
#include "ticket/store/equipamento_dao.h"
#include "ticket/store/evento.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>
#include <QPainter>
#include <gmock/gmock.h>

namespace quil {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Event 3 with Cerveja (7,50) and Combo (20,00); equipment 1 with cash register 1 open for
// the event: opened with 100,00, 250,00 sold (20 Cerveja, 5 Combo), 80,00 withdrawn.
class RelatorioCTRTest : public test::TicketStoreTest {
protected:
    RelatorioCTRTest()
    {
        // Settings come first, with the thermal layout by default; tests that want A4 call
        // settings(true) again.
        settings();
        addFestaDoPeao(1);
        // Combo becomes ficha 11 nº 2 at 20,00, since addFestaDoPeao(1) adds only Cerveja.
        addFicha(11, 3, 2, QStringLiteral("Combo"), QStringLiteral("20.00"));
        addEquipamento(1, QStringLiteral("0123456789abcdef0123456789abcdef"), 0, QStringLiteral("Aberto"));
        addCaixa(1, 1, 3);
        // Expected balance: 100,00 + 20 × 7,50 + 5 × 20,00 − 80,00 = 100,00 + 250,00 − 80,00 =
        // 270,00.
        addItem(1, 1, ItemCredito, QStringLiteral("100.00"), QStringLiteral("Abertura"));
        addItem(2, 1, ItemDebito, QStringLiteral("80.00"), QStringLiteral("Retirada"));
        // Sale ids run 1 to 25 across both fichas.
        qint64 id = 1;
        for (int i = 0; i < 20; ++i)
            addVenda(id++, 10, 1, QStringLiteral("7.50"), QDateTime::currentDateTime());
        for (int i = 0; i < 5; ++i)
            addVenda(id++, 11, 1, QStringLiteral("20.00"), QDateTime::currentDateTime());
        TicketEventoSelect(3);
    }
    ~RelatorioCTRTest() override { ResetTicketConfig(); }

    void settings(bool a4 = false)
    {
        ResetTicketConfig();
        // Rewrites the properties after a configuration reset, so a test can switch layouts
        // between runs; the extra line selects the A4 layout.
        terminal.write(QStringLiteral("QuilTicket.properties"),
                       QByteArray("Ticket.Printer=QuilPDF\r\nTicket.Conexao=Server\r\n")
                           + (a4 ? "Ticket.FechamentoImpressaoJatoTinta=Sim\r\n" : ""));
    }

    void addItem(qint64 id, qint64 caixaId, int tipo, const QString &valor, const QString &descricao)
    {
        // Unlike addCaixaItem, the type constant and the description are passed separately.
        exec(QStringLiteral("INSERT INTO EQUIPAMENTO_CAIXA_ITEM (ECI_ID, ECI_DATAHORA, ECI_EQC_ID, ECI_TIPO, ECI_VALOR,"
                            " ECI_DESCRICAO) VALUES (?, ?, ?, ?, ?, ?)"),
             {id, QDateTime::currentDateTime(), caixaId, tipo, *Currency::parse(valor, QLatin1Char('.')), descricao});
    }

    // The controller's documents are captured as laid out; with failing set, the thermal
    // printer refuses the job.
    void capture(TTicketRelatorioCTR &ctr, bool failing = false)
    {
        // The print lambda receives the printer name, so the failure message names the printer
        // from the settings.
        RelatorioPrintOutput out;
        out.print = [this, failing](const QString &printer, const report::Document &document) {
            if (failing)
                throw Exception(QStringLiteral("ATENÇÃO! A impressora \"%1\" está parada.").arg(printer));
            printed.push_back(document);
        };
        out.preview = [this](const report::Document &document) { previewed.push_back(document); };
        ctr.setPrintOutput(out);
    }

    bool caixaFechado()
    {
        // Closed means both: register 1 has a closing time and the equipment is marked 'Fechado'.
        return count(QStringLiteral("EQUIPAMENTO_CAIXA"), QStringLiteral("EQC_ID = 1 AND EQC_DTHR_FECHAMENTO IS NOT NULL"))
            == 1
            && count(QStringLiteral("EQUIPAMENTO"), QStringLiteral("EQP_CAIXA_SITUACAO = 'Fechado'")) == 1;
    }

    std::vector<report::Document> printed;
    std::vector<report::Document> previewed;
};

TEST_F(RelatorioCTRTest, ClosingPrintsTheCashArithmeticOnTheThermalReportAndClosesTheRegister)
{
    TTicketRelatorioCTR ctr;
    capture(ctr);
    ctr.CloseAndPrintCash();

    ASSERT_EQ(printed.size(), 1u);
    EXPECT_TRUE(previewed.empty());
    const report::Document &doc = printed.front();
    EXPECT_EQ(doc.name, QStringLiteral("QuilTicket-Fechameto"));
    ASSERT_EQ(doc.pages.size(), 1u);
    // Thermal pages are 68 mm wide; the height is only bounded below because it grows with the
    // content.
    EXPECT_EQ(doc.pages[0].sizeMm.width(), 68);
    EXPECT_GE(doc.pages[0].sizeMm.height(), 120);
    const QString text = doc.pages[0].text();
    // Page text puts each text item on its own line, so a label and its value appear separated by
    // '\n'.
    for (const char *line : {"Relatório de Fechamento", "Valor Total:\n250,00", "Qtde. Total:\n25",
                             "Situação (AB+VE-RE)\n+ 100,00\n+ 250,00\n- 80,00\n= 270,00", "1\nCerveja\n20\n150,00",
                             "2\nCombo\n5\n100,00"})
        EXPECT_THAT(text.toStdString(), HasSubstr(line));
    EXPECT_TRUE(caixaFechado());
    // Saves the page images at 203 dpi as a test artifact.
    test::saveReportPages(doc, QStringLiteral("fechamento-termica"), 203);
}

// Each register's balance counts only its own items and sales: its credits (the opening
// float and any other) plus its sales less its withdrawals, loaded without printing. Every
// case is a newer register of the same equipment and event than the ones before it.
TEST_F(RelatorioCTRTest, TheBalanceIsTheCreditsPlusTheSalesLessTheWithdrawalsOfThatRegister)
{
    // A 0,10 ficha for the case whose cents sum to zero.
    addFicha(14, 3, 5, QStringLiteral("Bala"), QStringLiteral("0.10"));
    struct Sold {
        qint64 ficha;
        int units;
        const char *valor;
    };
    struct Case {
        const char *name;
        std::vector<const char *> creditos, retiradas;
        std::vector<Sold> vendas;
        qint64 ab, ve, re, saldo; // cents
        const char *labels;       // LblAbertura, LblVendas, LblRetirada, LblCalculo2, LblTotal
    };
    const Case cases[] = {
        {"only the float", {"100.00"}, {}, {{10, 1, "7.50"}}, 10000, 750, 0, 10750,
         "+ 100,00|+ 7,50|- 0,00|(100,00 + 7,50 - 0,00)|= 107,50"},
        {"several credits and withdrawals", {"50.00", "25.00"}, {"30.00", "45.25"}, {{11, 3, "20.00"}, {10, 2, "7.50"}},
         7500, 7500, 7525, 7475, "+ 75,00|+ 75,00|- 75,25|(75,00 + 75,00 - 75,25)|= 74,75"},
        {"no item at all", {}, {}, {{10, 2, "7.50"}}, 0, 1500, 0, 1500, "+ 0,00|+ 15,00|- 0,00|(0,00 + 15,00 - 0,00)|= 15,00"},
        {"more withdrawn than there was", {"10.00"}, {"100.00"}, {{10, 1, "7.50"}}, 1000, 750, 10000, -8250,
         "+ 10,00|+ 7,50|- 100,00|(10,00 + 7,50 - 100,00)|= -82,50"},
        {"cents that add up to nothing", {"0.20"}, {"0.50"}, {{14, 3, "0.10"}}, 20, 30, 50, 0,
         "+ 0,20|+ 0,30|- 0,50|(0,20 + 0,30 - 0,50)|= 0,00"},
        {"thousands", {"1234.56"}, {"0.01"}, {{11, 100, "20.00"}}, 123456, 200000, 1, 323455,
         "+ 1.234,56|+ 2.000,00|- 0,01|(1.234,56 + 2.000,00 - 0,01)|= 3.234,55"},
    };
    // Counters start past the fixture's rows (register 1, items 1–2, sales 1–25), so new ids never
    // collide.
    qint64 caixa = 1, item = 100, venda = 1000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case adds a newer register; CurrentFilterLastCash selects the newest, so earlier
        // cases' rows do not count.
        addCaixa(++caixa, 1, 3);
        for (const char *valor : c.creditos)
            addItem(++item, caixa, ItemCredito, QString::fromLatin1(valor), QStringLiteral("Abertura"));
        for (const char *valor : c.retiradas)
            addItem(++item, caixa, ItemDebito, QString::fromLatin1(valor), QStringLiteral("Retirada"));
        for (const Sold &sold : c.vendas)
            for (int i = 0; i < sold.units; ++i)
                addVenda(++venda, sold.ficha, caixa, QString::fromLatin1(sold.valor), QDateTime::currentDateTime());

        TicketEquipamento::CurrentFilterLastCash();
        TTicketRelatorioCTR ctr;
        capture(ctr);
        ctr.LoadFechamento();
        const SaldoCaixa &saldo = ctr.Saldo();
        EXPECT_EQ(saldo.abertura, Currency::fromCents(c.ab));
        EXPECT_EQ(saldo.vendas, Currency::fromCents(c.ve));
        EXPECT_EQ(saldo.retiradas, Currency::fromCents(c.re));
        // E.g. "several credits": 50 + 25 = 75,00 credits, 3 × 20 + 2 × 7,50 = 75,00 sales, 30 +
        // 45,25 = 75,25 withdrawn, so 74,75.
        EXPECT_EQ(saldo.saldo(), Currency::fromCents(c.saldo));
        const Fechamento &f = ctr.FechamentoLabels();
        EXPECT_EQ(QStringList({f.LblAbertura, f.LblVendas, f.LblRetirada, f.LblCalculo2, f.LblTotal})
                      .join(QLatin1Char('|')),
                  QString::fromUtf8(c.labels));
        // The situation label repeats the total.
        EXPECT_EQ(f.LblSituacaoCaixa2, f.LblTotal);
    }
    EXPECT_TRUE(printed.empty());
    EXPECT_TRUE(previewed.empty());

    // A register with items and no sale has no closing to show, and keeps no figure of the
    // register shown before it.
    TTicketRelatorioCTR ctr;
    // Reloads the last case's register: 1.234,56 + 2.000,00 − 0,01 = 3.234,55.
    TicketEquipamento::CurrentFilterLastCash();
    ctr.LoadFechamento();
    EXPECT_EQ(ctr.Saldo().saldo(), Currency::fromCents(323455));
    addCaixa(++caixa, 1, 3);
    addItem(++item, caixa, ItemCredito, QStringLiteral("100.00"), QStringLiteral("Abertura"));
    TicketEquipamento::CurrentFilterLastCash();
    // A register with a float and no sale throws, and the figures loaded before are cleared, not
    // kept.
    EXPECT_THROW(ctr.LoadFechamento(), ETicketRelatorioCTRException);
    EXPECT_EQ(ctr.Saldo().abertura, Currency());
    EXPECT_EQ(ctr.Saldo().vendas, Currency());
    EXPECT_EQ(ctr.Saldo().retiradas, Currency());
}

TEST_F(RelatorioCTRTest, ClosingOnA4ShowsTheCalculationInThePreviewAndAsPdf)
{
    settings(true);
    TTicketRelatorioCTR ctr;
    capture(ctr);
    ctr.CloseAndPrintCash();

    EXPECT_TRUE(printed.empty());
    ASSERT_EQ(previewed.size(), 1u);
    const report::Document &doc = previewed.front();
    ASSERT_EQ(doc.pages.size(), 1u);
    // The A4 page in millimetres.
    EXPECT_EQ(doc.pages[0].sizeMm, QSizeF(210, 297));
    const QString text = doc.pages[0].text();
    EXPECT_THAT(text.toStdString(), HasSubstr("Totais:\n25\n250,00"));
    EXPECT_THAT(text.toStdString(), HasSubstr("Situação do Caixa (AB+VE-RE)\n(100,00 + 250,00 - 80,00)\n= 270,00"));
    EXPECT_THAT(text.toStdString(), HasSubstr("Página 1 de 1"));
    EXPECT_TRUE(caixaFechado());

    test::saveReportPages(doc, QStringLiteral("fechamento-a4"), 150);
    // Writes the document as a PDF and reads its text back, so the check covers the printed output
    // and not only the layout.
    const QString pdf = test::pdfText(test::saveReportPdf(doc, QStringLiteral("fechamento-a4.pdf")));
    const QString flat = pdf.simplified();
    for (const char *part : {"Relatório Fechamento de Caixa", "(100,00 + 250,00 - 80,00)", "= 270,00", "Cerveja",
                             "150,00", "Página 1 de 1"})
        EXPECT_THAT(flat.toStdString(), HasSubstr(part));
}

TEST_F(RelatorioCTRTest, TheSalesReportIsTitledAsSuchOnlyOnTheThermalLayout)
{
    // One fixture for both layouts; the lists are cleared after each pass.
    for (bool a4 : {false, true}) {
        settings(a4);
        TTicketRelatorioCTR ctr;
        capture(ctr);
        ctr.PrintRelCash();
        // Thermal documents are printed and A4 ones previewed.
        const auto &docs = a4 ? previewed : printed;
        ASSERT_EQ(docs.size(), 1u) << a4;
        const std::string text = test::documentText(docs.back()).toStdString();
        if (a4) {
            EXPECT_THAT(text, HasSubstr("Relatório Fechamento de Caixa"));
            EXPECT_THAT(text, Not(HasSubstr("Vendas Atuais")));
        } else {
            EXPECT_THAT(text, HasSubstr("Relatório de Vendas Atuais"));
            test::saveReportPages(docs.back(), QStringLiteral("vendas-atuais-termica"), 203);
        }
        printed.clear();
        previewed.clear();
    }
    // The register stays open: the sales report only prints.
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA"), QStringLiteral("EQC_DTHR_FECHAMENTO IS NULL")), 1);
}

TEST_F(RelatorioCTRTest, ThePeriodEndsNowWhileOpenAndAtTheStoredClosingOnceClosed)
{
    // The opening is moved two hours back, so the start label cannot match the current time.
    const QDateTime opened = QDateTime::currentDateTime().addSecs(-7200);
    exec(QStringLiteral("UPDATE EQUIPAMENTO_CAIXA SET EQC_DTHR_ABERTURA = ?"), {opened});
    {
        TTicketRelatorioCTR ctr;
        capture(ctr);
        // Bounds the end time from both sides; one second of slack covers the seconds-only label
        // format.
        const QDateTime before = QDateTime::currentDateTime();
        ctr.PrintRelCash();
        const Fechamento &labels = ctr.FechamentoLabels();
        EXPECT_EQ(labels.LblDtHrInicial, report::formatDateTime(opened));
        const QDateTime end = QDateTime::fromString(labels.LblDtHrFinal, QStringLiteral("dd/MM/yyyy HH:mm:ss"));
        EXPECT_GE(end, before.addSecs(-1));
        EXPECT_LE(end, QDateTime::currentDateTime().addSecs(1));
    }
    // A fixed closing time far from now, so the stored closing is clearly not the current time.
    const QDateTime closed(QDate(2026, 3, 14), QTime(23, 5, 9));
    exec(QStringLiteral("UPDATE EQUIPAMENTO_CAIXA SET EQC_DTHR_FECHAMENTO = ?"), {closed});
    TTicketRelatorioCTR ctr;
    capture(ctr);
    // The reprint takes its period end from the stored closing time.
    ctr.ReprintCash();
    const Fechamento &labels = ctr.FechamentoLabels();
    EXPECT_EQ(labels.LblPrincipal, QStringLiteral("Relatório de Fechamento"));
    EXPECT_EQ(labels.LblDtHrFinal, QStringLiteral("14/03/2026 23:05:09"));
    EXPECT_EQ(labels.LblPeriodo, QStringLiteral("Período: ") + report::formatDateTime(opened)
                                     + QStringLiteral(" até 14/03/2026 23:05:09"));
}

TEST_F(RelatorioCTRTest, AClosingWithoutSalesShowsTheErrorPrintsNothingAndStillCloses)
{
    // Removes every sale, so the closing has nothing to print.
    exec(QStringLiteral("DELETE FROM FICHA_VENDA"));
    test::LogRecorder log;
    TTicketRelatorioCTR ctr;
    capture(ctr);
    // Caught, not expected by type, so the message can be compared; the register still closes and
    // the log names the method.
    try {
        ctr.CloseAndPrintCash();
        FAIL() << "no error";
    } catch (const ETicketRelatorioCTRException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Nenhuma venda foi localizada para impressão!"));
    }
    EXPECT_TRUE(printed.empty());
    EXPECT_TRUE(caixaFechado());
    EXPECT_THAT(log.lines().join(QLatin1Char('\n')).toStdString(),
                HasSubstr("TTicketRelatorioCTR.CloseAndPrintCash: Nenhuma venda foi localizada para impressão!"));
}

TEST_F(RelatorioCTRTest, APrinterFailureReachesTheCallerAfterTheRegisterClosed)
{
    TTicketRelatorioCTR ctr;
    // The printer throws; the error propagates only after the register has been closed.
    capture(ctr, true);
    try {
        ctr.CloseAndPrintCash();
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("ATENÇÃO! A impressora \"QuilPDF\" está parada."));
    }
    EXPECT_TRUE(caixaFechado());
}

TEST_F(RelatorioCTRTest, WithoutARegisterInTheEventThereIsNothingToReport)
{
    // A register of another event does not count for the current one.
    exec(QStringLiteral("UPDATE EQUIPAMENTO_CAIXA SET EQC_EVE_ID = 4"));
    // Event 4 exists only as the register's other event; event 3 stays current.
    addEvento(4, QStringLiteral("Outra"));
    TTicketRelatorioCTR ctr;
    capture(ctr);
    // Member pointers run both operations through the same check.
    for (auto operation : {&TTicketRelatorioCTR::ReprintCash, &TTicketRelatorioCTR::PrintRelCash})
        EXPECT_THROW((ctr.*operation)(), ETicketRelatorioCTRException);
    EXPECT_TRUE(printed.empty());
}

// The organiser's header on both layouts: its logo (also written to LogoOrganizador.png),
// else its header text, else our own logo.
TEST_F(RelatorioCTRTest, TheHeaderIsTheLogoElseTheHeaderTextElseOurOwnLogo)
{
    // A test logo: a black rectangle on white, encoded below as PNG bytes.
    QImage logo(450, 200, QImage::Format_RGB32);
    logo.fill(Qt::white);
    QPainter(&logo).fillRect(QRect(40, 50, 370, 100), Qt::black);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    logo.save(&buffer, "PNG");

    struct Case {
        const char *name;
        QByteArray logo;
        QString cabecalho;
    };
    for (const Case &c : {Case{"logo", png, QStringLiteral("ARRAIÁ")}, Case{"cabecalho", {}, QStringLiteral("ARRAIÁ")},
                          Case{"padrao", {}, QString()}}) {
        // Empty values become NULL in both columns, so each case leaves exactly the header sources
        // it names.
        exec(QStringLiteral("UPDATE EVENTO SET EVE_LOGO_CABECALHO = ?"),
             {c.logo.isEmpty() ? SqlValue() : SqlValue(c.logo)});
        exec(QStringLiteral("UPDATE ORGANIZADOR SET ORG_CABECALHO = ?"),
             {c.cabecalho.isEmpty() ? SqlValue() : SqlValue(c.cabecalho)});
        for (bool a4 : {false, true}) {
            settings(a4);
            TTicketRelatorioCTR ctr;
            capture(ctr);
            ctr.ReprintCash();
            const report::Document &doc = a4 ? previewed.back() : printed.back();
            // Counts item kinds: a picture for the organiser's logo, a shape for our own logo, and
            // text for the header text.
            int pictures = 0, shapes = 0;
            for (const auto &item : doc.pages[0].items) {
                pictures += std::holds_alternative<report::PictureItem>(item);
                shapes += std::holds_alternative<report::ShapeItem>(item);
            }
            const bool hasText = doc.pages[0].text().contains(QStringLiteral("ARRAIÁ"));
            const std::string name = std::string(c.name) + (a4 ? " A4" : " thermal");
            EXPECT_EQ(pictures, c.logo.isEmpty() ? 0 : 1) << name;
            EXPECT_EQ(hasText, c.logo.isEmpty() && !c.cabecalho.isEmpty()) << name;
            EXPECT_EQ(shapes, c.logo.isEmpty() && c.cabecalho.isEmpty() ? 1 : 0) << name;
            test::saveReportPages(doc, QStringLiteral("cabecalho-%1-%2").arg(QLatin1String(c.name),
                                                                                a4 ? QStringLiteral("a4")
                                                                                   : QStringLiteral("termica")),
                                  a4 ? 100 : 203);
        }
        if (!c.logo.isEmpty()) {
            // The stored logo bytes are also written unchanged to the terminal folder.
            EXPECT_EQ(terminal.read(QStringLiteral("LogoOrganizador.png")), png);
        }
    }
}

TEST_F(RelatorioCTRTest, AReceiptComesOutTwiceOnTheThermalPrinterAndOnceInTheA4Preview)
{
    // Sets the layout, captures the output and prints one receipt; the log must name the method.
    const auto receipt = [this](bool a4) {
        settings(a4);
        test::LogRecorder log;
        TTicketRelatorioCTR ctr;
        capture(ctr);
        ctr.PrintComprovanteCaixa(QStringLiteral("Festa do Peão"), QStringLiteral("DÉBITO"),
                                  QStringLiteral("RETIRADA DO CAIXA"), Currency::fromCents(123450));
        EXPECT_THAT(log.lines().join(QLatin1Char('\n')).toStdString(), HasSubstr("PrintComprovanteCaixa"));
    };

    receipt(false);
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_TRUE(previewed.empty());
    QStringList texts;
    // Both thermal copies have the same name, width and minimum height.
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(printed[i].name, QStringLiteral("Comprovante"));
        ASSERT_EQ(printed[i].pages.size(), 1u);
        EXPECT_EQ(printed[i].pages[0].sizeMm.width(), 68);
        EXPECT_GE(printed[i].pages[0].sizeMm.height(), 105);
        texts << printed[i].pages[0].text();
        test::saveReportPages(printed[i], QStringLiteral("comprovante-caixa-via%1").arg(i + 1), 203);
    }
    EXPECT_THAT(texts[0].toStdString(), HasSubstr("C A I X A  1ª VIA\nMovimentação:\nDÉBITO\nHistórico:\nRETIRADA DO CAIXA"
                                                  "\nR$ Valor:\n1.234,50"));
    EXPECT_THAT(texts[0].toStdString(), HasSubstr("Festa do Peão"));
    EXPECT_THAT(texts[0].toStdString(), HasSubstr("Assinatura"));
    // Identical but for the copy label.
    EXPECT_EQ(QString(texts[0]).replace(QStringLiteral("1ª VIA"), QStringLiteral("2ª VIA")), texts[1]);

    printed.clear();
    // On A4 there is a single copy, shown in the preview and never printed.
    receipt(true);
    EXPECT_TRUE(printed.empty());
    ASSERT_EQ(previewed.size(), 1u);
    const std::string a4 = test::documentText(previewed[0]).toStdString();
    for (const char *part : {"Comprovante de Caixa", "Festa do Peão", "COMPROVANTE DE LANÇAMENTO DE CAIXA", "DÉBITO",
                             "RETIRADA DO CAIXA", "1.234,50", "Assinatura", "Página 1 de 1"})
        EXPECT_THAT(a4, HasSubstr(part));
    test::saveReportPages(previewed[0], QStringLiteral("comprovante-caixa-a4"), 150);
}

// The newest complete PDF that cups-pdf wrote for a job of that name since a moment.
QString cupsPdf(const QString &jobName, const QDateTime &since)
{
    // The output folder comes from the build definition.
    const QDir dir(QStringLiteral(QUIL_CUPS_PDF_OUT));
    // Polls for up to 60 seconds, every 100 ms.
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        for (const QFileInfo &file : dir.entryInfoList({jobName + QStringLiteral("-job_*.pdf")}, QDir::Files, QDir::Time)) {
            QFile pdf(file.filePath());
            // A file counts only if modified at or after the start, less one second of timestamp
            // slack, and ending in %%EOF, i.e. fully written; QDir::Time lists the newest first.
            if (file.lastModified() >= since.addSecs(-1) && pdf.open(QIODevice::ReadOnly)
                && pdf.readAll().trimmed().endsWith("%%EOF"))
                return file.filePath();
        }
        QThread::msleep(100);
    }
    // Empty when no matching file appears before the deadline.
    return {};
}

TEST_F(RelatorioCTRTest, TheThermalClosingComesOutOfARealPrinter)
{
    // Skips unless the print system has the QuilPDF queue.
    if (!Printers::isInstalled(QStringLiteral("QuilPDF")))
        GTEST_SKIP() << "CUPS has no queue \"QuilPDF\": scripts/cups-setup prepares it where CUPS can run";
    const QDateTime started = QDateTime::currentDateTime();
    TTicketRelatorioCTR ctr; // the real output: the printer of the settings
    ctr.CloseAndPrintCash();

    // The job name is the closing document's name, as the captured test above checks.
    const QString pdf = cupsPdf(QStringLiteral("QuilTicket-Fechameto"), started);
    ASSERT_FALSE(pdf.isEmpty()) << "cups-pdf wrote no closing report";
    const std::string text = test::pdfText(pdf).simplified().toStdString();
    for (const char *part : {"Relatório de Fechamento", "Cerveja", "+ 100,00", "+ 250,00", "- 80,00", "= 270,00"})
        EXPECT_THAT(text, HasSubstr(part));
    test::pdfPageToPng(pdf, 1, 203, test::reportArtifact(QStringLiteral("cups-fechamento-termica.png")));
}

TEST_F(RelatorioCTRTest, WithoutARegisteredPreviewTheA4ReportIsAClearError)
{
    settings(true);
    // With an empty preview registered, an A4 report has nowhere to go and must throw.
    RegisterRelatorioPreview({});
    TTicketRelatorioCTR ctr;
    try {
        ctr.PrintRelCash();
        FAIL() << "no error";
    } catch (const ETicketRelatorioCTRException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("A visualização de impressão não está disponível."));
    }
}

} // namespace
} // namespace quil

/*
 * Builds reports with the ticket layouts, lays them out into pages and checks the text each page
 * yields and, for the logo, the pixels it renders to. Each test also saves what it made under
 * test-artifacts/reports/ for a person to look at; no check reads those files back.
 */
#include "report_artifacts.h"
#include "ticket/reports/comprovante_caixa_layout.h"
#include "ticket/reports/fechamento_layout.h"
#include "ticket/sale/organizer_header.h"

#include <gmock/gmock.h>

namespace quil {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Closing labels for the tests: LblCalculo2 sums to LblSituacaoCaixa2, and its 9.000,00 matches
// the 90 rows of 100,00 the long report is fed.
Fechamento labels()
{
    Fechamento f;
    f.LblPeriodo = QStringLiteral("Período: 14/03/2026 18:00:00 até 15/03/2026 02:10:00");
    f.LblCalculo2 = QStringLiteral("(100,00 + 9.000,00 - 0,00)");
    f.LblSituacaoCaixa2 = QStringLiteral("= 9.100,00");
    f.printedAt = QDateTime(QDate(2026, 3, 15), QTime(2, 10));
    return f;
}

// A report longer than a page repeats its header and page count on every page; the
// totals come once, at the end.
TEST(FechamentoA4, EveryPageCarriesTheHeaderAndItsNumberOfTheCount)
{
    std::vector<RelFechamentoRow> rows;
    // Ninety rows of quantity 1 at 10000 cents each run past one page; their totals are 90 and
    // 9.000,00.
    for (int i = 1; i <= 90; ++i)
        rows.push_back({i, QStringLiteral("Ficha número %1").arg(i), {}, 1, Currency::fromCents(10000), {}});
    const report::Document doc = report::layout(fechamentoA4Report(rows, labels()));
    ASSERT_GE(doc.pages.size(), 2u);
    const int count = int(doc.pages.size());
    for (int i = 0; i < count; ++i) {
        const std::string text = doc.pages[std::size_t(i)].text().toStdString();
        EXPECT_THAT(text, HasSubstr("Relatório Fechamento de Caixa")) << i;
        // Page text puts each cell on its own line, so the column headings must appear as four
        // consecutive lines.
        EXPECT_THAT(text, HasSubstr("Número\nDescrição\nQuantidade\nR$ Valor")) << i;
        EXPECT_THAT(text, HasSubstr(QStringLiteral("Página: %1").arg(i + 1).toStdString())) << i;
        EXPECT_THAT(text, HasSubstr(QStringLiteral("Página %1 de %2").arg(i + 1).arg(count).toStdString())) << i;
        // The totals must be found on the last page and on no other, so being found and being last
        // must agree.
        EXPECT_EQ(text.find("Totais:") != std::string::npos, i == count - 1) << i;
    }
    EXPECT_THAT(doc.pages.back().text().toStdString(), HasSubstr("Totais:\n90\n9.000,00"));
    test::saveReportPages(doc, QStringLiteral("fechamento-a4-longo"), 100);
}

// Every dot of our logo is black or white, on a 203 dpi thermal printer and on A4 at
// 600 dpi, and it is a mark, not a blot or a trace.
TEST(DefaultLogo, IsCrispInOneBit)
{
    for (double dpi : {203.0, 600.0}) {
        report::Report r;
        r.page = {QSizeF(45, 20), QMarginsF()};
        r.title = report::Band{20, {report::Shape{QRectF(0, 0, 45, 20), defaultLogo()}}};
        const QImage image = report::renderImage(report::layout(r).pages.at(0), dpi);
        qint64 black = 0, grey = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                // A level of 0 counts as black; anything strictly between 0 and 255 counts as grey
                // and fails the test.
                const int level = qGray(image.pixel(x, y));
                black += level == 0;
                grey += level != 0 && level != 255;
            }
        EXPECT_EQ(grey, 0) << dpi;
        // Black must cover more than a fifth and less than three fifths of the page: less reads as
        // a trace, more as a blot.
        const double share = double(black) / (image.width() * image.height());
        EXPECT_GT(share, 0.2) << dpi;
        EXPECT_LT(share, 0.6) << dpi;
        image.save(test::reportArtifact(QStringLiteral("logo-%1dpi.png").arg(int(dpi))));
    }
}

TEST(ComprovanteCaixa, ALongHistoryWrapsInsideTheSlip)
{
    // 9999999 cents must print as 99.999,99, and the history is too long for one line of the slip,
    // so it has to wrap.
    const ComprovanteCaixaRow row{QStringLiteral("Festival de Inverno de Campos do Jordão 2026"), QStringLiteral("DÉBITO"),
                                  QStringLiteral("RETIRADA DO CAIXA PARA PAGAMENTO DE FORNECEDOR DE GELO"),
                                  Currency::fromCents(9999999)};
    const report::Document doc = report::layout(
        comprovanteCaixaReport(row, PrimeiraVia, QDateTime(QDate(2026, 7, 1), QTime(22, 0)), QMarginsF(5, 1, 6, 1)));
    ASSERT_EQ(doc.pages.size(), 1u);
    const QString text = doc.pages[0].text();
    EXPECT_THAT(text.toStdString(), HasSubstr("99.999,99"));
    EXPECT_THAT(text.toStdString(), HasSubstr("GELO"));
    // A clip on a text item would mean text cut at its box instead of wrapped, so no text item may
    // have one.
    for (const auto &item : doc.pages[0].items) {
        if (const auto *t = std::get_if<report::TextItem>(&item)) {
            EXPECT_FALSE(t->clip.has_value()) << t->text.toStdString();
        }
    }
    test::saveReportPages(doc, QStringLiteral("comprovante-caixa-longo"), 203);
}

} // namespace
} // namespace quil

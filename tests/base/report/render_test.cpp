/*
 * Checks the report module's output: Brazilian amount and date formatting, and one two-page
 * document rendered to a PDF file, to a PDF writer with a per-page callback, and to an image.
 * twoPages builds the Report and runs layout, so every output test starts from the same laid-out
 * Document.
 */
#include "base/report/render.h"

#include "base/report/format.h"
#include "support/printout.h"

#include <QBuffer>
#include <QFile>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quil::report {
namespace {

using ::testing::HasSubstr;

// One formatting case: raw is the Currency's raw count, which PrintTo reads as ten-thousandths,
// and text is the expected UTF-8 output.
struct AmountCase {
    qint64 raw;
    const char *text;
};

// Gives gtest a readable case name in failure messages instead of a byte dump.
void PrintTo(const AmountCase &c, std::ostream *os)
{
    *os << c.raw << " ten-thousandths";
}


class AmountFormat : public ::testing::TestWithParam<AmountCase> {};

TEST_P(AmountFormat, GroupsDigitsWithTwoDecimalsInTheTerminalsLocale)
{
    EXPECT_EQ(formatAmount(Currency::fromRaw(GetParam().raw)), QString::fromUtf8(GetParam().text));
}

// The cases trace rounding to two decimals. 12345000 is 1234.5 and gives 1.234,50, and -34560 is
// -3.456 and rounds to -3,46. 49 is 0.0049 and drops to 0,00, while 50 is exactly half a cent and
// rounds up to 0,01.
INSTANTIATE_TEST_SUITE_P(Brazil, AmountFormat,
                         ::testing::Values(AmountCase{12345000, "1.234,50"}, AmountCase{0, "0,00"},
                                           AmountCase{12345678912, "1.234.567,89"}, AmountCase{-34560, "-3,46"},
                                           AmountCase{49, "0,00"}, AmountCase{50, "0,01"}));

TEST(DateFormat, WeekdayAndDateTimeInPortuguese)
{
    EXPECT_EQ(weekdayName(QDate(2019, 12, 31)), QStringLiteral("terça-feira"));
    EXPECT_EQ(weekdayName(QDate(2019, 12, 29)), QStringLiteral("domingo"));
    EXPECT_EQ(formatDateTime(QDateTime(QDate(2019, 3, 5), QTime(4, 7, 9))), QStringLiteral("05/03/2019 04:07:09"));
}

Document twoPages()
{
    Report report;
    report.name = QStringLiteral("Teste");
    // The text box width of 57 equals the page width of 68 less the left and right margins of 5
    // and 6, so the text fills the printable width.
    report.page = {QSizeF(68, 60), QMarginsF(5, 1, 6, 1), false};
    // With one group per text and a new page per group, layout yields exactly two pages, in order.
    report.newPagePerGroup = true;
    for (const char *text : {"primeira página", "segunda página"}) {
        report.groups.push_back(Group{Band{10, {Text{.box = QRectF(0, 0, 57, 6), .text = QString::fromUtf8(text),
                                                     .font = Font{.pointSize = 12, .bold = true}}}},
                                      {}, {}});
    }
    return layout(report);
}

TEST(PdfOutput, HasEveryPageAtItsPaperSizeWithItsText)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    writePdf(twoPages(), file, 203);
    file.close();

    const std::string text = test::pdfText(path).toStdString();
    EXPECT_THAT(text, HasSubstr("primeira página"));
    EXPECT_THAT(text, HasSubstr("segunda página"));
    // Renders the second page, so its size also shows that the page break kept each page at its
    // paper size.
    test::pdfPageToPng(path, 2, 254, dir.filePath(QStringLiteral("page2.png")));
    const QImage page(dir.filePath(QStringLiteral("page2.png")));
    // 68 x 60 mm at 10 dots per millimetre; the rasteriser may add a partial dot.
    EXPECT_NEAR(page.width(), 680, 1);
    EXPECT_NEAR(page.height(), 600, 1);
}

TEST(PagedDevice, ReportsEachPageAfterItIsPainted)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    std::vector<std::size_t> painted;
    // The callback gets zero-based page indices as each page finishes, so two pages give 0 then 1.
    render(twoPages(), writer, [&](std::size_t page) { painted.push_back(page); });
    EXPECT_EQ(painted, (std::vector<std::size_t>{0, 1}));
    EXPECT_TRUE(bytes.startsWith("%PDF"));
}

TEST(ImageOutput, IsThePaperAtTheGivenResolution)
{
    const Document document = twoPages();
    const QImage image = renderImage(document.pages[0], 300);
    // The exact sizes are 803.15 by 708.66 pixels before rounding up.
    EXPECT_EQ(image.size(), QSize(804, 709)); // 68 x 60 mm at 300 dpi, rounded up
    // dotsPerMeterX times 0.0254 converts back to dots per inch, so the image carries its
    // resolution as metadata.
    EXPECT_NEAR(image.dotsPerMeterX() * 0.0254, 300, 0.01);
}

} // namespace
} // namespace quil::report

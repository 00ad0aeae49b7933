/*
 * Tests the Code 128 encoder and moduleDots, which turns a module size into whole device dots. It
 * then renders a barcode at 203 and 300 dpi and measures its bars and spaces in the image. The
 * painting test multiplies the encoder's runs by moduleDots' result, so the encoder, moduleDots
 * and the renderer must all agree.
 */
#include "base/report/barcode.h"

#include "base/report/layout.h"
#include "base/report/render.h"
#include "support/printout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quil::report {
namespace {

// Expected dots per module for a module size and resolution, given the symbol's modules and the
// most dots it may span.
struct DotsCase {
    double moduleMm;
    double dpi;
    int modules;
    int maxWidthDots;
    int dots;
};

void PrintTo(const DotsCase &c, std::ostream *os)
{
    *os << c.moduleMm << " mm at " << c.dpi << " dpi, " << c.modules << " modules in " << c.maxWidthDots << " dots";
}


class ModuleDots : public ::testing::TestWithParam<DotsCase> {};

TEST_P(ModuleDots, RoundsToWholeDotsAndNarrowsOnlyToFit)
{
    const DotsCase &c = GetParam();
    EXPECT_EQ(moduleDots(c.moduleMm, c.dpi, c.modules, c.maxWidthDots), c.dots);
}

// Dots are mm / 25.4 × dpi, rounded to nearest: 0.275 mm at 1200 dpi is 12.99, so 13. At 300 dpi,
// 211 modules of 3 dots need 633 > 500, so it narrows to 2, which is 422.
INSTANTIATE_TEST_SUITE_P(Devices, ModuleDots,
                         ::testing::Values(DotsCase{0.275, 203, 123, 1000, 2}, // 2.2 dots
                                           DotsCase{0.275, 300, 123, 1000, 3}, // 3.25 dots
                                           DotsCase{0.275, 1200, 123, 5000, 13},
                                           DotsCase{0.275, 203, 211, 400, 1}, // 2 dots would be 422
                                           DotsCase{0.275, 300, 211, 500, 2},
                                           DotsCase{0.05, 203, 100, 1000, 1}, // never below one dot
                                           DotsCase{0.275, 203, 500, 100, 1})); // even when it cannot fit

TEST(Code128, EncodesWithStartAndStopPatterns)
{
    // Sixteen digits form eight pairs; the 123 modules are the width used in the first ModuleDots
    // cases.
    const Code128 code = Code128::encode(QStringLiteral("1234561551794829"));
    // Start C, eight digit pairs, check character: eleven modules each; stop: thirteen.
    EXPECT_EQ(code.modules, 10 * 11 + 13);
    int sum = 0;
    for (auto run : code.runs)
        sum += run;
    EXPECT_EQ(sum, code.modules);
    EXPECT_EQ(code.runs.size() % 2, 1u); // bar first, bar last
    EXPECT_EQ(std::vector<int>(code.runs.begin(), code.runs.begin() + 6), (std::vector<int>{2, 1, 1, 2, 3, 2}));
}

TEST(Code128, RefusesWhatItCannotEncode)
{
    EXPECT_THROW(Code128::encode(QString()), EReportException);
    EXPECT_THROW(Code128::encode(QString(300, QLatin1Char('9'))), EReportException);
}

// Every bar and space on the page is a whole multiple of the module's dots: the ratios a
// scanner measures are exact.
TEST(BarcodePainting, BarsAreWholeDotsOnTheDevicesGrid)
{
    for (int dpi : {203, 300}) {
        Report report;
        report.page = {QSizeF(68, 30), QMarginsF(5, 1, 6, 1), false};
        report.title = Band{20, {Barcode{.box = QRectF(0.794, 2, 46.831, 14), .data = QStringLiteral("ABC-123 xyz")}}};
        const Document document = layout(report);
        const QImage image = renderImage(document.pages.at(0), dpi);
        test::saveArtifact(image, QStringLiteral("barcode-%1dpi.png").arg(dpi));

        const Code128 code = Code128::encode(QStringLiteral("ABC-123 xyz"));
        // Assumes the painter uses 0.275 mm modules; the 10000-dot limit keeps narrowing out of
        // the result.
        const int dots = moduleDots(0.275, dpi, code.modules, 10000);
        std::vector<int> runs;
        // The row 10 mm down crosses the bars, which span 3 to 17 mm: the 1 mm top margin plus the
        // box's 2 mm offset and its 14 mm height.
        const int y = int(10 * dpi / 25.4);
        bool inSymbol = false;
        for (int x = 0; x < image.width(); ++x) {
            const bool black = qGray(image.pixel(x, y)) < 128;
            if (!inSymbol && !black)
                continue;
            // Leading white is skipped. A new run opens at the first black pixel and whenever the
            // colour differs from the current run's, with bars at even indexes and spaces at odd
            // ones.
            if (!inSymbol || black != (runs.size() % 2 == 1)) {
                runs.push_back(0);
                inSymbol = true;
            }
            ++runs.back();
        }
        runs.pop_back(); // the white after the stop pattern
        ASSERT_EQ(runs.size(), code.runs.size()) << dpi << " dpi";
        for (std::size_t i = 0; i < runs.size(); ++i)
            EXPECT_EQ(runs[i], code.runs[i] * dots) << dpi << " dpi, run " << i;
        EXPECT_EQ(test::scanBarcodes(test::artifactPath(QStringLiteral("barcode-%1dpi.png").arg(dpi))),
                  QStringList{QStringLiteral("ABC-123 xyz")});
    }
}

} // namespace
} // namespace quil::report

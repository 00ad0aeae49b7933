/*
 * Tests the report layout by building small Report values and checking the pages that layout
 * returns: text baselines and clips, frames, shapes, page sizes and which groups' headers each
 * page holds. Pages are 60 mm wide, with 5 mm sides, a 2 mm top and a 3 mm bottom margin, and most
 * bands are one 10 point line. Expected positions therefore add up from these numbers.
 */
#include "base/report/layout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quil::report {
namespace {

using ::testing::ElementsAre;

const Font Body{.pointSize = 10};

Report reportOn(double paperHeightMm, bool roll = false, bool newPagePerGroup = false)
{
    Report report;
    report.page = {QSizeF(60, paperHeightMm), QMarginsF(5, 2, 5, 3), roll};
    report.newPagePerGroup = newPagePerGroup;
    return report;
}

std::vector<const TextItem *> textsOf(const Page &page)
{
    std::vector<const TextItem *> texts;
    for (const Item &item : page.items) {
        if (const auto *text = std::get_if<TextItem>(&item))
            texts.push_back(text);
    }
    return texts;
}

// One non-wrapping text as wide as the 50 mm between the side margins.
Band line(const QString &text, double height = 6)
{
    return Band{height, {Text{.box = QRectF(0, 0, 50, height), .text = text, .font = Body}}};
}

TEST(ReportLayout, GrowingTextPushesDownWhatStartsBelowItOnly)
{
    Report report = reportOn(100);
    // The first text wraps to three lines in a 5 mm box and grows by 3 × line height − 5, which is
    // 7 mm for a 4 mm line. Beside starts at 1 mm, above that box's bottom, and stays put; below
    // starts at 6 mm and moves down.
    report.title = Band{10,
                        {
                            Text{.box = QRectF(0, 0, 30, 5), .text = QStringLiteral("um dois três quatro cinco seis"),
                                 .font = Body, .wordWrap = true, .grow = true},
                            Text{.box = QRectF(32, 1, 18, 5), .text = QStringLiteral("beside"), .font = Body},
                            Text{.box = QRectF(0, 6, 30, 5), .text = QStringLiteral("below"), .font = Body},
                        }};
    // The title band must stretch to below's new bottom, 6 + growth + 5 mm, past its own 10 mm, so
    // the summary starts there.
    report.summary = line(QStringLiteral("after"));
    const Page page = layout(report).pages.at(0);
    const auto texts = textsOf(page);
    ASSERT_EQ(texts.size(), 6u); // three wrapped lines, beside, below, after

    const double lineHeight = texts[1]->baseline.y() - texts[0]->baseline.y();
    EXPECT_GT(lineHeight, 3);
    EXPECT_DOUBLE_EQ(texts[2]->baseline.y() - texts[1]->baseline.y(), lineHeight);
    const double growth = 3 * lineHeight - 5;
    EXPECT_EQ(texts[3]->text, QStringLiteral("beside"));
    EXPECT_LT(texts[3]->baseline.y(), texts[1]->baseline.y()); // not pushed
    EXPECT_EQ(texts[4]->text, QStringLiteral("below"));
    EXPECT_NEAR(texts[4]->baseline.y(), texts[0]->baseline.y() + 6 + growth, 1e-6);
    // The three wrapped pieces read back from text() as the original sentence.
    EXPECT_EQ(page.text(), QStringLiteral("um dois três quatro cinco seis\nbeside\nbelow\nafter"));
    // The band grew to hold the pushed element, so the summary follows it.
    EXPECT_NEAR(texts[5]->baseline.y() - texts[0]->baseline.y(), 6 + growth + 5, 1e-6);
}

TEST(ReportLayout, CutTextStaysOnOneLineClippedToItsBox)
{
    Report report = reportOn(100);
    // Without word wrap the long text stays one item, clipped to its box shifted by the 5 mm left
    // and 2 mm top margins.
    report.title = Band{5, {Text{.box = QRectF(0, 0, 10, 5), .text = QStringLiteral("uma linha longa demais"), .font = Body}}};
    const Document document = layout(report);
    const auto texts = textsOf(document.pages.at(0));
    ASSERT_EQ(texts.size(), 1u);
    ASSERT_TRUE(texts[0]->clip.has_value());
    EXPECT_EQ(*texts[0]->clip, QRectF(5, 2, 10, 5));
}

TEST(ReportLayout, AWordWiderThanTheLineIsCutIntoPiecesThatFit)
{
    Report report = reportOn(100);
    // A 40-letter word in a 20 mm box can only break inside the word. The pieces carry no clip,
    // and text() joins them without a separator.
    report.title = Band{0, {RichText{.box = QRectF(0, 0, 20, 0), .paragraphs = {{{{QString(40, QLatin1Char('W')), Body}}}}}}};
    const Page page = layout(report).pages.at(0);
    const auto texts = textsOf(page);
    ASSERT_GT(texts.size(), 1u);
    for (const TextItem *text : texts)
        EXPECT_LE(textWidth(text->font, text->text), 20 + 1e-6);
    EXPECT_FALSE(texts[0]->clip.has_value());
    EXPECT_EQ(page.text(), QString(40, QLatin1Char('W')));
}

TEST(ReportLayout, RunsOfSeveralFontsShareALineAndItsAlignment)
{
    Report report = reportOn(100);
    const Font small{.pointSize = 6};
    const Font big{.pointSize = 16};
    // Right alignment ends the last run at 5 + 50 = 55 mm, and the 6 and 16 point runs share one
    // baseline.
    report.title = Band{0, {RichText{.box = QRectF(0, 0, 50, 0),
                                     .paragraphs = {{{{QStringLiteral("ID:"), small}, {QStringLiteral(" 42"), big}},
                                                     Align::Right}}}}};
    const Document document = layout(report);
    const auto texts = textsOf(document.pages.at(0));
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0]->baseline.y(), texts[1]->baseline.y());
    const double end = texts[1]->baseline.x() + textWidth(big, QStringLiteral(" 42"));
    EXPECT_NEAR(end, 5 + 50, 1e-6);
}

TEST(ReportLayout, GroupsStartPagesAndRecordWhereTheirHeadersLie)
{
    // A new page per group gives each group its own page, and each page lists the index of the
    // group whose header it holds.
    Report report = reportOn(40, false, true);
    for (int g = 0; g < 3; ++g)
        report.groups.push_back(Group{line(QStringLiteral("grupo %1").arg(g)), {line(QStringLiteral("detalhe"))}, {}});
    const Document document = layout(report);
    ASSERT_EQ(document.pages.size(), 3u);
    for (std::size_t g = 0; g < 3; ++g) {
        EXPECT_THAT(document.pages[g].groups, ElementsAre(g));
        EXPECT_EQ(document.pages[g].text(), QStringLiteral("grupo %1\ndetalhe").arg(g));
    }
}

TEST(ReportLayout, FixedPagesBreakBetweenBandsWithHeaderAndFooterOnEveryPage)
{
    Report report = reportOn(40);
    report.pageHeader = [](PageInfo) { return line(QStringLiteral("Relatório"), 5); };
    report.pageFooter = [](PageInfo info) {
        return line(QStringLiteral("Página %1 de %2").arg(info.number).arg(info.count), 5);
    };
    Group group;
    for (int i = 1; i <= 6; ++i)
        group.details.push_back(line(QString::number(i)));
    report.groups.push_back(group);
    report.groups.push_back(Group{line(QStringLiteral("segundo")), {}, {}});

    // 40 mm paper: 35 mm inside the margins, 25 mm between header and footer, four 6 mm bands.
    const Document document = layout(report);
    // Four details take 24 of the 25 mm. Details 5 and 6 and the second group's header go to page
    // 2, which lists only group 1 since no other header lies on it. Header and footer follow the
    // bands in text(), and the footer already has the total of two pages.
    ASSERT_EQ(document.pages.size(), 2u);
    EXPECT_EQ(document.pages[0].text(), QStringLiteral("1\n2\n3\n4\nRelatório\nPágina 1 de 2"));
    EXPECT_EQ(document.pages[1].text(), QStringLiteral("5\n6\nsegundo\nRelatório\nPágina 2 de 2"));
    EXPECT_THAT(document.pages[0].groups, ElementsAre(0u));
    EXPECT_THAT(document.pages[1].groups, ElementsAre(1u));
    for (const Page &page : document.pages) {
        const auto texts = textsOf(page);
        // The footer's baseline stays above the 3 mm bottom margin, and fixed paper keeps its 60 ×
        // 40 mm size.
        EXPECT_LE(texts.back()->baseline.y(), 40 - 3);
        EXPECT_EQ(page.sizeMm, QSizeF(60, 40));
    }
}

TEST(ReportLayout, RollPaperGrowsEveryPageToTheTallestInWholeMillimetres)
{
    // The first page needs only 2 + 6 + 3 = 11 mm, yet both pages take the height of the tallest.
    Report report = reportOn(20, true, true);
    report.groups.push_back(Group{line(QStringLiteral("curto")), {}, {}});
    Group tall{line(QStringLiteral("alto")), {}, {}};
    for (int i = 0; i < 5; ++i)
        tall.details.push_back(line(QStringLiteral("linha")));
    report.groups.push_back(tall);

    const Document document = layout(report);
    ASSERT_EQ(document.pages.size(), 2u);
    // 2 mm top margin, six 6 mm bands, 3 mm bottom margin.
    EXPECT_EQ(document.pages[0].sizeMm, QSizeF(60, 41));
    EXPECT_EQ(document.pages[1].sizeMm, QSizeF(60, 41));
}

TEST(ReportLayout, AFrameToTheBandBottomEnclosesTextThatGrew)
{
    Report report = reportOn(200);
    const QString longText = QStringLiteral("uma descrição longa que não cabe numa linha só da faixa");
    // Both frames cover the same 50 × 8 mm; only the one built with true must follow the band as
    // the wrapped text grows it.
    report.title = Band{8,
                        {
                            Frame{QRectF(0, 0, 50, 8), 1, true},
                            Frame{QRectF(0, 0, 50, 8), 1},
                            Text{.box = QRectF(1, 1, 20, 5), .text = longText, .font = Body, .wordWrap = true, .grow = true},
                        }};
    const Document document = layout(report);
    const Page &page = document.pages.at(0);
    std::vector<QRectF> frames;
    double textBottom = 0;
    for (const Item &item : page.items) {
        if (const auto *frame = std::get_if<FrameItem>(&item))
            frames.push_back(frame->rect);
        if (const auto *text = std::get_if<TextItem>(&item))
            textBottom = std::max(textBottom, text->baseline.y());
    }
    ASSERT_EQ(frames.size(), 2u);
    // Margins 5 left and 2 top: the band starts there.
    EXPECT_EQ(frames[0].topLeft(), QPointF(5, 2));
    EXPECT_GT(frames[0].bottom(), textBottom);
    EXPECT_EQ(frames[1], QRectF(5, 2, 50, 8)); // the fixed frame keeps its size
}

TEST(ReportLayout, AShapeKeepsItsProportionsCentredInItsBox)
{
    Report report = reportOn(100);
    QPainterPath square;
    square.addRect(QRectF(10, 10, 4, 4));
    report.title = Band{20, {Shape{QRectF(0, 0, 40, 20), square}}};
    const Document document = layout(report);
    const Page &page = document.pages.at(0);
    ASSERT_EQ(page.items.size(), 1u);
    const auto &shape = std::get<ShapeItem>(page.items[0]);
    // The 4 × 4 square scales to the 20 mm box height. Centring it in 40 mm leaves 10 mm each
    // side, so x is 5 + 10 = 15 and y is the 2 mm top margin, whatever the path's own position.
    EXPECT_EQ(shape.rect, QRectF(15, 2, 20, 20));
}

} // namespace
} // namespace quil::report

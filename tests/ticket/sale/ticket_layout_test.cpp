/*
 * Tests the ficha ticket chain from print rows to pages: buildImpressao turns TicketRow values and
 * a sale's amounts into Impressao records, ticketReport with report::layout makes one page per
 * record, and renderImage or writePdf draw the pages. The checks cover the printed value format,
 * cutting and numbering of rows, the header each ticket carries, barcodes read back from rendered
 * images, where the ink lies against the margins, the messages for margins that leave no room, and
 * replacing the organizer logo file. The rendering tests save their images as artifacts, which the
 * barcode test also scans back from.
 */
#include "ticket/sale/ticket_layout.h"

#include "base/report/layout.h"
#include "base/report/render.h"
#include "support/printout.h"
#include "support/temp_terminal.h"
#include "ticket/sale/organizer_header.h"
#include "ticket_samples.h"

#include <QDir>
#include <QFile>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quil {
namespace {

using test::ticketRow;
using ::testing::HasSubstr;
using ::testing::Not;

// Total 10,00, paid 20,00 and change 10,00: the amounts every ticket shows unless a case passes
// others.
const SaleAmounts Sale{Currency::fromCents(1000), Currency::fromCents(2000), Currency::fromCents(1000)};

report::Document ticketsOf(const std::vector<TicketRow> &rows, const SaleAmounts &amounts = Sale)
{
    // Runs the whole chain with the default margins of 5, 1, 6 and 1 mm (left, top, right,
    // bottom).
    return report::layout(ticketReport(buildImpressao(rows, amounts), test::DefaultMargins));
}

std::string textOf(const report::Page &page)
{
    return page.text().toStdString();
}

template<class T>
int countItems(const report::Page &page)
{
    // Counts the items holding one variant alternative, e.g. countItems<report::BarcodeItem> for
    // the barcodes of a page.
    return int(std::count_if(page.items.begin(), page.items.end(),
                             [](const report::Item &item) { return std::holds_alternative<T>(item); }));
}

struct ValueCase {
    qint64 cents;
    const char *printed;
};

// Names each case by its cents alone in gtest's output.
void PrintTo(const ValueCase &c, std::ostream *os)
{
    *os << c.cents << " cents";
}


class TicketValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(TicketValue, PrintsPositiveValuesInBrazilianFormatAndNothingElse)
{
    TicketRow row = ticketRow();
    row.FVE_VALOR = Currency::fromCents(GetParam().cents);
    // Zero and negative values print an empty text; positive ones use a dot for thousands and a
    // comma for cents, e.g. 123450 cents gives "R$ 1.234,50".
    EXPECT_EQ(buildImpressao({{row}}, Sale).front().VENDA_VALOR_DESCRICAO, QString::fromUtf8(GetParam().printed));
}

INSTANTIATE_TEST_SUITE_P(Values, TicketValue,
                         ::testing::Values(ValueCase{123450, "R$ 1.234,50"}, ValueCase{1000, "R$ 10,00"},
                                           ValueCase{1, "R$ 0,01"}, ValueCase{0, ""}, ValueCase{-100, ""}));

TEST(Impressao, CutsDescriptionsNumbersRowsAndCarriesTheSaleAmounts)
{
    TicketRow longRow = ticketRow();
    // A 500-character description is cut to 35 characters, and the print description to its first
    // 35, which end at "LONGA".
    longRow.FIC_DESCRICAO = QString(500, QLatin1Char('X'));
    longRow.FVE_DESCRICAO_IMPRESSAO = QStringLiteral("VIA DE UMA DESCRIÇÃO BEM MAIS LONGA QUE O PERMITIDO");
    const auto tickets = buildImpressao({{ticketRow(), longRow}}, Sale);

    ASSERT_EQ(tickets.size(), 2u);
    // IDs number the tickets from 1 in row order; the weekday text comes from the sample's date, a
    // Tuesday.
    EXPECT_EQ(tickets[0].ID, 1);
    EXPECT_EQ(tickets[1].ID, 2);
    EXPECT_EQ(tickets[0].FIC_DESCRICAO, QStringLiteral("CERVEJA LATA"));
    EXPECT_EQ(tickets[1].FIC_DESCRICAO, QString(35, QLatin1Char('X')));
    EXPECT_EQ(tickets[1].FVE_DESCRICAO_IMPRESSAO, QStringLiteral("VIA DE UMA DESCRIÇÃO BEM MAIS LONGA"));
    EXPECT_EQ(tickets[0].DATA_HORA_DESC, QStringLiteral("terça-feira"));
    // The sale's three amounts are carried onto every ticket, checked here on the second.
    EXPECT_EQ(tickets[1].VL_TOTAL, Currency::fromCents(1000));
    EXPECT_EQ(tickets[1].VL_PAGO, Currency::fromCents(2000));
    EXPECT_EQ(tickets[1].VL_TROCO, Currency::fromCents(1000));
    EXPECT_EQ(tickets[1].FVE_EAN, ticketRow().FVE_EAN);
}

TEST(TicketReport, PrintsOnePageWithTheSaleOnEachTicket)
{
    TicketRow second = ticketRow();
    second.FVE_ID = 457;
    const auto document = ticketsOf({ticketRow(), second});

    // One page per ticket, and page.groups names the single ticket printed on it.
    ASSERT_EQ(document.pages.size(), 2u);
    EXPECT_EQ(document.name, QStringLiteral("QuilTicket-Ficha"));
    for (std::size_t i = 0; i < 2; ++i) {
        const report::Page &page = document.pages[i];
        EXPECT_EQ(page.groups, std::vector<std::size_t>{i});
        // Pages are 68 mm wide and at least 60 mm high; the two pages being the same size shows a
        // different sale ID does not change the height.
        EXPECT_EQ(page.sizeMm.width(), 68);
        EXPECT_GE(page.sizeMm.height(), 60);
        const std::string text = textOf(page);
        EXPECT_THAT(text, HasSubstr("CERVEJA"));
        EXPECT_THAT(text, HasSubstr("R$ 10,00"));
        EXPECT_THAT(text, HasSubstr("terça-feira"));
        // The amounts line has a fixed form: total, paid, then change.
        EXPECT_THAT(text, HasSubstr("R$:(TO) 10,00 -(PG) 20,00 =(TRC) 10,00"));
        EXPECT_THAT(text, HasSubstr("05/03/2019 14:07:09"));
        EXPECT_THAT(text, HasSubstr(i == 0 ? "ID: 456" : "ID: 457"));
        EXPECT_EQ(countItems<report::BarcodeItem>(page), 1);
        // Each page holds exactly one barcode and one line item, the tear line.
        EXPECT_EQ(countItems<report::LineItem>(page), 1); // the tear line
    }
    EXPECT_EQ(document.pages[0].sizeMm, document.pages[1].sizeMm);
}

TEST(TicketReport, ReprintShowsZeroAmounts)
{
    // Default SaleAmounts, as given for a reprint, still prints the amounts line with zeros.
    const auto document = ticketsOf({ticketRow()}, SaleAmounts{});
    EXPECT_THAT(textOf(document.pages[0]), HasSubstr("R$:(TO) 0,00 -(PG) 0,00 =(TRC) 0,00"));
}

TEST(TicketReport, FichaWithTwentyViasPrintsTwentyTicketsWithTheirOwnTexts)
{
    std::vector<TicketRow> rows;
    for (int via = 1; via <= 20; ++via) {
        TicketRow row = ticketRow();
        row.FIV_NUMERO = via;
        row.FIV_DESCRICAO = QStringLiteral("VIA %1").arg(via);
        row.FVE_DESCRICAO_IMPRESSAO = row.FIV_DESCRICAO;
        rows.push_back(row);
    }
    const auto document = ticketsOf(rows);
    ASSERT_EQ(document.pages.size(), 20u);
    // The "\n" after the via text keeps "VIA 1" from matching the start of "VIA 10" to "VIA 19".
    EXPECT_THAT(textOf(document.pages[0]), HasSubstr("VIA 1\n"));
    EXPECT_THAT(textOf(document.pages[19]), HasSubstr("VIA 20\n"));
}

// Each ticket carries the header of its own event, whatever the other tickets of the run have.
TEST(TicketReport, EachTicketGetsItsOwnEventsHeader)
{
    TicketRow withLogo = ticketRow();
    withLogo.ORG_LOGO_CABECALHO = test::logoPng();
    TicketRow withText = ticketRow();
    withText.ORG_CABECALHO = QStringLiteral("SHOW DE VERÃO");
    TicketRow withNothing = ticketRow();
    withNothing.ORG_CABECALHO.clear();
    TicketRow withBrokenLogo = ticketRow();
    // Bytes that do not decode as an image must leave the ticket with its text header rather than
    // a broken picture.
    withBrokenLogo.ORG_LOGO_CABECALHO = QByteArray("this is not a picture");
    withBrokenLogo.ORG_CABECALHO = QStringLiteral("ARRAIÁ");

    const auto document = ticketsOf({withLogo, withText, withNothing, withBrokenLogo});
    ASSERT_EQ(document.pages.size(), 4u);

    const auto picture = [](const report::Page &page) -> QImage {
        for (const auto &item : page.items) {
            if (const auto *p = std::get_if<report::PictureItem>(&item))
                return p->image;
        }
        return {};
    };
    // A logo replaces the text header: the picture equals organizerLogo of the same bytes and the
    // default header text is absent.
    EXPECT_EQ(picture(document.pages[0]), organizerLogo(withLogo.ORG_LOGO_CABECALHO));
    EXPECT_THAT(textOf(document.pages[0]), Not(HasSubstr("FESTA DO PEÃO")));

    EXPECT_TRUE(picture(document.pages[1]).isNull());
    EXPECT_THAT(textOf(document.pages[1]), HasSubstr("SHOW DE VERÃO"));

    const auto shape = [](const report::Page &page) -> QPainterPath {
        for (const auto &item : page.items) {
            if (const auto *s = std::get_if<report::ShapeItem>(&item))
                return s->path;
        }
        return {};
    };
    EXPECT_TRUE(picture(document.pages[2]).isNull());
    // With neither logo nor text the page draws defaultLogo as a shape, while a page with a real
    // logo draws no shape.
    EXPECT_EQ(shape(document.pages[2]), defaultLogo());
    EXPECT_TRUE(shape(document.pages[0]).isEmpty());

    EXPECT_TRUE(picture(document.pages[3]).isNull());
    EXPECT_THAT(textOf(document.pages[3]), HasSubstr("ARRAIÁ"));
}

struct ScanCase {
    const char *ean;
    int dpi;
};

void PrintTo(const ScanCase &c, std::ostream *os)
{
    *os << c.ean << " at " << c.dpi << " dpi";
}


class TicketBarcode : public ::testing::TestWithParam<ScanCase> {};

// The printed barcode reads back as the sale's barcode value on a 203 and a 300 dpi printer,
// for short values and for long ones that need more than the barcode's box.
TEST_P(TicketBarcode, ScansBackToTheSalesBarcodeValue)
{
    TicketRow row = ticketRow();
    row.FVE_EAN = QString::fromLatin1(GetParam().ean);
    const auto document = ticketsOf({row});
    // Renders at the printer's dpi, saves the image under the value's length and the dpi, e.g.
    // "ticket-16-203dpi.png", and reads the file back: exactly one code, equal to the value, must
    // be found.
    const QImage page = report::renderImage(document.pages[0], GetParam().dpi);
    const QString path =
        test::saveArtifact(page, QStringLiteral("ticket-%1-%2dpi.png").arg(row.FVE_EAN.size()).arg(GetParam().dpi));
    EXPECT_EQ(test::scanBarcodes(path), QStringList{row.FVE_EAN});
}

// Values of 16, 9 and 32 digits; the 32-digit value is the long kind the comment above calls too
// long for the barcode's box.
INSTANTIATE_TEST_SUITE_P(Printers, TicketBarcode,
                         ::testing::Values(ScanCase{"1234561551794829", 203}, ScanCase{"1234561551794829", 300},
                                           ScanCase{"712186400", 203},
                                           ScanCase{"10000100030001201912310923590001", 203},
                                           ScanCase{"10000100030001201912310923590001", 300}));

// Where the ink of a rendered page lies between two heights: the leftmost and rightmost
// dark columns, in millimetres.
struct InkSpan {
    // Starts outside any page, so the first dark pixel sets both bounds.
    double left = 1e9;
    double right = -1e9;
};

InkSpan inkBetween(const QImage &image, double dpi, double topMm, double bottomMm)
{
    // At 203 dpi this is about 7.99 dots per millimetre.
    const double dotsPerMm = dpi / 25.4;
    InkSpan span;
    // Rows run from topMm to bottomMm, clipped to the image height; a pixel with gray below 128
    // counts as ink, and its right edge (x + 1) sets the right bound, so one dark column spans one
    // dot.
    for (int y = int(topMm * dotsPerMm); y < std::min(image.height(), int(bottomMm * dotsPerMm)); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 128) {
                span.left = std::min(span.left, x / dotsPerMm);
                span.right = std::max(span.right, (x + 1) / dotsPerMm);
            }
        }
    }
    return span;
}

// The header, barcode with its digits and text stay between the margins (the tear line alone
// runs the roll's width), and the text column sits in the middle of them.
TEST(TicketReport, ContentIsCentredBetweenTheMarginsAndStaysInsideThem)
{
    constexpr double Dpi = 203;
    TicketRow row = ticketRow();
    row.FVE_EAN = QStringLiteral("10000100030001201912310923590001");
    // The default margins, almost none, and a lopsided 15 mm left with 4 mm right.
    const QMarginsF cases[] = {test::DefaultMargins, QMarginsF(0, 1, 0, 1), QMarginsF(15, 0, 4, 2)};
    for (const QMarginsF &margins : cases) {
        SCOPED_TRACE(testing::Message() << "left " << margins.left() << ", right " << margins.right());
        ASSERT_TRUE(TicketMarginsProblem(margins).isEmpty());
        const auto document = report::layout(ticketReport(buildImpressao({{row}}, Sale), margins));
        const report::Page &page = document.pages.front();
        const QImage image = report::renderImage(page, Dpi);
        const double left = margins.left();
        // The column runs from the left margin to the paper width less the right margin; e.g. 15
        // and 4 on 68 mm paper give 15 to 64 mm, centred at 39.5 mm.
        const double right = TicketPaperWidthMm - margins.right();
        // The tear line is taken as 4.763 mm above the bottom margin; measuring only above it
        // leaves out the one line allowed to span the roll.
        const double tearLine = page.sizeMm.height() - margins.bottom() - 4.763;
        // One dot of slack on each side allows for a pixel that straddles a margin.
        const double dot = 25.4 / Dpi;

        const InkSpan all = inkBetween(image, Dpi, 0, tearLine);
        EXPECT_GE(all.left, left - dot);
        EXPECT_LE(all.right, right + dot);
        // The text lines under the barcode, each centred in the column.
        const InkSpan text = inkBetween(image, Dpi, margins.top() + 43, tearLine);
        // The centre of the text ink must lie within half a millimetre of the column's centre.
        EXPECT_NEAR((text.left + text.right) / 2, (left + right) / 2, 0.5);
    }
}

TEST(TicketReport, MarginsWithoutRoomForTheTicketAreNamed)
{
    struct Case {
        QMarginsF margins;
        const char *problem; // nullptr: the ticket fits
    };
    // nullptr marks margins that fit; 10 + 9.581 leaves 68 − 19.581 = 48.419 mm, exactly what the
    // ticket needs, while 9.6 leaves 48.4 mm and is refused. A top of 100, or top and bottom of 30
    // each, leave no height on the 60 mm page, and a left of 80 leaves no width at all.
    const Case cases[] = {
        {test::DefaultMargins, nullptr},
        {QMarginsF(0, 0, 0, 0), nullptr},
        {QMarginsF(10, 1, 9.581, 1), nullptr},
        {QMarginsF(10, 1, 9.6, 1), "deixam 48,4 mm do papel de 68 mm; a ficha precisa de 48,419 mm"},
        {QMarginsF(-1, 1, 6, 1), "A margem esquerda (Ticket.MargemEsquerda=-1) não pode ser negativa."},
        {QMarginsF(5, 1, 6, -2), "A margem da base (Ticket.MargemBase=-2) não pode ser negativa."},
        {QMarginsF(5, 100, 6, 1), "não deixam espaço na página de 60 mm"},
        {QMarginsF(5, 30, 6, 30), "não deixam espaço na página de 60 mm"},
        {QMarginsF(80, 1, 0, 1), "deixam 0 mm do papel"},
    };
    for (const Case &c : cases) {
        // An empty problem text means the margins fit, so each case checks either that text or a
        // named part of the message.
        const QString problem = TicketMarginsProblem(c.margins);
        if (c.problem)
            EXPECT_THAT(problem.toStdString(), HasSubstr(c.problem));
        else
            EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    }
}

TEST(TicketArtifacts, LeavesAFullRunToLookAt)
{
    TicketRow withLogo = ticketRow();
    withLogo.ORG_LOGO_CABECALHO = test::logoPng();
    withLogo.FVE_DESCRICAO_IMPRESSAO = QStringLiteral("REFRIGERANTE LATA 350ML GELADO");
    withLogo.FVE_VALOR = Currency::fromCents(123450);
    TicketRow plain = ticketRow();
    plain.ORG_CABECALHO.clear();
    const auto document = ticketsOf({ticketRow(), withLogo, plain});
    for (std::size_t i = 0; i < document.pages.size(); ++i) {
        const QImage image = report::renderImage(document.pages[i], 203);
        // 68 mm at 203 dpi is 543.5 dots, so the image is 544 px wide.
        EXPECT_EQ(image.width(), 544); // 68 mm at 203 dpi, the last dot partly on paper
        test::saveArtifact(image, QStringLiteral("ticket-run-%1.png").arg(i + 1));
    }
    QFile pdf(test::artifactPath(QStringLiteral("ticket-run.pdf")));
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    // The same run is written as a PDF at 203 dpi for a person to look at.
    report::writePdf(document, pdf, 203);
}

TEST(LogoOrganizador, ReplacesTheFileInTheTerminalFolder)
{
    test::TempTerminal terminal;
    // An existing file with other content must end up holding the new logo's bytes.
    terminal.write(QStringLiteral("LogoOrganizador.png"), "old logo");
    writeLogoOrganizador(test::logoPng());
    EXPECT_EQ(terminal.read(QStringLiteral("LogoOrganizador.png")), test::logoPng());
}

TEST(LogoOrganizador, FailsClearlyWhenTheFileCannotBeReplaced)
{
    test::TempTerminal terminal;
    // A directory, with a subdirectory, standing where the logo file goes makes writing the file
    // impossible, and the error must come as an ELogoOrganizadorException with a readable message.
    ASSERT_TRUE(QDir(terminal.dir()).mkpath(QStringLiteral("LogoOrganizador.png/blocked")));
    try {
        writeLogoOrganizador(test::logoPng());
        FAIL() << "no error";
    } catch (const ELogoOrganizadorException &e) {
        EXPECT_THAT(e.message().toStdString(), HasSubstr("Não foi possível gravar o arquivo"));
    }
}

} // namespace
} // namespace quil

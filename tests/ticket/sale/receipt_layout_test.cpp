/*
 * Tests the sale receipt. buildImpressao turns sale rows into tickets, buildComprovante groups the
 * tickets by ficha, and receiptReport lays out the grouped rows as a single page. The tests check
 * the grouping, the counts, the values and the cut descriptions, then the laid-out text and the
 * page size. A rendered receipt is saved as an artefact.
 */
#include "ticket/sale/receipt_layout.h"

#include "base/report/layout.h"
#include "base/report/render.h"
#include "support/printout.h"
#include "ticket_samples.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quil {
namespace {

using test::ticketRow;
using ::testing::HasSubstr;

// One sale of one ficha. The ficha number equals its ID and names it "FICHA n". The paid value
// starts equal to the original value, and via is left unset for single-ticket fichas.
TicketRow sale(qint64 id, qint64 ficha, qint64 cents, std::optional<qint64> via = std::nullopt)
{
    TicketRow row = ticketRow();
    row.FVE_ID = id;
    row.FVE_FIC_ID = ficha;
    row.FIC_NUMERO = ficha;
    row.FIC_DESCRICAO = QStringLiteral("FICHA %1").arg(ficha);
    row.FVE_VALOR_ORIGINAL = Currency::fromCents(cents);
    row.FVE_VALOR = row.FVE_VALOR_ORIGINAL;
    row.FIV_NUMERO = via;
    return row;
}

std::vector<ComprovanteRow> receiptOf(const std::vector<TicketRow> &rows)
{
    return buildComprovante(buildImpressao(rows, SaleAmounts{}));
}

TEST(Comprovante, CountsUnitsPerFichaOrderedById)
{
    // Ficha 7 sells three units at 2,50 + 2,50 + 3,00 = 8,00, and ficha 3 sells one unit at 4,00.
    // Rows come out ordered by ficha ID, 3 then 7.
    const auto rows = receiptOf({sale(1, 7, 250), sale(2, 3, 400), sale(3, 7, 250), sale(4, 7, 300)});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].FIC_ID, 3);
    EXPECT_EQ(rows[0].FIC_QDTE, 1);
    EXPECT_EQ(rows[0].FIC_VALOR, Currency::fromCents(400));
    EXPECT_EQ(rows[1].FIC_ID, 7);
    EXPECT_EQ(rows[1].FIC_QDTE, 3);
    EXPECT_EQ(rows[1].FIC_VALOR, Currency::fromCents(800));
    EXPECT_EQ(rows[1].FIC_DESCRICAO, QStringLiteral("FICHA 7"));
    EXPECT_EQ(rows[1].EVE_NOME, ticketRow().EVE_NOME);
}

// One unit of a ficha with three vias prints three tickets but is one unit of the sale's value.
TEST(Comprovante, CountsASaleWithViasOnceWithItsOwnValue)
{
    // The three rows share sale ID 9 as three vias of one sale, with paid values 10,00, 5,00 and
    // 0,00.
    TicketRow via1 = sale(9, 5, 1000, 1);
    TicketRow via2 = sale(9, 5, 1000, 2);
    TicketRow via3 = sale(9, 5, 1000, 3);
    via2.FVE_VALOR = Currency::fromCents(500);
    via3.FVE_VALOR = Currency();
    const auto rows = receiptOf({via1, via2, via3});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].FIC_QDTE, 1);
    // The receipt counts 10,00, the sale's original value, rather than the 15,00 the vias' paid
    // values add up to.
    EXPECT_EQ(rows[0].FIC_VALOR, Currency::fromCents(1000));
}

TEST(Comprovante, UsesTheCutDescription)
{
    TicketRow row = sale(1, 1, 100);
    row.FIC_DESCRICAO = QString(500, QLatin1Char('D'));
    // A 500-character description is cut to its first 35 characters.
    EXPECT_EQ(receiptOf({row}).front().FIC_DESCRICAO, QString(35, QLatin1Char('D')));
}

TEST(ReceiptReport, ListsEveryFichaAndTheTotal)
{
    TicketRow longName = sale(3, 4, 123450);
    longName.FIC_DESCRICAO = QStringLiteral("ESPETINHO DE CARNE COM MANDIOCA E VINAGRETE");
    // Ficha 1 sells twice at 2,50, giving "2" and "5,00". The long name is cut to 35 characters.
    // The total is 2,50 + 2,50 + 1.234,50 = 1.239,50.
    const auto rows = receiptOf({sale(1, 1, 250), sale(2, 1, 250), longName});
    const auto document =
        report::layout(receiptReport(rows, QDateTime(QDate(2019, 12, 31), QTime(9, 23, 59)), test::DefaultMargins));

    ASSERT_EQ(document.pages.size(), 1u);
    EXPECT_EQ(document.name, QStringLiteral("QuilTicket-Comprovante"));
    // With three fichas the receipt fits the base 68 × 80 mm page.
    EXPECT_EQ(document.pages[0].sizeMm, QSizeF(68, 80));
    const std::string text = document.pages[0].text().toStdString();
    EXPECT_THAT(text, HasSubstr("Comprovante de Venda\n31/12/2019 09:23:59\nFesta do Peão 2019\nFicha\nQtd\nR$\n"));
    EXPECT_THAT(text, HasSubstr("FICHA 1\n2\n5,00\n"));
    EXPECT_THAT(text, HasSubstr("ESPETINHO DE CARNE COM MANDIOCA E V\n1\n1.234,50\n"));
    EXPECT_THAT(text, HasSubstr("R$ Valor Total:\n1.239,50"));

    test::saveArtifact(report::renderImage(document.pages[0], 203), QStringLiteral("receipt.png"));
}

TEST(ReceiptReport, GrowsWithManyFichasInsteadOfBreakingTheReceipt)
{
    std::vector<TicketRow> sales;
    // The values run 1,00, 2,00 up to 20,00, which sum to 210,00. The single page grows taller
    // than 80 mm rather than splitting.
    for (int ficha = 1; ficha <= 20; ++ficha)
        sales.push_back(sale(ficha, ficha, 100 * ficha));
    const auto document = report::layout(receiptReport(receiptOf(sales), QDateTime::currentDateTime(), test::DefaultMargins));
    ASSERT_EQ(document.pages.size(), 1u);
    EXPECT_GT(document.pages[0].sizeMm.height(), 80);
    EXPECT_THAT(document.pages[0].text().toStdString(), HasSubstr("R$ Valor Total:\n210,00"));
}

} // namespace
} // namespace quil

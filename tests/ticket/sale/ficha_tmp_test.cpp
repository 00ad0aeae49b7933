/*
 * Tests the sale-screen ficha list and the ticket code builder. BuildFveEan joins its three
 * numbers and the date's seconds into one string. TFichaTmp holds rows loaded by assign and orders
 * them with sort. It tracks a current row whose quantity drives the row and grand totals, and a
 * filter hides rows that have no quantity.
 */
#include "ticket/sale/ficha_tmp.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace quil {
namespace {

TEST(FveEan, JoinsTheFourNumbersWithWallClockSecondsCountedAsUtc)
{
    // The three numbers give "7", "12" and "1", and midnight of the second day counts as 86400
    // seconds, so the result is "712186400". In the next case the 999 ms are dropped, leaving
    // whole seconds.
    EXPECT_EQ(BuildFveEan(7, 12, 1, QDateTime(QDate(1970, 1, 2), QTime(0, 0))), QStringLiteral("712186400"));
    EXPECT_EQ(BuildFveEan(12, 3, 456, QDateTime(QDate(2019, 3, 5), QTime(14, 7, 9, 999))),
              QStringLiteral("1234561551794829"));
}

// Three fichas in insertion order: Água at 4,00, Cerveja at 7,50 and Caipirinha at 12,00, each
// starting with no quantity.
void fill(TFichaTmp &t)
{
    t.assign({{2, 3, 2, QStringLiteral("Água"), {}, 0, Currency::fromCents(400), {}},
              {1, 3, 1, QStringLiteral("Cerveja"), {}, 0, Currency::fromCents(750), {}},
              {3, 3, 1, QStringLiteral("Caipirinha"), {}, 0, Currency::fromCents(1200), {}}});
}

TEST(FichaTmp, OrdersByNumberThenDescriptionAndTotalsTheVisibleRows)
{
    TFichaTmp t;
    fill(t);
    t.sort(TFichaTmp::Order::NumeroDescricao);
    ASSERT_EQ(t.rowCount(), 3);
    EXPECT_EQ(t.row(0).FIC_DESCRICAO, QStringLiteral("Caipirinha"));
    EXPECT_EQ(t.row(1).FIC_DESCRICAO, QStringLiteral("Cerveja"));
    EXPECT_EQ(t.row(2).FIC_DESCRICAO, QStringLiteral("Água"));

    // After sorting, row 1 is Cerveja and row 2 is Água. Cerveja gets 3 × 7,50 = 22,50 and Água
    // gets 2 × 4,00 = 8,00, so the grand total is 30,50 over 5 units.
    t.setCurrentRow(1);
    t.setCurrentQtde(3);
    t.setCurrentRow(2);
    t.setCurrentQtde(2);
    EXPECT_EQ(t.row(1).FIC_TOTAL, Currency::fromCents(2250));
    EXPECT_EQ(t.TOTAL_GERAL(), Currency::fromCents(3050));
    EXPECT_EQ(t.QTDE_TOTAL(), 5);

    // Caipirinha has quantity 0 and is hidden, which leaves Cerveja first. The grand total stays
    // 30,50 because the hidden row adds nothing.
    t.setQtdeFilter(true);
    ASSERT_EQ(t.rowCount(), 2);
    EXPECT_EQ(t.row(0).FIC_DESCRICAO, QStringLiteral("Cerveja"));
    EXPECT_EQ(t.TOTAL_GERAL(), Currency::fromCents(3050));

    t.setQtdeFilter(false);
    t.resetQuantities();
    EXPECT_EQ(t.QTDE_TOTAL(), 0);
    EXPECT_EQ(t.TOTAL_GERAL(), Currency());
}

TEST(FichaTmp, QuantityNeverGoesBelowZero)
{
    TFichaTmp t;
    fill(t);
    t.setCurrentRow(0);
    // A negative quantity is clamped to 0, and the row total falls back to an empty Currency.
    t.setCurrentQtde(-1);
    EXPECT_EQ(t.row(0).FIC_QTDE, 0);
    EXPECT_EQ(t.row(0).FIC_TOTAL, Currency());
}

TEST(FichaTmp, GridShowsLabelsAndPtBrAmounts)
{
    TFichaTmp t;
    fill(t);
    EXPECT_EQ(t.headerData(TFichaTmp::FIC_QTDE, Qt::Horizontal).toString(), QStringLiteral("Qtde."));
    EXPECT_EQ(t.headerData(TFichaTmp::FIC_VALOR, Qt::Horizontal).toString(), QStringLiteral("R$ Valor"));
    // Row 1 in insertion order is Cerveja, and its value is shown with a pt-BR decimal comma.
    EXPECT_EQ(t.data(t.index(1, TFichaTmp::FIC_VALOR)).toString(), QStringLiteral("7,50"));
}

} // namespace
} // namespace quil

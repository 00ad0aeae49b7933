#include "base/currency.h"

#include <gtest/gtest.h>

using quil::Currency;

TEST(Currency, SumsOfCentsAreExact)
{
    Currency total;
    for (int i = 0; i < 1000; ++i)
        total += Currency::fromDouble(0.1);
    EXPECT_EQ(total, Currency::fromUnits(100));
    EXPECT_EQ((Currency::fromCents(1250) * 3).toPlainString(), QStringLiteral("37.50"));
}

TEST(Currency, ParsesKeypadAndPlainTexts)
{
    struct Case { const char *text; QChar sep; std::optional<std::int64_t> cents; };
    const Case cases[] = {
        {"12,05", u',', 1205}, {"1.234,50", u',', 123450}, {"0,5", u',', 50}, {"-3", u',', -300},
        {"1234.5", u'.', 123450}, {"12,", u',', 1200}, {"", u',', std::nullopt}, {"abc", u',', std::nullopt},
        {"1,2,3", u',', std::nullopt}, {",", u',', std::nullopt}, {"1,23456", u',', std::nullopt},
    };
    for (const Case &c : cases) {
        const auto v = Currency::parse(QString::fromUtf8(c.text), c.sep);
        ASSERT_EQ(v.has_value(), c.cents.has_value()) << c.text;
        if (v) {
            EXPECT_EQ(v->cents(), *c.cents) << c.text;
        }
    }
}

TEST(Currency, RoundsHalfAwayFromZeroAtTheEdges)
{
    EXPECT_EQ(Currency::fromRaw(12345).roundedToCents(), Currency::fromRaw(12300));
    EXPECT_EQ(Currency::fromRaw(12350).roundedToCents(), Currency::fromRaw(12400));
    EXPECT_EQ(Currency::fromRaw(-12350).roundedToCents(), Currency::fromRaw(-12400));
    EXPECT_EQ(Currency::fromDouble(2.675).toPlainString(), QStringLiteral("2.68"));
    EXPECT_EQ(Currency::fromRaw(-5).toPlainString(4), QStringLiteral("-0.0005"));
}

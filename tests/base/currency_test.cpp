/*
 * Checks Currency, a fixed-point money value held as a 64-bit raw count with four decimal places,
 * against exact summing, text parsing with either decimal separator, half-away-from-zero rounding
 * and the edges of the int64 range. Values come in through fromUnits, fromCents, fromRaw,
 * fromDouble and parse, and go out through raw, cents, toPlainString and roundedToCents. The try
 * variants return an empty optional where the throwing ones raise ECurrencyRange.
 */
#include "base/currency.h"

#include <gtest/gtest.h>

#include <limits>

using quil::Currency;

TEST(Currency, SumsOfCentsAreExact)
{
    Currency total;
    // Each 0.1 becomes an exact whole number of raw units, so a thousand of them add up to exactly
    // 100 units, where adding doubles would drift.
    for (int i = 0; i < 1000; ++i)
        total += Currency::fromDouble(0.1);
    EXPECT_EQ(total, Currency::fromUnits(100));
    EXPECT_EQ((Currency::fromCents(1250) * 3).toPlainString(), QStringLiteral("37.50"));
}

TEST(Currency, ParsesKeypadAndPlainTexts)
{
    struct Case { const char *text; QChar sep; std::optional<std::int64_t> cents; };
    // The separator decides whether ',' or '.' is the decimal mark, so with ',' the dots in
    // "1.234,50" group thousands. A trailing separator adds nothing ("12," is 1200 cents). A
    // second separator, a lone one, or five fraction digits make the text refuse.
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
    // Raw 12345 is 1.2345 and drops to 1.23. Raw 12350 is exactly half a cent and moves away from
    // zero, to 1.24 or -1.24. The double 2.675 lies just below 2.675 in binary, yet it still shows
    // as 2.68.
    EXPECT_EQ(Currency::fromRaw(12345).roundedToCents(), Currency::fromRaw(12300));
    EXPECT_EQ(Currency::fromRaw(12350).roundedToCents(), Currency::fromRaw(12400));
    EXPECT_EQ(Currency::fromRaw(-12350).roundedToCents(), Currency::fromRaw(-12400));
    EXPECT_EQ(Currency::fromDouble(2.675).toPlainString(), QStringLiteral("2.68"));
    EXPECT_EQ(Currency::fromRaw(-5).toPlainString(4), QStringLiteral("-0.0005"));
}

TEST(Currency, RefusesAmountsBeyondItsRangeAndNonAsciiDigits)
{
    constexpr std::int64_t max = Currency::MaxRaw;
    struct Case { const char *text; QChar sep; std::optional<std::int64_t> raw; };
    // The largest raw value reads as 922337203685477,5807, and its negation is accepted. Text one
    // raw unit beyond either end is refused, and so are texts that would overflow while being read
    // and digits that are not ASCII.
    const Case cases[] = {
        {"922337203685477,5807", u',', max},
        {"-922337203685477,5807", u',', -max},
        {"922.337.203.685.477", u',', 922337203685477 * Currency::Scale},
        {"922337203685478", u',', std::nullopt},
        {"922337203685477,5808", u',', std::nullopt},
        {"-922337203685477,5808", u',', std::nullopt},
        {"922337203685477.9", u'.', std::nullopt},
        {"99999999999999999999", u',', std::nullopt},
        {"184467440737095516160000", u',', std::nullopt},
        {"\xd9\xa1\xd9\xa2", u',', std::nullopt},     // Arabic-Indic 1 2
        {"\xef\xbc\x91\xef\xbc\x92", u',', std::nullopt}, // fullwidth 1 2
        {"1,\xd9\xa5", u',', std::nullopt},
    };
    for (const Case &c : cases) {
        const auto v = Currency::parse(QString::fromUtf8(c.text), c.sep);
        ASSERT_EQ(v.has_value(), c.raw.has_value()) << c.text;
        if (v) {
            EXPECT_EQ(v->raw(), *c.raw) << c.text;
        }
    }

    // The double 922337203685477.6 already lies above the top of the range, so it is refused along
    // with the infinities and NaN.
    const double outside[] = {1e300, -1e300, 922337203685477.6, std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()};
    for (const double units : outside) {
        EXPECT_FALSE(Currency::tryFromDouble(units).has_value()) << units;
        EXPECT_THROW(Currency::fromDouble(units), quil::ECurrencyRange) << units;
    }
    EXPECT_EQ(Currency::tryFromDouble(-9e14), Currency::fromUnits(-900000000000000));
    EXPECT_EQ(Currency::tryFromUnits(922337203685477), Currency::fromUnits(922337203685477));
    EXPECT_FALSE(Currency::tryFromUnits(922337203685478).has_value());
    EXPECT_FALSE(Currency::tryFromUnits(std::numeric_limits<std::int64_t>::min()).has_value());
}

TEST(Currency, FormatsAndRoundsAtTheLimitsOfItsRange)
{
    const Currency max = Currency::fromRaw(Currency::MaxRaw);
    const Currency min = Currency::fromRaw(std::numeric_limits<std::int64_t>::min());
    const struct {
        Currency value;
        int decimals;
        const char *text;
    } cases[] = {
        {max, 4, "922337203685477.5807"},
        {max, 2, "922337203685477.58"},
        {max, 0, "922337203685478"},
        {Currency::fromRaw(Currency::MaxRaw - 7), 3, "922337203685477.580"},
        {min, 4, "-922337203685477.5808"},
        {min, 2, "-922337203685477.58"},
        {min, 0, "-922337203685478"},
        {Currency::fromRaw(-49), 2, "0.00"},
        {Currency::fromRaw(-50), 2, "-0.01"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.value.toPlainString(c.decimals), QString::fromLatin1(c.text)) << c.text;

    // Rounding the extremes to cents stays inside the range: .5807 and -.5808 both drop to .58.
    // MaxRaw - 57 ends in .5750, so it goes up to .58, giving 92233720368547758 cents.
    EXPECT_EQ(max.roundedToCents(), Currency::fromRaw(Currency::MaxRaw - 7));
    EXPECT_EQ(min.roundedToCents(), Currency::fromRaw(std::numeric_limits<std::int64_t>::min() + 8));
    EXPECT_EQ(Currency::fromRaw(Currency::MaxRaw - 57).roundedToCents().cents(), 92233720368547758);
}

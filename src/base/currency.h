#pragma once

#include "base/exception.h"

#include <QString>
#include <QStringView>
#include <compare>
#include <cstdint>
#include <limits>
#include <optional>

namespace quil {

// An amount too large for a Currency.
QUIL_EXCEPTION(ECurrencyRange, Exception);

// Money as the stores keep it: a 4-decimal fixed point in a 64-bit integer of
// ten-thousandths. Sums are exact; doubles are only accepted or produced at the edges
// (database values, JSON), rounded to nearest. Values from outside (texts, database
// numbers, JSON) come in through parse and the try... factories, which refuse an amount
// beyond ±MaxRaw instead of wrapping it.
class Currency {
public:
    static constexpr std::int64_t Scale = 10000;
    static constexpr std::int64_t MaxRaw = std::numeric_limits<std::int64_t>::max();

    constexpr Currency() = default;
    static constexpr Currency fromRaw(std::int64_t tenThousandths) { return Currency(tenThousandths); }
    static constexpr Currency fromUnits(std::int64_t units) { return Currency(units * Scale); }
    static constexpr Currency fromCents(std::int64_t cents) { return Currency(cents * (Scale / 100)); }
    // For amounts the program itself holds; an amount out of range raises ECurrencyRange.
    static Currency fromDouble(double value);
    // Nothing when the amount is not finite or beyond ±MaxRaw.
    static std::optional<Currency> tryFromDouble(double units);
    static std::optional<Currency> tryFromUnits(std::int64_t units);
    // Parses "1234,5", "1.234,50" (with thousands dots when the separator is a comma),
    // "1234.5" or "-3", in ASCII digits. Returns nothing for anything else, and for an
    // amount beyond ±MaxRaw.
    static std::optional<Currency> parse(QStringView text, QChar decimalSeparator = QLatin1Char(','));

    constexpr std::int64_t raw() const { return m_value; }
    double toDouble() const { return double(m_value) / Scale; }
    // Rounded to whole cents, half away from zero.
    Currency roundedToCents() const;
    std::int64_t cents() const { return roundedToCents().m_value / (Scale / 100); }

    // Plain decimal text with a point and the given places ("1234.50"), for SQL and logs.
    QString toPlainString(int decimals = 2) const;

    constexpr bool isZero() const { return m_value == 0; }
    constexpr auto operator<=>(const Currency &) const = default;
    constexpr Currency operator+(Currency o) const { return Currency(m_value + o.m_value); }
    constexpr Currency operator-(Currency o) const { return Currency(m_value - o.m_value); }
    constexpr Currency operator-() const { return Currency(-m_value); }
    constexpr Currency operator*(std::int64_t n) const { return Currency(m_value * n); }
    constexpr Currency &operator+=(Currency o) { m_value += o.m_value; return *this; }
    constexpr Currency &operator-=(Currency o) { m_value -= o.m_value; return *this; }

private:
    constexpr explicit Currency(std::int64_t v) : m_value(v) {}
    std::int64_t m_value = 0;
};

} // namespace quil

/*
 * Converts money between its integer of ten-thousandths and doubles, whole units and text, and
 * rounds it. Magnitudes are worked as unsigned numbers and the sign is put back at the end, so
 * rounding and parsing never negate INT64_MIN. Each conversion from outside checks the range
 * before it builds a value.
 */
#include "base/currency.h"

#include <algorithm>
#include <cmath>

namespace quil {

namespace {

// |value| as an unsigned number: -INT64_MIN does not fit a signed one.
std::uint64_t magnitudeOf(std::int64_t value)
{
    return value < 0 ? 0 - std::uint64_t(value) : std::uint64_t(value);
}

// Both ends are representable: the magnitude is at most 2^63 when negative.
std::int64_t withSign(std::uint64_t magnitude, bool negative)
{
    return negative ? std::int64_t(0 - magnitude) : std::int64_t(magnitude);
}

std::uint64_t powerOfTen(int exponent)
{
    std::uint64_t value = 1;
    for (int i = 0; i < exponent; ++i)
        value *= 10;
    return value;
}

// Rounds the magnitude half away from zero to a multiple of `step`, counted in steps.
std::uint64_t roundedSteps(std::uint64_t magnitude, std::uint64_t step)
{
    // Half a step counts as up. For step 100, (101)/2 is 50, so 12350 gives 124 steps and 12349
    // gives 123. With step 1 the remainder is always 0 and nothing changes.
    return magnitude / step + (magnitude % step >= (step + 1) / 2 ? 1 : 0);
}

} // namespace

Currency Currency::fromDouble(double value)
{
    if (const std::optional<Currency> amount = tryFromDouble(value))
        return *amount;
    throw ECurrencyRange(QStringLiteral("O valor %1 está fora da faixa dos valores monetários.").arg(value));
}

std::optional<Currency> Currency::tryFromDouble(double units)
{
    // 2^63 is exact as a double; anything below it in magnitude rounds into an int64.
    const double scaled = units * Scale;
    // The negated comparison is also true for NaN, so NaN and infinities are refused along with
    // amounts that are too large.
    if (!(std::abs(scaled) < 9223372036854775808.0))
        return std::nullopt;
    // llround rounds half away from zero: 1.23456 units scale to 12345.6 and give raw 12346.
    return Currency(static_cast<std::int64_t>(std::llround(scaled)));
}

std::optional<Currency> Currency::tryFromUnits(std::int64_t units)
{
    if (magnitudeOf(units) > std::uint64_t(MaxRaw / Scale))
        return std::nullopt;
    return Currency(units * Scale);
}

Currency Currency::roundedToCents() const
{
    constexpr std::uint64_t step = Scale / 100;
    // Rounds the magnitude and then restores the sign, so -1.2350 becomes -1.24, just as 1.2350
    // becomes 1.24.
    return Currency(withSign(roundedSteps(magnitudeOf(m_value), step) * step, m_value < 0));
}

std::optional<Currency> Currency::parse(QStringView text, QChar decimalSeparator)
{
    text = text.trimmed();
    bool negative = false;
    if (text.startsWith(QLatin1Char('-'))) {
        negative = true;
        text = text.mid(1);
    }
    if (text.isEmpty())
        return std::nullopt;

    constexpr std::uint64_t maxUnits = std::uint64_t(MaxRaw / Scale);
    // Only a comma separator lets dots be skipped as thousands marks. With a point separator, any
    // comma is refused.
    const QChar groupSeparator = decimalSeparator == QLatin1Char(',') ? QLatin1Char('.') : QChar();
    std::uint64_t units = 0;
    std::uint64_t fraction = 0;
    int fractionDigits = 0;
    bool inFraction = false;
    bool anyDigit = false;
    for (QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            anyDigit = true;
            const auto d = std::uint64_t(c.unicode() - u'0');
            if (inFraction) {
                // Past four places only zeros are accepted, and they are dropped: 1,23450 parses,
                // 1,23451 does not.
                if (fractionDigits == 4) {
                    if (d != 0) // more places than the store keeps
                        return std::nullopt;
                    continue;
                }
                fraction = fraction * 10 + d;
                ++fractionDigits;
            } else {
                // Checks before multiplying that units * 10 + d stays within maxUnits, so the
                // whole part never wraps.
                if (units > (maxUnits - d) / 10)
                    return std::nullopt;
                units = units * 10 + d;
            }
        } else if (c == decimalSeparator && !inFraction) {
            inFraction = true;
        } else if (!groupSeparator.isNull() && c == groupSeparator && !inFraction) {
            // A dot in the whole part is skipped wherever it stands. A second decimal separator,
            // or a dot after the first one, falls through to the refusal.
            continue;
        } else {
            return std::nullopt;
        }
    }
    if (!anyDigit)
        return std::nullopt;
    // Pads the fraction to four places. For 1.234,5, units is 1234 and fraction 5 becomes 5000, so
    // raw is 12345000.
    fraction *= powerOfTen(4 - fractionDigits);
    // units * Scale + fraction stays below 2^64; the last whole unit may still pass MaxRaw.
    const std::uint64_t raw = units * Scale + fraction;
    if (raw > std::uint64_t(MaxRaw))
        return std::nullopt;
    return Currency(withSign(raw, negative));
}

QString Currency::toPlainString(int decimals) const
{
    decimals = std::clamp(decimals, 0, 4);
    const std::uint64_t a = roundedSteps(magnitudeOf(m_value), powerOfTen(4 - decimals));
    const std::uint64_t div = powerOfTen(decimals);
    QString s = QString::number(a / div);
    if (decimals > 0)
        s += QLatin1Char('.') + QString::number(a % div).rightJustified(decimals, QLatin1Char('0'));
    // The minus shows only when the rounded amount is not zero, so raw -40 with two places prints
    // 0.00.
    return m_value < 0 && a != 0 ? QLatin1Char('-') + s : s;
}

} // namespace quil

#include "base/currency.h"

#include <algorithm>
#include <cmath>

namespace quil {

Currency Currency::fromDouble(double value)
{
    return Currency(static_cast<std::int64_t>(std::llround(value * Scale)));
}

Currency Currency::roundedToCents() const
{
    constexpr std::int64_t step = Scale / 100;
    const std::int64_t half = step / 2;
    const std::int64_t v = m_value >= 0 ? (m_value + half) / step : (m_value - half) / step;
    return Currency(v * step);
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

    const QChar groupSeparator = decimalSeparator == QLatin1Char(',') ? QLatin1Char('.') : QChar();
    std::int64_t units = 0;
    std::int64_t fraction = 0;
    int fractionDigits = 0;
    bool inFraction = false;
    bool anyDigit = false;
    for (QChar c : text) {
        if (c.isDigit()) {
            anyDigit = true;
            const int d = c.digitValue();
            if (inFraction) {
                if (fractionDigits == 4) {
                    if (d != 0) // more places than the store keeps
                        return std::nullopt;
                    continue;
                }
                fraction = fraction * 10 + d;
                ++fractionDigits;
            } else {
                if (units > (INT64_MAX / Scale) / 10)
                    return std::nullopt;
                units = units * 10 + d;
            }
        } else if (c == decimalSeparator && !inFraction) {
            inFraction = true;
        } else if (!groupSeparator.isNull() && c == groupSeparator && !inFraction) {
            continue;
        } else {
            return std::nullopt;
        }
    }
    if (!anyDigit)
        return std::nullopt;
    while (fractionDigits < 4) {
        fraction *= 10;
        ++fractionDigits;
    }
    const std::int64_t raw = units * Scale + fraction;
    return Currency(negative ? -raw : raw);
}

QString Currency::toPlainString(int decimals) const
{
    decimals = std::clamp(decimals, 0, 4);
    std::int64_t step = 1;
    for (int i = decimals; i < 4; ++i)
        step *= 10;
    std::int64_t v = m_value;
    // round half away from zero to the wanted places
    const std::int64_t half = step / 2;
    v = v >= 0 ? (v + half) / step : (v - half) / step;
    const bool negative = v < 0;
    const std::uint64_t a = negative ? std::uint64_t(-v) : std::uint64_t(v);
    std::uint64_t div = 1;
    for (int i = 0; i < decimals; ++i)
        div *= 10;
    QString s = QString::number(a / div);
    if (decimals > 0)
        s += QLatin1Char('.') + QString::number(a % div).rightJustified(decimals, QLatin1Char('0'));
    return negative ? QLatin1Char('-') + s : s;
}

} // namespace quil

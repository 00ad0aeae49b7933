/*
 * Formats amounts, timestamps and weekday names with the default QLocale for printed documents.
 */
#include "base/report/format.h"

#include <QLocale>

#include <cstdlib>

namespace quil::report {

QString formatAmount(Currency value)
{
    const QLocale locale;
    const std::int64_t cents = value.cents();
    // The cents are split by hand: -123450 gives 1234, the decimal point and "50", with the sign
    // put in front of the whole text.
    const std::int64_t magnitude = std::llabs(cents);
    QString text = locale.toString(qlonglong(magnitude / 100)) + locale.decimalPoint()
                   + QStringLiteral("%1").arg(magnitude % 100, 2, 10, QLatin1Char('0'));
    return cents < 0 ? locale.negativeSign() + text : text;
}

QString formatDateTime(const QDateTime &value)
{
    return QLocale().toString(value.date(), QLocale::ShortFormat) + QLatin1Char(' ')
           + value.time().toString(QStringLiteral("HH:mm:ss"));
}

QString weekdayName(const QDate &date)
{
    return QLocale().dayName(date.dayOfWeek(), QLocale::LongFormat);
}

} // namespace quil::report

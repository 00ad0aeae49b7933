#pragma once

#include "base/currency.h"

#include <QDate>
#include <QDateTime>
#include <QString>

// Values as the printed documents show them, in the terminal's (default) locale.
namespace quil::report {

// The "#,0.00" format: digit groups and two decimals, 1.234,50 on a Brazilian terminal.
QString formatAmount(Currency value);

// The short date and the time with seconds: 31/12/2019 09:23:59 on a Brazilian terminal.
QString formatDateTime(const QDateTime &value);

// The long name of the weekday: "terça-feira".
QString weekdayName(const QDate &date);

} // namespace quil::report

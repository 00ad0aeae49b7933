#pragma once

#include "base/currency.h"
#include "base/exception.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <concepts>
#include <cstddef>
#include <variant>
#include <vector>

namespace quil {

// Misuse of the data-access layer (a field that does not exist, a change outside edit
// mode, ...) and values that do not convert to the type asked for.
QUIL_EXCEPTION(EQuilDataException, Exception);

// One value travelling between the program and a database: a statement parameter, a
// column of a fetched row, the value of a field.
//
// Every value from outside the program reaches SQL as one of these, bound to a "?"
// placeholder; nothing is ever spliced into SQL text.
//
// An invalid QDateTime, QDate or QTime is NULL; an empty QString is the empty text, not
// NULL. The toX() conversions follow the text forms the terminal store keeps:
// time stamps "yyyy-MM-dd HH:mm:ss.zzz" (local time), dates "yyyy-MM-dd", times
// "HH:mm:ss.zzz", numbers with a point. NULL converts to 0, the empty text, empty bytes
// or an invalid date/time. A value that does not convert raises EQuilDataException.
class SqlValue {
public:
    enum class Kind { Null, Integer, Float, Decimal, Text, Bytes, DateTime, Date, Time };

    SqlValue() = default;
    SqlValue(std::nullptr_t) {}
    template <std::integral I>
    SqlValue(I value) : m_value(static_cast<qint64>(value)) {}
    SqlValue(double value) : m_value(value) {}
    SqlValue(Currency value) : m_value(value) {}
    SqlValue(const QString &value) : m_value(value) {}
    SqlValue(const char *utf8) : m_value(QString::fromUtf8(utf8)) {}
    SqlValue(const QByteArray &value) : m_value(value) {}
    SqlValue(const QDateTime &value);
    SqlValue(const QDate &value);
    SqlValue(const QTime &value);
    // A time stamp whose stored text form is made once, here: for a value bound on many
    // rows (the moment of a sale on each of its units).
    static SqlValue stamp(const QDateTime &value);

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    bool isNull() const { return kind() == Kind::Null; }

    qint64 toInt64() const;
    double toDouble() const;
    Currency toCurrency() const;
    QString toText() const;
    QByteArray toBytes() const;
    QDateTime toDateTime() const;
    QDate toDate() const;
    QTime toTime() const;

    bool operator==(const SqlValue &) const = default;

    // Orders two values of comparable kinds (numbers with numbers, texts, dates); NULL first.
    static int compare(const SqlValue &a, const SqlValue &b);

private:
    // A time stamp, with its stored text when that was made in advance (shared by copies).
    struct Stamp {
        QDateTime at;
        QString text;
        bool operator==(const Stamp &other) const { return at == other.at; }
    };
    // Order matches Kind.
    std::variant<std::monostate, qint64, double, Currency, QString, QByteArray, Stamp, QDate, QTime> m_value;
};

// Parameters of a statement, in the order of its "?" placeholders.
using SqlParams = std::vector<SqlValue>;

} // namespace quil

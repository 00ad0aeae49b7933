#include "base/sql_value.h"

#include <cmath>
#include <optional>

namespace quil {

namespace {

const QString DateTimeForm = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
const QString DateForm = QStringLiteral("yyyy-MM-dd");
const QString TimeForm = QStringLiteral("HH:mm:ss.zzz");

[[noreturn]] void notConvertible(const QString &text, const char *what)
{
    throw EQuilDataException(QStringLiteral("'%1' não é %2 válido.").arg(text, QString::fromUtf8(what)));
}

// The value of the ASCII digits at [at, at + count), or -1.
int digitsAt(QStringView text, qsizetype at, int count)
{
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// The forms the store writes, read by hand: "yyyy-MM-dd HH:mm:ss.zzz" (the ISO 'T' too),
// "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd". Anything else is left to Qt's general parser,
// which is far slower (tens of microseconds a value, a zone look-up for every section).
bool readStoredForm(QStringView text, QDate &date, QTime &time)
{
    const qsizetype n = text.size();
    if ((n != 10 && n != 19 && n != 23) || text[4] != u'-' || text[7] != u'-')
        return false;
    const int year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2);
    if (year < 0 || month < 0 || day < 0 || !QDate::isValid(year, month, day))
        return false;
    date = QDate(year, month, day);
    time = QTime(0, 0);
    if (n == 10)
        return true;
    if ((text[10] != u' ' && text[10] != u'T') || text[13] != u':' || text[16] != u':' || (n == 23 && text[19] != u'.'))
        return false;
    const int hour = digitsAt(text, 11, 2), minute = digitsAt(text, 14, 2), second = digitsAt(text, 17, 2);
    const int msec = n == 23 ? digitsAt(text, 20, 3) : 0;
    if (hour < 0 || minute < 0 || second < 0 || msec < 0 || !QTime::isValid(hour, minute, second, msec))
        return false;
    time = QTime(hour, minute, second, msec);
    return true;
}

// The local moment a stored wall-clock text names, the same whichever form it was stored in.
// Where a summer-time change makes the text ambiguous (the hour the clocks repeat) it is
// the first of the two moments; where the change skipped it, the moment the text names on
// the clock that was still running before the change (so 00:30 of a skipped midnight hour
// reads as 01:30), never nothing: the store holds what the clock showed.
QDateTime localDateTime(QDate date, QTime time)
{
    constexpr qint64 Day = 24 * 3600 * 1000;
    const QDateTime direct(date, time);
    const qint64 wall = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
    // The zone's offsets a day either side; equal, and the direct reading agrees, is the
    // common case of no change nearby.
    const int before = QDateTime::fromMSecsSinceEpoch(wall - Day).offsetFromUtc();
    const int after = QDateTime::fromMSecsSinceEpoch(wall + Day).offsetFromUtc();
    if (before == after && direct.isValid() && direct.offsetFromUtc() == before)
        return direct;
    std::optional<qint64> first;
    for (const int offset : {before, after}) {
        const qint64 at = wall - qint64(offset) * 1000;
        const QDateTime candidate = QDateTime::fromMSecsSinceEpoch(at);
        if (candidate.date() == date && candidate.time() == time && (!first || at < *first))
            first = at;
    }
    if (first)
        return QDateTime::fromMSecsSinceEpoch(*first);
    if (direct.isValid() && direct.date() == date && direct.time() == time)
        return direct;
    return QDateTime::fromMSecsSinceEpoch(wall - qint64(before) * 1000);
}

// Accepts the stored form with or without milliseconds (1 to 3 digits), minutes-only
// times, the ISO 'T' separator and a bare date; every form reaches the same moment.
QDateTime parseDateTime(QString text)
{
    QDate date;
    QTime time;
    if (readStoredForm(text, date, time))
        return text.size() == 10 ? date.startOfDay() : localDateTime(date, time);
    // The rarer forms, read by Qt's parser as a date and a time, never as a moment: its
    // choice in a summer-time change is not the one above.
    text = text.trimmed();
    qsizetype separator = text.indexOf(QLatin1Char(' '));
    if (separator < 0)
        separator = text.indexOf(QLatin1Char('T'));
    date = QDate::fromString(separator < 0 ? text : text.left(separator), DateForm);
    if (!date.isValid())
        return {};
    if (separator < 0)
        return date.startOfDay();
    const QString clock = text.mid(separator + 1);
    for (const char *form : {"HH:mm:ss.z", "HH:mm:ss", "HH:mm"}) {
        time = QTime::fromString(clock, QString::fromLatin1(form));
        if (time.isValid())
            break;
    }
    return time.isValid() ? localDateTime(date, time) : QDateTime();
}

QTime parseTime(const QString &text)
{
    for (const char *form : {"HH:mm:ss.z", "HH:mm:ss", "HH:mm"}) {
        const QTime value = QTime::fromString(text.trimmed(), QString::fromLatin1(form));
        if (value.isValid())
            return value;
    }
    return {};
}

bool isNumber(SqlValue::Kind k)
{
    return k == SqlValue::Kind::Integer || k == SqlValue::Kind::Float || k == SqlValue::Kind::Decimal;
}

template <class T>
int order(const T &a, const T &b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

SqlValue::SqlValue(const QDateTime &value)
{
    if (value.isValid())
        m_value = Stamp{value, {}};
}

SqlValue SqlValue::stamp(const QDateTime &value)
{
    SqlValue v;
    if (value.isValid())
        v.m_value = Stamp{value, value.toString(DateTimeForm)};
    return v;
}

SqlValue::SqlValue(const QDate &value)
{
    if (value.isValid())
        m_value = value;
}

SqlValue::SqlValue(const QTime &value)
{
    if (value.isValid())
        m_value = value;
}

qint64 SqlValue::toInt64() const
{
    switch (kind()) {
    case Kind::Null: return 0;
    case Kind::Integer: return std::get<qint64>(m_value);
    case Kind::Float: return std::llround(std::get<double>(m_value));
    case Kind::Decimal: return std::llround(std::get<Currency>(m_value).toDouble());
    case Kind::Text: {
        const QString text = std::get<QString>(m_value).trimmed();
        bool ok = false;
        const qint64 value = text.toLongLong(&ok);
        if (ok)
            return value;
        const double real = text.toDouble(&ok);
        if (ok)
            return std::llround(real);
        notConvertible(text, "um número inteiro");
    }
    default: notConvertible(toText(), "um número inteiro");
    }
}

double SqlValue::toDouble() const
{
    switch (kind()) {
    case Kind::Null: return 0;
    case Kind::Integer: return double(std::get<qint64>(m_value));
    case Kind::Float: return std::get<double>(m_value);
    case Kind::Decimal: return std::get<Currency>(m_value).toDouble();
    case Kind::Text: {
        bool ok = false;
        const double value = std::get<QString>(m_value).trimmed().toDouble(&ok);
        if (!ok)
            notConvertible(std::get<QString>(m_value), "um número");
        return value;
    }
    default: notConvertible(toText(), "um número");
    }
}

Currency SqlValue::toCurrency() const
{
    // Out of range is no amount: a wrapped number would pass for one.
    std::optional<Currency> value;
    switch (kind()) {
    case Kind::Null: return {};
    case Kind::Decimal: return std::get<Currency>(m_value);
    case Kind::Integer: value = Currency::tryFromUnits(std::get<qint64>(m_value)); break;
    case Kind::Float: value = Currency::tryFromDouble(std::get<double>(m_value)); break;
    case Kind::Text: value = Currency::parse(std::get<QString>(m_value), QLatin1Char('.')); break;
    default: break;
    }
    if (!value)
        notConvertible(toText(), "um valor monetário");
    return *value;
}

QString SqlValue::toText() const
{
    switch (kind()) {
    case Kind::Null: return {};
    case Kind::Integer: return QString::number(std::get<qint64>(m_value));
    case Kind::Float: return QString::number(std::get<double>(m_value), 'g', QLocale::FloatingPointShortest);
    case Kind::Decimal: {
        const Currency c = std::get<Currency>(m_value);
        return c.toPlainString(c.raw() % (Currency::Scale / 100) == 0 ? 2 : 4);
    }
    case Kind::Text: return std::get<QString>(m_value);
    case Kind::Bytes: return QString::fromUtf8(std::get<QByteArray>(m_value));
    case Kind::DateTime: {
        const Stamp &s = std::get<Stamp>(m_value);
        return s.text.isNull() ? s.at.toString(DateTimeForm) : s.text;
    }
    case Kind::Date: return std::get<QDate>(m_value).toString(DateForm);
    case Kind::Time: return std::get<QTime>(m_value).toString(TimeForm);
    }
    return {};
}

QByteArray SqlValue::toBytes() const
{
    if (kind() == Kind::Bytes)
        return std::get<QByteArray>(m_value);
    return toText().toUtf8();
}

QDateTime SqlValue::toDateTime() const
{
    switch (kind()) {
    case Kind::Null: return {};
    case Kind::DateTime: return std::get<Stamp>(m_value).at;
    case Kind::Date: return std::get<QDate>(m_value).startOfDay();
    case Kind::Text: {
        const QDateTime value = parseDateTime(std::get<QString>(m_value));
        if (!value.isValid())
            notConvertible(std::get<QString>(m_value), "uma data e hora");
        return value;
    }
    default: notConvertible(toText(), "uma data e hora");
    }
}

QDate SqlValue::toDate() const
{
    switch (kind()) {
    case Kind::Null: return {};
    case Kind::Date: return std::get<QDate>(m_value);
    case Kind::DateTime: return std::get<Stamp>(m_value).at.date();
    case Kind::Text: {
        const QDateTime value = parseDateTime(std::get<QString>(m_value));
        if (!value.isValid())
            notConvertible(std::get<QString>(m_value), "uma data");
        return value.date();
    }
    default: notConvertible(toText(), "uma data");
    }
}

QTime SqlValue::toTime() const
{
    switch (kind()) {
    case Kind::Null: return {};
    case Kind::Time: return std::get<QTime>(m_value);
    case Kind::DateTime: return std::get<Stamp>(m_value).at.time();
    case Kind::Text: {
        const QString &text = std::get<QString>(m_value);
        QTime value = parseTime(text);
        if (!value.isValid())
            value = parseDateTime(text).time();
        if (!value.isValid())
            notConvertible(text, "uma hora");
        return value;
    }
    default: notConvertible(toText(), "uma hora");
    }
}

int SqlValue::compare(const SqlValue &a, const SqlValue &b)
{
    if (a.isNull() || b.isNull())
        return int(!a.isNull()) - int(!b.isNull());
    const Kind ka = a.kind();
    const Kind kb = b.kind();
    if (ka == Kind::Integer && kb == Kind::Integer)
        return order(std::get<qint64>(a.m_value), std::get<qint64>(b.m_value));
    if (isNumber(ka) && isNumber(kb))
        return order(a.toDouble(), b.toDouble());
    if (ka == kb) {
        switch (ka) {
        case Kind::DateTime: return order(std::get<Stamp>(a.m_value).at, std::get<Stamp>(b.m_value).at);
        case Kind::Date: return order(std::get<QDate>(a.m_value), std::get<QDate>(b.m_value));
        case Kind::Time: return order(std::get<QTime>(a.m_value), std::get<QTime>(b.m_value));
        case Kind::Bytes: return order(std::get<QByteArray>(a.m_value), std::get<QByteArray>(b.m_value));
        default: break;
        }
    }
    return QString::compare(a.toText(), b.toText());
}

} // namespace quil

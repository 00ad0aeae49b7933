/*
 * Wraps an operation of a CallLogged object so that the log gets an entry line with its typed
 * parameters, then either an exit line with its result or an exception line. The exception then
 * goes on to the caller. The param overloads turn each argument into a name, a type word and a
 * text. callParamsText joins them, and resultText renders the body's return value.
 */
#pragma once

#include "base/currency.h"
#include "base/exception.h"
#include "base/log.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <exception>
#include <type_traits>
#include <utility>

namespace quil {

// Objects whose marked operations are call-logged name their class as the log shows it.
class CallLogged {
public:
    virtual ~CallLogged() = default;
    virtual QString className() const = 0;
};

// One parameter of a logged call: name(type):value.
struct CallParam {
    QString name;
    QString type;
    QString value;
};

// Each overload fixes the type word the log shows. Names are read as Latin-1, while a const char *
// value is read as UTF-8.
inline CallParam param(const char *name, const QString &value) { return {QString::fromLatin1(name), QStringLiteral("string"), value}; }
inline CallParam param(const char *name, const char *value) { return param(name, QString::fromUtf8(value)); }
inline CallParam param(const char *name, double value) { return {QString::fromLatin1(name), QStringLiteral("Double"), QString::number(value, 'g', 15)}; }
// An amount logs like a double with up to 15 significant digits, so 12.5 shows as 12.5, not 12.50.
inline CallParam param(const char *name, Currency value) { return {QString::fromLatin1(name), QStringLiteral("Double"), QString::number(value.toDouble(), 'g', 15)}; }
inline CallParam param(const char *name, int value) { return {QString::fromLatin1(name), QStringLiteral("Integer"), QString::number(value)}; }
inline CallParam param(const char *name, qint64 value) { return {QString::fromLatin1(name), QStringLiteral("Int64"), QString::number(value)}; }
inline CallParam param(const char *name, bool value) { return {QString::fromLatin1(name), QStringLiteral("Boolean"), value ? QStringLiteral("True") : QStringLiteral("False")}; }
inline CallParam param(const char *name, const QDateTime &value) { return {QString::fromLatin1(name), QStringLiteral("TDateTime"), value.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))}; }

namespace detail {
QString callParamsText(std::initializer_list<CallParam> params);
void logEntry(const CallLogged &obj, const char *method, const QString &params);
void logExit(const CallLogged &obj, const char *method, const QString &params, const QString &result);
void logException(const CallLogged &obj, const char *method, const QString &params, const QString &message);

template <class T>
QString resultText(const T &value)
{
    // bool is tested first because it also counts as arithmetic and would otherwise print as 1 or
    // 0.
    if constexpr (std::is_same_v<T, bool>)
        return value ? QStringLiteral("True") : QStringLiteral("False");
    else if constexpr (std::is_arithmetic_v<T>)
        return QString::number(value);
    else if constexpr (std::is_convertible_v<T, QString>)
        return QString(value);
    else
        return QStringLiteral("(object)");
}
} // namespace detail

// Runs the body of a marked operation between its entry line and its exit or exception
// line. The exception continues to the caller unchanged.
//
//   void TTicketEventoBC::WebDownload() { callLogged(*this, "WebDownload", {}, [&] { ... }); }
template <class Body>
auto callLogged(const CallLogged &obj, const char *method, std::initializer_list<CallParam> params, Body &&body)
    -> decltype(body())
{
    // Built once and reused by the entry line and by whichever closing line follows.
    const QString paramsText = detail::callParamsText(params);
    detail::logEntry(obj, method, paramsText);
    try {
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            detail::logExit(obj, method, paramsText, QStringLiteral("(empty)"));
        } else {
            auto result = body();
            detail::logExit(obj, method, paramsText, detail::resultText(result));
            return result;
        }
    } catch (const std::exception &e) {
        // Only std::exception is caught; anything else passes with no closing line. The bare throw
        // rethrows the same object, so its dynamic type is kept.
        detail::logException(obj, method, paramsText, messageOf(e));
        throw;
    }
}

} // namespace quil

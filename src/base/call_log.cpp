/*
 * Writes the log lines of a logged call. The parameters are rendered once into one bracketed text,
 * and each entry, exit and exception line begins with the same event, class, method and parameters
 * head.
 */
#include "base/call_log.h"

namespace quil::detail {

QString callParamsText(std::initializer_list<CallParam> params)
{
    // No parameters give an empty text, so the line ends right after the Params label.
    if (params.size() == 0)
        return {};
    QStringList parts;
    for (const CallParam &p : params)
        parts << p.name + QLatin1Char('(') + p.type + QStringLiteral("):") + p.value;
    // Two parameters render as [codigo(Integer):5 | nome(string):abc].
    return QLatin1Char('[') + parts.join(QStringLiteral(" | ")) + QLatin1Char(']');
}

static QString head(const char *event, const CallLogged &obj, const char *method, const QString &params)
{
    return QLatin1Char(' ') + QString::fromUtf8(event) + QStringLiteral(" > Classe: ") + obj.className()
        + QStringLiteral(" > Método: ") + QString::fromLatin1(method) + QStringLiteral(" > Params: ") + params;
}

void logEntry(const CallLogged &obj, const char *method, const QString &params)
{
    Log::info(head("Entrou", obj, method, params));
}

void logExit(const CallLogged &obj, const char *method, const QString &params, const QString &result)
{
    Log::info(head("Saiu", obj, method, params) + QStringLiteral(" > Result: ") + result);
}

void logException(const CallLogged &obj, const char *method, const QString &params, const QString &message)
{
    // No result was reached, so the result place shows (empty) ahead of the message.
    Log::error(head("Exceção", obj, method, params) + QStringLiteral(" > Result: (empty) > Exception: ") + message);
}

} // namespace quil::detail

/*
 * Helpers for the web records: telling a text member that holds no value, and naming each
 * application as the service knows it.
 */
#include "web/dto.h"

namespace quil {

bool isNullText(const QString &text)
{
    return text.isEmpty() || text == QLatin1String("null");
}

QString applicationName(TQuilAplicacao aplicacao)
{
    switch (aplicacao) {
    case TQuilAplicacao::appServer:
        return QStringLiteral("QuilServer");
    case TQuilAplicacao::appPDV:
        return QStringLiteral("QuilPDV");
    case TQuilAplicacao::appCheckin:
        return QStringLiteral("QuilCheckin");
    case TQuilAplicacao::appTicket:
        return QStringLiteral("QuilTicket");
    }
    // Reached only for a value outside the four named ones, which gets an empty name.
    return {};
}

} // namespace quil

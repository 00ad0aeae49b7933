#pragma once

#include "base/call_log.h"
#include "base/log.h"

namespace quil {

// Base of the controllers. Their marked operations run through callLogged; an operation
// that catches an error writes "<class>.<operation>: <message>" before it goes on.
class TQuilBaseCTR : public CallLogged {
protected:
    void logError(const char *operation, const QString &message) const
    {
        Log::error(className() + QLatin1Char('.') + QString::fromLatin1(operation) + QStringLiteral(": ") + message);
    }
};

} // namespace quil

#pragma once

#include "base/exception.h"
#include "base/message_appender.h"

#include <functional>
#include <memory>

namespace quil {

QUIL_EXCEPTION(EMessageContextException, Exception);

// The one process-wide way to show a message or ask a yes/no question. Callers pass svWarn
// for refusals, svError for wrong passwords and database failures, svInfo for success, and
// ask with reNo as default focus, acting only on reYes.
class MessageContext {
public:
    using AppenderFactory = std::function<std::shared_ptr<TQuilBaseMessageAppender>()>;

    // The factory is called at the first message or question; its appender is kept for the
    // rest of the run. Registering again (or an empty factory) drops the appender in use.
    static void RegisterAppender(AppenderFactory factory);

    // Throw EMessageContextException "Message Appender not defined!" when none is registered.
    static void Show(const QString &text, TSeverity severity);
    static TResponse Question(const QString &text, TResponse defaultFocus);
};

} // namespace quil

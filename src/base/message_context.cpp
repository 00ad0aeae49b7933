#include "base/message_context.h"

namespace quil {

namespace {

struct Context {
    MessageContext::AppenderFactory factory;
    std::shared_ptr<TQuilBaseMessageAppender> appender;
};

Context &context()
{
    static Context c;
    return c;
}

// A counted reference, so that an appender replaced while its box is open lives until it closes.
std::shared_ptr<TQuilBaseMessageAppender> appender()
{
    Context &c = context();
    if (!c.appender && c.factory)
        c.appender = c.factory();
    if (!c.appender)
        throw EMessageContextException(QStringLiteral("Message Appender not defined!"));
    return c.appender;
}

} // namespace

void MessageContext::RegisterAppender(AppenderFactory factory)
{
    context().appender.reset();
    context().factory = std::move(factory);
}

void MessageContext::Show(const QString &text, TSeverity severity)
{
    appender()->Append(TMessage{text, severity});
}

TResponse MessageContext::Question(const QString &text, TResponse defaultFocus)
{
    TQuestion question{text, defaultFocus, reYes};
    appender()->Append(question);
    return question.Response;
}

} // namespace quil

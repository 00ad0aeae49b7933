/*
 * Each severity function passes its text to one shared write step, which fetches the named
 * log4cplus logger, skips levels that are disabled, adds the prefix and logs the text at that
 * level.
 */
#include "base/log.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

namespace quil::Log {

namespace {
log4cplus::Logger logger()
{
    return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("Log4D"));
}

void write(log4cplus::LogLevel level, const QString &text)
{
    auto l = logger();
    // The level is checked before the prefixed text is built, so a disabled level costs no
    // concatenation and no conversion.
    if (!l.isEnabledFor(level))
        return;
    l.forcedLog(level, (QStringLiteral("Log | Message:") + text).toStdString());
}
} // namespace

void fatal(const QString &text) { write(log4cplus::FATAL_LOG_LEVEL, text); }
void error(const QString &text) { write(log4cplus::ERROR_LOG_LEVEL, text); }
void warn(const QString &text) { write(log4cplus::WARN_LOG_LEVEL, text); }
void info(const QString &text) { write(log4cplus::INFO_LOG_LEVEL, text); }
void debug(const QString &text) { write(log4cplus::DEBUG_LOG_LEVEL, text); }
void trace(const QString &text) { write(log4cplus::TRACE_LOG_LEVEL, text); }

} // namespace quil::Log

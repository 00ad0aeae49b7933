#pragma once

#include <QString>

namespace quil {

// The process-wide logger "Log4D". Every message is written as "Log | Message:" followed
// by the text given here. Until the log is configured at start-up the calls write nowhere.
namespace Log {
void fatal(const QString &text);
void error(const QString &text);
void warn(const QString &text);
void info(const QString &text);
void debug(const QString &text);
void trace(const QString &text);

// Name of the one logger, as configured in Logs.properties.
inline constexpr const char *LoggerName = "Log4D";
} // namespace Log

} // namespace quil

#pragma once

#include <QString>

namespace quil {

class PropertiesFile;

// Runs once at start-up, before any window: writes Logs.properties of the terminal folder with
// its defaults when it is missing (and creates the "Logs" folder), then configures the logger
// "Log4D" from it. An existing file is used unchanged. Calling it again reconfigures from
// scratch. Never throws: a log that cannot be written is reported on stderr and otherwise
// ignored, like every later failure of the log file.
void ConfigureLogging();

// What in Logs.properties keeps the logging library from writing a log as the terminal
// configures it (the root logger's level and appenders, each appender's class, file name and
// size limit); empty when nothing does.
QString LogSettingsProblem(const PropertiesFile &file);

} // namespace quil

#include "tools/web_backend.h"

#include <QCoreApplication>
#include <log4cplus/logger.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The terminal's call log has no place in the back end.
    log4cplus::Logger::getRoot().setLogLevel(log4cplus::OFF_LOG_LEVEL);
    QTextStream out(stdout);
    QTextStream err(stderr);
    return quil::RunWebBackend(QCoreApplication::arguments(), out, err);
}

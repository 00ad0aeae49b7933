// The entry of the store benchmarks.
#include "compare.h"

#include "ticket/store/ticket_database.h"

#include <benchmark/benchmark.h>
#include <log4cplus/logger.h>

int main(int argc, char **argv)
{
    // The call log of Configures has nowhere to go here.
    log4cplus::Logger::getRoot().setLogLevel(log4cplus::OFF_LOG_LEVEL);
    const int status = quil::bench::runBenchmarks(argc, argv, {}, true);
    // Before the static terminal folders go, and while the store's own state still exists.
    quil::CloseTicketConnection();
    return status;
}

// The entry of the store benchmarks.
#include "ticket/store/ticket_database.h"

#include <benchmark/benchmark.h>
#include <log4cplus/logger.h>

int main(int argc, char **argv)
{
    // The call log of Configures has nowhere to go here.
    log4cplus::Logger::getRoot().setLogLevel(log4cplus::OFF_LOG_LEVEL);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Before the static terminal folders go, and while the store's own state still exists.
    quil::CloseTicketConnection();
    return 0;
}

// The entry of the store benchmarks.
#include <benchmark/benchmark.h>
#include <log4cplus/logger.h>

int main(int argc, char **argv)
{
    // The call log of Configures has nowhere to go here.
    log4cplus::Logger::getRoot().setLogLevel(log4cplus::OFF_LOG_LEVEL);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

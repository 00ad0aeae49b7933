#pragma once

// Runs the registered benchmarks as alternated repetitions (unless the command line says
// otherwise) and keeps the median of each, for a summary that compares two sides of one run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace quil::bench {

class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                m_medians[run.run_name.str()] = run.GetAdjustedRealTime();
                m_cpuMedians[run.run_name.str()] = run.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // The median real time of a benchmark run by its name ("BM_Finalizar/1000/real_time"), in
    // the benchmark's unit; 0 when it did not run.
    double median(const std::string &name) const
    {
        const auto found = m_medians.find(name);
        return found == m_medians.end() ? 0 : found->second;
    }

    // The same for CPU time: what a loaded disk or machine moves least.
    double cpuMedian(const std::string &name) const
    {
        const auto found = m_cpuMedians.find(name);
        return found == m_cpuMedians.end() ? 0 : found->second;
    }

private:
    std::map<std::string, double> m_medians;
    std::map<std::string, double> m_cpuMedians;
};

// benchmark::Initialize and RunSpecifiedBenchmarks with `repetitions` alternated repetitions.
inline void runAlternated(int argc, char **argv, int repetitions, MedianReporter &reporter)
{
    const auto given = [&](const char *name) {
        for (int i = 1; i < argc; ++i) {
            if (std::strncmp(argv[i], name, std::strlen(name)) == 0)
                return true;
        }
        return false;
    };
    std::vector<char *> args(argv, argv + argc);
    std::string repeat = "--benchmark_repetitions=" + std::to_string(repetitions);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    if (!given("--benchmark_repetitions"))
        args.push_back(repeat.data());
    if (!given("--benchmark_enable_random_interleaving"))
        args.push_back(interleave.data());
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}

} // namespace quil::bench

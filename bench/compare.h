#pragma once

// The run of a benchmark program that compares our path with a raw one: the two sides of
// each comparison run as alternated pairs (one run of each side per pair, the side that goes
// first changing from pair to pair, so that a machine growing busier or quieter weighs on
// both alike); every other registered benchmark runs once. The ratio lines come last, each
// the median of the pairs' own ratios, with the machine's load beside it:
//
//   Finalizar 1000 units: A ms, raw B ms, ratio C (9 alternated pairs; load 1.52 1.40 1.20)
//
// The program's exit status is 1 when any benchmark reported an error (SkipWithError) or a
// comparison lacks a run of a side, so that nothing that failed passes for a figure.
// QUIL_BENCH_PAIRS sets the number of pairs (9 when unset; fewer only while developing).
// A --benchmark_filter runs the benchmarks it names once, without the comparisons.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quil::bench {

struct Comparison {
    std::string label;              // "Finalizar 1000 units"
    std::string ours;               // the benchmarks' names as reported: "BM_Finalizar/1000/real_time"
    std::string other;
    std::string otherWord = "raw"; // how the line names the other side
    int decimals = 1;
};

// A benchmark outside the comparisons whose time goes into the summary beside a goal:
//   Tap plus on a row: 3.1 ms (goal 16 ms; load 1.52 1.40 1.20)
struct Figure {
    std::string label;
    std::string name;
    double goal = 0; // in the benchmark's unit; a time above it is marked MISSED
};

namespace detail {

inline const char *unitName(benchmark::TimeUnit unit)
{
    switch (unit) {
    case benchmark::kNanosecond: return "ns";
    case benchmark::kMicrosecond: return "us";
    case benchmark::kMillisecond: return "ms";
    case benchmark::kSecond: return "s";
    }
    return "";
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

inline std::string regexQuoted(const std::string &name)
{
    std::string out;
    for (char c : name) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

// The console's lines, and what every run reported, by benchmark name.
class Recorder : public benchmark::ConsoleReporter {
public:
    bool ReportContext(const Context &context) override
    {
        // The machine's description once, not before every run of a pair.
        if (m_contextShown)
            return true;
        m_contextShown = true;
        return ConsoleReporter::ReportContext(context);
    }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            const std::string name = run.benchmark_name();
            if (run.error_occurred)
                m_failed.insert(name);
            else if (run.run_type == Run::RT_Iteration)
                m_last[name].push_back(run.GetAdjustedRealTime());
            m_units[name] = run.time_unit;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The median real time of the runs since the last call, in the benchmark's unit; 0 when
    // it did not run or failed.
    double take(const std::string &name)
    {
        const double value = m_failed.count(name) ? 0 : median(m_last[name]);
        m_last.erase(name);
        return value;
    }
    benchmark::TimeUnit unit(const std::string &name) const
    {
        const auto found = m_units.find(name);
        return found == m_units.end() ? benchmark::kMillisecond : found->second;
    }
    const std::set<std::string> &failed() const { return m_failed; }

private:
    bool m_contextShown = false;
    std::map<std::string, std::vector<double>> m_last;
    std::map<std::string, benchmark::TimeUnit> m_units;
    std::set<std::string> m_failed;
};

inline std::string load()
{
    std::ifstream file("/proc/loadavg");
    double one = 0, five = 0, fifteen = 0;
    file >> one >> five >> fifteen;
    char text[64];
    std::snprintf(text, sizeof text, "load %.2f %.2f %.2f", one, five, fifteen);
    return text;
}

inline int pairCount()
{
    const char *given = std::getenv("QUIL_BENCH_PAIRS");
    const int pairs = given ? std::atoi(given) : 9;
    return pairs > 0 ? pairs : 9;
}

} // namespace detail

// benchmark::Initialize, the runs described above, benchmark::Shutdown; returns the exit status.
// `others`: whether benchmarks outside the comparisons are registered; `figures` are some of them.
inline int runBenchmarks(int argc, char **argv, const std::vector<Comparison> &comparisons, bool others = false,
                         const std::vector<Figure> &figures = {})
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    detail::Recorder recorder;
    const std::string filter = benchmark::GetBenchmarkFilter();
    if (!filter.empty() && filter != "." && filter != "all") {
        benchmark::RunSpecifiedBenchmarks(&recorder, filter);
        benchmark::Shutdown();
        return recorder.failed().empty() ? 0 : 1;
    }

    std::string compared;
    for (const Comparison &c : comparisons)
        compared += (compared.empty() ? "" : "|") + detail::regexQuoted(c.ours) + "|" + detail::regexQuoted(c.other);
    if (others)
        benchmark::RunSpecifiedBenchmarks(&recorder, compared.empty() ? std::string(".") : "-^(" + compared + ")$");
    std::vector<double> figureTimes;
    for (const Figure &figure : figures)
        figureTimes.push_back(recorder.take(figure.name));

    struct Result {
        std::vector<double> ours, other, ratios;
    };
    std::vector<Result> results(comparisons.size());
    const int pairs = detail::pairCount();
    int status = 0;
    // Pair by pair, each comparison in turn: the benchmarks of a program mix as a program's
    // work does (a ticket's image between two PDFs, say), each leaving its traces for the next.
    std::vector<bool> broken(comparisons.size());
    for (int pair = 0; pair < pairs; ++pair) {
        for (size_t c = 0; c < comparisons.size(); ++c) {
            const Comparison &comparison = comparisons[c];
            if (broken[c])
                continue;
            const std::string first = pair % 2 ? comparison.other : comparison.ours;
            const std::string second = pair % 2 ? comparison.ours : comparison.other;
            if (benchmark::RunSpecifiedBenchmarks(&recorder, "^" + detail::regexQuoted(first) + "$") != 1
                || benchmark::RunSpecifiedBenchmarks(&recorder, "^" + detail::regexQuoted(second) + "$") != 1) {
                std::fprintf(stderr, "%s: a side of the comparison is not registered under its name\n",
                             comparison.label.c_str());
                broken[c] = true;
                continue;
            }
            const double ours = recorder.take(comparison.ours);
            const double other = recorder.take(comparison.other);
            if (ours <= 0 || other <= 0) {
                broken[c] = true;
                continue;
            }
            results[c].ours.push_back(ours);
            results[c].other.push_back(other);
            results[c].ratios.push_back(ours / other);
        }
    }
    benchmark::Shutdown();

    std::fputs("\n", stdout); // after the console reporter's last colour code
    for (size_t f = 0; f < figures.size(); ++f) {
        const char *unit = detail::unitName(recorder.unit(figures[f].name));
        if (figureTimes[f] <= 0) {
            std::printf("%s: NOT MEASURED\n", figures[f].label.c_str());
            status = 1;
        } else {
            std::printf("%s: %.2f %s (goal %g %s%s; %s)\n", figures[f].label.c_str(), figureTimes[f], unit,
                        figures[f].goal, unit, figureTimes[f] > figures[f].goal ? ", MISSED" : "",
                        detail::load().c_str());
        }
    }
    for (size_t c = 0; c < comparisons.size(); ++c) {
        const Comparison &comparison = comparisons[c];
        const Result &result = results[c];
        if (int(result.ratios.size()) < pairs) {
            std::printf("%s: NOT MEASURED (%zu of %d pairs ran)\n", comparison.label.c_str(), result.ratios.size(),
                        pairs);
            status = 1;
            continue;
        }
        const char *unit = detail::unitName(recorder.unit(comparison.ours));
        std::printf("%s: %.*f %s, %s %.*f %s, ratio %.2f (%d alternated pairs; %s)\n", comparison.label.c_str(),
                    comparison.decimals, detail::median(result.ours), unit, comparison.otherWord.c_str(),
                    comparison.decimals, detail::median(result.other), unit, detail::median(result.ratios), pairs,
                    detail::load().c_str());
    }
    for (const std::string &name : recorder.failed())
        std::printf("FAILED: %s\n", name.c_str());
    std::fflush(stdout);
    return recorder.failed().empty() ? status : 1;
}

} // namespace quil::bench

#pragma once

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

// Shows the runs as usual and keeps each benchmark's median CPU time per iteration, for the
// figures a program prints after its runs.
class MedianReporter : public benchmark::ConsoleReporter
{
public:
    // Colours only on a terminal, so that piped output stays plain text.
    MedianReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Aggregate || run.aggregate_name != "median")
                continue;
            _cpu[run.run_name.function_name] = run.GetAdjustedCPUTime();
        }
    }

    // The benchmark's median in its own unit; -1 when it did not run or failed, so that a
    // missing figure cannot pass for a measured one.
    double cpuOf(const std::string& name) const
    {
        const auto it = _cpu.find(name);
        return it == _cpu.end() ? -1.0 : it->second;
    }

private:
    std::map<std::string, double> _cpu;
};

} // namespace bench

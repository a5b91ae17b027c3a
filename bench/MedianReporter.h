// Reports as the console reporter does and keeps each benchmark's real time
// per iteration, the median when it was repeated, so that a run can end with
// ratios a script reads.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name == "median")
                times_.emplace_back(run.benchmark_name(), run.GetAdjustedRealTime());
    }

    // The time of the last benchmark whose name starts with `name`; 0 when none ran.
    double timeOf(std::string_view name) const
    {
        double time = 0;
        for (const auto& [benchmark, t] : times_)
            if (benchmark.starts_with(name))
                time = t;
        return time;
    }

    // Prints the line "label: R", R being the time of `over` divided by that
    // of `under`, when both ran.
    void printRatio(const char* label, std::string_view over, std::string_view under) const
    {
        const double numerator = timeOf(over), denominator = timeOf(under);
        if (numerator > 0 && denominator > 0)
            std::printf("%s: %.2f\n", label, numerator / denominator);
    }

private:
    std::vector<std::pair<std::string, double>> times_;
};

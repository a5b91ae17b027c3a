// Reports as the console reporter does and keeps each benchmark's real time
// per iteration, the median when it was repeated, so that a run can end with
// ratios a script reads.
#pragma once

#include <benchmark/benchmark.h>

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

private:
    std::vector<std::pair<std::string, double>> times_;
};

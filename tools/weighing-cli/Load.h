// The load command's bookkeeping: the outcome of each call, and the summary
// of a run (rate, latency percentiles, answers by code, errors by message).
// Errors whose messages differ in their figures only ("after 3 ms", a port)
// are one kind of error, shown by its first message.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

struct CallOutcome {
    double milliseconds;
    std::string code;    // EX_SUBRC of the answer, "(no record)" without one; empty after an error
    std::string error;   // the error's message as the window shows it
};

class LoadSummary {
public:
    void add(const CallOutcome& outcome);
    // The report of `wanted` calls made over `elapsed`; `interrupted` when Ctrl-C ended the run.
    std::string report(long wanted, std::chrono::duration<double> elapsed, bool interrupted) const;
    // 0 when every call answered "0", 1 when some answered otherwise, 2 when some failed.
    int exitCode() const;
    std::size_t calls() const { return latencies_.size(); }

private:
    // The nearest-rank percentile of the latencies, in milliseconds.
    double percentile(std::vector<double>& sorted, double p) const;

    std::vector<double> latencies_;
    struct ErrorKind {
        std::string example;
        long count = 0;
    };
    std::map<std::string, long> codes_;
    std::map<std::string, ErrorKind> errors_;   // by message with its figures taken out
};

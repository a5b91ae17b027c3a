#include "Load.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// `message` with every run of digits as one "#".
std::string withoutFigures(const std::string& message)
{
    // "timeout after 30 ms on port 8080" becomes "timeout after # ms on port #": only the first
    // digit of a run adds a "#".
    std::string kind;
    for (std::size_t i = 0; i < message.size(); ++i) {
        const bool digit = message[i] >= '0' && message[i] <= '9';
        if (!digit)
            kind += message[i];
        else if (i == 0 || message[i - 1] < '0' || message[i - 1] > '9')
            kind += '#';
    }
    return kind;
}

} // namespace

void LoadSummary::add(const CallOutcome& outcome)
{
    latencies_.push_back(outcome.milliseconds);
    if (outcome.error.empty()) {
        ++codes_[outcome.code];
        return;
    }
    ErrorKind& kind = errors_[withoutFigures(outcome.error)];
    if (kind.count++ == 0)
        kind.example = outcome.error;
}

double LoadSummary::percentile(std::vector<double>& sorted, double p) const
{
    if (sorted.empty())
        return 0;
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

std::string LoadSummary::report(long wanted, std::chrono::duration<double> elapsed, bool interrupted) const
{
    std::vector<double> sorted = latencies_;
    std::sort(sorted.begin(), sorted.end());
    char line[256];
    std::string out;
    std::snprintf(line, sizeof line, "calls: %zu of %ld%s in %.2f s: %.1f calls/s\n", sorted.size(), wanted,
                  interrupted ? " (interrupted)" : "", elapsed.count(),
                  elapsed.count() > 0 ? static_cast<double>(sorted.size()) / elapsed.count() : 0.0);
    out += line;
    std::snprintf(line, sizeof line, "latency ms: p50 %.3f  p90 %.3f  p99 %.3f  max %.3f\n", percentile(sorted, 50),
                  percentile(sorted, 90), percentile(sorted, 99), sorted.empty() ? 0.0 : sorted.back());
    out += line;
    for (const auto& [code, count] : codes_)
        out += "EX_SUBRC " + (code == "(no record)" ? code : "\"" + code + "\"") + ": " + std::to_string(count) + "\n";
    for (const auto& [key, kind] : errors_)
        out += "error \"" + kind.example + "\": " + std::to_string(kind.count) + "\n";
    return out;
}

int LoadSummary::exitCode() const
{
    if (!errors_.empty())
        return 2;
    for (const auto& [code, count] : codes_)
        if (code != "0")
            return 1;
    return 0;
}

// A report a person opens or mails after a run: one self-contained HTML file
// that opens offline. The charts are drawn by Chart.js (Debian's
// libjs-chart.js, built into the program and written into each file); the
// page's own script only hands it the run's figures.
#pragma once

#include "records/CheckedFile.h"
#include "records/RecordRun.h"
#include "records/RunDescription.h"

#include <nlohmann/json.hpp>

#include <string>

// The report of the load run `run` from its summary as `load --json` gives
// it: the verdict and the run's description at the top, the figures, the
// thresholds, the codes and the errors by kind, each record's figures (with
// --records), and charts of latency over time (p50, p95, p99), answers and
// errors per second, and the latency distribution. Raises
// std::runtime_error naming `path` when it cannot be written.
void writeLoadReport(const std::string& path, const RunDescription& run, const nlohmann::ordered_json& summary);

// The report of a record-file run: every record with its outcome, and the
// request and answer of each that did not pass (credentials masked). Rows
// are kept in a temporary file as they come, so a run of any length fits.
class CheckReport {
public:
    // Raises std::runtime_error naming `path` when it cannot be written.
    CheckReport(std::string path, std::string file);
    void add(const RecordResult& result);
    // Writes the report of `run`, headed by its verdict and description and
    // then `summary`, in place of what is at the path.
    void finish(const RunDescription& run, const std::string& summary);
    // What the rows so far add up to, for a run that took `seconds`.
    std::string summary(double seconds) const;

private:
    std::string path_;
    std::string file_;
    CheckedFile rows_;
    long passed_ = 0, failed_ = 0, errors_ = 0, skipped_ = 0;
};

// `text` safe inside HTML text and attribute values.
std::string htmlEscaped(const std::string& text);

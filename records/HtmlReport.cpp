#include "records/HtmlReport.h"

#include "records/ReplacingFile.h"

#include "soap/MessageText.h"

#include <cstdio>
#include <stdexcept>

// Chart.js as Debian ships it, built into the program (ChartScript.cpp, made by the build).
extern const char* const ChartScript;

namespace {

// JSON inside a script element: no "</" may end the element early.
std::string scriptJson(const nlohmann::ordered_json& value)
{
    std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    for (std::size_t at = text.find("</"); at != std::string::npos; at = text.find("</", at + 3))
        text.replace(at, 2, "<\\/");
    return text;
}

const char* const Style = R"(<style>
body{font-family:sans-serif;margin:2em;color:#222}
h1{font-size:1.4em} h2{font-size:1.1em;margin-top:1.6em}
table{border-collapse:collapse;margin:.5em 0} td,th{border:1px solid #ccc;padding:.25em .6em;text-align:left;vertical-align:top}
.held,.passed{background:#d9f2d9} .crossed,.failed{background:#fde2e1} .error{background:#ffe8b0} .skipped{background:#eee}
.verdict{font-size:1.5em;font-weight:bold;padding:.4em .8em;margin:.5em 0;border-left:.5em solid}
.verdict.passed{border-color:#2e7d32} .verdict.failed{border-color:#b71c1c}
.verdict.interrupted{background:repeating-linear-gradient(135deg,#ffe0b2 0 1em,#ffcc80 1em 2em);border-color:#e65100;color:#7a2500}
pre{white-space:pre-wrap;word-break:break-all;font-size:.85em;background:#f7f7f7;padding:.5em}
.chart{max-width:60em;height:18em}
</style>)";

// Marks the body when the page's script has run: how many charts it drew
// and from how many figures, or the first script error.
const char* const Watch = R"(<script>
window.addEventListener('error', function (e) { document.body.dataset.error = String(e.message); });
</script>)";

std::string page(const std::string& title, const std::string& body, const std::string& script)
{
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + htmlEscaped(title) +
           "</title>" + Style + "</head><body>" + Watch + body + "<script>" + ChartScript + "</script><script>" +
           script + "</script></body></html>\n";
}

// The run's verdict, large and in its colour (an interrupted run in amber
// stripes, never green), and what the run was, one row for each field.
std::string runSection(const RunDescription& run)
{
    static constexpr const char* Classes[] = {"passed", "failed", "interrupted"};
    std::string out = "<p class=\"verdict " + std::string(Classes[static_cast<int>(run.verdict)]) +
                      "\" id=\"verdict\">" + htmlEscaped(run.headline()) + "</p><table class=\"run\">";
    for (const RunDescription::Field& f : run.fields())
        if (f.name != "verdict")
            out += "<tr><th>" + htmlEscaped(f.name) + "</th><td>" + htmlEscaped(fieldText(f.value)) +
                   (f.note.empty() ? "" : " <small>(" + htmlEscaped(f.note) + ")</small>") + "</td></tr>";
    return out + "</table>";
}

void write(const std::string& path, const std::string& what, const std::string& text)
{
    ReplacingFile out(path, what, false);
    out.file().write(text);
    out.commit();
}

} // namespace

std::string htmlEscaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : soap::printableText(text)) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

void writeLoadReport(const std::string& path, const RunDescription& run, const nlohmann::ordered_json& summary)
{
    std::string body = "<h1>weighing-cli load</h1>" + runSection(run) + "<h2>Calls</h2><table>";
    const auto row = [&](const std::string& name, const std::string& value) {
        body += "<tr><th>" + htmlEscaped(name) + "</th><td>" + htmlEscaped(value) + "</td></tr>";
    };
    const auto number = [](const nlohmann::ordered_json& value) {
        if (value.is_null())
            return std::string("none");
        if (!value.is_number_float())
            return value.dump();
        char text[64];
        std::snprintf(text, sizeof text, "%.3f", value.get<double>());
        return std::string(text);
    };
    row("calls", number(summary["calls"]));
    row("seconds", number(summary["seconds"]));
    row("answered as expected", number(summary["asExpected"]));
    row("answered otherwise", number(summary["notAsExpected"]));
    row("errors", number(summary["errors"]));
    // Calls still under way once the run's time and grace ended: the summary's text counts them among the failures too.
    row("not answered when the time and grace ended", number(summary["notAnswered"]));
    row("calls answered as expected per second", number(summary["rate"]));
    for (const char* p : {"p50", "p95", "p99", "max", "mean"})
        row(std::string("latency ") + p + " (ms)",
            summary["latencyMs"].is_null() ? "no call was answered" : number(summary["latencyMs"][p]));
    body += "</table>";
    if (!summary["thresholds"].empty()) {
        body += "<h2>Thresholds</h2><table><tr><th>threshold</th><th>measured</th><th>verdict</th></tr>";
        for (const auto& t : summary["thresholds"]) {
            const bool held = t["held"].get<bool>();
            body += "<tr class=\"" + std::string(held ? "held" : "crossed") + "\"><td>" +
                    htmlEscaped(t["threshold"].get<std::string>()) + "</td><td>" +
                    // As the summary's text says it: a share of 0.007 % would read 0.000 as a bare number.
                    htmlEscaped(t["measuredAs"].get<std::string>()) + "</td><td>" +
                    (held ? "held" : "crossed") + "</td></tr>";
        }
        body += "</table>";
    }
    body += "<h2>Answers by EX_SUBRC</h2>";
    if (summary["codes"].empty())
        body += "<p>no answer held a record</p>";
    else {
        body += "<table class=\"codes\"><tr><th>EX_SUBRC</th><th>answers</th></tr>";
        for (const auto& [code, count] : summary["codes"].items())
            body += "<tr><td>" + htmlEscaped(code) + "</td><td>" + number(count) + "</td></tr>";
        body += "</table>";
    }
    body += "<h2>Errors by kind</h2>";
    if (summary["errorKinds"].empty())
        body += "<p>no call failed</p>";
    else {
        body += "<table class=\"errors\"><tr><th>error (the first message of its kind)</th><th>calls</th></tr>";
        for (const auto& kind : summary["errorKinds"])
            body += "<tr class=\"error\"><td>" + htmlEscaped(kind["message"].get<std::string>()) + "</td><td>" +
                    number(kind["count"]) + "</td></tr>";
        body += "</table>";
    }
    if (!summary["contractKinds"].empty()) {
        body += "<h2>Answers that broke the contract</h2><table class=\"errors\"><tr><th>how (the differences)</th>"
                "<th>answers</th></tr>";
        for (const auto& kind : summary["contractKinds"])
            body += "<tr class=\"error\"><td>" + htmlEscaped(kind["differences"].get<std::string>()) + "</td><td>" +
                    number(kind["count"]) + "</td></tr>";
        body += "</table>";
    }
    if (summary.contains("records")) {
        body += "<h2>Records</h2><table class=\"records\"><tr><th>line</th><th>record</th><th>calls</th>"
                "<th>failures</th><th>p50 (ms)</th><th>p95 (ms)</th></tr>";
        for (const auto& r : summary["records"])
            body += "<tr class=\"" + std::string(r["failures"].get<long>() ? "failed" : "passed") + "\"><td>" +
                    (r["line"].is_null() ? std::string() : number(r["line"])) + "</td><td>" +
                    htmlEscaped(r["name"].get<std::string>()) + "</td><td>" + number(r["calls"]) + "</td><td>" +
                    number(r["failures"]) + "</td><td>" + number(r["p50"]) + "</td><td>" + number(r["p95"]) +
                    "</td></tr>";
        body += "</table>";
    }
    body += "<h2>Latency over time (ms)</h2><div class=\"chart\"><canvas id=\"latency\"></canvas></div>"
            "<h2>Calls per second</h2><div class=\"chart\"><canvas id=\"calls\"></canvas></div>"
            "<h2>Latency distribution (answered calls)</h2><div class=\"chart\"><canvas id=\"distribution\"></canvas></div>";
    const std::string script = "const run = " + scriptJson(summary) + R"(;
const seconds = run.perSecond.map(s => s.second + ' s');
// A fresh object for each chart: Chart.js keeps and changes what it is given.
const options = () => ({responsive: true, maintainAspectRatio: false, animation: false});
const line = (label, key, colour) => ({label, data: run.perSecond.map(s => s[key]), borderColor: colour,
                                        backgroundColor: colour, spanGaps: false});
const bar = (label, key, colour) => ({label, data: run.perSecond.map(s => s[key]), backgroundColor: colour});
const charts = [
  new Chart(document.getElementById('latency'), {type: 'line', options: options(),
    data: {labels: seconds, datasets: [line('p50', 'p50', '#1f4e9c'), line('p95', 'p95', '#8a4b08'),
                                       line('p99', 'p99', '#a01c14')]}}),
  new Chart(document.getElementById('calls'), {type: 'bar',
    options: Object.assign(options(), {scales: {x: {stacked: true}, y: {stacked: true}}}),
    data: {labels: seconds, datasets: [bar('as expected', 'asExpected', '#5aa95a'), bar('not as expected', 'failures', '#d9822b'),
                                       bar('errors', 'errors', '#a01c14')]}}),
  new Chart(document.getElementById('distribution'), {type: 'bar', options: options(),
    data: {labels: run.latencyDistribution.map(b => '≤ ' + b.upToMs.toPrecision(3) + ' ms'),
           datasets: [{label: 'answered calls', data: run.latencyDistribution.map(b => b.calls), backgroundColor: '#1f4e9c'}]}})
];
document.body.dataset.charts = charts.length;
document.body.dataset.figures = charts.reduce((n, c) => n + c.data.datasets.reduce((m, d) => m + d.data.length, 0), 0);
)";
    write(path, "the HTML report", page("weighing-cli load", body, script));
}

CheckReport::CheckReport(std::string path, std::string file)
    : path_(std::move(path)), file_(std::move(file)), rows_(std::tmpfile())
{
    // Whether the report can be written at all, before anything is sent.
    ReplacingFile probe(path_, "the HTML report", false);
    if (rows_.error())
        throw std::runtime_error("Cannot make a temporary file for the HTML report: " + rows_.reason());
}

void CheckReport::add(const RecordResult& r)
{
    using Verdict = RecordResult::Verdict;
    static const char* const Classes[] = {"passed", "failed", "error", "skipped"};
    const char* verdict = Classes[static_cast<int>(r.verdict)];
    ++(r.verdict == Verdict::Passed ? passed_ : r.verdict == Verdict::Failed ? failed_ : r.verdict == Verdict::Error ? errors_ : skipped_);
    std::string row = "<tr class=\"" + std::string(verdict) + "\"><td>" + std::to_string(r.line) + "</td><td>" +
                      htmlEscaped(r.name) + "</td><td>" + htmlEscaped(r.shipment) + "</td><td>" + verdict + "</td><td>" +
                      htmlEscaped(r.verdict == Verdict::Passed ? r.outcome() : "expected " + r.expectation() + ", got " + r.outcome());
    if (r.verdict != Verdict::Passed && !r.exchanges.empty())
        row += "<details><summary>request and answer</summary><pre>" + htmlEscaped(r.exchanges) + "</pre></details>";
    row += "</td></tr>\n";
    rows_.write(row);
    if (rows_.error())
        throw std::runtime_error("Cannot keep the HTML report's rows in a temporary file: " + rows_.reason());
}

std::string CheckReport::summary(double seconds) const
{
    char text[160];
    std::snprintf(text, sizeof text, "records: %ld  passed: %ld  failed: %ld  errors: %ld  skipped: %ld  in %.2f s",
                  passed_ + failed_ + errors_ + skipped_, passed_, failed_, errors_, skipped_, seconds);
    return text;
}

void CheckReport::finish(const RunDescription& run, const std::string& summary)
{
    rows_.flush();
    std::rewind(rows_.get());
    std::string rows;
    char buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, rows_.get())) > 0;)
        rows.append(buffer, got);
    const std::string body = "<h1>weighing-cli check " + htmlEscaped(file_) + "</h1>" + runSection(run) + "<p>" +
                             htmlEscaped(summary) + "</p>"
                             "<div class=\"chart\"><canvas id=\"verdicts\"></canvas></div>"
                             "<table><tr><th>line</th><th>name</th><th>SHNUMBER</th><th>result</th><th>outcome</th></tr>\n" +
                             rows + "</table>";
    const nlohmann::ordered_json counts{passed_, failed_, errors_, skipped_};
    const std::string script = "const counts = " + scriptJson(counts) + R"(;
const chart = new Chart(document.getElementById('verdicts'), {type: 'bar',
  options: {responsive: true, maintainAspectRatio: false, animation: false, plugins: {legend: {display: false}}},
  data: {labels: ['passed', 'failed', 'errors', 'skipped'],
         datasets: [{data: counts, backgroundColor: ['#5aa95a', '#d9822b', '#e0b040', '#aaaaaa']}]}});
document.body.dataset.charts = 1;
document.body.dataset.figures = counts.length;
)";
    write(path_, "the HTML report", page("weighing-cli check " + file_, body, script));
}

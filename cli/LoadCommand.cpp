// load: many submissions over kept-alive connections, judged for a pipeline.
#include "CliCommands.h"
#include "CommandSupport.h"
#include "service/Commands.h"
#include "records/Console.h"
#include "records/HtmlReport.h"
#include "records/JUnitReport.h"
#include "Load.h"
#include "records/NodeSettings.h"
#include "records/ReplacingFile.h"
#include "LoadCalls.h"
#include "LoadRun.h"
#include "RecordSource.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

// The progress line of a load run on a terminal, once a second.
std::string progressOf(const LoadSummary& summary, std::chrono::duration<double> elapsed)
{
    char line[160];
    std::snprintf(line, sizeof line, "\r\033[Kcalls %ld  %.1f calls/s as expected  errors %ld  p99 %.3f ms",
                  summary.calls(), summary.rate(elapsed), summary.errors(), summary.latencies().percentile(99));
    return line;
}

// One test case per threshold, failed when crossed; without thresholds one
// case that fails unless every call was answered as expected; and for an
// interrupted run the failing case "run interrupted".
void writeJUnit(JUnitReport& junit, const RunDescription& run, const LoadSummary& summary,
                const std::vector<Threshold>& thresholds, std::chrono::duration<double> elapsed, long wanted,
                bool interrupted)
{
    const auto caseOf = [&](const std::string& name, bool held, const std::string& verdict) {
        JUnitCase c;
        c.name = name;
        c.seconds = elapsed.count();
        // A CI server shows what a green build measured too.
        c.systemOut = verdict;
        if (!held) {
            c.kind = JUnitCase::Kind::Failure;
            c.message = verdict;
            c.type = "ThresholdCrossed";
            c.text = summary.report(wanted, elapsed, interrupted, thresholds);
        }
        return c;
    };
    for (const Threshold& t : thresholds) {
        JUnitCase c = caseOf(t.text, summary.holds(t, elapsed), summary.verdict(t, elapsed));
        c.properties = {{"measured", std::to_string(summary.measured(t, elapsed))},
                        {"held", summary.holds(t, elapsed) ? "true" : "false"}};
        junit.add(c);
    }
    if (thresholds.empty()) {
        const bool held = summary.exitCode() == 0;
        junit.add(caseOf("every call answered as expected", held,
                         held ? "every call was answered as expected" : "not every call was answered as expected"));
    }
    junit.finish(run);
}

// How far an interrupted run came: "after 4.1 s of 20 s", "after 4.1 s and 120 of 1000 calls".
std::string interruptionOf(const Options& o, const LoadSummary& summary, std::chrono::duration<double> elapsed)
{
    char text[160];
    std::snprintf(text, sizeof text, "after %.1f s", elapsed.count());
    std::string out = text;
    if (o.duration > 0) {
        std::snprintf(text, sizeof text, " of %g s", o.duration);
        out += text;
    }
    if (o.calls > 0)
        out += (o.duration > 0 ? ", " : " and ") + std::to_string(summary.calls() + summary.notAnswered()) + " of " +
               std::to_string(o.calls) + " calls";
    return out;
}

} // namespace

int load(const Options& o)
{
    stopOnInterrupt();
    std::optional<NodeSettings> node;
    std::optional<RecordSource> source;
    std::vector<Threshold> thresholds;
    std::optional<JUnitReport> junit;
    std::optional<ReplacingFile> out;
    try {
        for (const std::string& text : o.thresholds)
            thresholds.push_back(Threshold::parse(text));
        if (!o.records.empty()) {
            source.emplace(o.records, o.format, o.delimiter);
            source->check();
        }
        node.emplace(o, interrupted);
        if (!o.junit.empty())
            junit.emplace(o.junit, "weighing-cli load", junitClassNameOf("load", ""), "");
        if (!o.out.empty()) {
            out.emplace(o.out, "the calls", false);
            out->file().write(CallLinesHeader);
        }
    } catch (const std::exception& e) {
        std::cerr << withFullStop(e.what()) << '\n';
        return 2;
    }

    RunDescription described = describedRun(o, "load", node->insecure());
    described.workers = LoadRun::workersFor(o);
    described.duration = o.duration;
    described.grace = o.grace;
    described.calls = o.calls;
    if (source) {
        described.records = source->name();
        described.recordsSha256 = source->sha256();
    }
    std::mutex lock;
    LoadSummary summary(source.has_value());
    const auto wallStart = std::chrono::system_clock::now();
    const LoadRun::Listener listener{
        [&](const CallOutcome& outcome) {
            std::lock_guard guard(lock);
            summary.add(outcome);
            if (out)
                out->file().write(callLine(outcome,
                                           !outcome.error.empty() ? "error"
                                           : outcome.asExpected   ? "as expected"
                                                                  : "not as expected",
                                           wallStart));
        },
        [&](double startSeconds) {
            std::lock_guard guard(lock);
            summary.addNotAnswered();
            if (out)
                out->file().write(callLine({0, {}, {}, false, startSeconds}, "not answered", wallStart));
        }};
    using Clock = LoadRun::Clock;
    LoadCalls calls(source ? &*source : nullptr);
    LoadRun run(o, *node, calls, interrupted);
    // A progress line on a terminal only, so that a pipe gets the summary alone.
    const bool terminal = !o.json && console::outputIsTerminal();
    std::atomic<bool> finished{false};
    std::thread progress([&] {
        for (int tick = 1; terminal && !finished; ++tick) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (tick % 10 != 0 || run.started() == Clock::time_point{})
                continue;
            std::lock_guard guard(lock);
            std::fputs(progressOf(summary, Clock::now() - run.started()).c_str(), stdout);
            std::fflush(stdout);
        }
    });
    std::string startFailure;
    try {
        run.run(listener);
    } catch (const std::system_error& e) {
        startFailure = std::string("Cannot start the threads of the run: ") + e.what();
    } catch (const std::exception& e) {
        finished = true;
        progress.join();
        std::cerr << withFullStop(e.what()) << '\n';
        return 2;
    }
    // A run that --duration ends lasts that long, also where its last call was due before the end
    // (at a --rate): its rates are over the whole duration. A run whose threads did not start has none.
    const bool allCalls = o.calls > 0 && summary.calls() + summary.notAnswered() >= o.calls;
    while (o.duration > 0 && startFailure.empty() && !allCalls && !interrupted && Clock::now() < run.deadline())
        std::this_thread::sleep_for(
            std::min<Clock::duration>(run.deadline() - Clock::now(), std::chrono::milliseconds(100)));
    finished = true;
    progress.join();
    if (terminal)
        std::fputs("\r\033[K", stdout);

    std::chrono::duration<double> elapsed =
        startFailure.empty() ? Clock::now() - run.started() : Clock::duration::zero();
    // The grace after the duration is no part of the run's time: its rates stay over the duration.
    if (o.duration > 0 && !interrupted && startFailure.empty())
        elapsed = std::min(elapsed, std::chrono::duration<double>(o.duration));
    const int exitCode = interrupted            ? interruptedExit()
                         : startFailure.empty() ? summary.exitCode(thresholds, elapsed)
                                                : 2;
    if (!run.endpoint().empty())
        described.endpoint = run.endpoint();
    concludeRun(described, exitCode, interruptionOf(o, summary, elapsed));
    try {
        node->finishTrace();
        if (out)
            out->commit();
        if (o.json) {
            nlohmann::ordered_json printed{{"verdict", described.verdictText()}, {"run", described.json()}};
            printed.update(summary.json(o.calls, elapsed, interrupted, thresholds));
            if (node->insecure())
                printed["insecure"] = true;
            printed["exitCode"] = exitCode;
            printJson(printed);
        } else {
            std::cout << described.text() << summary.report(o.calls, elapsed, interrupted, thresholds);
        }
        flushOutput();
        if (junit)
            writeJUnit(*junit, described, summary, thresholds, elapsed, o.calls, interrupted);
        if (!o.html.empty())
            writeLoadReport(o.html, described, summary.json(o.calls, elapsed, interrupted, thresholds));
    } catch (const std::exception& e) {
        std::cerr << withFullStop(e.what()) << '\n';
        return 2;
    }
    if (!startFailure.empty()) {
        std::cerr << withFullStop(startFailure) << '\n';
        return 2;
    }
    return exitCode;
}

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
// case that fails unless every call was answered as expected.
void writeJUnit(JUnitReport& junit, const LoadSummary& summary, const std::vector<Threshold>& thresholds,
                std::chrono::duration<double> elapsed, long wanted, bool interrupted)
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
    if (thresholds.empty())
        junit.add(caseOf("every call answered as expected", summary.exitCode() == 0,
                         "not every call was answered as expected"));
    junit.finish(elapsed.count());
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
            junit.emplace(o.junit, "weighing-cli load", junitClassNameOf("load", ""), "", node->insecure());
        if (!o.out.empty()) {
            out.emplace(o.out, "the calls", false);
            out->file().write(CallLinesHeader);
        }
    } catch (const std::exception& e) {
        std::cerr << withFullStop(e.what()) << '\n';
        return 2;
    }

    std::mutex lock;
    LoadSummary summary;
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

    const std::chrono::duration<double> elapsed =
        startFailure.empty() ? Clock::now() - run.started() : Clock::duration::zero();
    try {
        node->finishTrace();
        if (out)
            out->commit();
        if (o.json) {
            nlohmann::ordered_json printed = summary.json(o.calls, elapsed, interrupted, thresholds);
            if (node->insecure())
                printed["insecure"] = true;
            printed["exitCode"] = interrupted ? 130 : startFailure.empty() ? summary.exitCode(thresholds, elapsed) : 2;
            printJson(printed);
        } else {
            std::cout << summary.report(o.calls, elapsed, interrupted, thresholds);
        }
        flushOutput();
        if (junit)
            writeJUnit(*junit, summary, thresholds, elapsed, o.calls, interrupted);
        if (!o.html.empty())
            writeLoadReport(o.html, summary.json(o.calls, elapsed, interrupted, thresholds));
    } catch (const std::exception& e) {
        std::cerr << withFullStop(e.what()) << '\n';
        return 2;
    }
    if (!startFailure.empty()) {
        std::cerr << withFullStop(startFailure) << '\n';
        return 2;
    }
    return interrupted ? 130 : summary.exitCode(thresholds, elapsed);
}

// load: many submissions over several threads, judged for a pipeline.
#include "CliCommands.h"
#include "CommandSupport.h"
#include "service/Commands.h"
#include "records/Console.h"
#include "records/HtmlReport.h"
#include "records/JUnitReport.h"
#include "Load.h"
#include "records/NodeSettings.h"
#include "records/RecordRun.h"
#include "records/ReplacingFile.h"
#include "RecordSource.h"

#include "soap/Errors.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <limits>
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

// What a call's judged result counts as in the summary.
CallOutcome outcomeOf(const RecordResult& result)
{
    CallOutcome outcome;
    if (result.verdict == RecordResult::Verdict::Error) {
        outcome.error = result.error;
        return outcome;
    }
    outcome.code = !result.fault.empty() ? "(fault)" : result.answered ? result.code : "(no record)";
    outcome.asExpected = result.verdict == RecordResult::Verdict::Passed;
    return outcome;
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
    std::unique_ptr<RecordFile> records;
    std::vector<Threshold> thresholds;
    std::optional<JUnitReport> junit;
    std::optional<ReplacingFile> out;
    try {
        for (const std::string& text : o.thresholds)
            thresholds.push_back(Threshold::parse(text));
        if (!o.records.empty()) {
            source.emplace(o.records, o.format, o.delimiter);
            source->check();
            records = source->open();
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

    std::atomic<long> next{0};
    std::mutex lock;
    LoadSummary summary;
    const auto wallStart = std::chrono::system_clock::now();
    const auto record = [&](const CallOutcome& outcome) {
        std::lock_guard guard(lock);
        summary.add(outcome);
        if (out)
            out->file().write(callLine(outcome,
                                       !outcome.error.empty() ? "error"
                                       : outcome.asExpected   ? "as expected"
                                                              : "not as expected",
                                       wallStart));
    };
    // The next record of the file, from its start again after its end; without a file the test record.
    const RecordRow testRow = testRecordRow();
    // Decided before the threads start: `records` itself is opened again, under the lock, at the file's end.
    const bool fromFile = records != nullptr;
    const auto nextRecord = [&]() -> RecordRow {
        if (!fromFile)
            return testRow;
        std::lock_guard guard(lock);
        std::optional<RecordRow> row = records->next();
        if (!row) {
            records = source->open();
            row = records->next();
        }
        return *row;
    };
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    const auto deadline = o.duration > 0 ? started + std::chrono::duration_cast<Clock::duration>(
                                                          std::chrono::duration<double>(o.duration))
                                         : Clock::time_point::max();
    // When call `index` is due with --rate: the latency counts from then, so
    // that calls a stalled server held back show in the percentiles.
    const auto scheduled = [&](long index) {
        return started + std::chrono::duration_cast<Clock::duration>(
                             std::chrono::duration<double>(static_cast<double>(index) / o.rate));
    };

    const auto worker = [&](long connection) {
        soap::InterfacePtr<TALUN_0602Soap> port;
        ExchangeLog log;
        try {
            // In WSDL mode each connection reads the document at its first call, as submit does.
            port = portFor(o);
            soap::HttpBinding& binding = port->Proxy().HTTPWebNode();
            node->applyTo(binding, false);
            // The end of the run's time ends the calls under way too, within about a second.
            binding.Hooks.abandon = [deadline] { return interrupted.load() || Clock::now() >= deadline; };
            if (node->trace())
                log.attach(binding);
        } catch (const std::exception& e) {
            // A worker that cannot set up its port fails its first call and stops.
            if (o.calls == 0 || next++ < o.calls)
                record({0, {}, withFullStop(e.what())});
            return;
        }
        for (long made = 0;; ++made) {
            const long i = next++;
            if ((o.calls > 0 && i >= o.calls) || interrupted)
                break;
            auto start = Clock::now();
            if (o.rate > 0) {
                start = scheduled(i);
                if (start >= deadline)
                    break;
                while (!interrupted && Clock::now() < start)
                    std::this_thread::sleep_for(
                        std::min<Clock::duration>(start - Clock::now(), std::chrono::milliseconds(100)));
                if (interrupted)
                    break;
            } else if (start >= deadline) {
                break;
            }
            CallOutcome outcome;
            try {
                // Each call makes its record's generated parts again: {{seq}} gives every call its own.
                outcome = outcomeOf(submitRecord(*port, nextRecord().sentAs(i + 1)));
            } catch (const soap::SilentAbort&) {
                // Given up: on Ctrl-C no outcome; at the end of the run's time a call not answered.
                if (!interrupted) {
                    std::lock_guard guard(lock);
                    summary.addNotAnswered();
                    if (out)
                        out->file().write(callLine({0, {}, {}, false, std::chrono::duration<double>(start - started).count()},
                                                   "not answered", wallStart));
                }
                continue;
            } catch (const std::exception& e) {
                // The record file could not be read again from its start.
                outcome.error = withFullStop(e.what());
            }
            outcome.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            outcome.startSeconds = std::chrono::duration<double>(start - started).count();
            // The trace keeps each connection's first exchange and every failed one, so that it stays small.
            const std::string exchanges = log.take();
            if (!exchanges.empty() && (made == 0 || !outcome.error.empty() || !outcome.asExpected))
                node->trace()->write("connection " + std::to_string(connection + 1) + " call " + std::to_string(i + 1),
                                     exchanges);
            record(outcome);
        }
    };

    std::vector<std::thread> threads;
    std::string startFailure;
    try {
        for (long t = 0; t < o.concurrency; ++t)
            threads.emplace_back(worker, t);
    } catch (const std::system_error& e) {
        // The threads started so far stop after their call under way.
        startFailure = std::string("Cannot start the threads of the run: ") + e.what();
        next = std::numeric_limits<long>::max() / 2;
    }
    // A progress line on a terminal only, so that a pipe gets the summary alone.
    const bool terminal = !o.json && console::outputIsTerminal();
    std::atomic<bool> finished{false};
    std::thread progress([&] {
        for (int tick = 1; terminal && !finished; ++tick) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (tick % 10 != 0)
                continue;
            std::lock_guard guard(lock);
            std::fputs(progressOf(summary, Clock::now() - started).c_str(), stdout);
            std::fflush(stdout);
        }
    });
    for (auto& t : threads)
        t.join();
    // A run that --duration ends lasts that long, also where its last call was due before the end
    // (at a --rate): its rates are over the whole duration.
    const bool allCalls = o.calls > 0 && summary.calls() + summary.notAnswered() >= o.calls;
    while (o.duration > 0 && !allCalls && !interrupted && Clock::now() < deadline)
        std::this_thread::sleep_for(std::min<Clock::duration>(deadline - Clock::now(), std::chrono::milliseconds(100)));
    finished = true;
    progress.join();
    if (terminal)
        std::fputs("\r\033[K", stdout);

    const std::chrono::duration<double> elapsed = Clock::now() - started;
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

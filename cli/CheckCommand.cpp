// check: the tester's own records from a file, each answer judged.
#include "CliCommands.h"
#include "CommandSupport.h"
#include "records/Console.h"
#include "records/HtmlReport.h"
#include "records/JUnitReport.h"
#include "records/NodeSettings.h"
#include "records/RecordRun.h"
#include "RecordSource.h"
#include "records/ResultLine.h"

#include "soap/MessageText.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <iostream>
#include <memory>
#include <mutex>

int check(const Options& o)
{
    // Comes first, so that an interruption while the file is still being read already sets the
    // flag handed to NodeSettings and RecordRun below.
    stopOnInterrupt();
    return guarded([&] {
        RecordSource source(o.records, o.format, o.delimiter);
        // Counted before the first call goes out: progress, the interruption text and the summary
        // all measure against this total.
        const long records = source.check();
        const NodeSettings node(o, interrupted);
        RunDescription described = describedRun(o, "check", node.insecure());
        described.failFast = o.failFast;
        described.records = source.name();
        described.recordsSha256 = source.sha256();
        std::unique_ptr<JUnitReport> junit;
        if (!o.junit.empty())
            junit = recordRunReport(o.junit, source.name());
        std::optional<CheckReport> html;
        if (!o.html.empty())
            html.emplace(o.html, source.name());

        // The progress line rewrites itself in place, which needs a terminal; in JSON mode it
        // would break up the lines.
        const bool terminal = !o.json && console::outputIsTerminal();
        long passed = 0, failed = 0, errors = 0, givenUp = 0, notSent = 0;
        const auto started = std::chrono::steady_clock::now();
        // Counts a result before tracing, reporting and printing it, so the progress line printed
        // at the end already includes it.
        const auto report = [&](const RecordResult& r) {
            using Verdict = RecordResult::Verdict;
            // The conditional picks the counter itself and ++ raises it. A result with none of the
            // three verdicts counts as given up when its request went out, and as not sent when it
            // did not.
            ++(r.verdict == Verdict::Passed   ? passed
               : r.verdict == Verdict::Failed ? failed
               : r.verdict == Verdict::Error  ? errors
               : r.sent                       ? givenUp
                                              : notSent);
            if (node.trace() && !r.exchanges.empty())
                node.trace()->write("line " + std::to_string(r.line) + " " + r.name, r.exchanges);
            // A trace or report that cannot be written ends the run here, not after the whole file.
            node.checkTrace();
            if (junit)
                junit->add(junitCaseOf(r));
            if (html)
                html->add(r);
            if (o.json) {
                printJson(resultJson(r, node.insecure()));
                return;
            }
            // Goes back to the first column and erases the progress line, so that a result is not
            // written behind it.
            if (terminal)
                std::cout << "\r\033[K";
            // Passed records show only in the counts, and so do those not sent; a record given up
            // is printed, as it was sent.
            if (r.verdict != RecordResult::Verdict::Passed && r.sent)
                // A record is named by its name where the file gives one.
                std::cout << "line " << r.line << (r.named ? " \"" + soap::printableText(r.name) + "\" (SHNUMBER " + r.shipment + ")"
                                                           : " SHNUMBER " + r.shipment)
                          << ": expected "
                          << soap::printableText(r.expectation()) << ", got " << soap::printableText(r.outcome())
                          << '\n';
            if (terminal)
                std::cout << passed + failed + errors + givenUp + notSent << "/" << records << " records" << std::flush;
            // Looks at the stream's state without a flush of its own; once a write has failed,
            // flushOutput raises.
            if (!std::cout)
                flushOutput();
        };
        // In WSDL mode the endpoint is where the document says: the first connection to learn it tells the reports.
        std::mutex endpointLock;
        RecordRun run(
            o.concurrency,
            [&] {
                Connection connection{portFor(o), std::make_unique<ExchangeLog>()};
                soap::HttpBinding& binding = connection.port->Proxy().HTTPWebNode();
                node.applyTo(binding, false);
                // Kept for the trace and for the report of a record that does not pass.
                connection.log->attach(binding);
                // describedRun leaves the endpoint empty in WSDL mode, so an empty one means that
                // no connection has noted it yet. The lock holds the test and the write together.
                if (!o.wsdl.empty()) {
                    const std::string endpoint = endpointOf(*connection.port);
                    std::lock_guard guard(endpointLock);
                    if (described.endpoint.empty())
                        described.endpoint = endpoint;
                }
                return connection;
            },
            o.failFast, interrupted, o.rate);
        run.judgeContractLeniently(o.lenientContract);
        const auto file = source.open();
        run.run(*file, report);
        node.finishTrace();

        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // Interruption outranks the counts, and errors outrank failures: 3 failed and 1 error give
        // 2. The code is settled first because concludeRun takes the verdict from it, and the
        // reports below need the concluded description.
        const int exitCode = interrupted ? interruptedExit() : errors ? 2 : failed ? 1 : 0;
        concludeRun(described, exitCode,
                    "after " + std::to_string(passed + failed + errors) + " of " + std::to_string(records) + " records");
        if (junit)
            junit->finish(described);
        // Records given up were sent but not judged, so they count here and not in the
        // interruption text above. Of 100 records with 90 passed, 4 failed, 1 error and 2 given
        // up, 97 were sent, 3 were not, and that text says after 95.
        const long sent = passed + failed + errors + givenUp;
        const std::string stopped = (givenUp ? "  given up: " + std::to_string(givenUp) : std::string()) +
                                    (notSent ? "  not sent: " + std::to_string(notSent) : std::string());
        char summary[256];
        std::snprintf(summary, sizeof summary,
                      "records: %ld of %ld%s  passed: %ld  failed: %ld  errors: %ld%s  in %.2f s: %.1f calls/s\n",
                      sent, records, interrupted ? " (interrupted)" : "", passed, failed, errors, stopped.c_str(),
                      seconds, seconds > 0 ? static_cast<double>(sent) / seconds : 0.0);
        if (o.json) {
            // The run's own line ends the records' lines: its verdict, what it was and its counts.
            printJson({{"verdict", described.verdictText()},
                       {"run", described.json()},
                       {"interrupted", static_cast<bool>(interrupted)},
                       {"records", records},
                       {"passed", passed},
                       {"failed", failed},
                       {"errors", errors},
                       {"givenUp", givenUp},
                       {"notSent", notSent},
                       {"seconds", seconds},
                       {"exitCode", exitCode}});
            // Standard output carries only JSON lines in this mode, so the readable summary goes
            // to standard error.
            std::cerr << described.text() << summary;
        } else {
            std::cout << (terminal ? "\r\033[K" : "") << described.text() << summary;
        }
        flushOutput();
        // The summary's last character is its newline, which is left off for the report.
        if (html)
            html->finish(described, std::string(summary, std::strlen(summary) - 1));
        return exitCode;
    });
}

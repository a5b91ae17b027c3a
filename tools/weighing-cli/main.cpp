// weighing-cli: the checks of the window from a script. `submit` sends the
// fixed test record exactly as the window's second button does, `inspect`
// lists what its first button lists, `check` sends the tester's own records
// from a file and judges each answer, `load` submits many times over several
// threads and reports how the service held up, `template` prints a record
// file to start from.
#include "Commands.h"
#include "CheckedFile.h"
#include "Console.h"
#include "JUnitReport.h"
#include "Load.h"
#include "NodeSettings.h"
#include "Options.h"
#include "OwnerFile.h"
#include "RecordFile.h"
#include "RecordRun.h"
#include "Trace.h"
#include "WsdlListing.h"

#include "service/TALUN_0602.h"
#include "service/TestRecord.h"
#include "soap/Errors.h"
#include "soap/MessageText.h"
#include "soap/Text.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<bool> interrupted{false};

// The first Ctrl-C gives up the calls under way and ends the run with its
// report; a second one ends the program.
void stopOnInterrupt()
{
    console::interruptSets(interrupted);
}

// Raises when standard output could not take what was written to it (a full disk, a closed pipe).
void flushOutput()
{
    if (!(std::cout << std::flush))
        throw std::runtime_error("Cannot write to standard output");
}

// One line of JSON; bytes that are not UTF-8 (a server's reason phrase in
// Latin-1, say) become U+FFFD, so the line is always valid JSON.
void printJson(const nlohmann::ordered_json& object)
{
    std::cout << object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    flushOutput();
}

// Runs a command body: an error ends it with its message, as the window's box shows it, and exit code 2.
template <class F>
int guarded(F&& body, const std::function<void(const std::string&)>& reportError = {})
{
    try {
        return body();
    } catch (const soap::SilentAbort&) {
        return interrupted ? 130 : 2;
    } catch (const std::exception& e) {
        const std::string message = withFullStop(e.what());
        std::cerr << message << '\n';
        try {
            if (reportError)
                reportError(message);
        } catch (const std::exception&) {
            // Standard output failed: the message on standard error says enough.
        }
        return 2;
    }
}

soap::InterfacePtr<TALUN_0602Soap> portFor(const Options& o)
{
    return o.wsdl.empty() ? GetTALUN_0602Soap(false, o.endpoint) : GetTALUN_0602Soap(true, o.wsdl);
}

int submit(const Options& o)
{
    return guarded(
        [&] {
            const NodeSettings node(o, interrupted);
            std::unique_ptr<TALUN_0602_Resp> answer;
            {
                auto port = portFor(o);
                node.applyTo(port->Proxy().HTTPWebNode());
                answer = submitTestRecord(*port);
            }
            node.finishTrace();
            if (!answer) {
                if (o.json)
                    printJson({{"EX_SUBRC", nullptr}, {"BTSSTATUS", nullptr}, {"exitCode", 1}});
                std::cerr << withFullStop(NoResultRecord) << '\n';
                return 1;
            }
            const std::string code = soap::toUtf8(answer->EX_SUBRC), status = soap::toUtf8(answer->BTSSTATUS);
            const int exit = code == "0" ? 0 : 1;
            if (o.json) {
                nlohmann::ordered_json printed{{"EX_SUBRC", code}, {"BTSSTATUS", status}, {"exitCode", exit}};
                if (node.insecure())
                    printed["insecure"] = true;
                printJson(printed);
            }
            else
                std::cout << code << '\n' << status << '\n';
            flushOutput();
            return exit;
        },
        [&](const std::string& message) {
            if (o.json)
                printJson({{"error", message}, {"exitCode", 2}});
        });
}

int inspect(const Options& o)
{
    return guarded(
        [&] {
            const NodeSettings node(o, interrupted);
            soap::THTTPRIO proxy("HTTPRIO1");
            configureLikeHTTPRIO1(proxy, o.wsdl);
            node.applyTo(proxy.HTTPWebNode());
            if (o.operations) {
                const nlohmann::ordered_json listing = wsdlListing(proxy);
                if (o.json)
                    printJson(listing);
                else
                    std::cout << soap::printableText(listingText(listing));
            } else if (o.json) {
                // The six lines as one object: "Service    :x" gives "Service": "x".
                nlohmann::ordered_json lines;
                listProxy(proxy, [&](const std::string& line) {
                    const std::size_t colon = line.find(':');
                    std::string label = line.substr(0, colon);
                    label.erase(label.find_last_not_of(' ') + 1);
                    lines[label] = line.substr(colon + 1);
                });
                printJson(lines);
            } else {
                listProxy(proxy, [](const std::string& line) {
                    std::cout << line << '\n';
                    flushOutput();
                });
            }
            node.finishTrace();
            flushOutput();
            return 0;
        },
        [&](const std::string& message) {
            if (o.json)
                printJson({{"error", message}, {"exitCode", 2}});
        });
}

// A record file opened for reading, from its path or, for "-", from standard
// input kept in a temporary file: a file is read twice, once to check it
// whole before anything is sent, then to send it.
class RecordSource {
public:
    RecordSource(const std::string& path, const std::string& format, const std::string& delimiter)
        // Standard input has no name to tell its format by: CSV unless given.
        : path_(path),
          format_(recordFormatOf(path == "-" ? std::string() : path, path == "-" && format.empty() ? "csv" : format)),
          delimiter_(delimiter.empty() ? '\0' : delimiter.front())
    {
        if (path != "-")
            return;
        // Kept for the owner only: the records are business data.
        std::string kept;
        CheckedFile copy(ownerfile::createTemporary("weighing-cli-", kept));
        if (!copy.error()) {
            kept_ = kept;
            path_ = kept;
        }
        char buffer[65536];
        while (!copy.error() && (std::cin.read(buffer, sizeof buffer) || std::cin.gcount() > 0))
            copy.write({buffer, static_cast<std::size_t>(std::cin.gcount())});
        copy.close();
        if (copy.error())
            throw std::runtime_error("Cannot keep standard input in a temporary file: " + copy.reason());
    }
    ~RecordSource()
    {
        // Closed first: Windows removes no open file.
        stream_.reset();
        std::error_code ignored;
        if (!kept_.empty())
            std::filesystem::remove(kept_, ignored);
    }

    // A new reading from the start.
    std::unique_ptr<RecordFile> open()
    {
        stream_ = std::make_unique<std::ifstream>(path_, std::ios::binary);
        if (!*stream_)
            throw std::runtime_error("Cannot read the record file '" + name() + "'");
        return std::make_unique<RecordFile>(*stream_, name(), format_, delimiter_);
    }
    std::string name() const { return kept_.empty() ? path_ : "-"; }

    // Reads the whole file once: raises its first fault, or that it holds no
    // record; gives the number of records.
    long check()
    {
        const auto file = open();
        long records = 0;
        while (file->next())
            ++records;
        if (records == 0)
            throw std::runtime_error("The record file '" + name() + "' holds no record");
        return records;
    }

private:
    std::string path_;
    RecordFormat format_;
    char delimiter_;   // 0: the header row's
    std::filesystem::path kept_;
    std::unique_ptr<std::ifstream> stream_;
};

nlohmann::ordered_json jsonOf(const RecordResult& r, bool insecure)
{
    static constexpr const char* Verdicts[] = {"passed", "failed", "error", "skipped"};
    nlohmann::ordered_json j{{"line", r.line},
                             {"name", r.name},
                             {"SHNUMBER", r.shipment},
                             {"result", Verdicts[static_cast<int>(r.verdict)]}};
    if (r.verdict == RecordResult::Verdict::Error) {
        j["error"] = r.error;
    } else if (r.verdict == RecordResult::Verdict::Skipped) {
        j["reason"] = r.reason;
    } else if (!r.fault.empty()) {
        j["fault"] = r.fault;
    } else if (r.answered) {
        j["EX_SUBRC"] = r.code;
        j["BTSSTATUS"] = r.status;
    } else {
        j["EX_SUBRC"] = nullptr;
        j["BTSSTATUS"] = nullptr;
    }
    if (!r.expectedFault.empty())
        j["expected"] = {{"fault", r.expectedFault}};
    else
        j["expected"] = {{"EX_SUBRC", r.expectedCode}, {"BTSSTATUS", r.expectedStatus}};
    j["seconds"] = r.seconds;
    if (insecure)
        j["insecure"] = true;
    return j;
}

int check(const Options& o)
{
    stopOnInterrupt();
    return guarded([&] {
        RecordSource source(o.records, o.format, o.delimiter);
        const long records = source.check();
        const NodeSettings node(o, interrupted);
        std::optional<JUnitReport> junit;
        if (!o.junit.empty())
            junit.emplace(o.junit, "weighing-cli check " + source.name(), junitClassNameOf("check", source.name()),
                          source.name(), node.insecure());

        const bool terminal = !o.json && console::outputIsTerminal();
        long passed = 0, failed = 0, errors = 0, givenUp = 0, notSent = 0;
        const auto started = std::chrono::steady_clock::now();
        const auto report = [&](const RecordResult& r) {
            using Verdict = RecordResult::Verdict;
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
            if (o.json) {
                printJson(jsonOf(r, node.insecure()));
                return;
            }
            if (terminal)
                std::cout << "\r\033[K";
            if (r.verdict != RecordResult::Verdict::Passed && r.sent)
                std::cout << "line " << r.line << " SHNUMBER " << r.shipment << ": expected "
                          << soap::printableText(r.expectation()) << ", got " << soap::printableText(r.outcome())
                          << '\n';
            if (terminal)
                std::cout << passed + failed + errors + givenUp + notSent << "/" << records << " records" << std::flush;
            if (!std::cout)
                flushOutput();
        };
        RecordRun run(
            o.concurrency,
            [&] {
                Connection connection{portFor(o), std::make_unique<ExchangeLog>()};
                soap::HttpBinding& binding = connection.port->Proxy().HTTPWebNode();
                node.applyTo(binding, false);
                // Kept for the trace and for the report of a record that does not pass.
                connection.log->attach(binding);
                return connection;
            },
            o.failFast, interrupted, o.rate);
        const auto file = source.open();
        run.run(*file, report);
        node.finishTrace();

        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (junit)
            junit->finish(seconds);
        const long sent = passed + failed + errors + givenUp;
        const std::string stopped = (givenUp ? "  given up: " + std::to_string(givenUp) : std::string()) +
                                    (notSent ? "  not sent: " + std::to_string(notSent) : std::string());
        char summary[256];
        std::snprintf(summary, sizeof summary,
                      "records: %ld of %ld%s  passed: %ld  failed: %ld  errors: %ld%s  in %.2f s: %.1f calls/s\n",
                      sent, records, interrupted ? " (interrupted)" : "", passed, failed, errors, stopped.c_str(),
                      seconds, seconds > 0 ? static_cast<double>(sent) / seconds : 0.0);
        (o.json ? std::cerr : std::cout) << (terminal ? "\r\033[K" : "") << summary;
        flushOutput();
        if (interrupted)
            return 130;
        return errors ? 2 : failed ? 1 : 0;
    });
}

// The progress line of a load run on a terminal, once a second.
std::string progressOf(const LoadSummary& summary, std::chrono::duration<double> elapsed)
{
    char line[160];
    std::snprintf(line, sizeof line, "\r\033[Kcalls %ld  %.1f calls/s as expected  errors %ld  p99 %.3f ms",
                  summary.calls(), summary.rate(elapsed), summary.errors(), summary.latencies().percentile(99));
    return line;
}

int load(const Options& o)
{
    stopOnInterrupt();
    std::optional<NodeSettings> node;
    std::optional<RecordSource> source;
    std::unique_ptr<RecordFile> records;
    std::vector<Threshold> thresholds;
    std::optional<JUnitReport> junit;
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
    } catch (const std::exception& e) {
        std::cerr << withFullStop(e.what()) << '\n';
        return 2;
    }

    std::atomic<long> next{0};
    std::mutex lock;
    LoadSummary summary;
    const auto record = [&](const CallOutcome& outcome) {
        std::lock_guard guard(lock);
        summary.add(outcome);
    };
    // The next record of the file, from its start again after its end.
    const auto nextRecord = [&]() -> std::optional<RecordRow> {
        if (!records)
            return std::nullopt;
        std::lock_guard guard(lock);
        std::optional<RecordRow> row = records->next();
        if (!row) {
            records = source->open();
            row = records->next();
        }
        return row;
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
            port = GetTALUN_0602Soap(false, o.endpoint);
            soap::HttpBinding& binding = port->Proxy().HTTPWebNode();
            node->applyTo(binding, false);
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
            CallOutcome outcome{0, {}, {}};
            try {
                const std::optional<RecordRow> row = nextRecord();
                const auto request = row ? row->request() : TALUN_0602::testRequest();
                try {
                    const auto answer = port->SubmitDocument_0602(request.get());
                    outcome.code = answer ? soap::toUtf8(answer->EX_SUBRC) : "(no record)";
                    outcome.asExpected = row ? answer && row->expects(outcome.code, soap::toUtf8(answer->BTSSTATUS))
                                             : outcome.code == "0";
                } catch (const soap::RemoteError& e) {
                    // A fault the record expects is an answer as expected.
                    if (!row || !row->faultPattern)
                        throw;
                    outcome.code = "(fault)";
                    outcome.asExpected = row->expectsFault(e.what());
                }
            } catch (const soap::SilentAbort&) {
                // Given up on Ctrl-C: no outcome.
                continue;
            } catch (const std::exception& e) {
                outcome.error = withFullStop(e.what());
            }
            outcome.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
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
    finished = true;
    progress.join();
    if (terminal)
        std::fputs("\r\033[K", stdout);

    const std::chrono::duration<double> elapsed = Clock::now() - started;
    try {
        node->finishTrace();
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
        if (junit) {
            const auto caseOf = [&](const std::string& name, bool held, const std::string& verdict) {
                JUnitCase c;
                c.name = name;
                c.seconds = elapsed.count();
                if (!held) {
                    c.kind = JUnitCase::Kind::Failure;
                    c.message = verdict;
                    c.type = "ThresholdCrossed";
                    c.text = summary.report(o.calls, elapsed, interrupted, thresholds);
                }
                return c;
            };
            for (const Threshold& t : thresholds)
                junit->add(caseOf(t.text, summary.holds(t, elapsed), summary.verdict(t, elapsed)));
            if (thresholds.empty())
                junit->add(caseOf("every call answered as expected", summary.exitCode() == 0,
                                  "not every call was answered as expected"));
            junit->finish(elapsed.count());
        }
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

// The options several commands share.
void addEndpoint(CLI::App& command, Options& o, bool wsdlToo)
{
    // The pointer is kept because --wsdl excludes this option: giving both is a usage error, so no
    // order of precedence between them is needed.
    auto* endpoint = command.add_option("--endpoint", o.endpoint, "Post to this endpoint instead of the built-in one");
    if (wsdlToo)
        command.add_option("--wsdl", o.wsdl, "Take service, port and endpoint from this WSDL (http, https or a file)")
            ->excludes(endpoint);
}

void addNode(CLI::App& command, Options& o)
{
    command.add_option("--user", o.user,
                       "User name; the password comes from --password-file, WEIGHING_PASSWORD, netrc or the terminal");
    command.add_option("--password-file", o.passwordFile,
                       "Take the password from the first line of FILE (readable by its owner only)")
        ->check(CLI::ExistingFile);
    command.add_option("--netrc-file", o.netrcFile, "Read credentials from FILE instead of ~/.netrc")
        ->check(CLI::ExistingFile);
    command.add_option("--max-time", o.maxTime, "Limit each call or WSDL fetch as a whole to SECONDS (decimals allowed)")
        ->check(CLI::Range(0.001, 86400.0));
    command.add_option("--cacert", o.caFile, "Trust the CA certificates of this PEM FILE besides the system's")
        ->check(CLI::ExistingFile);
    command.add_option("--capath", o.caPath, "Trust the CA certificates of this DIR (hashed names) besides the system's")
        ->check(CLI::ExistingDirectory);
    auto* certificate = command.add_option("--cert", o.certificate,
                                           "Present this client certificate (PEM, or PKCS#12 as .p12 or .pfx)")
                            ->check(CLI::ExistingFile);
    command.add_option("--key", o.key, "The client certificate's key (PEM), when not in its file")
        ->check(CLI::ExistingFile)
        ->needs(certificate);
    command.add_option("--key-passphrase-file", o.keyPassphraseFile,
                       "Take the key's passphrase from the first line of FILE (else WEIGHING_KEY_PASSPHRASE or the "
                       "terminal)")
        ->check(CLI::ExistingFile)
        ->needs(certificate);
    command.add_flag("--insecure", o.insecure, "Accept any server certificate (warns on every run; reports say so)");
}

// Without these options both strings stay as Options sets them, and RecordSource takes an empty
// one as "find it out from the file".
void addRecordFormat(CLI::App& command, Options& o)
{
    command.add_option("--format", o.format, "Read the record file as csv, jsonl or json (default: by its extension)")
        ->check(CLI::IsMember({"csv", "jsonl", "json"}));
    command.add_option("--delimiter", o.delimiter, "Separate a CSV file's fields by this (default: as its header row)")
        ->check(CLI::IsMember({",", ";"}));
}

constexpr const char* MainFooter =
    "Run weighing-cli COMMAND --help for a command's options, exit codes and notes.\n"
    "The default endpoint and WSDL are the ones the program is built for.\n";

// What every command that talks to the service shares.
constexpr const char* ConnectionNotes =
    "Credentials: without --user, the netrc file applies (--netrc-file, else ~/.netrc). With --user, the\n"
    "password comes from --password-file (its first line; the file must be readable by its owner only),\n"
    "else WEIGHING_PASSWORD, else the netrc entry of that user, else the terminal; never from standard\n"
    "input or the command line. A password goes only to the server it was given for: the endpoint, or\n"
    "the WSDL's server (and an endpoint there), not to an endpoint elsewhere that a downloaded WSDL names.\n"
    "TLS: server certificates are checked against the system's store and what --cacert and --capath add;\n"
    "the host name must match. --insecure checks nothing and says so on every run and in every report.\n"
    "A key under a passphrase takes it from --key-passphrase-file, else WEIGHING_KEY_PASSPHRASE, else the\n"
    "terminal. Without --max-time only a server that sends nothing for 60 s is given up. Proxy variables\n"
    "are those of the window.";

// `connects` is false for a command that talks to no server, whose help then leaves out the notes
// on credentials and TLS.
std::string footer(const std::string& exitCodes, bool connects = true)
{
    return "Exit codes: " + exitCodes + (connects ? std::string("\n") + ConnectionNotes : std::string()) + "\n";
}

// The Levenshtein distance of two short words.
std::size_t distance(const std::string& a, const std::string& b)
{
    // One row of the usual table is enough: before round i it holds the distances from the first i
    // - 1 letters of `a` to every beginning of `b`. It starts with those from the empty word,
    // which are 0, 1, 2 and so on, one insertion per letter.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // The value up and to the left, saved because the next line overwrites it.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            // The cheapest of dropping a letter, inserting one, and replacing or keeping one. For
            // "lod" and "load" the row goes from 0 1 2 3 4 over 1 0 1 2 3 and 2 1 0 1 2 to 3 2 1 1
            // 1, so the distance is 1.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

} // namespace

// Declares all commands, turns away a mistyped one, parses, and runs the one command named. Usage
// errors return 2 from here; otherwise the command's own result is the exit code.
int main(int argc, char** argv)
{
    console::useExactOutput();
    // All commands write into this one object. Options such as --json or --concurrency are
    // declared by several commands on the same field, which works because only one command is
    // accepted per run. The lambdas below refer to it, so it has to live as long as `app`.
    Options o;
    CLI::App app("The weighing client's checks from a script, on the window's own SOAP layer.", "weighing-cli");
    app.footer(MainFooter);
    app.set_version_flag("--version", std::string("weighing-cli ") + WEIGHING_VERSION);
    // Exactly one command; the dispatch at the end relies on this.
    app.require_subcommand(1);

    auto* submitCommand = app.add_subcommand(
        "submit", "Send the test weighing record as the window's second button does; print EX_SUBRC and BTSSTATUS");
    addEndpoint(*submitCommand, o, true);
    addNode(*submitCommand, o);
    submitCommand->add_flag("--json", o.json, "Print one JSON object instead");
    submitCommand->add_option("--trace", o.trace, "Write the raw HTTP exchange to FILE (credentials masked)");
    submitCommand->footer(footer("0 when the answer's EX_SUBRC is \"0\", 1 when it is not or the answer holds no "
                                 "record,\n2 on any error (its message on standard error), 130 after Ctrl-C."));

    auto* inspectCommand = app.add_subcommand(
        "inspect", "List the six lines of the window's first button, or what a WSDL offers (--operations)");
    // Declared here and not through addEndpoint, because this command has no --endpoint for it to
    // exclude.
    inspectCommand->add_option("--wsdl", o.wsdl, "Read this WSDL (http, https or a file) instead of the built-in one");
    inspectCommand->add_flag("--operations", o.operations,
                             "List every service, port, binding and operation of the WSDL and its imports");
    inspectCommand->add_flag("--json", o.json, "Print one JSON object instead");
    inspectCommand->add_option("--trace", o.trace, "Write every raw HTTP exchange to FILE (credentials masked)");
    addNode(*inspectCommand, o);
    inspectCommand->footer(footer("0 when listed, 2 on any error (its message on standard error)."));

    auto* checkCommand = app.add_subcommand(
        "check", "Send each weighing record of a file (CSV, JSON Lines or JSON) and check each answer against its expectation");
    checkCommand->add_option("FILE", o.records, "The record file; - reads standard input")->required();
    addRecordFormat(*checkCommand, o);
    addEndpoint(*checkCommand, o, true);
    addNode(*checkCommand, o);
    // Not required here, unlike for load, so without it the value Options starts with applies.
    checkCommand->add_option("--concurrency", o.concurrency, "Connections to send over (results stay in file order)")
        ->check(CLI::Range(1, 256));
    checkCommand->add_option("--rate", o.rate, "Send at most N records a second over all connections")
        ->check(CLI::Range(0.001, 1e6));
    checkCommand->add_flag("--fail-fast", o.failFast, "Stop at the first record that does not pass");
    checkCommand->add_flag("--json", o.json, "Print one JSON object per record (the summary goes to standard error)");
    checkCommand->add_option("--junit", o.junit, "Also write a JUnit XML report to FILE");
    checkCommand->add_option("--trace", o.trace,
                             "Write every raw HTTP exchange to FILE, under the record's line and name (credentials "
                             "masked)");
    checkCommand->footer(footer(
        "0 when every record passes, 1 when some answer is not the expected one, 2 when some\n"
        "call failed or on any other error, 130 after Ctrl-C.\n"
        "Record files: CSV with a header row of field names (separated by , or ; as the header is), JSON Lines\n"
        "(.jsonl, .ndjson) or a JSON array (.json) of objects; values are strings or numbers, taken as written.\n"
        "Columns besides IM_CARWGHT's fields: name (the test's name in reports; else SHNUMBER, repeats\n"
        "numbered #2, #3), expect_EX_SUBRC (default \"0\"), expect_BTSSTATUS and expect_fault (regular\n"
        "expressions that BTSSTATUS or a SOAP fault's faultstring must match). Every record of the file is\n"
        "reported; records not sent after --fail-fast or Ctrl-C are skipped."));

    auto* loadCommand = app.add_subcommand(
        "load", "Submit many times over several threads; print calls per second, latencies, codes and errors");
    // This pointer and the next are kept to find out after parsing whether either option was
    // given.
    auto* calls = loadCommand->add_option("--calls", o.calls, "Submissions in all")->check(CLI::PositiveNumber);
    // The option's text is converted by a function, since the field holds seconds as a number and
    // the user writes a unit.
    auto* duration = loadCommand
                         ->add_option_function<std::string>(
                             "--duration", [&](const std::string& text) { o.duration = parseDuration(text); },
                             "Submit for this long: 30s, 5m, 1h, 500ms (with --calls, whichever ends first)")
                         ->type_name("TIME")
                         ->check([](const std::string& text) {
                             // A CLI11 check answers with an empty string for good input and with
                             // the message otherwise. The text is parsed here only to turn the
                             // exception into that message; the function above parses it again for
                             // the value.
                             try {
                                 parseDuration(text);
                                 return std::string();
                             } catch (const std::invalid_argument& e) {
                                 return std::string(e.what());
                             }
                         });
    // CLI11 has no direct way to say "at least one of these two", so it is tested once the command
    // is parsed. The pointers are captured by value; the options themselves belong to the app.
    // RequiredError is a ParseError, so it ends in the handler around parse below and gives exit
    // code 2.
    loadCommand->callback([calls, duration] {
        if (!*calls && !*duration)
            throw CLI::RequiredError("--calls or --duration");
    });
    loadCommand->add_option("--concurrency", o.concurrency, "Threads, each with its own connection")
        ->required()
        ->check(CLI::Range(1, 1024));
    // Call i is due i / N seconds after the start: at 200 a second, call 50 is due after 0.25 s.
    // With fewer free connections than due calls, the late ones start behind schedule and their
    // wait counts as latency.
    loadCommand->add_option("--rate", o.rate,
                            "Start N calls a second over all connections, whatever the answers' pace; latency counts "
                            "from each call's scheduled start")
        ->check(CLI::Range(0.001, 1e6));
    loadCommand
        ->add_option("--threshold", o.thresholds,
                     "Exit 1 when the run crosses this: p99<250ms, p95<0.1s, max<2s, mean<50ms, errors<0.1%, "
                     "rate>1000 (repeatable)")
        ->check([](const std::string& text) {
            // Only tested here, with the result thrown away: the options keep the text, and load
            // parses it again. A bad threshold so fails before any call is made.
            try {
                Threshold::parse(text);
                return std::string();
            } catch (const std::invalid_argument& e) {
                return std::string(e.what());
            }
        });
    loadCommand->add_flag("--json", o.json, "Print the summary as one JSON object");
    loadCommand->add_option("--junit", o.junit, "Also write a JUnit XML report to FILE, one test case per threshold");
    loadCommand->add_option("--trace", o.trace,
                            "Write each connection's first exchange and every failed one to FILE (credentials masked)");
    // No --wsdl for this command: its connections take their address from --endpoint alone.
    addEndpoint(*loadCommand, o, false);
    addNode(*loadCommand, o);
    // Each record's own expectations decide whether an answer counts as expected. After the last
    // record the file is opened again from its start, so a short file serves a long run.
    loadCommand->add_option("--records", o.records,
                            "Cycle through the records of this file instead of the test record, judging each answer "
                            "by the record's expectations");
    addRecordFormat(*loadCommand, o);
    loadCommand->footer(footer(
        "with --threshold, 0 when every threshold holds and 1 when one is crossed; without,\n"
        "0 when every answer is as expected (EX_SUBRC \"0\" for the test record), 1 when some is not, 2 when\n"
        "some call failed; 2 on a usage error, 130 after Ctrl-C.\n"
        "The rate counts calls answered as expected; latencies are those of answered calls; errors<N% counts\n"
        "failed calls among all."));

    // Takes no options, neither for a node nor for an endpoint, since it only prints.
    auto* templateCommand = app.add_subcommand("template", "Print a CSV record file holding the test record");
    templateCommand->footer(footer("0 when printed, 2 when standard output cannot be written.", false));

    // A mistyped command gets the nearest one suggested, not CLI11's "A subcommand is required".
    if (argc > 1 && argv[1][0] != '-') {
        // Only the first argument is looked at, and only when it is no option; a line that starts
        // with an option goes straight to the parser.
        const std::string given = argv[1];
        std::string nearest;
        // One more than the largest distance that still gets a suggestion. "sumbit" is 2 away from
        // submit and is corrected; "xyz" is 4 away from load and further from the others, so it is
        // refused without a guess.
        std::size_t best = 4;
        // The empty filter makes CLI11 return every declared command; called without an argument,
        // it would return only those parsed, and nothing is parsed yet.
        for (const auto* command : app.get_subcommands({})) {
            if (command->get_name() == given) {
                nearest.clear();
                // 0 stands for an exact match and skips the message below, leaving the line to the
                // parser.
                best = 0;
                break;
            }
            // Strictly smaller, so of two commands equally near the earlier one in the list stays.
            if (const std::size_t d = distance(given, command->get_name()); d < best)
                best = d, nearest = command->get_name();
        }
        if (best > 0) {
            std::cerr << "weighing-cli: '" << given << "' is no command"
                      << (nearest.empty() ? std::string(".") : "; did you mean '" + nearest + "'?")
                      << "\nRun weighing-cli --help for the commands and their options.\n";
            return 2;
        }
    }

    try {
        // CLI11 reports --help and --version by raising too. Success derives from ParseError, so
        // its handler has to come first, or both would be treated as usage errors.
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        // --help and --version.
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Printed here and not through app.exit, whose exit codes differ by kind of error; this
        // way every usage error gives 2.
        std::cerr << "weighing-cli: " << e.what() << "\nRun weighing-cli --help for the commands and their options.\n";
        return 2;
    }

    // Done once, while there is still a single thread and before any command runs. Help, version
    // and usage errors have returned by now.
    TALUN_0602::registerContract();
    // A command converts to true when it was named on the command line. As exactly one is
    // required, at most one of these tests succeeds.
    if (*submitCommand)
        return submit(o);
    if (*inspectCommand)
        return inspect(o);
    if (*checkCommand)
        return check(o);
    // Runs under guarded like the others, so that a failure to write the output becomes an exit
    // code and no exception leaves main.
    if (*templateCommand)
        return guarded([] {
            std::cout << recordTemplate();
            // Flushed before the 0 is returned, while guarded can still catch what a failed write
            // raises.
            flushOutput();
            return 0;
        });
    // The only command left: the parser has made sure that one was named, and the four others are
    // ruled out above.
    return load(o);
}

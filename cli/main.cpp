// weighing-cli: the checks of the window from a script. Reads the command
// line and runs the command it names (see CliCommands.h).
#include "CliCommands.h"
#include "CommandSupport.h"
#include "records/Console.h"
#include "Load.h"
#include "records/Options.h"
#include "records/Profiles.h"
#include "records/RecordFile.h"

#include "service/TALUN_0602.h"
#include "soap/UriReference.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The options several commands share.
void addEndpoint(CLI::App& command, Options& o, bool wsdlToo)
{
    auto* endpoint = command.add_option("--endpoint", o.endpoint, "Post to this endpoint instead of the built-in one");
    if (wsdlToo)
        command.add_option("--wsdl", o.wsdl, "Take service, port and endpoint from this WSDL (http, https or a file)")
            ->excludes(endpoint);
}

void addNode(CLI::App& command, Options& o)
{
    command.add_option("--profile", o.profile,
                       "Take the connection settings of this profile (of the workbench's profiles file); options "
                       "given here override them");
    auto* user = command.add_option(
        "--user", o.user, "User name; the password comes from --password-file, WEIGHING_PASSWORD, netrc or the terminal");
    command.add_option("--password-file", o.passwordFile,
                       "Take the password from the first line of FILE (readable by its owner only)")
        ->check(CLI::ExistingFile)
        ->needs(user);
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

void addRecordFormat(CLI::App& command, Options& o)
{
    command.add_option("--format", o.format, "Read the record file as csv, jsonl or json (default: by its extension)")
        ->check(CLI::IsMember({"csv", "jsonl", "json"}));
    command.add_option("--delimiter", o.delimiter, "Separate a CSV file's fields by this (default: as its header row)")
        ->check(CLI::IsMember({",", ";"}));
}

void addLenientContract(CLI::App& command, Options& o)
{
    command.add_flag("--lenient-contract", o.lenientContract,
                     "Report how an answer breaks the contract (HTTP status, wrapper, result, members) as notes "
                     "instead of failing it; reports say the run was lenient");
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
    "A key under a passphrase takes it from --key-passphrase-file, else WEIGHING_KEY_PASSPHRASE (set but\n"
    "empty: the empty one), else the terminal; a PKCS#12 file the empty passphrase opens is not asked for.\n"
    "Without --max-time only a server that sends nothing for 60 s is given up. Proxy variables\n"
    "are those of the window.";

std::string footer(const std::string& exitCodes, bool connects = true)
{
    return "Exit codes: " + exitCodes + (connects ? std::string("\n") + ConnectionNotes : std::string()) + "\n";
}

// The Levenshtein distance of two short words.
std::size_t distance(const std::string& a, const std::string& b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Fills what the command line of `command` leaves out from the profile it names.
void applyProfile(const CLI::App& command, Options& o)
{
    if (o.profile.empty())
        return;
    const Profiles profiles(defaultProfilesFile());
    const ConnectionProfile& p = profiles.named(o.profile);
    const auto given = [&](const char* name) {
        const CLI::Option* option = command.get_option_no_throw(name);
        return option && option->count() > 0;
    };
    if (!given("--endpoint") && !given("--wsdl")) {
        o.endpoint = p.endpoint;
        o.wsdl = p.wsdl;
    }
    if (!given("--user"))
        o.user = p.user;
    if (!given("--cacert"))
        o.caFile = p.caFile;
    if (!given("--cert")) {
        o.certificate = p.certificate;
        o.key = p.key;
    }
    if (!given("--insecure"))
        o.insecure = p.acceptAnyCertificate;
    if (!given("--max-time"))
        o.maxTime = p.timeLimit;
}

} // namespace

int main(int argc, char** argv)
{
    console::useExactStreams();
    Options o;
    CLI::App app("The weighing client's checks from a script, on the window's own SOAP layer.", "weighing-cli");
    app.footer(MainFooter);
    app.set_version_flag("--version", std::string("weighing-cli ") + WEIGHING_VERSION);
    app.require_subcommand(1);

    auto* submitCommand = app.add_subcommand(
        "submit", "Send the test weighing record as the window's second button does; print EX_SUBRC and BTSSTATUS");
    addEndpoint(*submitCommand, o, true);
    addNode(*submitCommand, o);
    submitCommand->add_flag("--json", o.json, "Print one JSON object instead");
    submitCommand->add_option("--trace", o.trace, "Write the raw HTTP exchange to FILE (credentials masked)");
    submitCommand->footer(footer("0 when the answer's EX_SUBRC is \"0\", 1 when it is not or the answer holds no "
                                 "record,\n2 on any error (its message on standard error), 130 after Ctrl-C."));

    auto* sendCommand = app.add_subcommand(
        "send", "Post a request body as written (FILE, or - for standard input) as a SubmitDocument_0602 call; print "
                "EX_SUBRC and BTSSTATUS as submit does");
    sendCommand->add_option("BODY", o.body, "The request body: a file, or - for standard input (read whole first)")
        ->required();
    auto* action = sendCommand->add_option("--action", o.action.emplace(),
                                           "Send this SOAPAction (default: the operation's, or the WSDL's)");
    addEndpoint(*sendCommand, o, true);
    addNode(*sendCommand, o);
    sendCommand->add_flag("--json", o.json, "Print one JSON object instead");
    sendCommand->add_option("--trace", o.trace, "Write the raw HTTP exchange to FILE (credentials masked)");
    sendCommand->footer(footer("as for submit: 0 when the answer's EX_SUBRC is \"0\", 1 when it is not or the answer\n"
                               "holds no record, 2 on any error (a fault included: its message on standard error)."));

    auto* inspectCommand = app.add_subcommand(
        "inspect", "List the six lines of the window's first button, or what a WSDL offers (--operations)");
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
    checkCommand->add_option("--concurrency", o.concurrency, "Connections to send over (results stay in file order)")
        ->check(CLI::Range(1, 256));
    checkCommand->add_option("--rate", o.rate, "Send at most N records a second over all connections")
        ->check(CLI::Range(0.001, 1e6));
    checkCommand->add_flag("--fail-fast", o.failFast, "Stop at the first record that does not pass");
    addLenientContract(*checkCommand, o);
    checkCommand->add_flag("--json", o.json, "Print one JSON object per record (the summary goes to standard error)");
    checkCommand->add_option("--junit", o.junit, "Also write a JUnit XML report to FILE");
    checkCommand->add_option("--html", o.html,
                             "Also write a report to open or mail to FILE: every record's outcome, and the exchange of "
                             "each that did not pass");
    checkCommand->add_option("--trace", o.trace,
                             "Write every raw HTTP exchange to FILE, under the record's line and name (credentials "
                             "masked)");
    checkCommand->footer(footer(
        "0 when every record passes, 1 when some answer is not the expected one, 2 when some\n"
        "call failed or on any other error, 130 after Ctrl-C, 143 after SIGTERM (INTERRUPTED in every report).\n"
        "Record files: CSV with a header row of field names (separated by , or ; as the header is), JSON Lines\n"
        "(.jsonl, .ndjson) or a JSON array (.json) of objects; values are strings or numbers, taken as written.\n"
        "Columns besides IM_CARWGHT's fields: name (the test's name in reports; else SHNUMBER, repeats\n"
        "numbered #2, #3), expect_EX_SUBRC (default \"0\"), expect_BTSSTATUS and expect_fault (regular\n"
        "expressions that BTSSTATUS or a SOAP fault's faultstring must match), expect_max_ms and\n"
        "expect_http (the HTTP status; default 200 for an answer, 500 for a fault). An answer that breaks\n"
        "the contract (its wrapper, result, members or their types) does not pass. Every record of the file\n"
        "is reported; records not sent after --fail-fast or Ctrl-C are skipped."));

    auto* loadCommand = app.add_subcommand(
        "load", "Submit many times over several threads; print calls per second, latencies, codes and errors");
    auto* calls = loadCommand->add_option("--calls", o.calls, "Submissions in all")->check(CLI::PositiveNumber);
    auto* duration = loadCommand
                         ->add_option_function<std::string>(
                             "--duration", [&](const std::string& text) { o.duration = parseDuration(text); },
                             "Submit for this long: 30s, 5m, 1h, 500ms (with --calls, whichever ends first)")
                         ->type_name("TIME")
                         ->check([](const std::string& text) {
                             try {
                                 parseDuration(text);
                                 return std::string();
                             } catch (const std::invalid_argument& e) {
                                 return std::string(e.what());
                             }
                         });
    loadCommand
        ->add_option_function<std::string>(
            "--grace", [&](const std::string& text) { o.grace = parseDuration(text, true); },
            "Give the calls under way when --duration ends this long to end before they are given up "
            "(default: 5s; 0 gives them up at once)")
        ->type_name("TIME")
        ->needs(duration)
        ->check([](const std::string& text) {
            try {
                parseDuration(text, true);
                return std::string();
            } catch (const std::invalid_argument& e) {
                return std::string(e.what());
            }
        });
    loadCommand->callback([calls, duration] {
        if (!*calls && !*duration)
            throw CLI::RequiredError("--calls or --duration");
    });
    loadCommand->add_option("--concurrency", o.concurrency, "Connections, each kept alive (default: 1)")
        ->check(CLI::Range(1, 1024));
    loadCommand
        ->add_option("--workers", o.workers,
                     "Threads driving the connections, each with one event loop (default: the cores the program "
                     "may run on, at most one for each connection)")
        ->check(CLI::Range(1, 1024));
    loadCommand->add_option("--rate", o.rate,
                            "Start N calls a second over all connections, whatever the answers' pace; latency counts "
                            "from each call's scheduled start")
        ->check(CLI::Range(0.001, 1e6));
    loadCommand
        ->add_option("--threshold", o.thresholds,
                     "Exit 1 when the run crosses this: p99<250ms, p(95)<0.1s, max<2s, mean<50ms (or avg), "
                     "errors<0.1% (calls without an answer), failures<1% (answers not as expected), rate>1000 "
                     "(repeatable)")
        ->check([](const std::string& text) {
            try {
                Threshold::parse(text);
                return std::string();
            } catch (const std::invalid_argument& e) {
                return std::string(e.what());
            }
        });
    loadCommand->add_flag("--json", o.json, "Print the summary as one JSON object");
    loadCommand->add_option("--junit", o.junit, "Also write a JUnit XML report to FILE, one test case per threshold");
    loadCommand->add_option("--html", o.html,
                            "Also write a report to open or mail to FILE, with charts of latency over time, calls per "
                            "second and the latency distribution");
    loadCommand->add_option("--out", o.out,
                            "Write one CSV line per call to FILE as the run goes: start, latency_ms, outcome, "
                            "EX_SUBRC, error");
    loadCommand->add_option("--trace", o.trace,
                            "Write each connection's first exchange and every failed one to FILE (credentials masked)");
    addEndpoint(*loadCommand, o, true);
    addNode(*loadCommand, o);
    loadCommand->add_option("--records", o.records,
                            "Cycle through the records of this file instead of the test record, judging each answer "
                            "by the record's expectations");
    addRecordFormat(*loadCommand, o);
    addLenientContract(*loadCommand, o);
    loadCommand->footer(footer(
        "with --threshold, 0 when every threshold holds and 1 when one is crossed; without,\n"
        "0 when every answer is as expected (EX_SUBRC \"0\" for the test record, with HTTP 200 and by the\n"
        "contract), 1 when some is not, 2 when some call failed (a call still under way once --duration\n"
        "and --grace ended counts so); 2 on a usage error, 130 after Ctrl-C, 143 after SIGTERM (whose run\n"
        "is reported as INTERRUPTED too).\n"
        "The rate counts calls answered as expected; latencies are those of answered calls; errors<N% counts\n"
        "failed calls among all."));

    auto* templateCommand = app.add_subcommand("template", "Print a CSV record file holding the test record");
    templateCommand->footer(footer("0 when printed, 2 when standard output cannot be written.", false));

    // A mistyped command gets the nearest one suggested, not CLI11's "A subcommand is required".
    if (argc > 1 && argv[1][0] != '-') {
        const std::string given = argv[1];
        std::string nearest;
        std::size_t best = 4;
        for (const auto* command : app.get_subcommands({})) {
            if (command->get_name() == given) {
                nearest.clear();
                best = 0;
                break;
            }
            if (const std::size_t d = distance(given, command->get_name()); d < best)
                best = d, nearest = command->get_name();
        }
        if (best > 0) {
            std::cerr << "weighing-cli: '" << soap::maskedPasswords(given) << "' is no command"
                      << (nearest.empty() ? std::string(".") : "; did you mean '" + nearest + "'?")
                      << "\nRun weighing-cli --help for the commands and their options.\n";
            return 2;
        }
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        // --help and --version.
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // The error may quote an argument, an address with its password among them.
        std::cerr << "weighing-cli: " << soap::maskedPasswords(e.what())
                  << "\nRun weighing-cli --help for the commands and their options.\n";
        return 2;
    }

    TALUN_0602::registerContract();
    if (action->count() == 0)
        o.action.reset();
    for (const CLI::App* command : app.get_subcommands())
        try {
            applyProfile(*command, o);
        } catch (const std::exception& e) {
            std::cerr << "weighing-cli: " << soap::maskedPasswords(e.what()) << ".\n";
            return 2;
        }
    if (*submitCommand)
        return submit(o);
    if (*sendCommand)
        return send(o);
    if (*inspectCommand)
        return inspect(o);
    if (*checkCommand)
        return check(o);
    if (*templateCommand)
        return guarded([] {
            std::cout << recordTemplate();
            flushOutput();
            return 0;
        });
    return load(o);
}

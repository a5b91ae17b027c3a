// weighing-cli: the checks of the window from a script. `submit` sends the
// fixed test record exactly as the window's second button does, `inspect`
// lists what its first button lists, `load` submits many times over several
// threads and reports how the service held up.
#include "Commands.h"
#include "Load.h"

#include "service/TALUN_0602.h"
#include "soap/Errors.h"
#include "soap/Text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <termios.h>
#include <unistd.h>

namespace {

constexpr const char* Usage =
    "usage: weighing-cli submit [--endpoint URL | --wsdl URL] [--json] [--user NAME] [--max-time SECONDS]\n"
    "       weighing-cli inspect [--wsdl URL] [--user NAME] [--max-time SECONDS]\n"
    "       weighing-cli load --calls N --concurrency C [--endpoint URL] [--user NAME] [--max-time SECONDS]\n"
    "       weighing-cli --help\n"
    "\n"
    "submit   sends the test weighing record as the window's second button does; prints EX_SUBRC and\n"
    "         BTSSTATUS on two lines (--json: one JSON object). Exit 0 when EX_SUBRC is \"0\", 1 for\n"
    "         another code or no record, 2 on an error (its message on standard error).\n"
    "inspect  lists the six lines of the window's first button for a proxy set up as HTTPRIO1.\n"
    "load     N submissions over C threads, each with its own proxy and connection; prints calls per\n"
    "         second, latency percentiles and the answers by code and errors by message; exit codes as\n"
    "         for submit, over all calls. Ctrl-C gives up the calls under way, reports the calls made and\n"
    "         exits 130; a second Ctrl-C ends the program at once.\n"
    "\n"
    "The default endpoint and WSDL are the ones the program is built for. --user NAME asks for the\n"
    "password on the terminal (or reads one line from standard input); otherwise ~/.netrc applies.\n"
    "The password goes only to the server it was given for: the endpoint, or the WSDL's server (and\n"
    "an endpoint there), not to an endpoint elsewhere that a downloaded WSDL names.\n"
    "--max-time SECONDS limits each call or WSDL fetch as a whole (decimals allowed); by default only\n"
    "a server that sends nothing for 60 s is given up. Proxy variables, time-outs and certificate\n"
    "checks are those of the window.\n";

struct Options {
    std::string command;
    std::optional<std::string> endpoint;
    std::optional<std::string> wsdl;
    std::optional<std::string> user;
    bool json = false;
    long calls = -1;
    long concurrency = -1;
    int maxTimeMs = 0;
};

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

long positive(const std::string& option, const std::string& text)
{
    std::size_t used = 0;
    long value = 0;
    try {
        value = std::stol(text, &used);
    } catch (const std::exception&) {
    }
    if (used != text.size() || value <= 0)
        throw UsageError(option + " needs a positive whole number, not '" + text + "'");
    return value;
}

// Seconds, decimals allowed, as milliseconds.
int seconds(const std::string& option, const std::string& text)
{
    std::size_t used = 0;
    double value = 0;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
    }
    if (used != text.size() || !(value > 0) || value > 24 * 3600.0)
        throw UsageError(option + " needs a number of seconds above 0 and at most a day, not '" + text + "'");
    return std::max(1, static_cast<int>(value * 1000));
}

Options parse(int argc, char** argv)
{
    Options o;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        throw UsageError("no command given");
    o.command = args[0];
    if (o.command != "submit" && o.command != "inspect" && o.command != "load")
        throw UsageError("unknown command '" + o.command + "'");
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= args.size())
                throw UsageError(a + " needs a value");
            return args[++i];
        };
        const bool takesEndpoint = o.command != "inspect";
        const bool takesWsdl = o.command != "load";
        if (a == "--endpoint" && takesEndpoint)
            o.endpoint = value();
        else if (a == "--wsdl" && takesWsdl)
            o.wsdl = value();
        else if (a == "--user")
            o.user = value();
        else if (a == "--max-time")
            o.maxTimeMs = seconds(a, value());
        else if (a == "--json" && o.command == "submit")
            o.json = true;
        else if (a == "--calls" && o.command == "load")
            o.calls = positive(a, value());
        else if (a == "--concurrency" && o.command == "load")
            o.concurrency = positive(a, value());
        else
            throw UsageError("'" + a + "' is not an option of " + o.command);
    }
    if (o.endpoint && o.wsdl)
        throw UsageError("give --endpoint or --wsdl, not both");
    if (o.command == "load" && (o.calls < 0 || o.concurrency < 0))
        throw UsageError("load needs --calls and --concurrency");
    return o;
}

// The password for --user: asked on the terminal without echo, or one line of standard input.
std::string readPassword(const std::string& user)
{
    std::string password;
    if (isatty(STDIN_FILENO)) {
        std::cerr << "Password for " << user << ": " << std::flush;
        termios saved{};
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        std::getline(std::cin, password);
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::cerr << '\n';
    } else {
        std::getline(std::cin, password);
    }
    return password;
}

// What every command gives its proxy's web node: credentials and the time limit.
struct NodeSettings {
    std::string user;
    std::string password;
    int maxTimeMs = 0;
    void applyTo(soap::HttpBinding& node) const
    {
        node.UseNetrc = true;
        if (!user.empty()) {
            node.UserName = user;
            node.Password = password;
        }
        node.MaxTime = maxTimeMs;
    }
};

// One line of JSON; bytes that are not UTF-8 (a server's reason phrase in
// Latin-1, say) become U+FFFD, so the line is always valid JSON.
void printJson(const nlohmann::ordered_json& object)
{
    std::cout << object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

// Runs a command body: an error ends it with its message, as the window's box shows it, and exit code 2.
template <class F>
int guarded(F&& body, const std::function<void(const std::string&)>& reportError = {})
{
    try {
        return body();
    } catch (const soap::SilentAbort&) {
        return 2;
    } catch (const std::exception& e) {
        const std::string message = withFullStop(e.what());
        std::cerr << message << '\n';
        if (reportError)
            reportError(message);
        return 2;
    }
}

int submit(const Options& o, const NodeSettings& node)
{
    return guarded(
        [&] {
            auto port = o.wsdl ? GetTALUN_0602Soap(true, *o.wsdl) : GetTALUN_0602Soap(false, o.endpoint.value_or(""));
            node.applyTo(port->Proxy().HTTPWebNode());
            const auto answer = submitTestRecord(*port);
            if (!answer) {
                if (o.json)
                    printJson({{"EX_SUBRC", nullptr}, {"BTSSTATUS", nullptr}, {"exitCode", 1}});
                std::cerr << withFullStop(NoResultRecord) << '\n';
                return 1;
            }
            const std::string code = soap::toUtf8(answer->EX_SUBRC), status = soap::toUtf8(answer->BTSSTATUS);
            const int exit = code == "0" ? 0 : 1;
            if (o.json)
                printJson({{"EX_SUBRC", code}, {"BTSSTATUS", status}, {"exitCode", exit}});
            else
                std::cout << code << '\n' << status << '\n';
            return exit;
        },
        [&](const std::string& message) {
            if (o.json)
                printJson({{"error", message}, {"exitCode", 2}});
        });
}

int inspect(const Options& o, const NodeSettings& node)
{
    return guarded([&] {
        soap::THTTPRIO proxy("HTTPRIO1");
        configureLikeHTTPRIO1(proxy, o.wsdl.value_or(""));
        node.applyTo(proxy.HTTPWebNode());
        listProxy(proxy, [](const std::string& line) { std::cout << line << '\n' << std::flush; });
        return 0;
    });
}

std::atomic<bool> interrupted{false};

extern "C" void onInterrupt(int)
{
    interrupted = true;
}

int load(const Options& o, const NodeSettings& node)
{
    // The first Ctrl-C ends the run with its summary; the handler is then
    // reset, so that a second one ends the program at once.
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);

    std::atomic<long> next{0}, done{0};
    std::mutex lock;
    LoadSummary summary;
    const auto record = [&](const CallOutcome& outcome) {
        std::lock_guard guard(lock);
        summary.add(outcome);
        ++done;
    };
    const auto started = std::chrono::steady_clock::now();

    const auto worker = [&] {
        soap::InterfacePtr<TALUN_0602Soap> port;
        try {
            port = GetTALUN_0602Soap(false, o.endpoint.value_or(""));
            node.applyTo(port->Proxy().HTTPWebNode());
            // Calls under way are given up on Ctrl-C, however long their server takes.
            port->Proxy().HTTPWebNode().Hooks.abandon = [] { return interrupted.load(); };
        } catch (const std::exception& e) {
            // A worker that cannot set up its port fails its first call and stops.
            if (next++ < o.calls)
                record({0, {}, withFullStop(e.what())});
            return;
        }
        for (long i = next++; i < o.calls && !interrupted; i = next++) {
            CallOutcome outcome{0, {}, {}};
            const auto t0 = std::chrono::steady_clock::now();
            try {
                const auto answer = submitTestRecord(*port);
                outcome.code = answer ? soap::toUtf8(answer->EX_SUBRC) : "(no record)";
            } catch (const soap::SilentAbort&) {
                // Given up on Ctrl-C: no outcome.
                continue;
            } catch (const std::exception& e) {
                outcome.error = withFullStop(e.what());
            }
            outcome.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            record(outcome);
        }
    };

    std::vector<std::thread> threads;
    std::string startFailure;
    try {
        for (long t = 0; t < o.concurrency; ++t)
            threads.emplace_back(worker);
    } catch (const std::system_error& e) {
        // The threads started so far stop after their call under way.
        startFailure = std::string("Cannot start the threads of the run: ") + e.what();
        next = o.calls;
    }
    // A progress line on a terminal only, so that a pipe gets the summary alone.
    const bool terminal = isatty(STDOUT_FILENO);
    std::atomic<bool> finished{false};
    std::thread progress([&] {
        while (terminal && !finished) {
            std::printf("\r%ld/%ld calls", done.load(), o.calls);
            std::fflush(stdout);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    for (auto& t : threads)
        t.join();
    finished = true;
    progress.join();
    if (terminal)
        std::printf("\r%*s\r", 40, "");

    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    std::cout << summary.report(o.calls, elapsed, interrupted) << std::flush;
    if (!startFailure.empty()) {
        std::cerr << withFullStop(startFailure) << '\n';
        return 2;
    }
    return interrupted ? 130 : summary.exitCode();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::cout << Usage;
        return 0;
    }
    Options options;
    try {
        options = parse(argc, argv);
    } catch (const UsageError& e) {
        std::cerr << "weighing-cli: " << e.what() << "\n\n" << Usage;
        return 2;
    }
    TALUN_0602::registerContract();
    NodeSettings node;
    node.maxTimeMs = options.maxTimeMs;
    if (options.user) {
        node.user = *options.user;
        node.password = readPassword(*options.user);
    }
    if (options.command == "submit")
        return submit(options, node);
    if (options.command == "inspect")
        return inspect(options, node);
    return load(options, node);
}

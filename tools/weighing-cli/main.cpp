// weighing-cli: the checks of the window from a script. `submit` sends the
// fixed test record exactly as the window's second button does, `inspect`
// lists what its first button lists, `load` submits many times over several
// threads and reports how the service held up.
#include "Commands.h"
#include "Load.h"

#include "service/TALUN_0602.h"
#include "soap/Errors.h"
#include "soap/Text.h"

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
    "usage: weighing-cli submit [--endpoint URL | --wsdl URL] [--json] [--user NAME]\n"
    "       weighing-cli inspect [--wsdl URL] [--user NAME]\n"
    "       weighing-cli load --calls N --concurrency C [--endpoint URL] [--user NAME]\n"
    "       weighing-cli --help\n"
    "\n"
    "submit   sends the test weighing record as the window's second button does; prints EX_SUBRC and\n"
    "         BTSSTATUS on two lines (--json: one JSON object). Exit 0 when EX_SUBRC is \"0\", 1 for\n"
    "         another code or no record, 2 on an error (its message on standard error).\n"
    "inspect  lists the six lines of the window's first button for a proxy set up as HTTPRIO1.\n"
    "load     N submissions over C threads, each with its own proxy and connection; prints calls per\n"
    "         second, latency percentiles and the answers by code and errors by message; exit codes as\n"
    "         for submit, over all calls. Ctrl-C stops it, reports the calls made and exits 130.\n"
    "\n"
    "The default endpoint and WSDL are the ones the program is built for. --user NAME asks for the\n"
    "password on the terminal (or reads one line from standard input); otherwise ~/.netrc applies.\n"
    "Proxy variables, time-outs and certificate checks are those of the window.\n";

struct Options {
    std::string command;
    std::optional<std::string> endpoint;
    std::optional<std::string> wsdl;
    std::optional<std::string> user;
    bool json = false;
    long calls = -1;
    long concurrency = -1;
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

struct Credentials {
    std::string user;
    std::string password;
    void applyTo(soap::HttpBinding& node) const
    {
        node.UseNetrc = true;
        if (!user.empty()) {
            node.UserName = user;
            node.Password = password;
        }
    }
};

std::string jsonText(const std::string& text)
{
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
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

int submit(const Options& o, const Credentials& credentials)
{
    return guarded(
        [&] {
            auto port = o.wsdl ? GetTALUN_0602Soap(true, *o.wsdl) : GetTALUN_0602Soap(false, o.endpoint.value_or(""));
            credentials.applyTo(port->Proxy().HTTPWebNode());
            const auto answer = submitTestRecord(*port);
            if (!answer) {
                if (o.json)
                    std::cout << "{\"EX_SUBRC\":null,\"BTSSTATUS\":null,\"exitCode\":1}\n";
                std::cerr << withFullStop(NoResultRecord) << '\n';
                return 1;
            }
            const std::string code = soap::toUtf8(answer->EX_SUBRC), status = soap::toUtf8(answer->BTSSTATUS);
            const int exit = code == "0" ? 0 : 1;
            if (o.json)
                std::cout << "{\"EX_SUBRC\":" << jsonText(code) << ",\"BTSSTATUS\":" << jsonText(status)
                          << ",\"exitCode\":" << exit << "}\n";
            else
                std::cout << code << '\n' << status << '\n';
            return exit;
        },
        [&](const std::string& message) {
            if (o.json)
                std::cout << "{\"error\":" << jsonText(message) << ",\"exitCode\":2}\n";
        });
}

int inspect(const Options& o, const Credentials& credentials)
{
    return guarded([&] {
        soap::THTTPRIO proxy("HTTPRIO1");
        configureLikeHTTPRIO1(proxy, o.wsdl.value_or(""));
        credentials.applyTo(proxy.HTTPWebNode());
        listProxy(proxy, [](const std::string& line) { std::cout << line << '\n' << std::flush; });
        return 0;
    });
}

std::atomic<bool> interrupted{false};

extern "C" void onInterrupt(int)
{
    interrupted = true;
}

int load(const Options& o, const Credentials& credentials)
{
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigaction(SIGINT, &action, nullptr);

    std::atomic<long> next{0}, done{0};
    std::mutex lock;
    LoadSummary summary;
    const auto started = std::chrono::steady_clock::now();

    const auto worker = [&] {
        auto port = GetTALUN_0602Soap(false, o.endpoint.value_or(""));
        credentials.applyTo(port->Proxy().HTTPWebNode());
        for (long i = next++; i < o.calls && !interrupted; i = next++) {
            CallOutcome outcome{0, {}, {}};
            const auto t0 = std::chrono::steady_clock::now();
            try {
                const auto answer = submitTestRecord(*port);
                outcome.code = answer ? soap::toUtf8(answer->EX_SUBRC) : "(no record)";
            } catch (const soap::SilentAbort& e) {
                outcome.error = e.what();
            } catch (const std::exception& e) {
                outcome.error = withFullStop(e.what());
            }
            outcome.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            std::lock_guard guard(lock);
            summary.add(outcome);
            ++done;
        }
    };

    std::vector<std::thread> threads;
    for (long t = 0; t < o.concurrency; ++t)
        threads.emplace_back(worker);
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
    Credentials credentials;
    if (options.user) {
        credentials.user = *options.user;
        credentials.password = readPassword(*options.user);
    }
    if (options.command == "submit")
        return submit(options, credentials);
    if (options.command == "inspect")
        return inspect(options, credentials);
    return load(options, credentials);
}

// weighing-cli against deployments behind a private certificate authority,
// and the places a pipeline hands a password over from.
#include "support/Answers.h"
#include "support/Environment.h"
#include "support/LoopbackServer.h"
#include "support/RunProgram.h"
#include "support/TempFile.h"
#include "support/TestCertificates.h"
#include "support/UnderWine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#ifndef _WIN32
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#endif

namespace {

const TestCertificates& certificates()
{
    static const TestCertificates made;
    return made;
}

// An authority that issued none of certificates().
const TestCertificates& otherAuthority()
{
    static const TestCertificates made;
    return made;
}

#ifdef _WIN32
// Schannel takes no CA folder, and a client certificate as PKCS#12 only.
constexpr bool Schannel = true;
#else
constexpr bool Schannel = false;
#endif

struct TlsCase {
    const char* name;
    bool otherHost;                  // the server shows the certificate of another host name
    bool clientCertificateRequired;
    std::vector<std::string> args;   // with {ca}, {otherca}, {capath}, {cert}, {key}, {p12}, {p12open}, {passphrase} for the files
    int exitCode;
    // Standard error: all of it when the run succeeds, a part of it when it fails (one of several
    // parts split by "|").
    std::string err;
    bool checkedBySchannel = false;  // left to Schannel's own check, which Wine's does not make
    friend void PrintTo(const TlsCase& c, std::ostream* out) { *out << c.name; }
};

class CliTls : public ::testing::TestWithParam<TlsCase> {};

TEST_P(CliTls, TrustsWhatItIsToldBesidesTheSystem)
{
    const TlsCase& c = GetParam();
    if (c.checkedBySchannel && underWine())
        GTEST_SKIP() << "Wine's Schannel accepts any certificate when libcurl leaves the check to it";
    const TestCertificates& made = certificates();
    TempFile passphrase("passphrase", std::string(TestCertificates::Passphrase) + "\n");
    std::filesystem::permissions(passphrase.path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    LoopbackServer service(answerWith(UsualAnswer),
                           c.otherHost ? made.otherHostCertificate() : made.serverCertificate(),
                           c.otherHost ? made.otherHostKey() : made.serverKey(),
                           c.clientCertificateRequired ? made.caFile() : std::string());
    std::vector<std::string> args{"submit", "--endpoint", TestCertificates::certifiedUrl(service.url())};
    for (const std::string& a : c.args)
        args.push_back(a == "{ca}"           ? made.caFile()
                       : a == "{otherca}"    ? otherAuthority().caFile()
                       : a == "{capath}"     ? made.caFolder()
                       : a == "{cert}"       ? made.clientCertificate()
                       : a == "{key}"        ? made.clientKey()
                       : a == "{p12}"        ? made.clientPkcs12()
                       : a == "{p12open}"    ? made.clientPkcs12WithoutPassphrase()
                       : a == "{passphrase}" ? passphrase.path
                                             : a);
    const ProgramRun run = cli(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    if (c.exitCode == 0) {
        EXPECT_EQ(run.err, c.err);
    } else {
        bool named = false;
        for (std::size_t at = 0; at <= c.err.size();) {
            const std::size_t bar = std::min(c.err.find('|', at), c.err.size());
            named = named || run.err.find(c.err.substr(at, bar - at)) != std::string::npos;
            at = bar + 1;
        }
        EXPECT_TRUE(named) << run.err;
    }
    EXPECT_EQ(service.requests().size(), c.exitCode == 0 ? 1u : 0u);
}

const std::string Warning = "weighing-cli: warning: --insecure: no server certificate is checked, so anyone on the "
                            "way can read and change the exchange\n";

INSTANTIATE_TEST_SUITE_P(
    Table, CliTls,
    ::testing::Values(
        TlsCase{"SystemStoreOnly", false, false, {}, 2, TestCertificates::UntrustedByTheSystem, true},
        TlsCase{"OtherCaFile", false, false, {"--cacert", "{otherca}"}, 2, TestCertificates::UntrustedByTheCaFile},
        TlsCase{"CaFile", false, false, {"--cacert", "{ca}"}, 0, ""},
        TlsCase{"CaFolder", false, false, {"--capath", "{capath}"}, Schannel ? 2 : 0,
                Schannel ? "cannot be used with this system's TLS library" : ""},
        TlsCase{"HostNameMismatch", true, false, {"--cacert", "{ca}"}, 2, TestCertificates::OtherHost},
        TlsCase{"Insecure", true, false, {"--insecure"}, 0, Warning},
        TlsCase{"NoClientCertificate", false, true, {"--cacert", "{ca}"}, 2, TestCertificates::NoClientCertificate},
        TlsCase{"ClientCertificatePem", false, true, {"--cacert", "{ca}", "--cert", "{cert}", "--key", "{key}"},
                Schannel ? 2 : 0, Schannel ? "certificate format compatibility error" : ""},
        TlsCase{"ClientCertificatePkcs12", false, true,
                {"--cacert", "{ca}", "--cert", "{p12}", "--key-passphrase-file", "{passphrase}"}, 0, ""},
        // Without a terminal to ask on, a passphrase from nowhere is refused
        // before anything is sent; the empty passphrase is tried first.
        TlsCase{"ClientCertificatePkcs12PassphraseFromNowhere", false, true, {"--cacert", "{ca}", "--cert", "{p12}"},
                2, "': there is no terminal to ask on; give --key-passphrase-file or set WEIGHING_KEY_PASSPHRASE"},
        TlsCase{"ClientCertificatePkcs12WithoutPassphrase", false, true, {"--cacert", "{ca}", "--cert", "{p12open}"},
                0, ""}),
    [](const auto& info) { return info.param.name; });

TEST(CliTls, InsecureMarksTheReports)
{
    const TestCertificates& made = certificates();
    LoopbackServer service(answerWith(UsualAnswer), made.serverCertificate(), made.serverKey());
    const ProgramRun run = cli({"submit", "--json", "--insecure", "--endpoint", service.url()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("\"insecure\":true"), std::string::npos) << run.out;
    EXPECT_TRUE(run.err.starts_with(Warning)) << run.err;
}

} // namespace

namespace {

struct PasswordCase {
    const char* name;
    std::string passwordFile;   // empty: none
    bool othersMayRead;
    std::string environment;    // WEIGHING_PASSWORD; empty: unset
    std::string netrc;          // the netrc file's text; the server is 127.0.0.1
    int exitCode;
    // Standard error: all of it when the run succeeds, a part of it when it fails.
    std::string err;
    friend void PrintTo(const PasswordCase& c, std::ostream* out) { *out << c.name; }
};

class CliPassword : public ::testing::TestWithParam<PasswordCase> {};

TEST_P(CliPassword, ComesFromTheFirstSourceFoundAndNeverFromStandardInput)
{
    const PasswordCase& c = GetParam();
#ifdef _WIN32
    if (c.othersMayRead)
        GTEST_SKIP() << "Windows keeps no permission bits";
    // A child started here shares the test's console, which it would ask.
    if (c.err.starts_with("No password"))
        GTEST_SKIP() << "the program has a console to ask on";
#endif
    LoopbackServer service(forWeigherOnly(answerWith(UsualAnswer, "text/xml")));
    TempFile passwordFile("password", c.passwordFile);
    if (!c.passwordFile.empty())
        std::filesystem::permissions(passwordFile.path,
                                     c.othersMayRead ? std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                                           std::filesystem::perms::others_read
                                                     : std::filesystem::perms::owner_read);
    TempFile netrc("netrc", c.netrc.empty() ? "\n" : c.netrc);
    setEnvironment("WEIGHING_PASSWORD", c.environment);

    std::vector<std::string> args{"check", "-", "--endpoint", service.url(), "--user", "weigher", "--netrc-file",
                                  netrc.path};
    if (!c.passwordFile.empty())
        args.insert(args.end(), {"--password-file", passwordFile.path});
    // The records come on standard input: they must never be taken for the password.
    std::string records = cli({"template"}).out;
    records.replace(records.find(",0,accepted"), 11, ",0,");
    const ProgramRun run = cli(args, records);
    setEnvironment("WEIGHING_PASSWORD", "");
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    if (c.exitCode == 0)
        EXPECT_EQ(run.err, c.err);
    else
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    EXPECT_EQ(service.requests().empty(), c.exitCode == 2);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliPassword,
    ::testing::Values(
        PasswordCase{"File", "s3cret\n", false, "", "", 0, ""},
        PasswordCase{"FileBeforeEnvironment", "s3cret\r\nsecond line\n", false, "wrong", "", 0, ""},
        PasswordCase{"FileOthersMayRead", "s3cret\n", true, "", "", 2,
                     "' can be read by others: make it readable by its owner only (chmod 600)"},
        PasswordCase{"Environment", "", false, "s3cret", "machine 127.0.0.1 login weigher password wrong\n", 0, ""},
        PasswordCase{"Netrc", "", false, "", "machine other login weigher password wrong\n"
                                             "machine 127.0.0.1\n  login weigher\n  password \"s3cret\"\n", 0, ""},
        PasswordCase{"NetrcQuoteNotClosed", "", false, "", "machine 127.0.0.1 login weigher password \"s3cret\n", 2,
                     "' cannot be read: a quoted token is not closed"},
        PasswordCase{"NetrcOfAnotherUser", "", false, "", "machine 127.0.0.1 login alice password s3cret\n", 2,
                     "No password for weigher: there is no terminal to ask on; give --password-file, set "
                     "WEIGHING_PASSWORD or add the password to a netrc file."},
        PasswordCase{"NoSourceAndNoTerminal", "", false, "", "", 2, "No password for weigher"}),
    [](const auto& info) { return info.param.name; });

} // namespace

#ifndef _WIN32
namespace {

// weighing-cli with `args` on a terminal of its own (a pseudo-terminal),
// with `variable` set to `value`, or unset when `value` is null.
struct OnTerminal {
    OnTerminal(std::vector<std::string> args, const char* variable, const char* value)
    {
        args.insert(args.begin(), WEIGHING_CLI);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        child = forkpty(&terminal, nullptr, nullptr, nullptr);
        if (child == 0) {
            value ? setenv(variable, value, 1) : unsetenv(variable);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~OnTerminal() { close(terminal); }
    OnTerminal(const OnTerminal&) = delete;
    OnTerminal& operator=(const OnTerminal&) = delete;

    // What it shows until `text` comes, or (without a text) until it ends; 30 s at most between two pieces.
    std::string shownUntil(const std::string& text = {})
    {
        pollfd ready{terminal, POLLIN, 0};
        while ((text.empty() || shown.find(text) == std::string::npos) && poll(&ready, 1, 30000) > 0) {
            char buffer[256];
            const ssize_t got = read(terminal, buffer, sizeof buffer);
            if (got <= 0)
                break;
            shown.append(buffer, static_cast<std::size_t>(got));
        }
        return shown;
    }
    int status()
    {
        int s = -1;
        waitpid(child, &s, 0);
        return s;
    }

    pid_t child = -1;
    int terminal = -1;
    std::string shown;
};

// Ctrl-C at the password prompt, on the terminal the prompt is on: the
// program ends as Ctrl-C ends it, and the terminal echoes again.
TEST(CliPassword, CtrlCAtThePromptLeavesTheTerminalEchoing)
{
    LoopbackServer service(answerWith(UsualAnswer, "text/xml"));
    TempFile recordFile("records.csv", cli({"template"}).out);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"submit", "--endpoint", service.url()},
             {"inspect", "--wsdl", service.url()},
             {"check", recordFile.path, "--endpoint", service.url()},
             {"load", "--calls", "1", "--concurrency", "1", "--endpoint", service.url()}}) {
        SCOPED_TRACE(args[0]);
        std::vector<std::string> asking = args;
        asking.insert(asking.end(), {"--user", "weigher", "--netrc-file", "/dev/null"});
        OnTerminal run(asking, "WEIGHING_PASSWORD", nullptr);
        ASSERT_GT(run.child, 0);
        EXPECT_NE(run.shownUntil("Password for weigher: ").find("Password for weigher: "), std::string::npos)
            << run.shown;
        termios whileAsking{};
        ASSERT_EQ(tcgetattr(run.terminal, &whileAsking), 0);
        EXPECT_FALSE(whileAsking.c_lflag & ECHO);
        kill(run.child, SIGINT);
        const int status = run.status();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
        termios after{};
        ASSERT_EQ(tcgetattr(run.terminal, &after), 0);
        EXPECT_TRUE(after.c_lflag & ECHO);
    }
    EXPECT_TRUE(service.requests().empty());
}

// A PKCS#12 file under the empty passphrase is opened with it, on a
// terminal too, and so is one whose passphrase the variable gives (set but
// empty, it is the passphrase): nothing is asked. One under another
// passphrase is asked for.
TEST(CliTls, APassphraseIsAskedOnlyWhereNoneGivenOpensTheKey)
{
    const TestCertificates& made = certificates();
    struct Case {
        const char* name;
        std::string bundle;
        const char* variable;
        bool asked;
    };
    for (const Case& c : {Case{"empty passphrase, no variable", made.clientPkcs12WithoutPassphrase(), nullptr, false},
                          Case{"empty passphrase, an empty variable", made.clientPkcs12WithoutPassphrase(), "", false},
                          Case{"a passphrase, no variable", made.clientPkcs12(), nullptr, true}}) {
        SCOPED_TRACE(c.name);
        LoopbackServer service(answerWith(UsualAnswer), made.serverCertificate(), made.serverKey(), made.caFile());
        OnTerminal run({"submit", "--endpoint", TestCertificates::certifiedUrl(service.url()), "--cacert", made.caFile(),
                        "--cert", c.bundle},
                       "WEIGHING_KEY_PASSPHRASE", c.variable);
        ASSERT_GT(run.child, 0);
        if (c.asked) {
            const std::string prompt = "Passphrase for " + c.bundle + ": ";
            ASSERT_NE(run.shownUntil(prompt).find(prompt), std::string::npos) << run.shown;
            kill(run.child, SIGINT);
            run.status();
            EXPECT_TRUE(service.requests().empty());
            continue;
        }
        // Until it ends, or asks after all.
        const std::string shown = run.shownUntil("Passphrase");
        if (shown.find("Passphrase") != std::string::npos)
            kill(run.child, SIGINT);
        const int status = run.status();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << shown;
        EXPECT_EQ(shown.find("Passphrase"), std::string::npos) << shown;
        EXPECT_EQ(service.requests().size(), 1u);
    }
}

} // namespace
#endif

#include "records/Console.h"

#include <csignal>
#include <iterator>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace console {

namespace {

std::atomic<bool>* flag = nullptr;
// The signal that set the flag first.
volatile std::sig_atomic_t interruptedBy = 0;

extern "C" void onInterrupt(int s)
{
    if (!interruptedBy)
        interruptedBy = s;
    *flag = true;
}

volatile std::sig_atomic_t endingSignal = 0;

extern "C" void onEndingSignal(int s)
{
    endingSignal = s;
}

} // namespace

void useExactStreams() {}

bool outputIsTerminal()
{
    return isatty(STDOUT_FILENO);
}

bool canAskUnseen()
{
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0)
        return false;
    ::close(tty);
    return true;
}

std::optional<std::string> askUnseen(const std::string& prompt)
{
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0)
        return std::nullopt;
    // A signal that ends the program while the echo is off ends it only once
    // the terminal is as it was: it interrupts the read, and is raised again after.
    constexpr int Ending[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    struct sigaction previous[std::size(Ending)];
    struct sigaction asking {};
    asking.sa_handler = onEndingSignal;
    endingSignal = 0;
    for (std::size_t i = 0; i < std::size(Ending); ++i)
        sigaction(Ending[i], &asking, &previous[i]);
    termios saved{};
    const bool isTerminal = tcgetattr(tty, &saved) == 0;
    if (isTerminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    [[maybe_unused]] const auto shown = ::write(tty, prompt.data(), prompt.size());
    std::string line;
    char c;
    while (!endingSignal && ::read(tty, &c, 1) == 1 && c != '\n')
        line += c;
    if (isTerminal)
        tcsetattr(tty, TCSAFLUSH, &saved);
    [[maybe_unused]] const auto ended = ::write(tty, "\n", 1);
    ::close(tty);
    for (std::size_t i = 0; i < std::size(Ending); ++i)
        sigaction(Ending[i], &previous[i], nullptr);
    if (const int s = endingSignal) {
        // As the signal would have ended the program had it come at another time.
        std::signal(s, SIG_DFL);
        std::raise(s);
    }
    return line;
}

void interruptSets(std::atomic<bool>& interrupted)
{
    flag = &interrupted;
    // The handler is reset once it has run, so that a second Ctrl-C ends the program.
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int interruptedExitCode()
{
    return 128 + (interruptedBy ? static_cast<int>(interruptedBy) : SIGINT);
}

} // namespace console

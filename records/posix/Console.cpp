#include "records/Console.h"

#include <csignal>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace console {

namespace {

std::atomic<bool>* flag = nullptr;

extern "C" void onInterrupt(int)
{
    *flag = true;
}

} // namespace

void useExactOutput() {}

bool outputIsTerminal()
{
    return isatty(STDOUT_FILENO);
}

std::optional<std::string> askUnseen(const std::string& prompt)
{
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0)
        return std::nullopt;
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
    while (::read(tty, &c, 1) == 1 && c != '\n')
        line += c;
    if (isTerminal)
        tcsetattr(tty, TCSAFLUSH, &saved);
    [[maybe_unused]] const auto ended = ::write(tty, "\n", 1);
    ::close(tty);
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
}

} // namespace console

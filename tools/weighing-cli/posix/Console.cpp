#include "Console.h"

#include <csignal>
#include <iostream>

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

bool inputIsTerminal()
{
    return isatty(STDIN_FILENO);
}

bool outputIsTerminal()
{
    return isatty(STDOUT_FILENO);
}

std::string readLineUnseen()
{
    termios saved{};
    tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    std::string line;
    std::getline(std::cin, line);
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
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

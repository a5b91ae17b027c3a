/*
 * Gives a command-line program its Windows console behaviour: untranslated output, terminal
 * checks, a line read without echo, and a flag that the first Ctrl-C or Ctrl-Break raises.
 */
#include "Console.h"

#include <cstdio>
#include <iostream>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace console {

namespace {

std::atomic<bool>* flag = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    // A second one goes on to the default handler, which ends the program.
    if (flag->exchange(true))
        return FALSE;
    return TRUE;
}

} // namespace

void useExactOutput()
{
    // In text mode the C runtime would write each line feed as a carriage return and a line feed.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

bool inputIsTerminal()
{
    return _isatty(_fileno(stdin));
}

bool outputIsTerminal()
{
    return _isatty(_fileno(stdout));
}

std::string readLineUnseen()
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    GetConsoleMode(input, &saved);
    SetConsoleMode(input, saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    std::string line;
    std::getline(std::cin, line);
    SetConsoleMode(input, saved);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

void interruptSets(std::atomic<bool>& interrupted)
{
    // Set before the handler is registered: Windows calls it on another thread, and it uses the
    // pointer unchecked.
    flag = &interrupted;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

} // namespace console

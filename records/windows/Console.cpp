#include "records/Console.h"

#include <cstdio>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace console {

namespace {

std::atomic<bool>* flag = nullptr;

// 143 when a request to end set the flag first, as SIGTERM does on POSIX.
std::atomic<int> exitCode{130};

BOOL WINAPI onConsoleEvent(DWORD event)
{
    const bool ending = event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && !ending)
        return FALSE;
    // A second one goes on to the default handler, which ends the program.
    if (flag->load())
        return FALSE;
    if (ending)
        exitCode = 143;
    *flag = true;
    if (ending) {
        // The system ends the program as soon as this returns: waiting here lets the run
        // write its reports, until main returns or the system's few seconds are up.
        Sleep(INFINITE);
    }
    return TRUE;
}

} // namespace

void useExactStreams()
{
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

bool outputIsTerminal()
{
    return _isatty(_fileno(stdout));
}

bool canAskUnseen()
{
    const HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE)
        return false;
    DWORD mode = 0;
    const bool console = GetConsoleMode(input, &mode);
    CloseHandle(input);
    return console;
}

std::optional<std::string> askUnseen(const std::string& prompt)
{
    // The console itself, whatever standard input and output are redirected to.
    const HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const HANDLE output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD saved = 0;
    if (!GetConsoleMode(input, &saved)) {
        CloseHandle(input);
        if (output != INVALID_HANDLE_VALUE)
            CloseHandle(output);
        return std::nullopt;
    }
    DWORD done = 0;
    if (output != INVALID_HANDLE_VALUE)
        WriteConsoleA(output, prompt.data(), static_cast<DWORD>(prompt.size()), &done, nullptr);
    SetConsoleMode(input, (saved | ENABLE_LINE_INPUT) & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    std::wstring typed;
    wchar_t c;
    while (ReadConsoleW(input, &c, 1, &done, nullptr) && done == 1 && c != L'\n')
        if (c != L'\r')
            typed += c;
    SetConsoleMode(input, saved);
    if (output != INVALID_HANDLE_VALUE) {
        WriteConsoleA(output, "\r\n", 2, &done, nullptr);
        CloseHandle(output);
    }
    CloseHandle(input);
    std::string line(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, typed.data(), static_cast<int>(typed.size()),
                                                                  nullptr, 0, nullptr, nullptr)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, typed.data(), static_cast<int>(typed.size()), line.data(),
                        static_cast<int>(line.size()), nullptr, nullptr);
    return line;
}

void interruptSets(std::atomic<bool>& interrupted)
{
    flag = &interrupted;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

int interruptedExitCode()
{
    return exitCode;
}

} // namespace console

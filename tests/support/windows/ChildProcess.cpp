/*
 * Runs a program with its standard streams on files or pipes, and lets a test read its output by
 * line, stop it and collect its exit code. The constructor opens the child's ends, joins the
 * arguments into one command line, starts the process and then closes its copies of those ends. An
 * open copy of the output pipe's write end would keep readLine() from seeing the end of the
 * output. wait() releases the process handles once and keeps the code, which later calls and the
 * destructor rely on.
 */
#include "support/ChildProcess.h"

#include "internal/windows/SystemText.h"
#include "support/UnderWine.h"

#include <stdexcept>

#include <windows.h>

namespace {

using soap::wideText;

// One argument as the C runtime's command-line parser reads it back.
std::wstring quoted(const std::wstring& argument)
{
    // Quoted even when nothing demands it, so an empty argument or one with spaces stays a single
    // argument.
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote: one backslash and a quote become three
        // backslashes and the quote, while the one in a\b stays single.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

HANDLE inheritable(const std::string& path, bool write)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // Writing empties a file that exists or creates it; reading needs one that exists.
    const HANDLE file = CreateFileW(wideText(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                    write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot open " + path);
    return file;
}

// A pipe whose end `childReads` (or the other one) the program inherits.
void makePipe(HANDLE& childEnd, HANDLE& ownEnd, bool childReads)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, &inherit, 0))
        throw std::runtime_error("pipe failed");
    childEnd = childReads ? read : write;
    ownEnd = childReads ? write : read;
    // CreatePipe made both ends inheritable. If the child also held the write end of its own
    // input, closeInput() would never bring it an end of file.
    SetHandleInformation(ownEnd, HANDLE_FLAG_INHERIT, 0);
}

} // namespace

struct ChildProcess::System {
    PROCESS_INFORMATION process{};
    HANDLE input = nullptr;    // the test's end of the input pipe
    HANDLE output = nullptr;   // the test's end of the output pipe
    std::string buffered;
    // Stays -1 until wait() has collected a code.
    int exitCode = -1;
};

ChildProcess::ChildProcess(const std::vector<std::string>& args, const Streams& streams)
    : system_(std::make_unique<System>())
{
    HANDLE childInput = nullptr, childOutput = nullptr;
    if (streams.input.empty())
        makePipe(childInput, system_->input, true);
    else
        childInput = inheritable(streams.input, false);
    if (streams.output.empty())
        makePipe(childOutput, system_->output, false);
    else
        childOutput = inheritable(streams.output, true);
    // Standard error has no pipe: without a file it goes to the NUL device and is lost.
    const HANDLE childError = inheritable(streams.error.empty() ? "NUL" : streams.error, true);

    std::wstring commandLine;
    for (const std::string& a : args)
        commandLine += (commandLine.empty() ? L"" : L" ") + quoted(wideText(a));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childOutput;
    startup.hStdError = childError;
    // A group of its own, so that a console event can reach it alone. Under Wine a start fails
    // now and then at once (seen once in several thousand): tried three times, a tenth of a
    // second apart, before the test fails with the system's reason.
    bool started = false;
    DWORD failure = 0;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        if (attempt)
            Sleep(100);
        // CreateProcessW may write into the command line, so it gets the string's own mutable
        // buffer. args must hold at least the program, since front() is taken here.
        started = CreateProcessW(wideText(args.front()).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                 CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &system_->process);
        failure = started ? 0 : GetLastError();
    }
    // Closed only after the last attempt, because each attempt hands over the same handles.
    for (HANDLE end : {childInput, childOutput, childError})
        CloseHandle(end);
    if (!started)
        throw std::runtime_error("cannot start " + args.front() + ": " + soap::systemErrorText(failure));
}

ChildProcess::~ChildProcess()
{
    // The handle is null once wait() has run, so a child already collected is not terminated
    // again.
    if (system_->process.hProcess) {
        TerminateProcess(system_->process.hProcess, 137);
        wait();
    }
    closeInput();
    if (system_->output)
        CloseHandle(system_->output);
}

std::string ChildProcess::readLine()
{
    std::string& text = system_->buffered;
    for (;;) {
        // One read may bring several lines or part of one, so what follows the line break waits
        // for the next call: "a\r\nb" returns "a" and keeps "b".
        if (const auto end = text.find('\n'); end != std::string::npos) {
            std::string line = text.substr(0, end);
            text.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return line;
        }
        char buffer[512];
        DWORD got = 0;
        // At the end of the pipe, on a failed read or with output sent to a file, whatever is
        // buffered is returned, so an empty string may mean a blank line or the end.
        if (!system_->output || !ReadFile(system_->output, buffer, sizeof buffer, &got, nullptr) || got == 0) {
            std::string rest = std::move(text);
            text.clear();
            return rest;
        }
        text.append(buffer, got);
    }
}

void ChildProcess::closeInput()
{
    if (system_->input)
        CloseHandle(system_->input);
    // Makes a second call, such as the destructor's, do nothing.
    system_->input = nullptr;
}

void ChildProcess::interrupt()
{
    // The child leads its own group, so its process id names the group. Ctrl+Break is used because
    // a new group starts with Ctrl+C disabled.
    GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, system_->process.dwProcessId);
}

void ChildProcess::terminate()
{
    TerminateProcess(system_->process.hProcess, 143);
}

int ChildProcess::wait()
{
    if (system_->process.hProcess) {
        WaitForSingleObject(system_->process.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(system_->process.hProcess, &code);
        // Codes above the int range turn negative: 0xC0000005 becomes -1073741819.
        system_->exitCode = static_cast<int>(code);
        CloseHandle(system_->process.hProcess);
        CloseHandle(system_->process.hThread);
        system_->process = {};
    }
    return system_->exitCode;
}

bool ChildProcess::canInterrupt()
{
    return !underWine();
}

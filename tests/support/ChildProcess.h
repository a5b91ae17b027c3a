// A program of the project run as a process of its own, for tests: its
// standard streams from and to files of the test's, or pipes the test holds.
#pragma once

#include <memory>
#include <string>
#include <vector>

class ChildProcess {
public:
    // Where the standard streams go: a file's path, or empty for a pipe of
    // the test's (input, output) or for the null device (error).
    struct Streams {
        std::string input;
        std::string output;
        std::string error;
    };

    ChildProcess(const std::vector<std::string>& args, const Streams& streams);
    ~ChildProcess();   // ends a process still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line the program wrote to its output pipe, without its end;
    // empty once the pipe ends.
    std::string readLine();
    // Ends the input pipe, as a terminal's end of input would.
    void closeInput();
    // As from Ctrl-C.
    void interrupt();
    // As a CI job's time-out ends a program: SIGTERM on POSIX; on Windows,
    // which has no such request, TerminateProcess.
    void terminate();
    // The exit code, once the program has ended; 128 + the signal's number
    // for one ended by a signal.
    int wait();

    // Whether interrupt() reaches a program here: not under Wine, which
    // delivers no console event to another process.
    static bool canInterrupt();

private:
    struct System;
    std::unique_ptr<System> system_;
};

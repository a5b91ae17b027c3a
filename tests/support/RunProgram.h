// Runs a program of the project to its end, with what it printed on standard
// output and standard error, and its exit code.
#pragma once

#include "ChildProcess.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// What a program waits for before it gets a Ctrl-C: a state of the test's
// servers, polled. Past the outer bound the Ctrl-C comes all the same, so a
// test whose event never comes fails rather than hangs.
struct InterruptWhen {
    std::function<bool()> ready;
    std::chrono::milliseconds outerBound = std::chrono::seconds(30);
    bool terminate = false;   // a request to end (SIGTERM) instead of Ctrl-C
};

// `input` goes to its standard input; with `interrupt`, the program gets a
// Ctrl-C (or SIGTERM) once it is ready.
inline ProgramRun runProgram(const std::vector<std::string>& args, const std::string& input = {},
                             std::optional<InterruptWhen> interrupt = {})
{
    static std::atomic<int> runs{0};
    const auto base = std::filesystem::temp_directory_path() /
                      ("run-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-" +
                       std::to_string(++runs) + "-");
    const std::string in = base.string() + "in", out = base.string() + "out", err = base.string() + "err";
    std::ofstream(in, std::ios::binary) << input;
    ProgramRun run;
    {
        ChildProcess program(args, {in, out, err});
        if (interrupt) {
            const auto end = std::chrono::steady_clock::now() + interrupt->outerBound;
            while (!interrupt->ready() && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (interrupt->terminate)
                program.terminate();
            else
                program.interrupt();
        }
        run.exitCode = program.wait();
    }
    const auto slurp = [](const std::string& path) {
        std::stringstream text;
        text << std::ifstream(path, std::ios::binary).rdbuf();
        return text.str();
    };
    run.out = slurp(out);
    run.err = slurp(err);
    for (const std::string& path : {in, out, err})
        std::filesystem::remove(path);
    return run;
}

#ifdef WEIGHING_CLI
// Runs weighing-cli with `args`.
inline ProgramRun cli(std::vector<std::string> args, const std::string& input = {},
                      std::optional<InterruptWhen> interrupt = {})
{
    args.insert(args.begin(), WEIGHING_CLI);
    return runProgram(args, input, std::move(interrupt));
}
#endif

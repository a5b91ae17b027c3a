// Runs a program of the project to its end, with what it printed on standard
// output and standard error, and its exit code.
#pragma once

#include "ChildProcess.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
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

// `input` goes to its standard input. With `interruptAfter`, the program
// gets a Ctrl-C once that time has passed.
inline ProgramRun runProgram(const std::vector<std::string>& args, const std::string& input = {},
                             std::optional<std::chrono::milliseconds> interruptAfter = {})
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
        if (interruptAfter) {
            std::this_thread::sleep_for(*interruptAfter);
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
                      std::optional<std::chrono::milliseconds> interruptAfter = {})
{
    args.insert(args.begin(), WEIGHING_CLI);
    return runProgram(args, input, interruptAfter);
}
#endif

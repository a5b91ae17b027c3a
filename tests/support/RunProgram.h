// Runs a program of the project to its end, with what it printed on standard
// output and standard error, and its exit code.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// `input` goes to its standard input. With `interruptAfter`, the program
// gets a SIGINT (as from Ctrl-C) once that time has passed.
inline ProgramRun runProgram(const std::vector<std::string>& args, const std::string& input = {},
                             std::optional<std::chrono::milliseconds> interruptAfter = {})
{
    const auto base = std::filesystem::temp_directory_path() / ("run-" + std::to_string(getpid()) + "-");
    const std::string in = base.string() + "in", out = base.string() + "out", err = base.string() + "err";
    std::ofstream(in) << input;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ProgramRun run;
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        if (interruptAfter) {
            std::this_thread::sleep_for(*interruptAfter);
            kill(pid, SIGINT);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    const auto slurp = [](const std::string& path) {
        std::stringstream text;
        text << std::ifstream(path).rdbuf();
        return text.str();
    };
    run.out = slurp(out);
    run.err = slurp(err);
    for (const std::string& path : {in, out, err})
        std::filesystem::remove(path);
    return run;
}

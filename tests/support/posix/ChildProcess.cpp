/*
 * Runs a program through posix_spawn with its standard streams tied to files or pipes. Where no
 * file is named for input or output, the test keeps the other end of a pipe, which closeInput()
 * and readLine() work on. The pid is positive only while a child is still to be reaped; wait()
 * resets it and keeps the exit code, and the destructor uses it to decide whether there is a child
 * to kill.
 */
#include "support/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

struct ChildProcess::System {
    pid_t pid = -1;
    int input = -1;          // the test's end of the input pipe
    std::FILE* output = nullptr;
    int exitCode = -1;
};

ChildProcess::ChildProcess(const std::vector<std::string>& args, const Streams& streams)
    : system_(std::make_unique<System>())
{
    int inputPipe[2] = {-1, -1}, outputPipe[2] = {-1, -1};
    // Ends of a pipe that is not needed stay -1, which the code below takes as nothing to close or
    // read.
    if ((streams.input.empty() && pipe(inputPipe) != 0) || (streams.output.empty() && pipe(outputPipe) != 0))
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (streams.input.empty()) {
        posix_spawn_file_actions_adddup2(&actions, inputPipe[0], STDIN_FILENO);
        // The child must not keep the writing end of its own input, or it would never see the end
        // of that input.
        posix_spawn_file_actions_addclose(&actions, inputPipe[1]);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, streams.input.c_str(), O_RDONLY, 0);
    }
    if (streams.output.empty()) {
        posix_spawn_file_actions_adddup2(&actions, outputPipe[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, outputPipe[0]);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, streams.output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO,
                                     streams.error.empty() ? "/dev/null" : streams.error.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The pointers refer to the strings in `args`, which outlive the spawn call. The first one is
    // used as the program's path, with no search through PATH.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // A session of its own, as in a CI job: no controlling terminal, so that
    // a program never asks the developer's terminal for anything.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    const int spawned = posix_spawn(&system_->pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copies of these ends. If the test kept the writing end of the output,
    // readLine() would wait forever after the child had ended.
    for (int end : {inputPipe[0], outputPipe[1]})
        if (end >= 0)
            close(end);
    system_->input = inputPipe[1];
    if (outputPipe[0] >= 0)
        system_->output = fdopen(outputPipe[0], "r");
    if (spawned != 0) {
        system_->pid = -1;
        throw std::runtime_error("cannot start " + args.front());
    }
}

// The kill is followed by wait() so that no zombie process remains; a child already waited for
// gets no signal.
ChildProcess::~ChildProcess()
{
    if (system_->pid > 0) {
        kill(system_->pid, SIGKILL);
        wait();
    }
    closeInput();
    if (system_->output)
        std::fclose(system_->output);
}

// Blocks until a line or the end of output arrives. A blank line, the end and an output that went
// to a file all give an empty string, and a line over 4095 characters comes in pieces.
std::string ChildProcess::readLine()
{
    char line[4096] = {};
    if (!system_->output || !std::fgets(line, sizeof line, system_->output))
        return {};
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

void ChildProcess::closeInput()
{
    if (system_->input >= 0)
        close(system_->input);
    // Makes a second call harmless, such as the destructor's after the test's own.
    system_->input = -1;
}

void ChildProcess::interrupt()
{
    kill(system_->pid, SIGINT);
}

void ChildProcess::terminate()
{
    kill(system_->pid, SIGTERM);
}

int ChildProcess::wait()
{
    if (system_->pid > 0) {
        int status = 0;
        // A signal handled in the test process can break off the wait, which is then taken up
        // again.
        while (waitpid(system_->pid, &status, 0) < 0 && errno == EINTR) {
        }
        system_->pid = -1;
        // Death by a signal is reported as a shell does it: SIGTERM, 15, gives 143.
        system_->exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return system_->exitCode;
}

bool ChildProcess::canInterrupt()
{
    return true;
}

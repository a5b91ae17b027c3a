// The demo weighing service run as a process of its own on a free port of
// 127.0.0.1, for the life of one test; stopped with SIGTERM at the end.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

class DemoProcess {
public:
    DemoProcess()
    {
        int out[2];
        if (pipe(out) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // Its request log is not the test's business.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        char* argv[] = {const_cast<char*>(DEMO_SERVICE), const_cast<char*>("0"), nullptr};
        const int spawned = posix_spawn(&pid_, DEMO_SERVICE, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (spawned != 0) {
            close(out[0]);
            throw std::runtime_error("cannot start " DEMO_SERVICE);
        }
        // The first line names the endpoint, once the service listens.
        std::FILE* lines = fdopen(out[0], "r");
        char line[512] = {};
        const bool read = std::fgets(line, sizeof line, lines) != nullptr;
        std::fclose(lines);
        const std::string text = read ? line : "";
        const auto at = text.find("http://127.0.0.1:");
        if (at == std::string::npos) {
            stop();
            throw std::runtime_error("the demo service did not start: " + text);
        }
        port_ = std::stoi(text.substr(at + 17));
    }

    ~DemoProcess()
    {
        if (pid_ > 0)
            stop();
    }

    // Stops the service and gives its exit status (0 after a clean stop).
    int stop()
    {
        kill(pid_, SIGTERM);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    int port() const { return port_; }
    std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_) + "/TALUN_0602/TALUN_0602.asmx"; }
    std::string wsdl() const { return endpoint() + "?wsdl"; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// The demo weighing service run as a process of its own on a free port of
// 127.0.0.1, for the life of one test. It is stopped by the end of its
// standard input, which works the same on every system.
#pragma once

#include "ChildProcess.h"

#include <stdexcept>
#include <string>
#include <vector>

class DemoProcess {
public:
    // With `options` before the port (--rules FILE, --log FILE); what it
    // says on standard error goes to the file `errors`, or nowhere.
    explicit DemoProcess(const std::vector<std::string>& options = {}, const std::string& errors = {})
        : process_(arguments(options), {{}, {}, errors})
    {
        // The first line names the endpoint, once the service listens.
        const std::string line = process_.readLine();
        const auto at = line.find("http://127.0.0.1:");
        if (at == std::string::npos) {
            stop();
            throw std::runtime_error("the demo service did not start: " + line);
        }
        port_ = std::stoi(line.substr(at + 17));
    }

    ~DemoProcess() { stop(); }

    // Stops the service and gives its exit status (0 after a clean stop).
    int stop()
    {
        process_.closeInput();
        return process_.wait();
    }

    int port() const { return port_; }
    std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_) + "/TALUN_0602/TALUN_0602.asmx"; }
    std::string wsdl() const { return endpoint() + "?wsdl"; }

private:
    static std::vector<std::string> arguments(const std::vector<std::string>& options)
    {
        std::vector<std::string> args{DEMO_SERVICE, "--until-input-ends"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("0");
        return args;
    }

    ChildProcess process_;
    int port_ = 0;
};

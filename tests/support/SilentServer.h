// A TCP server on 127.0.0.1 at a free port that accepts connections (through
// the backlog) and never answers: a server that hangs.
#pragma once

#include "LoopbackListener.h"

#include <string>

class SilentServer {
public:
    SilentServer() : listener_(listenOnLoopback()) {}
    ~SilentServer() { close(listener_.socket); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(listener_.port) + "/x"; }

private:
    LoopbackListener listener_;
};

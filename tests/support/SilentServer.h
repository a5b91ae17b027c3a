// A TCP server on 127.0.0.1 at a free port that accepts connections (through
// the backlog) and never answers: a server that hangs.
#pragma once

#include "LoopbackSocket.h"

#include <string>

class SilentServer {
public:
    SilentServer() = default;
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(listener_.port()) + "/x"; }

private:
    LoopbackSocket listener_ = LoopbackSocket::listen();
};

// A TCP server on 127.0.0.1 at a free port that answers every request with
// the same bytes, written as given: for answers no HTTP library would send.
// It keeps every request as it arrived, so that even a header without a
// value can be seen.
// Connections are served one at a time on a thread of its own, until the
// server is destroyed.
#pragma once

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackSocket.h"

class RawServer {
public:
    // `closeAfterReply`: the connection ends after the reply; otherwise it
    // stays open for the next request on it.
    explicit RawServer(std::string reply, bool closeAfterReply = true)
        : reply_(std::move(reply)), closeAfterReply_(closeAfterReply)
    {
        thread_ = std::thread([this] { serve(); });
    }

    ~RawServer()
    {
        stop_ = true;
        thread_.join();
    }

    std::string url(const std::string& path = "/TALUN_0602/TALUN_0602.asmx") const
    {
        return "http://127.0.0.1:" + std::to_string(listener_.port()) + path;
    }
    int connections() const { return connections_; }
    // The heads of the requests answered so far, request line and blank line included.
    std::vector<std::string> heads() const
    {
        std::lock_guard guard(lock_);
        return heads_;
    }
    // The requests answered so far, head and body, byte for byte.
    std::vector<std::string> requests() const
    {
        std::lock_guard guard(lock_);
        return requests_;
    }

private:
    bool readable(const LoopbackSocket& socket) const
    {
        while (!stop_)
            if (socket.readable(20))
                return true;
        return false;
    }

    // Reads one request (head and a body of its Content-Length); false when the client is gone.
    bool readRequest(const LoopbackSocket& connection)
    {
        std::string data;
        char buffer[65536];
        std::size_t headEnd = std::string::npos;
        std::size_t bodyLength = 0;
        while (headEnd == std::string::npos || data.size() < headEnd + 4 + bodyLength) {
            if (!readable(connection))
                return false;
            const long got = connection.receive(buffer, sizeof buffer);
            if (got <= 0)
                return false;
            data.append(buffer, static_cast<std::size_t>(got));
            if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
                const auto at = data.find("Content-Length: ");
                if (at != std::string::npos && at < headEnd)
                    bodyLength = std::strtoul(data.c_str() + at + 16, nullptr, 10);
            }
        }
        std::lock_guard guard(lock_);
        heads_.push_back(data.substr(0, headEnd + 4));
        requests_.push_back(data);
        return true;
    }

    void serve()
    {
        while (readable(listener_)) {
            const LoopbackSocket connection = listener_.accept();
            if (!connection.valid())
                continue;
            ++connections_;
            while (readRequest(connection)) {
                connection.send(reply_);
                if (closeAfterReply_)
                    break;
            }
        }
    }

    std::string reply_;
    bool closeAfterReply_;
    LoopbackSocket listener_ = LoopbackSocket::listen();
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex lock_;
    std::vector<std::string> heads_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// A TCP server on 127.0.0.1 at a free port that answers every request with
// the same bytes, written as given: for answers no HTTP library would send.
// It keeps the head of every request as it arrived, so that even a header
// without a value can be seen.
// Connections are served one at a time on a thread of its own, until the
// server is destroyed.
#pragma once

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackListener.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

class RawServer {
public:
    // `closeAfterReply`: the connection ends after the reply; otherwise it
    // stays open for the next request on it.
    explicit RawServer(std::string reply, bool closeAfterReply = true)
        : reply_(std::move(reply)), closeAfterReply_(closeAfterReply)
    {
        const LoopbackListener listener = listenOnLoopback();
        listener_ = listener.socket;
        port_ = listener.port;
        thread_ = std::thread([this] { serve(); });
    }

    ~RawServer()
    {
        stop_ = true;
        thread_.join();
        close(listener_);
    }

    std::string url(const std::string& path = "/TALUN_0602/TALUN_0602.asmx") const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    int connections() const { return connections_; }
    // The heads of the requests answered so far, request line and blank line included.
    std::vector<std::string> heads() const
    {
        std::lock_guard guard(lock_);
        return heads_;
    }

private:
    bool readable(int fd) const
    {
        pollfd p{fd, POLLIN, 0};
        while (!stop_)
            if (poll(&p, 1, 20) > 0)
                return true;
        return false;
    }

    // Reads one request (head and a body of its Content-Length); false when the client is gone.
    bool readRequest(int fd)
    {
        std::string data;
        char buffer[65536];
        std::size_t headEnd = std::string::npos;
        std::size_t bodyLength = 0;
        while (headEnd == std::string::npos || data.size() < headEnd + 4 + bodyLength) {
            if (!readable(fd))
                return false;
            const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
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
        return true;
    }

    void serve()
    {
        while (readable(listener_)) {
            const int fd = accept(listener_, nullptr, nullptr);
            if (fd < 0)
                continue;
            ++connections_;
            while (readRequest(fd)) {
                send(fd, reply_.data(), reply_.size(), MSG_NOSIGNAL);
                if (closeAfterReply_)
                    break;
            }
            close(fd);
        }
    }

    std::string reply_;
    bool closeAfterReply_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex lock_;
    std::vector<std::string> heads_;
    std::thread thread_;
};

// Waits for any of a set of sockets to be ready, or for an instant of the
// steady clock: on Linux to within microseconds (epoll, with the waiting
// thread's timer slack set to one microsecond, and the last 50 µs before
// the instant polled), on Windows to the millisecond (WSAPoll).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace soap {

class SocketWatch {
public:
    struct Ready {
        std::uintptr_t socket;
        bool in = false, out = false, error = false;
    };

    SocketWatch();
    ~SocketWatch();
    SocketWatch(const SocketWatch&) = delete;
    SocketWatch& operator=(const SocketWatch&) = delete;

    // Watches `socket` for being readable and/or writable, in place of what
    // it was watched for; neither forgets it. Raises std::system_error.
    void watch(std::uintptr_t socket, bool in, bool out);
    // Waits until some socket is ready or `until` comes, and gives those
    // ready (valid until the next wait); none when `until` came first. On
    // Linux a wait may end up to 50 µs before `until`, for the caller to
    // wait again.
    const std::vector<Ready>& wait(std::chrono::steady_clock::time_point until);

private:
    struct System;
    std::unique_ptr<System> system_;
    std::vector<Ready> ready_;
};

} // namespace soap

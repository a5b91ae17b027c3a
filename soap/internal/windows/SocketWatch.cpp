#include "internal/SocketWatch.h"

#include <winsock2.h>

#include <algorithm>
#include <system_error>

namespace soap {

struct SocketWatch::System {
    std::vector<WSAPOLLFD> sockets;
};

SocketWatch::SocketWatch() : system_(std::make_unique<System>()) {}

SocketWatch::~SocketWatch() = default;

void SocketWatch::watch(std::uintptr_t socket, bool in, bool out)
{
    auto& all = system_->sockets;
    const auto at = std::find_if(all.begin(), all.end(), [&](const WSAPOLLFD& s) { return s.fd == socket; });
    if (!in && !out) {
        if (at != all.end())
            all.erase(at);
        return;
    }
    const SHORT events = static_cast<SHORT>((in ? POLLRDNORM : 0) | (out ? POLLWRNORM : 0));
    if (at != all.end())
        at->events = events;
    else
        all.push_back({static_cast<SOCKET>(socket), events, 0});
}

const std::vector<SocketWatch::Ready>& SocketWatch::wait(std::chrono::steady_clock::time_point until)
{
    ready_.clear();
    int timeout = -1;
    if (until != std::chrono::steady_clock::time_point::max()) {
        const auto left = std::max(until - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration{});
        // Rounded up, so as not to wake early.
        timeout = static_cast<int>((std::chrono::duration_cast<std::chrono::microseconds>(left).count() + 999) / 1000);
    }
    auto& all = system_->sockets;
    if (all.empty()) {
        if (timeout > 0)
            Sleep(static_cast<DWORD>(timeout));
        return ready_;
    }
    const int count = WSAPoll(all.data(), static_cast<ULONG>(all.size()), timeout);
    if (count == SOCKET_ERROR)
        throw std::system_error(WSAGetLastError(), std::system_category(), "WSAPoll");
    for (const WSAPOLLFD& s : all)
        if (s.revents)
            ready_.push_back({static_cast<std::uintptr_t>(s.fd), (s.revents & (POLLRDNORM | POLLHUP)) != 0,
                              (s.revents & POLLWRNORM) != 0, (s.revents & (POLLERR | POLLNVAL)) != 0});
    return ready_;
}

} // namespace soap

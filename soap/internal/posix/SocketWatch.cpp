#include "internal/SocketWatch.h"

#include <sys/epoll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>
#include <unordered_set>

namespace soap {

namespace {

// A thread that sleeps on the kernel's timer wakes some 30 µs after the
// instant on a virtual machine, even with the least slack; a wait ends this
// long before it, and the rest is polled, so that the instant is kept.
constexpr auto Polled = std::chrono::microseconds(50);

} // namespace

struct SocketWatch::System {
    int epoll = -1;
    std::unordered_set<int> watched;
    epoll_event events[256];
};

SocketWatch::SocketWatch() : system_(std::make_unique<System>())
{
    system_->epoll = epoll_create1(EPOLL_CLOEXEC);
    if (system_->epoll < 0)
        throw std::system_error(errno, std::generic_category(), "epoll_create1");
    // The default slack of 50 µs would make every wait to an instant that much late.
    prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
}

SocketWatch::~SocketWatch()
{
    ::close(system_->epoll);
}

void SocketWatch::watch(std::uintptr_t socket, bool in, bool out)
{
    const int fd = static_cast<int>(socket);
    const bool known = system_->watched.contains(fd);
    if (!in && !out) {
        // A socket already closed has left the set by itself.
        if (known)
            epoll_ctl(system_->epoll, EPOLL_CTL_DEL, fd, nullptr);
        system_->watched.erase(fd);
        return;
    }
    epoll_event event{};
    event.events = (in ? EPOLLIN : 0u) | (out ? EPOLLOUT : 0u);
    event.data.fd = fd;
    if (epoll_ctl(system_->epoll, known ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &event) != 0) {
        // The number may have been closed and opened again since it was added.
        if (!(known && errno == ENOENT && epoll_ctl(system_->epoll, EPOLL_CTL_ADD, fd, &event) == 0))
            throw std::system_error(errno, std::generic_category(), "epoll_ctl");
    }
    system_->watched.insert(fd);
}

const std::vector<SocketWatch::Ready>& SocketWatch::wait(std::chrono::steady_clock::time_point until)
{
    ready_.clear();
    int count = 0;
    if (until == std::chrono::steady_clock::time_point::max()) {
        count = epoll_wait(system_->epoll, system_->events, std::size(system_->events), -1);
    } else {
        const auto left = until - std::chrono::steady_clock::now();
        const auto ns = left > Polled ? std::chrono::duration_cast<std::chrono::nanoseconds>(left - Polled).count() : 0;
        const timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        count = epoll_pwait2(system_->epoll, system_->events, std::size(system_->events), &timeout, nullptr);
        if (count < 0 && errno == ENOSYS) {
            // A kernel before 5.11: milliseconds, rounded up so as not to wake early.
            count = epoll_wait(system_->epoll, system_->events, std::size(system_->events),
                               static_cast<int>((ns + 999999) / 1000000));
        }
    }
    if (count < 0) {
        if (errno == EINTR)
            return ready_;
        throw std::system_error(errno, std::generic_category(), "epoll_wait");
    }
    for (int i = 0; i < count; ++i) {
        const epoll_event& e = system_->events[i];
        ready_.push_back({static_cast<std::uintptr_t>(e.data.fd), (e.events & (EPOLLIN | EPOLLHUP)) != 0,
                          (e.events & EPOLLOUT) != 0, (e.events & EPOLLERR) != 0});
    }
    return ready_;
}

} // namespace soap

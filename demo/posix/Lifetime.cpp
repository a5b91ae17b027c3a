#include "LifetimeShared.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace demo {

void useExactOutput() {}

void claimPortAlone(std::uintptr_t socket)
{
    // Only SO_REUSEADDR: the library's default SO_REUSEPORT would let a
    // second copy listen on the same port without a word.
    const int yes = 1;
    setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

bool socketReady(std::uintptr_t socket, bool writing, int milliseconds)
{
    pollfd wait{static_cast<int>(socket), static_cast<short>(writing ? POLLOUT : POLLIN), 0};
    const int ready = ::poll(&wait, 1, milliseconds);
    return ready > 0 || (ready < 0 && errno != EINTR);
}

void endSending(std::uintptr_t socket)
{
    ::shutdown(static_cast<int>(socket), SHUT_WR);
}

ListenFailure lastListenFailure()
{
    const int error = errno;
    return {std::strerror(error), error == EADDRINUSE};
}

struct StopRequests::System {
    sigset_t signals{};
    std::thread waiter;
};

StopRequests::StopRequests(bool untilInputEnds, std::function<void()> stop)
    : shared_(std::make_shared<Shared>()), system_(std::make_unique<System>())
{
    shared_->stop = std::move(stop);
    // The signals are blocked in every thread and taken by one of their own.
    sigemptyset(&system_->signals);
    sigaddset(&system_->signals, SIGINT);
    sigaddset(&system_->signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &system_->signals, nullptr);
    system_->waiter = std::thread([shared = shared_, signals = system_->signals] {
        int signal = 0;
        sigwait(&signals, &signal);
        shared->request();
    });
    if (untilInputEnds) {
        // Left to run: a read of standard input cannot be broken off, and it ends with the process.
        std::thread([shared = shared_] {
            char buffer[512];
            while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
            }
            shared->request();
        }).detach();
    }
}

StopRequests::~StopRequests()
{
    shared_->end();
    pthread_kill(system_->waiter.native_handle(), SIGTERM);
    system_->waiter.join();
}

struct ReloadRequests::System {
    std::function<void()> reload;
    std::atomic<bool> ending{false};
    std::thread waiter;
};

ReloadRequests::ReloadRequests(std::function<void()> reload) : system_(std::make_unique<System>())
{
    system_->reload = std::move(reload);
    // SIGHUP is blocked in every thread made after this one, as the stop
    // signals are, and taken by a thread of its own; that thread blocks every
    // signal, so that those of the others never end the process through it.
    sigset_t hangUp{}, all{}, previous{};
    sigemptyset(&hangUp);
    sigaddset(&hangUp, SIGHUP);
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    system_->waiter = std::thread([system = system_.get(), hangUp] {
        for (;;) {
            int signal = 0;
            sigwait(&hangUp, &signal);
            if (system->ending)
                return;
            system->reload();
        }
    });
    sigaddset(&previous, SIGHUP);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

ReloadRequests::~ReloadRequests()
{
    system_->ending = true;
    pthread_kill(system_->waiter.native_handle(), SIGHUP);
    system_->waiter.join();
}

} // namespace demo

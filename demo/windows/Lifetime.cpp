/*
 * Sets up console output and sockets for Windows and turns outside events into stop requests. A
 * console event and the end of standard input both call request() on one Shared object, each from
 * a thread other than the constructor's. The console handler finds that object through `current`,
 * which the StopRequests constructor sets and its destructor clears, both under `currentLock`. A
 * reload function is accepted but not kept.
 */
#include "LifetimeShared.h"

#include "internal/windows/SystemText.h"

#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <io.h>

#include <winsock2.h>
#include <windows.h>

namespace demo {

void useExactOutput()
{
    // In text mode the C runtime would write each "\n" as "\r\n".
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

void claimPortAlone(std::uintptr_t socket)
{
    // On Windows SO_REUSEADDR would let a second copy take the port over.
    const BOOL yes = TRUE;
    setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
               sizeof yes);
}

bool socketReady(std::uintptr_t socket, bool writing, int milliseconds)
{
    WSAPOLLFD wait{static_cast<SOCKET>(socket), static_cast<SHORT>(writing ? POLLWRNORM : POLLRDNORM), 0};
    // Only a timeout, which returns 0, gives false; SOCKET_ERROR is not 0 and counts as ready too.
    return WSAPoll(&wait, 1, milliseconds) != 0;
}

void endSending(std::uintptr_t socket)
{
    ::shutdown(static_cast<SOCKET>(socket), SD_SEND);
}

ListenFailure lastListenFailure()
{
    const int error = WSAGetLastError();
    // Binding to a port that another socket holds exclusively can fail with WSAEACCES instead of
    // WSAEADDRINUSE.
    if (error == WSAEADDRINUSE || error == WSAEACCES)
        return {"Address already in use", true};
    return {soap::systemErrorText(static_cast<unsigned long>(error)), false};
}

namespace {

// A console handler gets no context: the requests of the one StopRequests of the process.
std::mutex currentLock;
std::shared_ptr<StopRequests::Shared> current;

BOOL WINAPI onConsoleEvent(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    std::shared_ptr<StopRequests::Shared> shared;
    {
        // The copy keeps the object alive if the destructor clears `current` meanwhile, and lets
        // request() run without the lock held.
        std::lock_guard guard(currentLock);
        shared = current;
    }
    if (shared)
        shared->request();
    // TRUE ends the search for handlers; the default one would end the process.
    return TRUE;
}

} // namespace

struct StopRequests::System {
};

StopRequests::StopRequests(bool untilInputEnds, std::function<void()> stop)
    : shared_(std::make_shared<Shared>()), system_(std::make_unique<System>())
{
    // Set before the handler and the reading thread exist, as either may call request() at once.
    shared_->stop = std::move(stop);
    {
        std::lock_guard guard(currentLock);
        current = shared_;
    }
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    if (untilInputEnds) {
        // Left to run: a read of standard input cannot be broken off, and it ends with the process.
        std::thread([shared = shared_] {
            char buffer[512];
            DWORD got = 0;
            while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0) {
            }
            shared->request();
        }).detach();
    }
}

StopRequests::~StopRequests()
{
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    shared_->end();
    std::lock_guard guard(currentLock);
    current.reset();
}

struct ReloadRequests::System {
};

ReloadRequests::ReloadRequests(std::function<void()>) : system_(std::make_unique<System>())
{
}

ReloadRequests::~ReloadRequests() = default;

} // namespace demo

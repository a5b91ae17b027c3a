// What of running the service differs between systems: claiming its port,
// the reason a port could not be had, waiting for a socket, and the
// requests to stop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace demo {

// Standard output and error written byte for byte: on Windows a text-mode
// stream would turn each LF into CRLF.
void useExactOutput();

// Set on the listening socket before it binds, so that the port is the
// service's alone: a second copy fails instead of sharing it.
void claimPortAlone(std::uintptr_t socket);

// Whether `socket` can be read (or, with `writing`, written) within
// `milliseconds`; an error counts as ready.
bool socketReady(std::uintptr_t socket, bool writing, int milliseconds);

// Sends nothing more on `socket` (the client reads the end of the data).
void endSending(std::uintptr_t socket);

// Why the last bind or listen on this thread failed.
struct ListenFailure {
    std::string reason;
    bool portTaken;
};
ListenFailure lastListenFailure();

// Waits for a request to stop: Ctrl-C, SIGTERM (on Windows: Ctrl-Break or
// the console closing) and, with `untilInputEnds`, the end of standard
// input, which is how a program that started the service can stop it on any
// system. Then calls `stop`, once, from a thread of its own. Made before the
// server starts its threads.
class StopRequests {
public:
    StopRequests(bool untilInputEnds, std::function<void()> stop);
    ~StopRequests();   // `stop` is not called after this
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    struct System;
    std::unique_ptr<System> system_;
};

// Waits for requests to read the rules again: SIGHUP where there is one (on
// Windows there is none, and this waits for nothing: the file's change is
// what has it read again there). Calls `reload` from a thread of its own for
// each. Made before the server starts its threads.
class ReloadRequests {
public:
    explicit ReloadRequests(std::function<void()> reload);
    ~ReloadRequests();   // `reload` is not called after this
    ReloadRequests(const ReloadRequests&) = delete;
    ReloadRequests& operator=(const ReloadRequests&) = delete;

private:
    struct System;
    std::unique_ptr<System> system_;
};

} // namespace demo

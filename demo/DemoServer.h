// The demo's HTTP server: the library's request handling, over connections
// of its own that bound how long a client may hold one and that end at once
// when the service stops. Without them a client sending a byte now and then
// would hold a connection thread for ever, and a stop would wait for it.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>

class DemoServer : public httplib::Server {
public:
    // From its first byte, a request's head and body must arrive within this.
    static constexpr std::chrono::seconds RequestTime{5};
    // A connection may wait this long for its next request.
    static constexpr std::chrono::seconds IdleTime{5};
    // Each piece of an answer must be taken by the client within this.
    static constexpr std::chrono::seconds AnswerTime{5};
    // Connections the system may queue before they are taken.
    static constexpr int Backlog = 512;

    // Lets the system queue Backlog connections. Called after the bind.
    void deepenBacklog();
    // Stops taking connections and ends those open at their next wait,
    // within a tenth of a second, whatever their clients do.
    void stopNow();
    // Closes the connection of the request answered on this thread once
    // its answer is sent: what is left of the request is not read.
    static void closeAfterAnswer();
    // Closes the connection of the request being answered on this thread
    // without sending it anything: the answer made is not written.
    static void closeWithoutAnswer();
    // Waits `time`, or less once the server stops; whether the whole time passed.
    bool waitUnlessStopping(std::chrono::milliseconds time) const;
    // Logs each answer with `logger`. An answer to a request that could not
    // be read (malformed, too large or too slow: 400, 408, 413, 414, 431)
    // also closes its connection, so that what follows is never read as
    // further requests, and the connection is logged once.
    void logAnswers(httplib::Logger logger);

private:
    bool process_and_close_socket(socket_t sock) override;

    std::atomic<bool> stopping_{false};
};

// Calls a loopback server holds unanswered until the test lets them go, so
// that a program can be stopped while they are under way: the test waits
// for the calls to arrive, not for time to pass.
#pragma once

#include "LoopbackServer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

class HeldCalls {
public:
    using Held = std::function<bool(const httplib::Request&)>;

    // Holds the requests for which `held` is true; every request when it is empty.
    explicit HeldCalls(Held held = {}) : held_(std::move(held)) {}
    HeldCalls(const HeldCalls&) = delete;
    HeldCalls& operator=(const HeldCalls&) = delete;

    // A handler for a server that this object outlives: answers `answer`,
    // a held request once it is let go (or after a minute, so that a failed
    // test still ends).
    LoopbackServer::Handler answering(std::string answer)
    {
        return [this, answer = std::move(answer)](const httplib::Request& request, httplib::Response& response) {
            ++arrived_;
            if (!held_ || held_(request)) {
                std::unique_lock guard(lock_);
                ++holding_;
                go_.wait_for(guard, std::chrono::minutes(1), [&] { return released_; });
                --holding_;
            }
            response.set_content(answer, "text/xml");
        };
    }

    // Lets every held call go, and every later one pass.
    void release()
    {
        std::lock_guard guard(lock_);
        released_ = true;
        go_.notify_all();
    }

    // Releases when it goes: declared after the server, it lets the calls go
    // before the server stops, which waits for its handlers.
    struct Release {
        HeldCalls& calls;
        ~Release() { calls.release(); }
    };
    Release releasedAtEnd() { return Release{*this}; }

    int arrived() const { return arrived_; }
    int holding() const
    {
        std::lock_guard guard(lock_);
        return holding_;
    }

private:
    Held held_;
    std::atomic<int> arrived_{0};
    mutable std::mutex lock_;
    std::condition_variable go_;
    bool released_ = false;
    int holding_ = 0;
};

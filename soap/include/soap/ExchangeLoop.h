// Runs the exchanges of many bindings from one thread, on libcurl's multi
// interface: each binding keeps its own handle and settings, the loop's
// connections are kept alive among them, and one wait serves them all, so
// that no exchange waits for a thread of its own to wake. A loop and the
// bindings it runs belong to the thread that makes it.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace soap {

class HttpBinding;
class SocketWatch;

class ExchangeLoop {
public:
    using Clock = std::chrono::steady_clock;
    // Told how an exchange ended: null when the answer came (in the string
    // given to post()), else what Execute() would have raised.
    using Done = std::function<void(std::exception_ptr error)>;

    ExchangeLoop();
    // Gives up the exchanges under way.
    ~ExchangeLoop();
    ExchangeLoop(const ExchangeLoop&) = delete;
    ExchangeLoop& operator=(const ExchangeLoop&) = delete;

    // Starts posting `request` through `binding` as Execute() does. The
    // binding, the request and `answer` must stay as they are until `done`
    // is told; an exchange that cannot start is told so at the next run().
    void post(HttpBinding& binding, std::string_view request, std::string& answer, Done done);
    // Moves the exchanges under way on until one or more end, or `until`
    // comes (waiting to that instant to within microseconds where the
    // system allows, also with nothing under way), and tells each that
    // ended; gives how many did. What a Done raises leaves run(); the
    // others that ended are told at the next.
    std::size_t run(Clock::time_point until);
    // Gives up every exchange under way without telling it; their
    // bindings' connections are closed.
    void abandonAll();
    // Exchanges posted and not yet told.
    std::size_t underWay() const { return running_.size() + ended_.size(); }

private:
    struct Running {
        HttpBinding* binding;
        Done done;
    };
    struct Ended {
        Done done;
        std::exception_ptr error;
    };

    struct Callbacks;   // libcurl's, in its own types
    void act(std::uintptr_t socket, int events);
    void collectEnded();
    std::size_t tellEnded();

    void* multi_ = nullptr;
    std::unique_ptr<SocketWatch> watch_;
    Clock::time_point curlDue_ = Clock::time_point::max();   // when libcurl asks to be called whatever the sockets do
    std::unordered_map<void*, Running> running_;              // by easy handle
    std::deque<Ended> ended_;
};

} // namespace soap

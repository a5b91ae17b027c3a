// The calls of a load run: every connection kept alive, the connections of
// each worker thread driven by one exchange loop, so that no call waits for
// a thread to wake. Each connection is set up and warmed (its port made and,
// in WSDL mode, the document read) and every request written before the
// run's clock starts. A call's latency counts from its start, at a --rate
// from when it was due. Every answer is read and judged as `check` judges it.
// At the end of --duration no call starts any more, and those under way are
// given --grace to end before they are given up.
#pragma once

#include "Load.h"
#include "LoadCalls.h"

#include "records/NodeSettings.h"
#include "records/Options.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

class LoadRun {
public:
    using Clock = std::chrono::steady_clock;
    // Told from the workers' threads, one at a time: a call that ended, and
    // one still under way once the run's time and its grace ended, given up unanswered.
    struct Listener {
        std::function<void(const CallOutcome& outcome)> ended;
        std::function<void(double startSeconds)> notAnswered;
    };

    // The threads `o` asks for: --workers, else the cores the program may
    // run on; at most one for each connection.
    static long workersFor(const Options& o);

    LoadRun(const Options& o, const NodeSettings& node, LoadCalls& calls, const std::atomic<bool>& interrupted);

    // Makes the calls, telling `listener` of each. Raises what preparing the
    // calls raises, before the clock starts, and std::system_error when the
    // threads cannot start.
    void run(const Listener& listener);
    // When the clock started.
    // When the clock started; the epoch before it has.
    Clock::time_point started() const { return started_; }
    // When --duration ends the run; the latest time point without one, or before the clock started.
    Clock::time_point deadline() const { return deadline_; }
    // The address the calls go to, as the first connection set up has it
    // (in WSDL mode, where the document said); empty when none was set up.
    const std::string& endpoint() const { return endpoint_; }

private:
    struct Connection;
    class Worker;

    // When call `index` is due at the run's rate.
    Clock::time_point scheduled(long index) const;
    double secondsAt(Clock::time_point at) const;

    const Options& o_;
    const NodeSettings& node_;
    LoadCalls& calls_;
    const std::atomic<bool>& interrupted_;
    std::atomic<Clock::time_point> started_{};   // read by a progress line as the run goes
    Clock::time_point deadline_ = Clock::time_point::max();
    // Until when the calls under way at the deadline may end: --grace after it.
    Clock::time_point graceEnd_ = Clock::time_point::max();
    std::string endpoint_;
    std::atomic<long> next_{0};
};

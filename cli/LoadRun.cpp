#include "LoadRun.h"

#include "CommandSupport.h"
#include "records/RecordRun.h"
#include "records/Trace.h"
#include "service/Commands.h"
#include "service/TestRecord.h"

#include "soap/Errors.h"
#include "soap/ExchangeLoop.h"

#include <algorithm>
#include <exception>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

namespace {

// What a call's judged result counts as in the summary.
CallOutcome outcomeOf(const RecordResult& result)
{
    CallOutcome outcome;
    if (result.verdict == RecordResult::Verdict::Error) {
        outcome.error = result.error;
        return outcome;
    }
    outcome.code = result.faulted ? "(fault)" : result.answered ? result.code : "(no record)";
    outcome.asExpected = result.verdict == RecordResult::Verdict::Passed;
    for (const std::string& difference : result.contract)
        outcome.contract += (outcome.contract.empty() ? "" : "; ") + difference;
    return outcome;
}

// How often the workers look up from their calls for Ctrl-C.
constexpr auto Glance = std::chrono::milliseconds(100);

// Where the workers wait for the clock to start: each says when it is set
// up, and the run lets them all go at once, or none. (A mutex and condition
// rather than std::latch, whose wait loses wake-ups in MinGW's library.)
class StartingLine {
public:
    explicit StartingLine(long workers) : notReady_(workers) {}

    void ready()
    {
        std::lock_guard guard(lock_);
        if (--notReady_ == 0)
            changed_.notify_all();
    }
    void waitForAll()
    {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return notReady_ == 0; });
    }
    // Lets the workers go: to make their calls, or with `cancelled` to end.
    void open(bool cancelled)
    {
        std::lock_guard guard(lock_);
        open_ = true;
        cancelled_ = cancelled;
        changed_.notify_all();
    }
    // Whether to make the calls once let go.
    bool go()
    {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return open_; });
        return !cancelled_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    long notReady_;
    bool open_ = false, cancelled_ = false;
};

} // namespace

long LoadRun::workersFor(const Options& o)
{
    long cores = static_cast<long>(std::thread::hardware_concurrency());
#ifdef __linux__
    // The cores this process may run on (taskset, a container's share), not all the machine has.
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        cores = CPU_COUNT(&allowed);
#endif
    return std::clamp(o.workers > 0 ? o.workers : cores, 1L, std::max(o.concurrency, 1L));
}

struct LoadRun::Connection {
    long number = 0;   // from 0, over all workers
    soap::InterfacePtr<TALUN_0602Soap> port;
    ExchangeLog log;
    std::string failure;   // why it could not be set up: it then fails one call and stops
    long made = 0;
    // The call under way: its number, when it started (at a rate, when it was due) and what it sends.
    long index = 0;
    Clock::time_point start;
    std::shared_ptr<const PreparedCall> call;
};

// One thread and the connections it drives, on one exchange loop.
class LoadRun::Worker {
public:
    Worker(LoadRun& run, std::vector<long> numbers) : run_(run), connections_(numbers.size())
    {
        for (std::size_t i = 0; i < numbers.size(); ++i)
            connections_[i].number = numbers[i];
    }

    // Makes the loop and each connection's port, on the worker's thread;
    // in WSDL mode each reads the document, as submit does.
    void setUp()
    {
        try {
            loop_.emplace();
        } catch (const std::exception& e) {
            for (Connection& c : connections_)
                c.failure = withFullStop(e.what());
            return;
        }
        for (Connection& c : connections_) {
            try {
                c.port = portFor(run_.o_);
                // Every answer is judged as check judges it: by the contract, too.
                c.port->Proxy().CheckContract = true;
                run_.node_.applyTo(c.port->Proxy().HTTPWebNode(), false);
                if (run_.node_.trace())
                    c.log.attach(c.port->Proxy().HTTPWebNode());
                const auto request = TALUN_0602::testRequest();
                submissionRequest(*c.port, *request);
                // The loop gives up its calls itself, on Ctrl-C and at the run's end: libcurl
                // need not call back at every turn of every call to ask.
                c.port->Proxy().HTTPWebNode().Hooks.abandon = nullptr;
            } catch (const std::exception& e) {
                c.failure = withFullStop(e.what());
            }
        }
    }

    // A port that was set up, to write requests with before the clock starts; null when none was.
    TALUN_0602Soap* aPort()
    {
        for (Connection& c : connections_)
            if (c.failure.empty())
                return c.port.get();
        return nullptr;
    }

    void work(const Listener& listener)
    {
        listener_ = &listener;
        const Options& o = run_.o_;
        // Ctrl-C while the connections were set up: nothing to say of them.
        if (run_.interrupted_)
            return;
        for (Connection& c : connections_) {
            if (c.failure.empty())
                idle_.push_back(&c);
            else if (o.calls == 0 || run_.next_++ < o.calls)
                listener.ended({0, {}, c.failure});
        }
        std::optional<long> taken;   // a call whose time has not come
        bool noMore = false;
        while (!run_.interrupted_) {
            auto now = Clock::now();
            if (now >= run_.deadline_) {
                // The duration is over: the calls under way have the grace to end, and no other starts.
                noMore = true;
                if (busy_ == 0 || now >= run_.graceEnd_)
                    break;
            }
            while (!idle_.empty() && !noMore) {
                if (!taken) {
                    const long i = run_.next_++;
                    if (o.calls > 0 && i >= o.calls) {
                        noMore = true;
                        break;
                    }
                    taken = i;
                }
                const auto due = o.rate > 0 ? run_.scheduled(*taken) : now;
                if (due >= run_.deadline_) {
                    noMore = true;
                    break;
                }
                if (due > now && due > (now = Clock::now()))
                    break;
                Connection& c = *idle_.back();
                idle_.pop_back();
                start(c, *taken, o.rate > 0 ? due : Clock::now());
                taken.reset();
            }
            // Done with every call, or without a connection that could make one.
            if (busy_ == 0 && (noMore || idle_.empty()))
                break;
            auto until = std::min(now >= run_.deadline_ ? run_.graceEnd_ : run_.deadline_, now + Glance);
            if (taken && !idle_.empty())
                until = std::min(until, run_.scheduled(*taken));
            loop_->run(until);
        }
        // The calls under way when the run's time and grace ended are given up unanswered; on Ctrl-C, without a word.
        if (!run_.interrupted_)
            for (Connection& c : connections_)
                if (c.call)
                    listener.notAnswered(run_.secondsAt(c.start));
        if (loop_)
            loop_->abandonAll();
    }

private:
    void start(Connection& c, long index, Clock::time_point at)
    {
        c.index = index;
        c.start = at;
        ++busy_;
        try {
            c.call = run_.calls_.next(index, *c.port);
        } catch (const std::exception& e) {
            // The record file could not be read again from its start.
            c.call.reset();
            --busy_;
            idle_.push_back(&c);
            listener_->ended({0, {}, withFullStop(e.what()), true, run_.secondsAt(at)});
            return;
        }
        try {
            startWritten(*c.port, *loop_, c.call->body, c.call->action,
                         [this, &c](const SubmissionAnswer& answer) { ended(c, answer); });
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            ended(c, [&]() -> std::unique_ptr<TALUN_0602_Resp> { std::rethrow_exception(error); });
        }
    }

    void ended(Connection& c, const SubmissionAnswer& answer)
    {
        --busy_;
        idle_.push_back(&c);
        const std::shared_ptr<const PreparedCall> call = std::move(c.call);
        CallOutcome outcome;
        try {
            outcome = outcomeOf(judgedAnswer(call->row, c.port->Proxy(), c.start, answer, run_.o_.lenientContract));
        } catch (const soap::SilentAbort&) {
            if (!run_.interrupted_)
                listener_->notAnswered(run_.secondsAt(c.start));
            return;
        }
        outcome.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - c.start).count();
        outcome.startSeconds = run_.secondsAt(c.start);
        outcome.line = call->row.line;
        outcome.record = call->row.name;
        // The trace keeps each connection's first exchange and every failed one, so that it stays small.
        const std::string exchanges = c.log.take();
        if (!exchanges.empty() && (c.made == 0 || !outcome.error.empty() || !outcome.asExpected))
            run_.node_.trace()->write("connection " + std::to_string(c.number + 1) + " call " +
                                          std::to_string(c.index + 1),
                                      exchanges);
        ++c.made;
        listener_->ended(outcome);
    }

    LoadRun& run_;
    std::vector<Connection> connections_;
    std::optional<soap::ExchangeLoop> loop_;
    const Listener* listener_ = nullptr;
    std::vector<Connection*> idle_;
    long busy_ = 0;
};

LoadRun::LoadRun(const Options& o, const NodeSettings& node, LoadCalls& calls, const std::atomic<bool>& interrupted)
    : o_(o), node_(node), calls_(calls), interrupted_(interrupted)
{
}

LoadRun::Clock::time_point LoadRun::scheduled(long index) const
{
    return started_.load() + std::chrono::duration_cast<Clock::duration>(
                          std::chrono::duration<double>(static_cast<double>(index) / o_.rate));
}

double LoadRun::secondsAt(Clock::time_point at) const
{
    return std::chrono::duration<double>(at - started_.load()).count();
}

void LoadRun::run(const Listener& listener)
{
    const long count = workersFor(o_);
    std::vector<std::unique_ptr<Worker>> workers;
    for (long w = 0; w < count; ++w) {
        std::vector<long> numbers;
        for (long c = w; c < o_.concurrency; c += count)
            numbers.push_back(c);
        workers.push_back(std::make_unique<Worker>(*this, std::move(numbers)));
    }
    // Every worker sets up its connections; the clock starts once all have
    // and the requests are written.
    StartingLine line(count);
    std::vector<std::jthread> threads;
    try {
        for (auto& worker : workers)
            threads.emplace_back([&, w = worker.get()] {
                w->setUp();
                line.ready();
                if (line.go())
                    w->work(listener);
            });
    } catch (...) {
        // The threads started so far are let go without calls.
        line.open(true);
        throw;
    }
    line.waitForAll();
    try {
        TALUN_0602Soap* writer = nullptr;
        for (auto& worker : workers)
            if (!writer)
                writer = worker->aPort();
        // With no connection set up, every call fails as its connection did.
        if (writer)
            calls_.prepare(*writer);
    } catch (...) {
        line.open(true);
        throw;
    }
    for (auto& worker : workers)
        if (TALUN_0602Soap* port = worker->aPort(); port && endpoint_.empty())
            endpoint_ = port->Proxy().HTTPWebNode().URL();
    const auto now = Clock::now();
    started_ = now;
    if (o_.duration > 0) {
        deadline_ = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o_.duration));
        graceEnd_ = deadline_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o_.grace));
    }
    line.open(false);
}

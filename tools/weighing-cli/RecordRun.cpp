/*
 * Submits weighing records over several connections at once and still reports the results in file
 * order. The calling thread numbers the records as it reads them and queues them; one thread per
 * connection takes them from the queue, calls submitRecord and stores the result under the
 * record's number. The calling thread then hands on results as long as the next number is there.
 * One mutex guards the queue, the results and the stop flag, and is released around file reads,
 * calls and reports.
 */
#include "RecordRun.h"

#include "Commands.h"

#include "soap/Errors.h"
#include "soap/Text.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

std::string RecordResult::expectation() const
{
    return "EX_SUBRC \"" + expectedCode + "\"" +
           (expectedStatus.empty() ? std::string() : " and BTSSTATUS matching /" + expectedStatus + "/");
}

std::string RecordResult::outcome() const
{
    // A call that raised leaves `answered` false as well, so the error has to be tested first.
    if (verdict == Verdict::Error)
        return "error: " + error;
    if (!answered)
        return "an answer without record";
    return "EX_SUBRC \"" + code + "\", BTSSTATUS \"" + status + "\"";
}

RecordResult submitRecord(TALUN_0602Soap& port, const RecordRow& row)
{
    RecordResult result;
    result.line = row.line;
    // The row must hold at least one value, since front() of an empty container is undefined.
    result.shipment = row.values.front();
    result.expectedCode = row.expectedCode;
    result.expectedStatus = row.expectedStatus;
    // Started before the request is built, so `seconds` covers building, call and judging, also
    // when the call fails.
    const auto started = std::chrono::steady_clock::now();
    try {
        const auto request = row.request();
        const auto answer = port.SubmitDocument_0602(request.get());
        result.answered = answer != nullptr;
        if (answer) {
            result.code = soap::toUtf8(answer->EX_SUBRC);
            result.status = soap::toUtf8(answer->BTSSTATUS);
        }
        // Without a record the expectations are not asked at all and the verdict is Failed.
        result.verdict = result.answered && row.expects(result.code, result.status) ? RecordResult::Verdict::Passed
                                                                                     : RecordResult::Verdict::Failed;
    } catch (const soap::SilentAbort&) {
        // Passed on without a verdict, so that the caller can drop the call rather than count it
        // as an error.
        throw;
    } catch (const std::exception& e) {
        result.verdict = RecordResult::Verdict::Error;
        result.error = withFullStop(e.what());
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
}

// Only a reference to the flag is kept, so the flag must outlive this object.
RecordRun::RecordRun(long connections, PortMaker makePort, bool failFast, const std::atomic<bool>& interrupted)
    : connections_(connections), makePort_(std::move(makePort)), failFast_(failFast), interrupted_(interrupted)
{
}

// Returns or raises only after every connection's thread is joined. `report` runs on the calling
// thread without the lock, so a slow one holds up no call under way.
void RecordRun::run(RecordFile& file, const std::function<void(const RecordResult&)>& report)
{
    // Records read ahead of the first one not yet reported: a bound, so that
    // a long file never sits in memory whatever the connections do.
    const long window = connections_ * 16;

    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::pair<long, RecordRow>> waiting;
    // Results that wait for an earlier one: if record 0 is slow, 1 and 2 stay here until it is
    // done.
    std::map<long, RecordResult> done;
    bool stopping = false;   // no more records are taken

    const auto work = [&] {
        soap::InterfacePtr<TALUN_0602Soap> port;
        std::string setupError;
        try {
            port = makePort_();
        } catch (const std::exception& e) {
            // Every record this connection takes fails with the reason.
            setupError = withFullStop(e.what());
        }
        // Taken only after the port is made, so a slow setup holds up no other connection.
        std::unique_lock guard(lock);
        for (;;) {
            changed.wait(guard, [&] { return stopping || !waiting.empty(); });
            // The wait lets an empty queue through only when `stopping` is set, so this is the
            // thread's one way out.
            if (waiting.empty())
                return;
            auto [index, row] = std::move(waiting.front());
            waiting.pop_front();
            guard.unlock();
            RecordResult result;
            bool abandoned = false;
            if (port) {
                try {
                    result = submitRecord(*port, row);
                } catch (const soap::SilentAbort&) {
                    abandoned = true;
                }
            } else {
                result = {row.line, row.values.front(), RecordResult::Verdict::Error, false, {}, {}, setupError,
                          row.expectedCode, row.expectedStatus, 0};
            }
            guard.lock();
            if (!abandoned)
                done.emplace(index, std::move(result));
            changed.notify_all();
        }
    };

    std::vector<std::thread> threads;
    const auto stopAll = [&] {
        {
            std::lock_guard guard(lock);
            // Set under the lock: otherwise a thread that has just tested the condition, but does
            // not sleep yet, could miss the notification.
            stopping = true;
            waiting.clear();
        }
        changed.notify_all();
        for (std::thread& t : threads)
            t.join();
        threads.clear();
    };
    try {
        for (long c = 0; c < connections_; ++c)
            threads.emplace_back(work);

        // The difference of the two is what the window bounds: with one connection it is 16, so
        // record 16 is read only once record 0 is reported.
        long read = 0, reported = 0;
        bool fileEnded = false;
        std::unique_lock guard(lock);
        while (!interrupted_) {
            // Read ahead while the window has room.
            while (!fileEnded && !stopping && read - reported < window) {
                // Only this thread touches the file, so reading needs no lock, and the connections
                // can go on taking and storing meanwhile.
                guard.unlock();
                std::optional<RecordRow> row = file.next();
                guard.lock();
                if (!row) {
                    fileEnded = true;
                    break;
                }
                waiting.emplace_back(read++, std::move(*row));
                changed.notify_all();
            }
            // Hand on what is done, in order.
            for (auto next = done.find(reported); !stopping && next != done.end(); next = done.find(reported)) {
                // Moved out before the erase, which ends the life of the map's entry.
                const RecordResult result = std::move(next->second);
                done.erase(next);
                ++reported;
                guard.unlock();
                report(result);
                guard.lock();
                if (failFast_ && result.verdict != RecordResult::Verdict::Passed) {
                    // Results of later records that are already done stay unreported, as the loop
                    // condition tests this flag.
                    stopping = true;
                    waiting.clear();
                }
            }
            if ((fileEnded || stopping) && (reported == read || stopping))
                break;
            // Setting `interrupted_` signals nothing here, so the time limit is what gets it
            // noticed, within about 200 ms when idle.
            changed.wait_for(guard, std::chrono::milliseconds(200));
        }
        // stopAll locks the same mutex, which a thread must not lock twice.
        guard.unlock();
        stopAll();
    } catch (...) {
        // Also reached when a thread cannot be started: those already running must be joined,
        // since destroying a joinable std::thread ends the program.
        stopAll();
        throw;
    }
}

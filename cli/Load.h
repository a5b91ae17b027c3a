// The load command's bookkeeping: the outcome of each call, and the summary
// of a run. Calls answered as expected and the others are counted apart:
// the rate is that of calls answered as expected, the latencies are those
// of answered calls (a refused connection is fast and says nothing of the
// service), errors are grouped by kind, and so are the ways answers broke
// the contract. Errors whose messages differ in
// their figures only ("after 3 ms", a port) are one kind of error, shown by
// its first message. Thresholds judge a run for a pipeline.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Latencies in a histogram of fixed size, however long the run: buckets of
// one microsecond up to 2 ms, then 1,024 buckets for each doubling, so that
// every value is kept within 0.1 % up to 2^36 µs (19 hours). About 250 KiB.
class LatencyHistogram {
public:
    LatencyHistogram();
    void add(double milliseconds);
    std::uint64_t count() const { return count_; }
    // The nearest-rank percentile, as the highest value of its bucket; 0 when empty.
    double percentile(double p) const;
    double max() const { return max_; }
    double mean() const { return count_ ? sumMs_ / static_cast<double>(count_) : 0; }
    // Empties it, keeping its room.
    void clear();
    // The values in at most `bins` bins of equal ratio from the least to the
    // most, each as the highest value it holds (ms) and how many it holds.
    std::vector<std::pair<double, std::uint64_t>> distribution(int bins) const;

    // The bucket of `milliseconds`, and the highest value a bucket holds (ms).
    static std::size_t bucketOf(double milliseconds);
    static double highestOf(std::size_t bucket);

private:
    static constexpr int SubBucketBits = 11;   // 2,048 one-microsecond buckets before the first doubling
    static constexpr int Doublings = 26;
    static std::size_t bucketOfMicros(std::uint64_t micros);

    std::vector<std::uint64_t> buckets_;
    std::uint64_t count_ = 0;
    double sumMs_ = 0;
    double max_ = 0;
};

// The same buckets kept only where a value fell, for the latencies of one
// record of many: its room grows with the distinct buckets its calls met,
// never beyond the fixed histogram's.
class SparseLatencies {
public:
    void add(double milliseconds);
    std::uint64_t count() const { return count_; }
    // As LatencyHistogram::percentile.
    double percentile(double p) const;

private:
    std::map<std::size_t, std::uint64_t> buckets_;
    std::uint64_t count_ = 0;
    double max_ = 0;
};

struct CallOutcome {
    double milliseconds = 0;   // from the call's scheduled start
    std::string code;          // EX_SUBRC of the answer, "(no record)" without one; empty after an error
    std::string error;         // the error's message as the window shows it
    bool asExpected = true;    // the answer is the one expected
    double startSeconds = 0;   // when the call was (scheduled to be) started, from the run's start
    // The record of a --records file the call sent: its line (0 for the test
    // record) and name, valid while the outcome is being told.
    long line = 0;
    std::string_view record{};
    std::string contract{};    // how the answer broke the contract, its differences joined; empty when it kept it
};

// The line of --out of a call of a run that began at `runStart`: when the
// call began (UTC), its latency in ms (none for a call not answered), its
// outcome ("as expected", "not as expected", "error", "not answered") and
// its EX_SUBRC or error, as CSV.
std::string callLine(const CallOutcome& call, const char* outcome, std::chrono::system_clock::time_point runStart);
inline constexpr const char* CallLinesHeader = "start,latency_ms,outcome,EX_SUBRC,error\n";

// One limit a run must keep: "p99<250ms", "p(95)<0.1s", "max<2s",
// "mean<50ms" (or "avg<50ms"), "errors<0.1%" (calls without an answer among
// all calls), "failures<1%" (answers not as expected among all answers),
// "rate>1000" (calls answered as expected per second). Blanks may stand
// around the parts.
struct Threshold {
    enum class Metric { Percentile, Max, Mean, Errors, Failures, Rate };
    std::string text;
    Metric metric = Metric::Rate;
    double percentile = 0;
    double limit = 0;   // milliseconds, a fraction of calls, or calls per second

    // Raises std::invalid_argument saying what is wrong with `text`.
    static Threshold parse(const std::string& text);
};

// The longest duration a run takes: its deadline stays far within the clock's range.
inline constexpr double MaxDurationSeconds = 1e9;

// "30s", "5m", "1h", "500ms" or plain seconds, as seconds, at most
// MaxDurationSeconds, and above 0 unless `zeroAllowed`; raises std::invalid_argument.
double parseDuration(const std::string& text, bool zeroAllowed = false);

class LoadSummary {
public:
    // Distinct codes and kinds of error the summary keeps apart; the others are counted together as "(other)".
    static constexpr std::size_t MaxGroups = 20;
    // Records of a --records file kept apart; the calls of the others are counted together as "(other)".
    static constexpr std::size_t MaxRecords = 1000;

    // With `byRecord`, the calls' figures are kept for each record too.
    explicit LoadSummary(bool byRecord = false) : byRecord_(byRecord) {}

    void add(const CallOutcome& outcome);
    // A call still under way once the run's time and its grace ended, given up unanswered.
    void addNotAnswered() { ++notAnswered_; }

    long calls() const { return calls_; }
    long errors() const { return errors_; }
    long notAnswered() const { return notAnswered_; }
    // Calls answered as expected per second of `elapsed`.
    double rate(std::chrono::duration<double> elapsed) const;
    // The share of answers that were not the ones expected.
    double failureRate() const
    {
        const long answered = calls_ - errors_;
        return answered ? static_cast<double>(answered - asExpected_) / static_cast<double>(answered) : 0;
    }
    // The share of calls that failed, those not answered when the run's time ended included.
    double errorRate() const
    {
        const long all = calls_ + notAnswered_;
        return all ? static_cast<double>(errors_ + notAnswered_) / static_cast<double>(all) : 0;
    }
    const LatencyHistogram& latencies() const { return latencies_; }

    // One second of the run, by when its calls ended: its calls, those
    // answered as expected, those answered otherwise, the errors, and the
    // latencies of its answers (none when nothing was answered in it).
    struct Second {
        long calls = 0, asExpected = 0, failures = 0, errors = 0;
        bool answered = false;
        double p50 = 0, p95 = 0, p99 = 0;
    };
    // Every second of the run up to its last call, in order.
    std::vector<Second> seconds() const;

    // What the run measured for `threshold`, and whether it stays within it.
    double measured(const Threshold& threshold, std::chrono::duration<double> elapsed) const;
    bool holds(const Threshold& threshold, std::chrono::duration<double> elapsed) const;
    // How `threshold` went: "threshold p99<250ms: 12.345 ms, held".
    std::string verdict(const Threshold& threshold, std::chrono::duration<double> elapsed) const;
    // The measure alone, with its unit: "12.345 ms", "0.01 %", "1000.0 calls/s".
    std::string measuredText(const Threshold& threshold, std::chrono::duration<double> elapsed) const;

    // The report of a run of `wanted` calls (0: as many as its duration
    // allowed) over `elapsed`; `interrupted` when Ctrl-C ended it.
    std::string report(long wanted, std::chrono::duration<double> elapsed, bool interrupted,
                       const std::vector<Threshold>& thresholds = {}) const;
    nlohmann::ordered_json json(long wanted, std::chrono::duration<double> elapsed, bool interrupted,
                                const std::vector<Threshold>& thresholds = {}) const;
    // With thresholds: 1 when one is crossed, else 0. Without: 2 when some
    // call failed or was not answered, 1 when some answer was not the one
    // expected, else 0.
    int exitCode(const std::vector<Threshold>& thresholds = {},
                 std::chrono::duration<double> elapsed = std::chrono::seconds(1)) const;

private:
    struct ErrorKind;
    // Counts `message` in `kinds` by its text with the figures taken out; beyond MaxGroups kinds, in `other`.
    static void countKind(std::map<std::string, ErrorKind>& kinds, long& other, const std::string& message);
    // Ends the second under way, and the empty ones up to `second`.
    void moveTo(long second);
    Second current() const;

    LatencyHistogram latencies_;
    // The seconds that ended (some 60 bytes each: a day of them takes 5 MB), and the one under way.
    std::vector<Second> seconds_;
    long second_ = 0;
    Second now_;
    LatencyHistogram nowLatencies_;
    long calls_ = 0;
    long asExpected_ = 0;
    long errors_ = 0;
    long notAnswered_ = 0;
    struct ErrorKind {
        std::string example;
        long count = 0;
    };
    // One record's calls: those that did not come back as expected (answers otherwise and errors), and the
    // latencies of its answers.
    struct RecordFigures {
        std::string name;
        long calls = 0, failures = 0;
        SparseLatencies latencies{};
    };
    bool byRecord_;
    std::map<long, RecordFigures> records_;   // by line, at most MaxRecords
    RecordFigures otherRecords_{"(other)"};
    std::map<std::string, long> codes_;               // at most MaxGroups and "(other)"
    std::map<std::string, ErrorKind> errorKinds_;     // by message with its figures taken out, likewise
    std::map<std::string, ErrorKind> contractKinds_;  // answers that broke the contract, by how, likewise
    long otherCodes_ = 0, otherErrors_ = 0, otherContract_ = 0;
};

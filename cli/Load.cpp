/*
 * Turns the outcomes of a load run into latency figures, per-second figures, verdicts on
 * thresholds and an exit code. Each outcome is added once to a summary, which keeps counts and
 * latency buckets rather than the calls themselves, so memory does not grow with every call.
 * Percentiles are read back from the buckets and are therefore upper bounds, capped at the highest
 * latency seen. Thresholds are parsed into the units the summary measures in, and the text report,
 * the JSON and the exit code all judge them through the same test. Outcomes should arrive roughly
 * in the order they ended, because a second once closed is not reopened.
 */
#include "Load.h"

#include "records/RecordFile.h"
#include "records/Trace.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <regex>
#include <stdexcept>

namespace {

// `message` with every run of digits as one "#".
std::string withoutFigures(const std::string& message)
{
    std::string kind;
    for (std::size_t i = 0; i < message.size(); ++i) {
        const bool digit = message[i] >= '0' && message[i] <= '9';
        if (!digit)
            kind += message[i];
        else if (i == 0 || message[i - 1] < '0' || message[i - 1] > '9')
            kind += '#';
    }
    return kind;
}

std::string fixed(double value, int decimals = 3)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The percentiles every report shows.
constexpr std::array<std::pair<const char*, double>, 5> Percentiles{
    {{"p50", 50}, {"p90", 90}, {"p95", 95}, {"p99", 99}, {"p99.9", 99.9}}};

} // namespace

// Room for the 2^SubBucketBits linear buckets and half as many again for each doubling. The last
// index is the one bucketOfMicros gives to every value beyond the range, so the two must change
// together.
LatencyHistogram::LatencyHistogram() : buckets_((Doublings + 2) << (SubBucketBits - 1), 0) {}

std::size_t LatencyHistogram::bucketOf(double milliseconds)
{
    // Rounds to whole microseconds, with negative times taken as 0: 1.2346 ms falls in the bucket
    // of 1235.
    return bucketOfMicros(static_cast<std::uint64_t>(std::llround(std::max(milliseconds, 0.0) * 1000.0)));
}

// Small values get a bucket per microsecond; above them, each doubling of the value is split into
// the same number of buckets, so the relative error stays bounded while the table stays small.
// Were SubBucketBits 3, Linear would be 8, and 13 µs would have bit width 4, doubling 1 and top 6,
// which gives index 8 + 0 + (6 - 4) = 10.
std::size_t LatencyHistogram::bucketOfMicros(std::uint64_t micros)
{
    constexpr std::uint64_t Linear = std::uint64_t{1} << SubBucketBits;
    if (micros < Linear)
        return static_cast<std::size_t>(micros);
    // The doubling the value falls in, and its place among that doubling's half-width buckets.
    const int shift = std::bit_width(micros) - SubBucketBits;
    // A value beyond the last doubling is held to it, and top is then cut to Linear - 1, so it
    // lands in the last bucket and not past the end.
    const auto doubling = std::min(shift, Doublings);
    const std::uint64_t top = std::min<std::uint64_t>(micros >> doubling, Linear - 1);
    return static_cast<std::size_t>(Linear + (static_cast<std::uint64_t>(doubling - 1) << (SubBucketBits - 1)) +
                                    (top - Linear / 2));
}

// The inverse of bucketOfMicros, giving the largest value a bucket holds, in milliseconds. With
// SubBucketBits 3 again, bucket 10 gives doubling 1 and top 6, hence ((6 + 1) << 1) - 1 = 13 µs,
// or 0.013 ms. Both functions must use the same layout.
double LatencyHistogram::highestOf(std::size_t bucket)
{
    constexpr std::size_t Linear = std::size_t{1} << SubBucketBits;
    if (bucket < Linear)
        return static_cast<double>(bucket) / 1000.0;
    const std::size_t half = Linear / 2;
    const std::size_t doubling = (bucket - Linear) / half + 1;
    const std::uint64_t top = (bucket - Linear) % half + half;
    return static_cast<double>(((top + 1) << doubling) - 1) / 1000.0;
}

// Regroups the buckets into at most `bins` bins whose upper bounds grow by a constant factor. Each
// entry is a bound and the calls above the previous bound up to it; bins without calls in between
// are listed too. With a lowest bound of 1 ms, a maximum of 16 ms and 4 bins the factor is 2 and
// the bounds are 1, 2, 4 and 16.
std::vector<std::pair<double, std::uint64_t>> LatencyHistogram::distribution(int bins) const
{
    std::vector<std::pair<double, std::uint64_t>> out;
    if (count_ == 0)
        return out;
    // The scan needs no end check: count_ is above 0, so some bucket is filled.
    std::size_t first = 0;
    while (buckets_[first] == 0)
        ++first;
    // The lower bound must be above 0 for the ratio to exist, so latencies that round to 0 µs
    // start at one microsecond.
    const double low = std::max(highestOf(first), 0.001), high = std::max(max_, low);
    const double ratio = std::pow(high / low, 1.0 / bins);
    double upTo = low;
    std::uint64_t held = 0;
    for (std::size_t b = first; b < buckets_.size(); ++b) {
        if (buckets_[b] == 0)
            continue;
        const double value = std::min(highestOf(b), max_);
        // The small tolerance keeps a value that sits on a bound in its bin when repeated
        // multiplication has left the bound a hair too low. Stopping at bins - 1 leaves the last
        // bin for the rest.
        while (value > upTo * (1 + 1e-9) && static_cast<int>(out.size()) < bins - 1) {
            out.emplace_back(upTo, held);
            held = 0;
            upTo *= ratio;
        }
        held += buckets_[b];
    }
    // The last bin reaches at least to the maximum, so that no call lies above the final bound.
    out.emplace_back(std::max(upTo, max_), held);
    return out;
}

void LatencyHistogram::clear()
{
    // Zeroes the buckets but keeps the vector's size, because add and percentile rely on it.
    std::fill(buckets_.begin(), buckets_.end(), 0);
    count_ = 0;
    sumMs_ = 0;
    max_ = 0;
}

void LatencyHistogram::add(double milliseconds)
{
    // Clamped before use, so that the bucket, the sum and the maximum all see the same value.
    const double ms = std::max(milliseconds, 0.0);
    ++buckets_[bucketOf(ms)];
    ++count_;
    sumMs_ += ms;
    max_ = std::max(max_, ms);
}

namespace {

// The nearest rank of percentile `p` among `count` values (1 to count).
std::uint64_t nearestRank(double p, std::uint64_t count)
{
    // Subtracting 1e-9 keeps a product that rounding left just above a whole number from going up
    // one rank: 99.9 % of 1000 is rank 999, not 1000. The clamp needs a count of at least 1, which
    // both callers ensure by returning early on 0.
    return std::clamp<std::uint64_t>(
        static_cast<std::uint64_t>(std::ceil(p / 100.0 * static_cast<double>(count) - 1e-9)), 1, count);
}

} // namespace

// Walks the buckets upwards until the running total reaches the rank, and answers with that
// bucket's upper bound. For 10 calls p50 is the fifth lowest and p99 the tenth. The cap at max_
// keeps a percentile from exceeding the slowest call.
double LatencyHistogram::percentile(double p) const
{
    if (count_ == 0)
        return 0;
    const std::uint64_t rank = nearestRank(p, count_);
    std::uint64_t seen = 0;
    for (std::size_t b = 0; b < buckets_.size(); ++b)
        if ((seen += buckets_[b]) >= rank)
            return std::min(highestOf(b), max_);
    return max_;
}

void SparseLatencies::add(double milliseconds)
{
    // Uses the histogram's bucket numbers but stores only the buckets that are hit, which suits
    // figures kept separately for many records.
    ++buckets_[LatencyHistogram::bucketOf(milliseconds)];
    ++count_;
    max_ = std::max(max_, milliseconds);
}

double SparseLatencies::percentile(double p) const
{
    if (count_ == 0)
        return 0;
    const std::uint64_t rank = nearestRank(p, count_);
    std::uint64_t seen = 0;
    // The running total is a rank only if the buckets come in ascending order, so the container
    // must keep them sorted.
    for (const auto& [bucket, count] : buckets_)
        if ((seen += count) >= rank)
            return std::min(LatencyHistogram::highestOf(bucket), max_);
    return max_;
}

namespace {

// The number `digits` stand for; raises std::invalid_argument, naming `text`, when it is beyond a double.
double numberIn(const std::string& digits, const std::string& text, const char* what)
{
    try {
        return std::stod(digits);
    } catch (const std::out_of_range&) {
        throw std::invalid_argument("the " + std::string(what) + " of '" + text + "' is too large");
    }
}

} // namespace

// Reads a threshold into the units that LoadSummary::measured returns: milliseconds for latencies,
// a fraction for shares and calls per second for a rate. "p(95)<0.1s" gives percentile 95 and
// limit 100, and "errors<0.1%" gives limit 0.001. Text that matches none of the three forms raises
// std::invalid_argument.
Threshold Threshold::parse(const std::string& text)
{
    static const std::regex latency(
        R"(\s*(p(\d+(?:\.\d+)?)|p\(\s*(\d+(?:\.\d+)?)\s*\)|max|mean|avg)\s*<\s*(\d+(?:\.\d+)?)\s*(ms|s)\s*)");
    static const std::regex share(R"(\s*(errors|failures)\s*<\s*(\d+(?:\.\d+)?)\s*%\s*)");
    static const std::regex rate(R"(\s*rate\s*>\s*(\d+(?:\.\d+)?)\s*)");
    Threshold t;
    t.text = text;
    std::smatch m;
    if (std::regex_match(text, m, latency)) {
        t.metric = m[1] == "max"                     ? Metric::Max
                   : m[1] == "mean" || m[1] == "avg" ? Metric::Mean
                                                     : Metric::Percentile;
        if (t.metric == Metric::Percentile) {
            // The percentile is in group 2 when written as p95 and in group 3 when written as
            // p(95).
            t.percentile = numberIn(m[2].matched ? m[2] : m[3], text, "percentile");
            if (t.percentile <= 0 || t.percentile > 100)
                throw std::invalid_argument("the percentile of '" + text + "' is not above 0 and at most 100");
        }
        t.limit = numberIn(m[4], text, "limit") * (m[5] == "s" ? 1000.0 : 1.0);
    } else if (std::regex_match(text, m, share)) {
        t.metric = m[1] == "errors" ? Metric::Errors : Metric::Failures;
        t.limit = numberIn(m[2], text, "limit") / 100.0;
    } else if (std::regex_match(text, m, rate)) {
        t.metric = Metric::Rate;
        t.limit = numberIn(m[1], text, "limit");
    } else {
        throw std::invalid_argument("'" + text + "' is no threshold: write one as p99<250ms, p(95)<0.1s, max<2s, "
                                    "mean<50ms (or avg), errors<0.1%, failures<1% or rate>1000");
    }
    return t;
}

std::string callLine(const CallOutcome& call, const char* outcome, std::chrono::system_clock::time_point runStart)
{
    const auto began = runStart + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                      std::chrono::duration<double>(call.startSeconds));
    // Compares the characters through string_view, as == on two const char pointers would compare
    // addresses. A call that was not answered gets an empty latency field instead of a figure.
    const bool answered = std::string_view(outcome) != "not answered";
    return utcTimestamp(began) + "," + (answered ? fixed(call.milliseconds) : std::string()) + "," + outcome + "," +
           csvField(call.code) + "," + csvField(call.error) + "\n";
}

double parseDuration(const std::string& text, bool zeroAllowed)
{
    static const std::regex form(R"((\d+(?:\.\d+)?)(ms|s|m|h)?)");
    std::smatch m;
    const auto refused = [&](const std::string& why) {
        return std::invalid_argument("'" + text + "' is no duration: " + why);
    };
    if (!std::regex_match(text, m, form))
        throw refused("write one as 30s, 5m, 1h or 500ms");
    // A number without a unit is in seconds: "500ms" gives 0.5, "5m" 300 and "30" 30.
    const double factor = m[2] == "ms" ? 0.001 : m[2] == "m" ? 60 : m[2] == "h" ? 3600 : 1;
    double seconds = 0;
    try {
        seconds = std::stod(m[1]) * factor;
    } catch (const std::out_of_range&) {
        // Put just over the limit, so that a number too large for a double gets the refusal for
        // long runs below.
        seconds = MaxDurationSeconds + 1;
    }
    if (seconds < 0 || (seconds == 0 && !zeroAllowed))
        throw refused("write one as 30s, 5m, 1h or 500ms");
    if (seconds > MaxDurationSeconds)
        throw refused("a run takes at most " + fixed(MaxDurationSeconds, 0) + " s (some 31 years)");
    return seconds;
}

// Closes seconds until `second` is the open one. Seconds in which nothing ended are stored as
// empty entries, because json numbers the entries by position: going from 3 to 5 stores 3 and an
// empty 4. An earlier second changes nothing, which is how a late outcome ends up in the open one.
void LoadSummary::moveTo(long second)
{
    while (second_ < second) {
        seconds_.push_back(current());
        now_ = {};
        nowLatencies_.clear();
        ++second_;
    }
}

// Works on a copy and resets nothing, so the open second can be read while outcomes are still
// being added to it.
LoadSummary::Second LoadSummary::current() const
{
    Second s = now_;
    s.answered = nowLatencies_.count() > 0;
    if (s.answered) {
        s.p50 = nowLatencies_.percentile(50);
        s.p95 = nowLatencies_.percentile(95);
        s.p99 = nowLatencies_.percentile(99);
    }
    return s;
}

std::vector<LoadSummary::Second> LoadSummary::seconds() const
{
    std::vector<Second> all = seconds_;
    // The open second is added to the closed ones only once there has been a call; before that the
    // list is empty.
    if (calls_ > 0)
        all.push_back(current());
    return all;
}

// Books one outcome in the totals, in its second and, where kept, under its record. An empty error
// means the call was answered; only such calls enter the latencies, the codes and the contract
// differences.
void LoadSummary::add(const CallOutcome& outcome)
{
    ++calls_;
    if (byRecord_) {
        auto record = records_.find(outcome.line);
        // Once MaxRecords lines are known, a new line is booked under otherRecords_, while known
        // lines keep their own figures.
        if (record == records_.end() && records_.size() < MaxRecords)
            record = records_.emplace(outcome.line, RecordFigures{std::string(outcome.record)}).first;
        RecordFigures& figures = record != records_.end() ? record->second : otherRecords_;
        ++figures.calls;
        // Counts errors as failures too, unlike now_.failures below, which takes only answered
        // calls that were not as expected.
        figures.failures += outcome.error.empty() && outcome.asExpected ? 0 : 1;
        if (outcome.error.empty())
            figures.latencies.add(outcome.milliseconds);
    }
    // Counted in the second it ended; one that ended a moment before the last, in that one.
    moveTo(static_cast<long>(outcome.startSeconds + outcome.milliseconds / 1000));
    // Must follow moveTo, which may have replaced now_. A call begun at 2.7 s that took 450 ms
    // ended at 3.15 s and counts in second 3.
    ++now_.calls;
    if (outcome.error.empty()) {
        latencies_.add(outcome.milliseconds);
        nowLatencies_.add(outcome.milliseconds);
        ++(outcome.asExpected ? now_.asExpected : now_.failures);
        // A known code is counted even when the table is full; only new codes then go to
        // otherCodes_, so a service that answers differently each time cannot grow the map without
        // end.
        if (const auto code = codes_.find(outcome.code); code != codes_.end())
            ++code->second;
        else if (codes_.size() < MaxGroups)
            codes_.emplace(outcome.code, 1);
        else
            ++otherCodes_;
        asExpected_ += outcome.asExpected ? 1 : 0;
        if (!outcome.contract.empty())
            countKind(contractKinds_, otherContract_, outcome.contract);
        return;
    }
    ++errors_;
    ++now_.errors;
    countKind(errorKinds_, otherErrors_, outcome.error);
}

// Groups messages that differ only in their figures and keeps the first one seen as the example,
// so "HTTP 500" and "HTTP 503" share an entry. When MaxGroups kinds exist, a message of a new kind
// is counted in `other`.
void LoadSummary::countKind(std::map<std::string, ErrorKind>& kinds, long& other, const std::string& message)
{
    const std::string key = withoutFigures(message);
    auto kind = kinds.find(key);
    if (kind == kinds.end()) {
        if (kinds.size() == MaxGroups) {
            ++other;
            return;
        }
        // Inserted with a count of 0, as the increment below is shared with kinds already known.
        kind = kinds.emplace(key, ErrorKind{message, 0}).first;
    }
    ++kind->second.count;
}

// Only calls answered as expected count, so fast wrong answers do not raise the rate.
double LoadSummary::rate(std::chrono::duration<double> elapsed) const
{
    return elapsed.count() > 0 ? static_cast<double>(asExpected_) / elapsed.count() : 0.0;
}

double LoadSummary::measured(const Threshold& t, std::chrono::duration<double> elapsed) const
{
    switch (t.metric) {
    case Threshold::Metric::Percentile:
        return latencies_.percentile(t.percentile);
    case Threshold::Metric::Max:
        return latencies_.max();
    case Threshold::Metric::Mean:
        return latencies_.mean();
    case Threshold::Metric::Errors:
        return errorRate();
    case Threshold::Metric::Failures:
        return failureRate();
    case Threshold::Metric::Rate:
        return rate(elapsed);
    }
    return 0;
}

// The limit itself does not hold: exactly 250 ms crosses p99<250ms. The count checks stop a
// measure of 0 from passing when there was nothing to measure; a rate needs none, since 0 is not
// above a limit that is parsed without a sign.
bool LoadSummary::holds(const Threshold& t, std::chrono::duration<double> elapsed) const
{
    const double value = measured(t, elapsed);
    switch (t.metric) {
    case Threshold::Metric::Rate:
        return value > t.limit;
    case Threshold::Metric::Errors:
        return calls_ > 0 && value < t.limit;
    case Threshold::Metric::Failures:
        // Nothing answered proves nothing right.
        return calls_ > errors_ && value < t.limit;
    default:
        // A latency limit says nothing when no call was answered.
        return latencies_.count() > 0 && value < t.limit;
    }
}

std::string LoadSummary::measuredText(const Threshold& t, std::chrono::duration<double> elapsed) const
{
    const double value = measured(t, elapsed);
    const bool share = t.metric == Threshold::Metric::Errors || t.metric == Threshold::Metric::Failures;
    // A failure share with no answered call falls through to "no call answered" instead of showing
    // a percentage. The error share needs no answer, so it is shown in any case.
    return share && (t.metric == Threshold::Metric::Errors || calls_ > errors_) ? fixed(value * 100, 2) + " %"
           : t.metric == Threshold::Metric::Rate                                 ? fixed(value, 1) + " calls/s"
           : latencies_.count() == 0                                             ? "no call answered"
                                                                                 : fixed(value) + " ms";
}

std::string LoadSummary::verdict(const Threshold& t, std::chrono::duration<double> elapsed) const
{
    return "threshold " + t.text + ": " + measuredText(t, elapsed) + ", " + (holds(t, elapsed) ? "held" : "crossed");
}

std::string LoadSummary::report(long wanted, std::chrono::duration<double> elapsed, bool interrupted,
                                const std::vector<Threshold>& thresholds) const
{
    // A `wanted` of 0 stands for a run without a set number of calls, and the "of" part is left
    // out.
    std::string out = "calls: " + std::to_string(calls_) + (wanted ? " of " + std::to_string(wanted) : "") +
                      (interrupted ? " (interrupted)" : "") + " in " + fixed(elapsed.count(), 2) + " s\n";
    // As expected, not as expected and errors add up to the calls: of 100 calls with 90 as
    // expected and 4 errors, 6 were not as expected.
    out += "as expected: " + std::to_string(asExpected_) + " (" + fixed(rate(elapsed), 1) +
           " calls/s)  not as expected: " + std::to_string(calls_ - asExpected_ - errors_) +
           "  errors: " + std::to_string(errors_) +
           (notAnswered_ ? "  not answered within the grace after the time ended: " + std::to_string(notAnswered_)
                         : "") +
           " (" +
           fixed(errorRate() * 100, 2) + " %)\n";
    if (latencies_.count() == 0) {
        // Zeros would read as a fast service.
        out += "latency ms: no call was answered\n";
    } else {
        out += "latency ms of answered calls:";
        for (const auto& [name, p] : Percentiles)
            out += std::string("  ") + name + " " + fixed(latencies_.percentile(p));
        out += "  max " + fixed(latencies_.max()) + "  mean " + fixed(latencies_.mean()) + "\n";
    }
    // The marker for a missing record stays unquoted, so it can be told from a code the service
    // sent.
    for (const auto& [code, count] : codes_)
        out += "EX_SUBRC " + (code == "(no record)" ? code : "\"" + code + "\"") + ": " + std::to_string(count) + "\n";
    if (otherCodes_)
        out += "EX_SUBRC (other): " + std::to_string(otherCodes_) + "\n";
    for (const auto& [key, kind] : errorKinds_)
        out += "error \"" + kind.example + "\": " + std::to_string(kind.count) + "\n";
    if (otherErrors_)
        out += "error (other): " + std::to_string(otherErrors_) + "\n";
    for (const auto& [key, kind] : contractKinds_)
        out += "by the contract \"" + kind.example + "\": " + std::to_string(kind.count) + "\n";
    if (otherContract_)
        out += "by the contract (other): " + std::to_string(otherContract_) + "\n";
    const auto recordLine = [&](const std::string& record, const RecordFigures& r) {
        out += record + ": calls " + std::to_string(r.calls) + "  failures " + std::to_string(r.failures) +
               (r.latencies.count() ? "  p50 " + fixed(r.latencies.percentile(50)) + "  p95 " +
                                          fixed(r.latencies.percentile(95))
                                    : std::string("  no call answered")) +
               "\n";
    };
    for (const auto& [line, r] : records_)
        recordLine("record line " + std::to_string(line) + " \"" + r.name + "\"", r);
    if (otherRecords_.calls)
        recordLine("records (other)", otherRecords_);
    for (const Threshold& t : thresholds)
        out += verdict(t, elapsed) + "\n";
    return out;
}

nlohmann::ordered_json LoadSummary::json(long wanted, std::chrono::duration<double> elapsed, bool interrupted,
                                         const std::vector<Threshold>& thresholds) const
{
    // No latency is known of a run that nothing answered: null, not a zero.
    nlohmann::ordered_json latency = nullptr;
    if (latencies_.count() > 0) {
        // Assigning by name turns the null into an object, so `latency` stays null only when this
        // loop does not run.
        for (const auto& [name, p] : Percentiles)
            latency[name] = latencies_.percentile(p);
        latency["max"] = latencies_.max();
        latency["mean"] = latencies_.mean();
    }
    // Begun as an object, and the lists below as arrays, so that with nothing to report they come
    // out as {} and [] and not as null.
    nlohmann::ordered_json codes = nlohmann::ordered_json::object();
    for (const auto& [code, count] : codes_)
        codes[code] = count;
    if (otherCodes_)
        codes["(other)"] = otherCodes_;
    nlohmann::ordered_json errors = nlohmann::ordered_json::array();
    for (const auto& [key, kind] : errorKinds_)
        errors.push_back({{"message", kind.example}, {"count", kind.count}});
    if (otherErrors_)
        errors.push_back({{"message", "(other)"}, {"count", otherErrors_}});
    nlohmann::ordered_json contract = nlohmann::ordered_json::array();
    for (const auto& [key, kind] : contractKinds_)
        contract.push_back({{"differences", kind.example}, {"count", kind.count}});
    if (otherContract_)
        contract.push_back({{"differences", "(other)"}, {"count", otherContract_}});
    nlohmann::ordered_json perSecond = nlohmann::ordered_json::array();
    long at = 0;
    for (const Second& s : seconds()) {
        // A second without an answered call has null percentiles, so a chart shows a gap and not a
        // latency of 0.
        const auto latencyOf = [&](double value) { return s.answered ? nlohmann::ordered_json(value) : nullptr; };
        perSecond.push_back({{"second", at++},
                             {"calls", s.calls},
                             {"asExpected", s.asExpected},
                             {"failures", s.failures},
                             {"errors", s.errors},
                             {"p50", latencyOf(s.p50)},
                             {"p95", latencyOf(s.p95)},
                             {"p99", latencyOf(s.p99)}});
    }
    nlohmann::ordered_json distribution = nlohmann::ordered_json::array();
    for (const auto& [upTo, count] : latencies_.distribution(40))
        distribution.push_back({{"upToMs", upTo}, {"calls", count}});
    nlohmann::ordered_json judged = nlohmann::ordered_json::array();
    // `measured` is a plain number, 0 for a percentile when nothing was answered; `measuredAs` and
    // `held` tell that case from a real 0.
    for (const Threshold& t : thresholds)
        judged.push_back({{"threshold", t.text},
                          {"measured", measured(t, elapsed)},
                          {"measuredAs", measuredText(t, elapsed)},
                          {"held", holds(t, elapsed)}});
    nlohmann::ordered_json summary{
            {"calls", calls_},
            {"wanted", wanted ? nlohmann::ordered_json(wanted) : nlohmann::ordered_json(nullptr)},
            {"interrupted", interrupted},
            {"seconds", elapsed.count()},
            {"asExpected", asExpected_},
            {"notAsExpected", calls_ - asExpected_ - errors_},
            {"errors", errors_},
            {"notAnswered", notAnswered_},
            {"rate", rate(elapsed)},
            {"errorRate", errorRate()},
            {"failureRate", failureRate()},
            {"latencyMs", latency},
            {"codes", codes},
            {"errorKinds", errors},
            {"contractKinds", contract},
            {"perSecond", perSecond},
            {"latencyDistribution", distribution},
            {"thresholds", judged}};
    // The key is present only when figures by record were kept, so a reader must allow for its
    // absence.
    if (byRecord_) {
        nlohmann::ordered_json records = nlohmann::ordered_json::array();
        const auto add = [&](nlohmann::ordered_json line, const RecordFigures& r) {
            const auto latency = [&](double p) {
                return r.latencies.count() ? nlohmann::ordered_json(r.latencies.percentile(p)) : nullptr;
            };
            records.push_back({{"line", std::move(line)},
                               {"name", r.name},
                               {"calls", r.calls},
                               {"failures", r.failures},
                               {"p50", latency(50)},
                               {"p95", latency(95)}});
        };
        for (const auto& [line, r] : records_)
            add(line, r);
        // The records beyond MaxRecords share one entry whose line is null, as they have no single
        // line.
        if (otherRecords_.calls)
            add(nullptr, otherRecords_);
        summary["records"] = records;
    }
    return summary;
}

// Given thresholds decide alone, so a run with errors still ends in 0 when all of them hold.
// Without any, errors or calls not answered give 2, wrong answers give 1, and 0 needs every call
// to be as expected.
int LoadSummary::exitCode(const std::vector<Threshold>& thresholds, std::chrono::duration<double> elapsed) const
{
    if (!thresholds.empty())
        return std::all_of(thresholds.begin(), thresholds.end(), [&](const Threshold& t) { return holds(t, elapsed); })
                   ? 0
                   : 1;
    if (errors_ > 0 || notAnswered_ > 0)
        return 2;
    return asExpected_ < calls_ ? 1 : 0;
}

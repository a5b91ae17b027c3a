// --trace: every HTTP exchange as it went over the wire, request and answer
// with their heads (credentials masked by the binding), each headed by the
// time it began, into one file that several connections share, created for
// its owner only. Each connection collects an exchange and writes it whole,
// so exchanges never interleave. The trace grows beside the file and takes
// its place when the program is done with it, so that a trace that cannot
// be written whole leaves the one before as it was.
#pragma once

#include "records/ReplacingFile.h"

#include "soap/HttpBinding.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

// Now in UTC to the millisecond, "2026-12-18T01:40:12.345Z": when an
// exchange began, to match it with a server's log.
std::string utcTimestamp(std::chrono::system_clock::time_point at = std::chrono::system_clock::now());

// What went over the wire, byte for byte (credentials masked): the request
// with its head, and the answer with its head.
struct RawExchange {
    std::string request;
    std::string answer;
};

// The exchanges of one binding as a trace shows them, kept until taken;
// with `keepRaw` also their bytes as they passed.
class ExchangeLog {
public:
    ExchangeLog() = default;
    explicit ExchangeLog(bool keepRaw) : keepRaw_(keepRaw) {}

    // Makes `binding` hand its exchanges to this log, which must outlive it.
    void attach(soap::HttpBinding& binding);
    // The exchanges since the last take, each headed by "# " and its start time.
    std::string take();
    // The bytes of the exchanges since the last take (with `keepRaw`): a
    // request sent again after a 401 follows the first in `request`, as its
    // answer follows the first in `answer`.
    RawExchange takeRaw() { return std::exchange(raw_, {}); }
    bool keepsRaw() const { return keepRaw_; }
    // Whether an exchange began since the last take.
    bool empty() const { return text_.empty(); }

private:
    void add(soap::TracePart part, std::string_view bytes);

    bool keepRaw_ = false;
    std::string text_;
    RawExchange raw_;
    soap::TracePart last_ = soap::TracePart::ReceivedBody;
};

class TraceFile {
public:
    // Raises std::runtime_error when the file cannot be created.
    explicit TraceFile(std::string path);
    // Closes it as close() does where nobody did, a failure unreported: a
    // command that failed keeps the trace of its failure.
    ~TraceFile();
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    // Makes `binding` trace each of its exchanges into this file as soon as
    // the next begins, and the last when the binding goes. The file must
    // outlive the binding.
    void attach(soap::HttpBinding& binding);
    // Writes `exchanges` (as an ExchangeLog gives them) under `heading`, a line saying what they were for.
    void write(const std::string& heading, const std::string& exchanges);

    // Raises std::runtime_error naming the file when a write to it failed.
    void check();
    // Closes the file once every binding is gone; raises as check() does,
    // also when the close fails.
    void close();

private:
    struct Follower;
    void write(const std::string& exchange);

    std::mutex lock_;
    ReplacingFile file_;
    CheckedFile& out_ = file_.file();
    bool closed_ = false;
};

// The log of every request the mock received, as JSON Lines that
// `weighing-cli check` reads as a record file: a request it could read is a
// record with its fields, named by the time it came, with what it was
// answered as its expectations and where it came from, the time and the rule
// as notes. A request it could not read is a line of notes (the reader's
// error and the bytes in base64), which is no record.
#pragma once

#include "RuleMatch.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

namespace demo {

struct LoggedRequest {
    std::chrono::system_clock::time_point received;
    std::string from;   // the peer's address and port
    const SeenRequest& request;
    const std::string& body;
    const MockReply& reply;
};

// The log's line for one request, its line end included.
std::string logLine(const LoggedRequest& entry);

// `bytes` in base64 (RFC 4648, padded).
std::string base64(const std::string& bytes);

class RequestLog {
public:
    // Opens `path` to append to, created readable by its owner only; a
    // regular file others may read is refused. `say` is told, once, when a
    // line cannot be written. Raises std::runtime_error.
    RequestLog(std::string path, std::function<void(const std::string&)> say);
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    // Appends `line` whole, from any thread; a failure (a full disk) is said
    // once, and the requests go on being answered.
    void append(const std::string& line);

private:
    const std::string path_;
    const std::function<void(const std::string&)> say_;
    std::mutex lock_;
    std::FILE* file_;
    bool broken_ = false;   // the last line was not written whole
    bool said_ = false;
};

} // namespace demo

#include "RequestLog.h"

#include "MockMessages.h"

#include "records/OwnerFile.h"
#include "records/RecordRow.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace demo {

namespace {

// The time in UTC as ISO 8601 with milliseconds: 2027-01-02T10:11:12.345Z.
std::string utcText(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    const auto ms = floor<milliseconds>(time);
    const auto day = floor<days>(ms);
    const year_month_day date{day};
    const hh_mm_ss clock{ms - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02ld.%03ldZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long>(clock.hours().count()), static_cast<long>(clock.minutes().count()),
                  static_cast<long>(clock.seconds().count()), static_cast<long>(clock.subseconds().count()));
    return text;
}

// `text` as a pattern that matches it whole, and only it.
std::string wholeText(const std::string& text)
{
    std::string pattern = "^";
    for (const char c : text) {
        if (std::strchr("\\^$.|?*+()[]{}", c))
            pattern += '\\';
        pattern += c;
    }
    return pattern + "$";
}

} // namespace

std::string base64(const std::string& bytes)
{
    static constexpr char Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t left = bytes.size() - at;
        const auto byte = [&](std::size_t i) { return i < left ? static_cast<unsigned char>(bytes[at + i]) : 0u; };
        const unsigned group = byte(0) << 16 | byte(1) << 8 | byte(2);
        out += Digits[group >> 18 & 63];
        out += Digits[group >> 12 & 63];
        out += left > 1 ? Digits[group >> 6 & 63] : '=';
        out += left > 2 ? Digits[group & 63] : '=';
    }
    return out;
}

std::string logLine(const LoggedRequest& entry)
{
    nlohmann::ordered_json line;
    const std::string received = utcText(entry.received);
    const MockReply& reply = entry.reply;
    if (!entry.request.fields.empty()) {
        line["name"] = "received " + received;
        for (std::size_t i = 0; i < entry.request.fields.size(); ++i)
            line[recordFields()[i].Name] = entry.request.fields[i];
        if (reply.verdict) {
            line["expect_EX_SUBRC"] = reply.verdict->code;
            line["expect_BTSSTATUS"] = wholeText(reply.verdict->status);
        } else if (reply.faultstring) {
            line["expect_fault"] = wholeText(*reply.faultstring);
        }
        // The status is an expectation only where it is not the one SOAP over HTTP gives such an answer.
        const bool usualStatus = reply.reply.status == (reply.verdict ? 200 : 500);
        if ((reply.verdict || reply.faultstring) && !usualStatus)
            line["expect_http"] = std::to_string(reply.reply.status);
    }
    line["#received_at"] = received;
    line["#from"] = entry.from;
    line["#rule"] = reply.rule;
    if (reply.close)
        line["#answer"] = "the connection closed without an answer";
    else if (!reply.verdict && !reply.faultstring)
        line["#answer"] = "a body from a file, status " + std::to_string(reply.reply.status);
    if (entry.request.fields.empty()) {
        line["#unreadable"] = entry.request.submission.unreadable;
        line["#request_base64"] = base64(entry.body);
    }
    // Text from the request that is not UTF-8 (a header quoted in an error) becomes U+FFFD.
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

RequestLog::RequestLog(std::string path, std::function<void(const std::string&)> say)
    : path_(std::move(path)), say_(std::move(say))
{
    std::error_code unknown;
    if (std::filesystem::is_regular_file(path_, unknown) && ownerfile::readableByOthers(path_))
        throw std::runtime_error(msg::logReadableByOthers(path_));
    file_ = ownerfile::append(path_);
    if (!file_)
        throw std::runtime_error(msg::unopenedLog(path_, std::strerror(errno)));
    // Each line goes to the file as it is appended, so that a line is never held back.
    std::setvbuf(file_, nullptr, _IONBF, 0);
}

RequestLog::~RequestLog()
{
    std::fclose(file_);
}

void RequestLog::append(const std::string& line)
{
    std::lock_guard guard(lock_);
    // After a line written in part, a line end first, so that the next line stands on its own.
    const std::string text = broken_ ? "\n" + line : line;
    errno = 0;
    broken_ = std::fwrite(text.data(), 1, text.size(), file_) != text.size();
    if (broken_) {
        std::clearerr(file_);
        if (!std::exchange(said_, true))
            say_(msg::logUnwritten(path_, std::strerror(errno ? errno : EIO)));
    }
}

} // namespace demo

#include "records/Trace.h"


#include <chrono>
#include <ctime>
#include <utility>

std::string utcTimestamp(std::chrono::system_clock::time_point time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000;
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char text[40];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(millis));
    return text;
}

void ExchangeLog::attach(soap::HttpBinding& binding)
{
    binding.Hooks.trace = [this](soap::TracePart part, std::string_view bytes) { add(part, bytes); };
}

std::string ExchangeLog::take()
{
    if (!text_.empty() && text_.back() != '\n')
        text_ += '\n';
    return std::exchange(text_, {});
}

void ExchangeLog::add(soap::TracePart part, std::string_view bytes)
{
    if (keepRaw_)
        (part == soap::TracePart::SentHead || part == soap::TracePart::SentBody ? raw_.request : raw_.answer)
            .append(bytes);
    const bool head = part == soap::TracePart::SentHead || part == soap::TracePart::ReceivedHead;
    if (part == soap::TracePart::SentHead && last_ != part) {
        if (!text_.empty() && text_.back() != '\n')
            text_ += '\n';
        text_.append("# ").append(utcTimestamp()).append("\n");
    }
    // A body begins on a line of its own and ends with a line break.
    if (!head && part != last_ && !text_.empty() && text_.back() != '\n')
        text_ += '\n';
    if (!head) {
        text_.append(bytes);
    } else {
        const char* mark = part == soap::TracePart::SentHead ? "> " : "< ";
        for (std::size_t start = 0; start < bytes.size();) {
            const std::size_t end = bytes.find('\n', start);
            const std::size_t stop = end == std::string_view::npos ? bytes.size() : end + 1;
            std::string_view line = bytes.substr(start, stop - start);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.remove_suffix(1);
            text_.append(mark).append(line).append("\n");
            start = stop;
        }
    }
    last_ = part;
}

// Writes one binding's exchanges as they complete: each when the next begins, the last when the binding goes.
struct TraceFile::Follower {
    explicit Follower(TraceFile& traceFile) : file(traceFile) {}
    ~Follower() { flush(); }

    TraceFile& file;
    ExchangeLog log;


    void flush()
    {
        if (!log.empty())
            file.write(log.take());
    }
};

TraceFile::TraceFile(std::string path) : file_(std::move(path), "the trace", true) {}

TraceFile::~TraceFile()
{
    try {
        close();
    } catch (const std::exception&) {
        // The command's own error, where there is one, is the one reported.
    }
}

void TraceFile::attach(soap::HttpBinding& binding)
{
    auto follower = std::make_shared<Follower>(*this);
    follower->log.attach(binding);
    // The follower lives as long as the binding's hook; the log's own hook is wrapped.
    binding.Hooks.trace = [follower, logged = std::move(binding.Hooks.trace)](soap::TracePart part,
                                                                              std::string_view bytes) {
        if (part == soap::TracePart::SentHead)
            follower->flush();
        logged(part, bytes);
    };
}

void TraceFile::write(const std::string& heading, const std::string& exchanges)
{
    write("# " + heading + "\n" + exchanges);
}

void TraceFile::write(const std::string& exchange)
{
    std::string text = exchange;
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    text += '\n';
    std::lock_guard guard(lock_);
    out_.write(text);
    out_.flush();
}

void TraceFile::check()
{
    std::lock_guard guard(lock_);
    if (out_.error())
        throw file_.failure(out_.reason());
}

void TraceFile::close()
{
    std::lock_guard guard(lock_);
    if (!std::exchange(closed_, true))
        file_.commit();
}

#include "Trace.h"

#include <stdexcept>
#include <utility>

// One connection's exchange so far; written out when the next begins and when the binding goes.
struct TraceFile::Collector {
    TraceFile& file;
    std::string exchange;
    soap::TracePart last = soap::TracePart::ReceivedBody;

    ~Collector() { flush(); }

    void flush()
    {
        if (!exchange.empty())
            file.write(std::exchange(exchange, {}));
    }

    void take(soap::TracePart part, std::string_view bytes)
    {
        const bool head = part == soap::TracePart::SentHead || part == soap::TracePart::ReceivedHead;
        if (part == soap::TracePart::SentHead)
            flush();
        // A body begins on a line of its own and ends with a line break.
        if (!head && part != last && !exchange.empty() && exchange.back() != '\n')
            exchange += '\n';
        if (!head) {
            exchange.append(bytes);
        } else {
            const char* mark = part == soap::TracePart::SentHead ? "> " : "< ";
            for (std::size_t start = 0; start < bytes.size();) {
                const std::size_t end = bytes.find('\n', start);
                const std::size_t stop = end == std::string_view::npos ? bytes.size() : end + 1;
                std::string_view line = bytes.substr(start, stop - start);
                while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                    line.remove_suffix(1);
                exchange.append(mark).append(line).append("\n");
                start = stop;
            }
        }
        last = part;
    }
};

TraceFile::TraceFile(const std::string& path) : out_(path, std::ios::binary | std::ios::trunc)
{
    if (!out_)
        throw std::runtime_error("Cannot write the trace to '" + path + "'");
}

void TraceFile::attach(soap::HttpBinding& binding)
{
    auto collector = std::make_shared<Collector>(Collector{*this, {}, soap::TracePart::ReceivedBody});
    binding.Hooks.trace = [collector](soap::TracePart part, std::string_view bytes) { collector->take(part, bytes); };
}

void TraceFile::write(const std::string& exchange)
{
    std::lock_guard guard(lock_);
    out_ << exchange;
    if (!exchange.empty() && exchange.back() != '\n')
        out_ << '\n';
    out_ << '\n' << std::flush;
}

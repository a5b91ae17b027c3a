/*
 * Writes HTTP exchanges from several connections into one file without mixing them. attach gives
 * each binding its own Collector, which gathers the parts of an exchange and passes them to write
 * as one text, when the next request begins or the hook is destroyed. Bindings therefore have to
 * go before close. A failed write raises nothing by itself; check and close raise it later.
 */
#include "Trace.h"

#include "OwnerFile.h"

#include <utility>

// One connection's exchange so far; written out when the next begins and when the binding goes.
struct TraceFile::Collector {
    TraceFile& file;
    std::string exchange;
    soap::TracePart last = soap::TracePart::ReceivedBody;

    ~Collector() { flush(); }

    void flush()
    {
        // Emptied in the same step, so the destructor does not write an exchange a second time.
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
                // "Host: x\r\n" becomes "> Host: x\n", and the blank line that ends a head is left
                // as the bare mark.
                while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                    line.remove_suffix(1);
                exchange.append(mark).append(line).append("\n");
                start = stop;
            }
        }
        last = part;
    }
};

// path_ is declared before out_ and so already holds the name here; the parameter has been moved
// from.
TraceFile::TraceFile(std::string path) : path_(std::move(path)), out_(ownerfile::create(path_))
{
    if (out_.error())
        throw failure();
}

void TraceFile::attach(soap::HttpBinding& binding)
{
    // The temporary's destructor flushes too, but writes nothing because its exchange is empty.
    auto collector = std::make_shared<Collector>(Collector{*this, {}, soap::TracePart::ReceivedBody});
    binding.Hooks.trace = [collector](soap::TracePart part, std::string_view bytes) { collector->take(part, bytes); };
}

void TraceFile::write(const std::string& exchange)
{
    std::string text = exchange;
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    // Leaves a blank line between exchanges.
    text += '\n';
    std::lock_guard guard(lock_);
    out_.write(text);
    out_.flush();
}

// Takes no lock itself: check and close call it while holding the mutex.
std::runtime_error TraceFile::failure() const
{
    return std::runtime_error("Cannot write the trace to '" + path_ + "': " + out_.reason());
}

void TraceFile::check()
{
    std::lock_guard guard(lock_);
    if (out_.error())
        throw failure();
}

void TraceFile::close()
{
    std::lock_guard guard(lock_);
    out_.close();
    if (out_.error())
        throw failure();
}

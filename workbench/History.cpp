#include "History.h"

#include "soap/UriReference.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace {

// Readable and writable by the owner alone: every request and answer is in it.
void keepForOwnerOnly(const std::filesystem::path& file)
{
    std::error_code ignored;
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 ignored);
}

using Json = nlohmann::json;

constexpr const char* Mark = "WH1";
// A head line longer than this is no head: the file is damaged from there.
constexpr std::size_t MaxHeadBytes = 100;

constexpr const char* OutcomeNames[] = {"answer", "fault", "error"};

Json metaOf(const HistoryEntry& e)
{
    Json j{{"time", e.time}, {"address", e.address}, {"record", e.record},
           {"outcome", OutcomeNames[static_cast<int>(e.outcome)]}};
    if (e.outcome == HistoryEntry::Outcome::Answer) {
        j["EX_SUBRC"] = e.code;
        j["BTSSTATUS"] = e.status;
    } else if (e.outcome == HistoryEntry::Outcome::Fault) {
        j["faultcode"] = e.faultCode;
        j["faultstring"] = e.faultString;
        j["faultactor"] = e.faultActor;
        j["detail"] = e.faultDetail;
    } else {
        j["error"] = e.error;
    }
    return j;
}

std::string text(const Json& j, const char* key)
{
    const auto found = j.find(key);
    return found != j.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The entry of a metadata object; throws when it is not one.
HistoryEntry entryOf(const Json& j)
{
    HistoryEntry e;
    e.time = j.at("time").get<std::string>();
    e.address = j.at("address").get<std::string>();
    e.record = j.at("record").get<std::vector<std::string>>();
    if (e.record.empty())
        throw std::runtime_error("no record");
    const std::string outcome = j.at("outcome").get<std::string>();
    const auto* found = std::find(std::begin(OutcomeNames), std::end(OutcomeNames), outcome);
    if (found == std::end(OutcomeNames))
        throw std::runtime_error("unknown outcome");
    e.outcome = static_cast<HistoryEntry::Outcome>(found - std::begin(OutcomeNames));
    e.code = text(j, "EX_SUBRC");
    e.status = text(j, "BTSSTATUS");
    e.faultCode = text(j, "faultcode");
    e.faultString = text(j, "faultstring");
    e.faultActor = text(j, "faultactor");
    e.faultDetail = text(j, "detail");
    e.error = text(j, "error");
    return e;
}

std::string framed(const HistoryEntry& entry, const RawExchange& raw)
{
    const std::string meta = metaOf(entry).dump(-1, ' ', false, Json::error_handler_t::replace);
    char head[MaxHeadBytes];
    std::snprintf(head, sizeof head, "%s %zu %zu %zu\n", Mark, meta.size(), raw.request.size(), raw.answer.size());
    std::string out;
    out.reserve(std::char_traits<char>::length(head) + meta.size() + raw.request.size() + raw.answer.size() + 1);
    return out.append(head).append(meta).append(raw.request).append(raw.answer).append("\n");
}

std::runtime_error failure(const std::filesystem::path& file, const char* what)
{
    return std::runtime_error(std::string("Cannot ") + what + " the history " + file.string());
}

} // namespace

const std::string& HistoryEntry::shipment() const
{
    return record.front();
}

std::string HistoryEntry::summary() const
{
    switch (outcome) {
    case Outcome::Answer:
        return "EX_SUBRC \"" + code + "\", BTSSTATUS \"" + status + "\"";
    case Outcome::Fault:
        return "fault " + faultCode + ": " + faultString;
    case Outcome::Error:
        break;
    }
    return error;
}

const char* outcomeName(HistoryEntry::Outcome outcome)
{
    return OutcomeNames[static_cast<int>(outcome)];
}

History::History(std::filesystem::path file) : file_(std::move(file))
{
    std::error_code ignored;
    std::filesystem::create_directories(file_.parent_path(), ignored);
    load();
}

void History::load()
{
    std::ifstream in(file_, std::ios::binary);
    if (!in) {
        if (std::filesystem::exists(file_))
            throw failure(file_, "read");
        return;
    }
    std::error_code sizeError;
    const std::uint64_t fileSize = std::filesystem::file_size(file_, sizeError);
    std::uint64_t at = 0;
    std::string head, meta;
    for (;;) {
        if (!std::getline(in, head) && head.empty())
            break;
        std::size_t metaSize = 0, requestSize = 0, answerSize = 0;
        char mark[4] = {};
        char extra = 0;
        const bool headOk = in && head.size() < MaxHeadBytes &&
                            std::sscanf(head.c_str(), "%3s %zu %zu %zu%c", mark, &metaSize, &requestSize, &answerSize,
                                        &extra) == 4 &&
                            std::string_view(mark) == Mark;
        bool whole = false;
        std::optional<HistoryEntry> entry;
        if (headOk) {
            meta.resize(metaSize);
            in.read(meta.data(), static_cast<std::streamsize>(metaSize));
            in.seekg(static_cast<std::streamoff>(requestSize + answerSize), std::ios::cur);
            whole = in && in.get() == '\n';
            if (whole) {
                try {
                    entry = entryOf(Json::parse(meta));
                } catch (const std::exception&) {
                }
            }
        }
        if (!entry) {
            // Nothing after a damaged entry can be trusted to start where its head says.
            const std::uint64_t end =
                headOk ? at + head.size() + 1 + metaSize + requestSize + answerSize + 1 : at + head.size() + 1;
            const bool last = end > fileSize;
            note_ = last ? "The last entry of the history was cut short (the workbench ended while writing it) "
                           "and is skipped."
                         : "The history is damaged from byte " + std::to_string(at) +
                               " on; the entries from there are skipped.";
            break;
        }
        const std::uint64_t size = head.size() + 1 + metaSize + requestSize + answerSize + 1;
        entry->id = nextId_++;
        kept_.push_back({std::move(*entry), at + head.size() + 1 + metaSize, requestSize, answerSize, size});
        keptBytes_ += size;
        at += size;
        head.clear();
    }
    fileEntries_ = kept_.size();
    fileBytes_ = at;
    in.close();
    if (!note_.empty()) {
        // Appending after the damage would leave the new entries unreadable behind it.
        std::error_code error;
        std::filesystem::resize_file(file_, at, error);
        if (error)
            throw failure(file_, "repair");
    }
    dropOldest();
}

void History::dropOldest()
{
    std::size_t drop = 0;
    std::uint64_t bytes = keptBytes_;
    while (kept_.size() - drop > 1 && (kept_.size() - drop > MaxEntries || bytes > MaxBytes))
        bytes -= kept_[drop++].size;
    kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(drop));
    keptBytes_ = bytes;
}

std::uint64_t History::append(HistoryEntry entry, const RawExchange& raw)
{
    // Kept and shown without a password the address may hold; the call used it as given.
    entry.address = soap::maskedPasswords(entry.address);
    const std::string bytes = framed(entry, raw);
    std::lock_guard guard(lock_);
    if (!out_.is_open()) {
        out_.open(file_, std::ios::binary | std::ios::app);
        keepForOwnerOnly(file_);
    }
    // Flushed at once: once the outcome shows, a crash of the program must not lose it.
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out_.flush();
    if (!out_) {
        out_.close();
        out_.clear();
        throw failure(file_, "write");
    }
    const std::size_t head = bytes.find('\n') + 1;
    const std::size_t metaSize = bytes.size() - head - raw.request.size() - raw.answer.size() - 1;
    entry.id = nextId_++;
    const std::uint64_t id = entry.id;
    kept_.push_back({std::move(entry), fileBytes_ + head + metaSize, raw.request.size(), raw.answer.size(),
                     bytes.size()});
    keptBytes_ += bytes.size();
    fileBytes_ += bytes.size();
    ++fileEntries_;
    dropOldest();
    if (fileEntries_ > MaxEntries + MaxEntries / 10 || fileBytes_ > MaxBytes + MaxBytes / 10)
        rewrite();
    return id;
}

void History::rewrite()
{
    // The entries kept are the newest, at the end of the file: they go, as
    // one piece, to a new file that then takes the old one's place, so a
    // crash meanwhile leaves one of the two whole.
    const std::filesystem::path fresh = file_.string() + ".new";
    out_.close();
    const Kept& oldest = kept_.front();
    const std::uint64_t start = oldest.offset + oldest.requestSize + oldest.answerSize + 1 - oldest.size;
    {
        std::ifstream in(file_, std::ios::binary);
        std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
        keepForOwnerOnly(fresh);
        in.seekg(static_cast<std::streamoff>(start));
        std::vector<char> buffer(1 << 20);
        for (std::uint64_t left = fileBytes_ - start; left > 0 && in && out;) {
            const auto piece = static_cast<std::streamsize>(std::min<std::uint64_t>(left, buffer.size()));
            in.read(buffer.data(), piece);
            out.write(buffer.data(), piece);
            left -= static_cast<std::uint64_t>(piece);
        }
        out.flush();
        if (!in || !out)
            throw failure(file_, "rewrite");
    }
    std::error_code error;
    std::filesystem::rename(fresh, file_, error);
    if (error)
        throw failure(file_, "rewrite");
    for (Kept& k : kept_)
        k.offset -= start;
    fileBytes_ -= start;
    fileEntries_ = kept_.size();
}

std::vector<HistoryEntry> History::entries() const
{
    std::lock_guard guard(lock_);
    std::vector<HistoryEntry> all;
    all.reserve(kept_.size());
    for (const Kept& k : kept_)
        all.push_back(k.entry);
    return all;
}

std::size_t History::size() const
{
    std::lock_guard guard(lock_);
    return kept_.size();
}

RawExchange History::exchange(std::uint64_t id) const
{
    std::lock_guard guard(lock_);
    const auto found = std::lower_bound(kept_.begin(), kept_.end(), id,
                                        [](const Kept& k, std::uint64_t wanted) { return k.entry.id < wanted; });
    if (found == kept_.end() || found->entry.id != id)
        throw std::runtime_error("The exchange is no longer in the history: newer ones took its place");
    const Kept& k = *found;
    std::ifstream in(file_, std::ios::binary);
    RawExchange raw;
    raw.request.resize(k.requestSize);
    raw.answer.resize(k.answerSize);
    in.seekg(static_cast<std::streamoff>(k.offset));
    in.read(raw.request.data(), static_cast<std::streamsize>(k.requestSize));
    in.read(raw.answer.data(), static_cast<std::streamsize>(k.answerSize));
    if (!in)
        throw failure(file_, "read");
    return raw;
}

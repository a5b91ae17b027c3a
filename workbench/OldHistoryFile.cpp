#include "OldHistoryFile.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace {

using Json = nlohmann::json;

constexpr const char* Mark = "WH1";
// A head line longer than this is no head: the file is damaged from there.
constexpr std::size_t MaxHeadBytes = 100;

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
    e.outcome = outcomeNamed(j.at("outcome").get<std::string>());
    e.code = text(j, "EX_SUBRC");
    e.status = text(j, "BTSSTATUS");
    e.faultCode = text(j, "faultcode");
    e.faultString = text(j, "faultstring");
    e.faultActor = text(j, "faultactor");
    e.faultDetail = text(j, "detail");
    e.error = text(j, "error");
    return e;
}

} // namespace

std::vector<std::pair<HistoryEntry, RawExchange>> readOldHistory(const std::filesystem::path& file, std::string& note)
{
    std::vector<std::pair<HistoryEntry, RawExchange>> entries;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return entries;
    std::error_code sizeError;
    const std::uint64_t fileSize = std::filesystem::file_size(file, sizeError);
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
        // A head's sizes are believed only as far as the file goes: a huge one takes no memory.
        const std::uint64_t end = at + head.size() + 1 + std::uint64_t{metaSize} + requestSize + answerSize + 1;
        std::optional<HistoryEntry> entry;
        RawExchange raw;
        if (headOk && end <= fileSize) {
            meta.resize(metaSize);
            raw.request.resize(requestSize);
            raw.answer.resize(answerSize);
            in.read(meta.data(), static_cast<std::streamsize>(metaSize));
            in.read(raw.request.data(), static_cast<std::streamsize>(requestSize));
            in.read(raw.answer.data(), static_cast<std::streamsize>(answerSize));
            if (in && in.get() == '\n') {
                try {
                    entry = entryOf(Json::parse(meta));
                } catch (const std::exception&) {
                }
            }
        }
        if (!entry) {
            // What the head says, or the head itself, runs past the end of the file: the last entry was torn.
            const bool torn = (headOk ? end : at + head.size() + 1) > fileSize;
            note = torn ? "The last entry of the earlier history was cut short and is skipped."
                        : "The earlier history is damaged from byte " + std::to_string(at) +
                              " on; the entries from there are skipped.";
            break;
        }
        entries.emplace_back(std::move(*entry), std::move(raw));
        at = end;
        head.clear();
    }
    return entries;
}

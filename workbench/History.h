// Every exchange the workbench makes, kept in one file of the user's data
// folder so that it is there after a restart: when, where to, the record,
// what came of it, and the raw request and answer (credentials masked, so
// no password and no Authorization value is kept).
//
// Each entry is appended and flushed before its outcome is shown, so a
// crash loses nothing that was shown. An entry is framed by a head line
// with the lengths of its parts and a closing line break: a last entry cut
// short by a crash is recognised, skipped with a note and cut off the file.
// The history keeps the newest MaxEntries entries within MaxBytes; the file
// is rewritten without the older ones once it passes either by a tenth, so
// that a long run does not rewrite it for every exchange.
#pragma once

#include "records/Trace.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

struct HistoryEntry {
    enum class Outcome { Answer, Fault, Error };

    std::uint64_t id = 0;              // given by the history: later entries have higher ones

    std::string time;                  // UTC, "2026-12-18T05:40:12.345Z"
    std::string address;               // where the record went
    std::vector<std::string> record;   // IM_CARWGHT's values, in its order
    Outcome outcome = Outcome::Error;
    std::string code;                  // EX_SUBRC of an answer
    std::string status;                // BTSSTATUS of an answer
    std::string faultCode;
    std::string faultString;           // of a fault
    std::string faultActor;
    std::string faultDetail;
    std::string error;                 // the message of an error

    const std::string& shipment() const;
    // What came, in one line: the answer's two fields, the fault or the error.
    std::string summary() const;
};

const char* outcomeName(HistoryEntry::Outcome outcome);

class History {
public:
    static constexpr std::size_t MaxEntries = 1000;
    static constexpr std::uint64_t MaxBytes = std::uint64_t{100} * 1024 * 1024;

    // Opens the history kept in `file` (made with its folder when missing).
    // A damaged or torn end is skipped and noted, never fatal. Raises
    // std::runtime_error when the file cannot be read or written.
    explicit History(std::filesystem::path file);

    // Keeps `entry` and its exchange; its id. Raises std::runtime_error when it cannot be written.
    std::uint64_t append(HistoryEntry entry, const RawExchange& raw);

    // The entries kept, oldest first.
    std::vector<HistoryEntry> entries() const;
    std::size_t size() const;
    // The exchange of the entry `id`, read from the file.
    RawExchange exchange(std::uint64_t id) const;
    // What was skipped while opening, for the user; empty when nothing was.
    const std::string& note() const { return note_; }
    const std::filesystem::path& file() const { return file_; }

private:
    struct Kept {
        HistoryEntry entry;
        std::uint64_t offset;        // of its request in the file
        std::uint64_t requestSize;
        std::uint64_t answerSize;
        std::uint64_t size;          // of the whole framed entry
    };

    void load();
    void dropOldest();
    void rewrite();

    std::filesystem::path file_;
    std::ofstream out_;          // appends to the file, open from the first append on
    std::string note_;
    mutable std::mutex lock_;
    std::deque<Kept> kept_;      // what the history holds, oldest first
    std::uint64_t keptBytes_ = 0;
    std::size_t fileEntries_ = 0;   // entries in the file, older ones beyond the bounds included
    std::uint64_t fileBytes_ = 0;
    std::uint64_t nextId_ = 1;
};

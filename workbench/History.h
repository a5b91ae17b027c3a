// Every exchange the workbench makes, kept in an SQLite database in the
// user's data folder so that it is there after a restart: when, where to,
// the record, what came of it, how long it took and the HTTP status, and the
// raw request and answer (credentials masked, so no password and no
// Authorization value is kept; an address's password masked too).
//
// Each entry is written, in a transaction of its own, before its outcome is
// shown. Write-ahead logging and a busy time-out let two workbenches share
// the history: neither loses the other's entries. The history keeps the
// newest MaxEntries single exchanges within MaxBytes, the oldest deleted in
// the transaction that adds the newest. A record-file run is kept apart, as
// one run: its summary and the exchanges of its records that did not pass;
// the newest MaxRuns runs are kept, so a long run pushes out no single
// exchange. A damaged or foreign database is set
// aside (renamed, with a note) and a new one begun: never fatal.
#pragma once

#include "records/Trace.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;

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
    double seconds = 0;                // how long the call took; 0 when not known
    int httpStatus = 0;                // of the answer; 0 when none came
    bool written = false;              // the body as the tester wrote it, not a record the writer wrote;
                                       // `record` then holds nothing
    std::uint64_t run = 0;             // the record-file run it was part of; 0 for a single exchange
    std::string profile;               // the connection profile it went by, as profileLabel() says it; empty for none

    const std::string& shipment() const;
    // What came, in one line: the answer's two fields, the fault or the error.
    std::string summary() const;
};

// A record-file run as the history keeps it.
struct HistoryRun {
    std::uint64_t id = 0;
    std::string time;      // UTC, when it began
    std::string file;      // the record file
    std::string address;   // where its records went
    std::string summary;   // "records: 9  passed: 8  failed: 1 …"; empty while it runs or when it was cut off
    double seconds = 0;
    std::string profile;   // as an entry's; known once the run has ended
};

const char* outcomeName(HistoryEntry::Outcome outcome);
// The HTTP status of an answer's first line ("HTTP/1.1 200 OK"); 0 when there is none.
int httpStatusOf(const std::string& answer);
// The outcome of that name; raises std::runtime_error for another.
HistoryEntry::Outcome outcomeNamed(const std::string& name);

class History {
public:
    static constexpr std::size_t MaxEntries = 1000;
    static constexpr std::uint64_t MaxBytes = std::uint64_t{100} * 1024 * 1024;
    static constexpr std::size_t MaxRuns = 20;

    // Opens the history kept in the database `file` (made with its folder
    // when missing, for its owner alone). The entries of `earlier`, a history
    // file of an earlier version, are read into it once and that file set
    // aside. A database that is damaged or not a history is set aside and
    // noted; where none can be made at all, the entries are kept for the
    // session only, with a note.
    explicit History(std::filesystem::path file, std::filesystem::path earlier = {});
    ~History();
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    // Keeps `entry` and its exchange; its id. Raises std::runtime_error when it cannot be written.
    std::uint64_t append(HistoryEntry entry, const RawExchange& raw);
    // Keeps the entries, with their exchanges, in one transaction, as part
    // of the run `run`: a record-file run writes those that came within a
    // moment at once. Raises as append() does.
    void append(const std::vector<std::pair<HistoryEntry, RawExchange>>& entries, std::uint64_t run);

    // Begins a record-file run of `file` to `address`; its id. The oldest
    // runs past MaxRuns go, with their exchanges. Raises as append() does.
    std::uint64_t startRun(const std::string& file, const std::string& address);
    // Gives the run its summary, length and the profile it went by once it has ended; its exchanges that profile too.
    void finishRun(std::uint64_t run, const std::string& summary, double seconds, const std::string& profile);
    // The runs kept, oldest first.
    std::vector<HistoryRun> runs() const;

    // The entries kept, those of runs included, oldest first.
    std::vector<HistoryEntry> entries() const;
    // How many entries are kept, those of runs included.
    std::size_t size() const;
    // The exchange of the entry `id`.
    RawExchange exchange(std::uint64_t id) const;
    // What was set aside or skipped while opening, for the user; empty when nothing was.
    const std::string& note() const { return note_; }
    const std::filesystem::path& file() const { return file_; }

private:
    void open();
    void importEarlier(const std::filesystem::path& earlier);
    std::uint64_t insert(const HistoryEntry& entry, const RawExchange& raw, std::uint64_t run = 0);

    std::filesystem::path file_;
    std::string note_;
    mutable std::mutex lock_;
    sqlite3* db_ = nullptr;
};

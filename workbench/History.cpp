/*
 * Keeps exchanges and record-file runs in one SQLite database, with bounds on how much it holds.
 * open checks and upgrades the file, or sets it aside and begins another, or falls back to memory.
 * Single exchanges go in through append and push out the oldest ones; a run gets its id from
 * startRun, passes it with each batch to append, and is completed by finishRun. Listing reads the
 * small columns only, and exchange fetches the bytes of one entry by its id. After construction
 * the methods that use the connection take lock_ first, since they share db_.
 */
#include "History.h"

#include "OldHistoryFile.h"
#include "SavedFile.h"

#include "soap/UriReference.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace {

// A name's position is the number of its outcome, in both directions. The names are stored in the
// rows, so after a renaming entries would skip the rows that hold the old name.
constexpr const char* OutcomeNames[] = {"answer", "fault", "error"};

// The small columns come first, the exchange's bytes last: the listing reads
// a row without reading through its request and answer. How many entries and
// bytes the history holds is kept beside them, in the transactions that
// change them, so that keeping the bounds reads no row.
// Marks a database as a history of this program's (PRAGMA application_id), so that another program's is not taken for one.
constexpr int ApplicationId = 0x57484953;   // "WHIS"
// 2: an exchange's kind ("record": a record written by the writer; "written": a body as the tester wrote it).
// 3: record-file runs, and the run an exchange was part of.
// 4: the connection profile an exchange and a run went by.
constexpr int SchemaVersion = 4;

// Run at every opening, so each statement must do nothing when its table, index or row is already
// there. AUTOINCREMENT never gives an id out again, which lets the bounds take a smaller id to
// mean an older row.
constexpr const char* Schema = R"(
CREATE TABLE IF NOT EXISTS exchanges (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    bytes INTEGER NOT NULL,
    time TEXT NOT NULL,
    day TEXT NOT NULL,
    address TEXT NOT NULL,
    shipment TEXT NOT NULL,
    record TEXT NOT NULL,
    outcome TEXT NOT NULL,
    code TEXT NOT NULL, status TEXT NOT NULL,
    fault_code TEXT NOT NULL, fault_string TEXT NOT NULL, fault_actor TEXT NOT NULL, fault_detail TEXT NOT NULL,
    error TEXT NOT NULL,
    seconds REAL NOT NULL,
    http_status INTEGER NOT NULL,
    kind TEXT NOT NULL DEFAULT 'record',
    request BLOB NOT NULL,
    answer BLOB NOT NULL,
    run INTEGER,
    profile TEXT NOT NULL DEFAULT '');
CREATE INDEX IF NOT EXISTS exchanges_run ON exchanges (run);
CREATE TABLE IF NOT EXISTS runs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    time TEXT NOT NULL,
    file TEXT NOT NULL,
    address TEXT NOT NULL,
    summary TEXT NOT NULL,
    seconds REAL NOT NULL,
    profile TEXT NOT NULL DEFAULT '');
CREATE INDEX IF NOT EXISTS exchanges_shipment ON exchanges (shipment);
CREATE INDEX IF NOT EXISTS exchanges_outcome ON exchanges (outcome);
CREATE INDEX IF NOT EXISTS exchanges_day ON exchanges (day);
CREATE TABLE IF NOT EXISTS totals (one INTEGER PRIMARY KEY CHECK (one = 1), entries INTEGER NOT NULL,
                                   bytes INTEGER NOT NULL);
INSERT OR IGNORE INTO totals VALUES (1, 0, 0);
)";

// A prepared statement, finalized when its scope ends; a copy would finalize it twice. Parameters
// count from 1 and columns from 0, as in SQLite. The binding methods return the statement so that
// calls can be chained.
struct Statement {
    Statement(sqlite3* db, const char* sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(s); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& text(int at, const std::string& value)
    {
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so a temporary string may be
        // bound.
        sqlite3_bind_text(s, at, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& blob(int at, const std::string& value)
    {
        // An empty string still has a non-null data pointer, so it is bound as a blob of length
        // zero and not as NULL, which the NOT NULL columns would refuse.
        sqlite3_bind_blob(s, at, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& number(int at, sqlite3_int64 value)
    {
        sqlite3_bind_int64(s, at, value);
        return *this;
    }
    Statement& real(int at, double value)
    {
        sqlite3_bind_double(s, at, value);
        return *this;
    }
    // Whether a row came; raises on an error.
    bool step()
    {
        const int result = sqlite3_step(s);
        if (result != SQLITE_ROW && result != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(sqlite3_db_handle(s)));
        return result == SQLITE_ROW;
    }
    std::string column(int at) const
    {
        // SQLite gives a null pointer for NULL and for an empty blob; both become an empty string.
        // Otherwise the length comes from SQLite, so zero bytes inside an answer are kept.
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(s, at));
        return bytes ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(s, at))) : std::string();
    }
    sqlite3_int64 integer(int at) const { return sqlite3_column_int64(s, at); }
    double real(int at) const { return sqlite3_column_double(s, at); }

    sqlite3_stmt* s = nullptr;
};

// Runs one or more statements without parameters and ignores any rows they give.
void execute(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // The message is copied before it is freed, since the exception outlives it.
        const std::string reason = error ? error : sqlite3_errmsg(db);
        sqlite3_free(error);
        throw std::runtime_error(reason);
    }
}


// Where a file set aside goes: beside it, under a name that tells when.
std::filesystem::path setAsideName(const std::filesystem::path& file, const char* why)
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return file.string() + "." + why + "-" +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

} // namespace

const char* outcomeName(HistoryEntry::Outcome outcome)
{
    return OutcomeNames[static_cast<int>(outcome)];
}

HistoryEntry::Outcome outcomeNamed(const std::string& name)
{
    const auto* found = std::find(std::begin(OutcomeNames), std::end(OutcomeNames), name);
    // Raising here lets entries leave out a row whose outcome it cannot name.
    if (found == std::end(OutcomeNames))
        throw std::runtime_error("unknown outcome");
    return static_cast<HistoryEntry::Outcome>(found - std::begin(OutcomeNames));
}

const std::string& HistoryEntry::shipment() const
{
    // Static, so that the reference returned for an empty record stays valid.
    static const std::string none;
    return record.empty() ? none : record.front();
}

std::string HistoryEntry::summary() const
{
    // A fault with code "Server" and string "busy" reads "fault Server: busy"; an error falls out
    // of the switch and gives its own text.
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

History::History(std::filesystem::path file, std::filesystem::path earlier) : file_(std::move(file))
{
    // A failure here is not reported at once: open then cannot make the file and ends up keeping
    // the history in memory, with a note.
    std::error_code ignored;
    std::filesystem::create_directories(file_.parent_path(), ignored);
    open();
    // Imported only after open, since the entries go into the database it set up.
    if (!earlier.empty() && std::filesystem::is_regular_file(earlier, ignored))
        importEarlier(earlier);
}

History::~History()
{
    sqlite3_close(db_);
}

void History::open()
{
    // Every request and answer is in it.
    const auto forOwnerOnly = [this] { keepForOwnerOnly(QString::fromStdWString(file_.wstring())); };
    // Opens and checks the database, brings its tables up to date and marks it, or raises with the
    // reason. A failed try can leave a handle behind, as SQLite may give one even when opening
    // fails, so each try closes the earlier one first; closing null does nothing.
    const auto attempt = [this](const std::string& name) {
        sqlite3_close(db_);
        db_ = nullptr;
        // NOMUTEX leaves out SQLite's own locking of the connection, so no two threads may use db_
        // at once; lock_ sees to that.
        if (sqlite3_open_v2(name.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK)
            throw std::runtime_error(db_ ? sqlite3_errmsg(db_) : "out of memory");
        // A statement that meets another connection's lock waits up to 5 seconds before it fails.
        sqlite3_busy_timeout(db_, 5000);
        {
            // A database of another program's, or an empty one: the latter becomes a history.
            Statement check(db_, "PRAGMA application_id");
            check.step();
            const sqlite3_int64 id = check.integer(0);
            Statement tables(db_, "SELECT count(*) FROM sqlite_master");
            tables.step();
            // A new file has id 0 and no tables and passes; id 0 with 3 tables is refused, as is
            // any other foreign id, before anything is written to it.
            if (id != ApplicationId && (id != 0 || tables.integer(0) != 0))
                throw std::runtime_error("it is not a history of the workbench's");
            Statement integrity(db_, "PRAGMA quick_check");
            // quick_check gives the single row "ok" for a sound database and otherwise a row for
            // each problem, the first of which becomes the reason.
            if (integrity.step() && integrity.column(0) != "ok")
                throw std::runtime_error(integrity.column(0));
        }
        // Pages freed by the bound go back to the system, so the file stays within it (a new database only).
        execute(db_, "PRAGMA auto_vacuum=INCREMENTAL");
        // SQLite refuses to change to WAL while another statement is active, so the checks above
        // are finalized by their block first. A database in memory keeps its own journal mode
        // without an error.
        execute(db_, "PRAGMA journal_mode=WAL");
        // In WAL mode, NORMAL may lose the last commits in a power cut but does not damage the
        // database.
        execute(db_, "PRAGMA synchronous=NORMAL");
        // 4194304 bytes are 4 MiB, the size a journal file left behind is cut back to.
        execute(db_, "PRAGMA journal_size_limit=4194304");
        {
            // A history of the first schema gains the exchange's kind; its exchanges are records.
            Statement version(db_, "PRAGMA user_version");
            version.step();
            // A new database reads 0 and skips every ALTER, because the schema below makes the
            // columns. Version 1 gains kind, run and profile on exchanges; version 2 gains run and
            // profile; version 3 gains profile on both tables. SQLite raises an error on adding a
            // column that exists, so these ranges must be exact.
            const sqlite3_int64 was = version.integer(0);
            if (was == 1)
                execute(db_, "ALTER TABLE exchanges ADD COLUMN kind TEXT NOT NULL DEFAULT 'record'");
            if (was == 1 || was == 2)
                execute(db_, "ALTER TABLE exchanges ADD COLUMN run INTEGER");
            // Their exchanges and runs went by no profile that is known.
            if (was >= 1 && was <= 3)
                execute(db_, "ALTER TABLE exchanges ADD COLUMN profile TEXT NOT NULL DEFAULT ''");
            // Only version 3 already has a runs table without the column; for versions 1 and 2 the
            // schema below creates the table complete.
            if (was == 3)
                execute(db_, "ALTER TABLE runs ADD COLUMN profile TEXT NOT NULL DEFAULT ''");
        }
        // Must follow the ALTERs: the index on exchanges (run) cannot be made while an older table
        // lacks that column.
        execute(db_, Schema);
        execute(db_, ("PRAGMA application_id=" + std::to_string(ApplicationId)).c_str());
        execute(db_, ("PRAGMA user_version=" + std::to_string(SchemaVersion)).c_str());
    };
    // Made for its owner alone before SQLite opens it, so that the journal files it makes beside it are, too.
    if (std::error_code missing; !std::filesystem::exists(file_, missing)) {
        // SQLite takes an empty file for an empty database, so it can be made beforehand.
        std::ofstream(file_, std::ios::binary);
        forOwnerOnly();
    }
    try {
        attempt(file_.string());
        forOwnerOnly();
        return;
    } catch (const std::exception& e) {
        note_ = "The history in " + file_.string() + " could not be read (" + e.what() + ")";
    }
    // Set aside with its journal files, and a new one begun.
    sqlite3_close(db_);
    // Cleared because attempt closes db_ again, and closing the same handle twice is undefined.
    // The close itself comes before the renaming, since Windows does not rename a file SQLite
    // holds open.
    db_ = nullptr;
    const std::filesystem::path aside = setAsideName(file_, "damaged");
    std::error_code moved;
    std::filesystem::rename(file_, aside, moved);
    // The journal may hold commits not yet in the main file, and SQLite finds it by the database's
    // name plus the suffix, so it takes the new name too. Left behind, it would lie beside the new
    // database. Often there is none, so errors are ignored.
    for (const char* part : {"-wal", "-shm"}) {
        std::error_code ignored;
        std::filesystem::rename(file_.string() + part, aside.string() + part, ignored);
    }
    try {
        // When the old file could not be moved, this leaves before the next line, which would
        // otherwise empty it.
        if (moved)
            throw std::runtime_error(moved.message());
        std::ofstream(file_, std::ios::binary);
        forOwnerOnly();
        attempt(file_.string());
        forOwnerOnly();
        note_ += ": it was set aside as " + aside.filename().string() + " and a new one begun.";
    } catch (const std::exception& e) {
        // Nowhere to keep it: kept for this session.
        attempt(":memory:");
        note_ += "; it cannot be set aside or begun anew there (" + std::string(e.what()) +
                 "), so the exchanges of this session are kept until it ends.";
    }
}

// Brings in the entries of an earlier history file, all or none. The file is renamed only after
// the commit, so after a failed import it is still there for the next start.
void History::importEarlier(const std::filesystem::path& earlier)
{
    std::string skipped;
    const auto entries = readOldHistory(earlier, skipped);
    {
        std::lock_guard guard(lock_);
        // IMMEDIATE takes the write lock at the start, so a wait for another writer, or its
        // failure, comes here and not halfway through the changes.
        execute(db_, "BEGIN IMMEDIATE");
        try {
            for (const auto& [entry, raw] : entries)
                insert(entry, raw);
            execute(db_, "COMMIT");
        } catch (...) {
            execute(db_, "ROLLBACK");
            throw;
        }
    }
    std::error_code ignored;
    std::filesystem::rename(earlier, setAsideName(earlier, "imported"), ignored);
    // Added to what open may have noted already, with a space between the two.
    if (!skipped.empty())
        note_ += (note_.empty() ? "" : " ") + skipped;
}

// Adds one exchange and returns the id SQLite gave it; the entry's own id is not used. The caller
// must hold lock_ and have a transaction open, because the row, the totals and the rows dropped
// for the bounds have to be committed or rolled back together.
std::uint64_t History::insert(const HistoryEntry& e, const RawExchange& raw, std::uint64_t run)
{
    Statement add(db_, "INSERT INTO exchanges (time, day, address, shipment, record, outcome, code, status, fault_code, "
                       "fault_string, fault_actor, fault_detail, error, seconds, http_status, request, answer, bytes, "
                       "kind, run, profile) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, "
                       "?18, ?19, ?20, ?21)");
    // The whole record is kept as a JSON array in one column. Bytes that are not valid UTF-8 are
    // replaced, where the default handler would raise and lose the exchange.
    const std::string record = nlohmann::json(e.record).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // The parameters are numbered, so the order of the chain does not matter; 20, the run, is
    // bound separately below. The day is the first ten characters of the time, the length of
    // YYYY-MM-DD. A status of 0 counts as not given and is read from the answer's first line.
    add.text(1, e.time)
        .text(2, e.time.substr(0, 10))
        .text(3, soap::maskedPasswords(e.address))
        .text(4, e.record.empty() ? std::string() : e.record.front())
        .text(5, record)
        .text(6, outcomeName(e.outcome))
        .text(7, e.code)
        .text(8, e.status)
        .text(9, e.faultCode)
        .text(10, e.faultString)
        .text(11, e.faultActor)
        .text(12, e.faultDetail)
        .text(13, e.error)
        .real(14, e.seconds)
        .number(15, e.httpStatus ? e.httpStatus : httpStatusOf(raw.answer))
        .blob(16, raw.request)
        .blob(17, raw.answer)
        .number(18, static_cast<sqlite3_int64>(record.size() + raw.request.size() + raw.answer.size()))
        .text(19, e.written ? "written" : "record")
        .text(21, e.profile);
    // Left unbound, the parameter is NULL. That is how the bounds below tell single exchanges from
    // those of a run, and entries reads it back as 0.
    if (run)
        add.number(20, static_cast<sqlite3_int64>(run));
    add.step();
    // The last id belongs to the connection, so it is this row's only while lock_ is held.
    const auto id = static_cast<std::uint64_t>(sqlite3_last_insert_rowid(db_));
    // A run's exchanges go with their run, and count against no single exchange.
    if (run)
        return id;
    // The bounds, kept in the same transaction: the oldest go, the newest always stays.
    const auto size = static_cast<sqlite3_int64>(record.size() + raw.request.size() + raw.answer.size());
    sqlite3_int64 count = 0, bytes = 0;
    {
        // Counts the new row and reads the new totals in one statement, without going through the
        // exchanges.
        Statement held(db_, "UPDATE totals SET entries = entries + 1, bytes = bytes + ?1 RETURNING entries, bytes");
        held.number(1, size);
        held.step();
        count = held.integer(0);
        bytes = held.integer(1);
    }
    if (static_cast<std::size_t>(count) > MaxEntries || static_cast<std::uint64_t>(bytes) > MaxBytes) {
        sqlite3_int64 upTo = 0;
        {
            // The new row is left out by id < ?1, so it stays even when it alone exceeds MaxBytes.
            // If MaxBytes were 100 and rows of 40 and 50 bytes met a new one of 30, the sum of 120
            // would drop to 80 with the first row, and the loop would stop there.
            Statement oldest(db_, "SELECT id, bytes FROM exchanges WHERE id < ?1 AND run IS NULL ORDER BY id");
            oldest.number(1, static_cast<sqlite3_int64>(id));
            // The bounds are tested before the step, so no row is taken once both are met.
            while ((static_cast<std::size_t>(count) > MaxEntries || static_cast<std::uint64_t>(bytes) > MaxBytes) &&
                   oldest.step()) {
                upTo = oldest.integer(0);
                bytes -= oldest.integer(1);
                --count;
            }
        }
        // Rows of runs with smaller ids lie in between and are spared by run IS NULL. When there
        // was no older row, upTo is still 0 and nothing is deleted, as ids begin at 1.
        Statement drop(db_, "DELETE FROM exchanges WHERE id <= ?1 AND run IS NULL");
        drop.number(1, upTo);
        drop.step();
        // The count and bytes were lowered for each row dropped, so they now match what is left.
        Statement left(db_, "UPDATE totals SET entries = ?1, bytes = ?2");
        left.number(1, count).number(2, bytes);
        left.step();
        // The pages freed go back to the system a megabyte or more at a time.
        bool many = false;
        {
            // At SQLite's usual page of 4096 bytes, 256 pages are 1 MiB.
            Statement freed(db_, "PRAGMA freelist_count");
            many = freed.step() && freed.integer(0) > 256;
        }
        if (many)
            execute(db_, "PRAGMA incremental_vacuum");
    }
    return id;
}

std::uint64_t History::append(HistoryEntry entry, const RawExchange& raw)
{
    std::lock_guard guard(lock_);
    try {
        execute(db_, "BEGIN IMMEDIATE");
        const std::uint64_t id = insert(entry, raw);
        execute(db_, "COMMIT");
        return id;
    } catch (const std::exception& e) {
        // Called directly and its result ignored: when BEGIN itself failed there is nothing to
        // roll back, and a second error must not replace the first.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw std::runtime_error("Cannot keep the exchange in the history " + file_.string() + ": " + e.what());
    }
}

// Keeps a batch of a run's exchanges in one transaction, so a batch costs one commit and is kept
// whole or not at all.
void History::append(const std::vector<std::pair<HistoryEntry, RawExchange>>& entries, std::uint64_t run)
{
    std::lock_guard guard(lock_);
    try {
        execute(db_, "BEGIN IMMEDIATE");
        for (const auto& [entry, raw] : entries)
            insert(entry, raw, run);
        execute(db_, "COMMIT");
    } catch (const std::exception& e) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw std::runtime_error("Cannot keep the exchanges in the history " + file_.string() + ": " + e.what());
    }
}

// Adds a run with an empty summary and 0 seconds and returns its id for append and finishRun. A
// run that is never finished keeps these values.
std::uint64_t History::startRun(const std::string& file, const std::string& address)
{
    std::lock_guard guard(lock_);
    try {
        execute(db_, "BEGIN IMMEDIATE");
        Statement add(db_, "INSERT INTO runs (time, file, address, summary, seconds) VALUES (?1, ?2, ?3, '', 0)");
        add.text(1, utcTimestamp()).text(2, file).text(3, soap::maskedPasswords(address));
        add.step();
        const auto id = static_cast<std::uint64_t>(sqlite3_last_insert_rowid(db_));
        // The oldest runs past the bound go, with their exchanges, in the same transaction.
        Statement bound(db_, "SELECT id FROM runs ORDER BY id DESC LIMIT 1 OFFSET ?1");
        // Newest first, the row at this offset is the oldest one to keep. If MaxRuns were 3, with
        // runs 1 to 4 the offset 2 gives run 2, and run 1 goes; with fewer than 3 runs there is no
        // such row and nothing is deleted.
        bound.number(1, static_cast<sqlite3_int64>(MaxRuns - 1));
        if (bound.step()) {
            const sqlite3_int64 oldestKept = bound.integer(0);
            // The totals need no change here, since insert did not count the exchanges of runs. No
            // foreign key ties the tables, so both deletions must be made.
            Statement exchanges(db_, "DELETE FROM exchanges WHERE run IS NOT NULL AND run < ?1");
            exchanges.number(1, oldestKept);
            exchanges.step();
            Statement runs(db_, "DELETE FROM runs WHERE id < ?1");
            runs.number(1, oldestKept);
            runs.step();
        }
        execute(db_, "COMMIT");
        return id;
    } catch (const std::exception& e) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw std::runtime_error("Cannot keep the run in the history " + file_.string() + ": " + e.what());
    }
}

// Completes the row startRun made. An id that is no longer there changes nothing and raises
// nothing.
void History::finishRun(std::uint64_t run, const std::string& summary, double seconds, const std::string& profile)
{
    std::lock_guard guard(lock_);
    try {
        execute(db_, "BEGIN IMMEDIATE");
        Statement done(db_, "UPDATE runs SET summary = ?1, seconds = ?2, profile = ?3 WHERE id = ?4");
        done.text(1, summary).real(2, seconds).text(3, profile).number(4, static_cast<sqlite3_int64>(run));
        done.step();
        // The run's exchanges were stored while it was going, so the profile is written to all of
        // them here.
        Statement exchanges(db_, "UPDATE exchanges SET profile = ?1 WHERE run = ?2");
        exchanges.text(1, profile).number(2, static_cast<sqlite3_int64>(run));
        exchanges.step();
        execute(db_, "COMMIT");
    } catch (const std::exception& e) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw std::runtime_error("Cannot keep the run in the history " + file_.string() + ": " + e.what());
    }
}

std::vector<HistoryRun> History::runs() const
{
    std::lock_guard guard(lock_);
    std::vector<HistoryRun> kept;
    Statement all(db_, "SELECT id, time, file, address, summary, seconds, profile FROM runs ORDER BY id");
    while (all.step())
        kept.push_back({static_cast<std::uint64_t>(all.integer(0)), all.column(1), all.column(2), all.column(3),
                        all.column(4), all.real(5), all.column(6)});
    return kept;
}

// Lists the entries oldest first, without their requests and answers, which exchange reads one at
// a time.
std::vector<HistoryEntry> History::entries() const
{
    std::lock_guard guard(lock_);
    std::vector<HistoryEntry> kept;
    Statement all(db_, "SELECT id, time, address, record, outcome, code, status, fault_code, fault_string, "
                       "fault_actor, fault_detail, error, seconds, http_status, kind, run, profile FROM exchanges ORDER BY id");
    while (all.step()) {
        HistoryEntry e;
        e.id = static_cast<std::uint64_t>(all.integer(0));
        e.time = all.column(1);
        e.address = all.column(2);
        // A record that is not a JSON array of strings, or an unknown outcome, drops this row
        // alone and not the whole listing.
        try {
            e.record = nlohmann::json::parse(all.column(3)).get<std::vector<std::string>>();
            e.outcome = outcomeNamed(all.column(4));
        } catch (const std::exception&) {
            continue;   // a row another program wrote: not an entry
        }
        e.written = all.column(14) == "written";
        e.run = static_cast<std::uint64_t>(all.integer(15));
        // An empty record is accepted only for a body the tester wrote, which need not have one.
        if (e.record.empty() && !e.written)
            continue;
        e.code = all.column(5);
        e.status = all.column(6);
        e.faultCode = all.column(7);
        e.faultString = all.column(8);
        e.faultActor = all.column(9);
        e.faultDetail = all.column(10);
        e.error = all.column(11);
        e.seconds = all.real(12);
        e.httpStatus = static_cast<int>(all.integer(13));
        e.profile = all.column(16);
        kept.push_back(std::move(e));
    }
    return kept;
}

// Counts the rows of runs too, unlike the totals, and also rows that entries leaves out.
std::size_t History::size() const
{
    std::lock_guard guard(lock_);
    Statement count(db_, "SELECT count(*) FROM exchanges");
    count.step();
    return static_cast<std::size_t>(count.integer(0));
}

RawExchange History::exchange(std::uint64_t id) const
{
    std::lock_guard guard(lock_);
    Statement one(db_, "SELECT request, answer FROM exchanges WHERE id = ?1");
    one.number(1, static_cast<sqlite3_int64>(id));
    RawExchange raw;
    // An id no longer in the history gives an empty request and answer, not an error.
    if (one.step()) {
        raw.request = one.column(0);
        raw.answer = one.column(1);
    }
    return raw;
}

// Reads the three digits after the first space of an answer's status line; 0 means that there is
// no status to be read.
int httpStatusOf(const std::string& answer)
{
    if (!answer.starts_with("HTTP/") || answer.size() < 12)
        return 0;
    const std::size_t space = answer.find(' ');
    // In "HTTP/1.1 200" the space is at 8 and 8 + 4 = 12 is just the size, so all three digits are
    // there.
    if (space == std::string::npos || space + 4 > answer.size())
        return 0;
    int status = 0;
    for (std::size_t i = space + 1; i < space + 4; ++i) {
        if (answer[i] < '0' || answer[i] > '9')
            return 0;
        // For "200" the value goes 2, 20, 200.
        status = status * 10 + (answer[i] - '0');
    }
    return status;
}

// What each call of a load run sends: the record it submits and that
// record's request, written once per record rather than once per call (and
// made again for every call only where the record has generated values, so
// that each call gets its own). The run itself reads no file when the
// record file's requests fit in memory.
#pragma once

#include "RecordSource.h"

#include "records/RecordRow.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct PreparedCall {
    RecordRow row;
    std::string body;     // the request as posted
    std::string action;   // its SOAP action
};

class LoadCalls {
public:
    // Requests kept ahead of the run, in bytes: beyond this a record file is read on as the calls go.
    static constexpr std::size_t MostKept = std::size_t{64} * 1024 * 1024;

    // The test record; or, with `source`, its records cycled through,
    // their requests kept ahead when they take at most `mostKept` bytes.
    explicit LoadCalls(RecordSource* source, std::size_t mostKept = MostKept);

    // Writes the requests ahead with `port`, before the run's clock starts:
    // the test record's, or those of the whole file when they fit in
    // MostKept. Raises as the record file does, and what writing a request raises.
    void prepare(TALUN_0602Soap& port);
    // The call `index` (from 0) of the run: its record, and its request,
    // written with `port` where it was not written ahead. Safe to call from
    // several threads, each with its own port.
    std::shared_ptr<const PreparedCall> next(long index, TALUN_0602Soap& port);

private:
    static std::shared_ptr<const PreparedCall> written(RecordRow row, TALUN_0602Soap& port);

    RecordSource* source_;
    std::size_t mostKept_;
    std::vector<std::shared_ptr<const PreparedCall>> kept_;   // in file order; all of them when not read on
    // Reading on: the file under way, from its start again after its end.
    std::mutex lock_;
    std::unique_ptr<RecordFile> file_;
};

// Weighing records from a file of the tester's own, in any format a
// FieldFile reads (CSV, JSON Lines or JSON). Each record comes with a name
// and with what the service is expected to answer. The file is read as a
// stream, one record at a time.
#pragma once

#include "records/FieldFile.h"
#include "records/RecordRow.h"

#include <istream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// `value` as a CSV field: quoted when it holds a separator, a quote, a line
// break or surrounding blanks, or `always`.
std::string csvField(const std::string& value, bool always = false);

class RecordFile {
public:
    // Reads from `in`; `name` is the file's name in messages. A CSV file's
    // separator is `delimiter`, or when 0 the one its header row uses.
    RecordFile(std::istream& in, std::string name, RecordFormat format, char delimiter = 0);

    // The next record, or nothing at the end of the file. Raises RecordFileError.
    std::optional<RecordRow> next();
    // Whether the records after one refused can still be read: not once a
    // CSV file's header row was refused, nor in a JSON array, where the
    // reader cannot find the next record.
    bool readsOnAfterAnError() const { return fields_.readsOnAfterAnError(); }
    // The separator of a CSV file, once its header row was read; else 0.
    char delimiter() const { return fields_.delimiter(); }

    // The record of `fields` (name and value), checked and named as a record
    // of this file read on `line`: for records a tester edited after they
    // were read. Raises RecordFileError.
    RecordRow rowOf(long line, std::vector<std::pair<std::string, std::string>> fields);

private:
    FieldFile fields_;
    RecordChecker checker_;
};

// A record file opened for reading, from its path or, for "-", from standard
// input kept in a temporary file: a file is read twice, once to check it
// whole before anything is sent, then to send it.
#pragma once

#include "records/RecordFile.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

class RecordSource {
public:
    // `format` and `delimiter` as the command line gives them (empty: by the
    // file's name, and its header row). Raises std::runtime_error when
    // standard input cannot be kept.
    RecordSource(const std::string& path, const std::string& format, const std::string& delimiter);
    ~RecordSource();
    RecordSource(const RecordSource&) = delete;
    RecordSource& operator=(const RecordSource&) = delete;

    // A new reading from the start.
    std::unique_ptr<RecordFile> open();
    std::string name() const { return kept_.empty() ? path_ : "-"; }
    // The SHA-256 of the bytes read (of standard input, as kept), in hex, for a run's reports.
    std::string sha256() const;

    // Reads the whole file once: raises its first fault, or that it holds no
    // record; gives the number of records.
    long check();

private:
    std::string path_;
    RecordFormat format_;
    char delimiter_;   // 0: the header row's
    std::filesystem::path kept_;
    std::unique_ptr<std::ifstream> stream_;
};

// --trace: every HTTP exchange as it went over the wire, request and answer
// with their heads (credentials masked by the binding), into one file that
// several connections share, created for its owner only. Each connection
// collects an exchange and writes it whole, so exchanges never interleave.
#pragma once

#include "CheckedFile.h"

#include "soap/HttpBinding.h"

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

class TraceFile {
public:
    // Raises std::runtime_error when the file cannot be created.
    explicit TraceFile(std::string path);
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    // Makes `binding` trace into this file. The file must outlive the binding.
    void attach(soap::HttpBinding& binding);

    // Raises std::runtime_error naming the file when a write to it failed.
    void check();
    // Closes the file once every binding is gone; raises as check() does,
    // also when the close fails.
    void close();

private:
    struct Collector;
    void write(const std::string& exchange);
    std::runtime_error failure() const;

    std::string path_;
    std::mutex lock_;
    CheckedFile out_;
};

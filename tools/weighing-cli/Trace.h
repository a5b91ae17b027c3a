// --trace: every HTTP exchange as it went over the wire, request and answer
// with their heads (credentials masked by the binding), into one file that
// several connections share. Each connection collects an exchange and
// writes it whole, so exchanges never interleave.
#pragma once

#include "soap/HttpBinding.h"

#include <fstream>
#include <memory>
#include <mutex>
#include <string>

class TraceFile {
public:
    // Raises std::runtime_error when the file cannot be written.
    explicit TraceFile(const std::string& path);

    // Makes `binding` trace into this file. The file must outlive the binding.
    void attach(soap::HttpBinding& binding);

private:
    struct Collector;
    void write(const std::string& exchange);

    std::mutex lock_;
    std::ofstream out_;
};

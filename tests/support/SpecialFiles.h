// Paths that name something other than a regular file, each system's own: a
// device that never ends, and a named pipe made for the test.
#pragma once

#include <memory>
#include <string>

// An absolute path: /dev/zero, or \\.\NUL on Windows.
const char* endlessDevice();

// A device every write to fails as a full disk does: /dev/full; null where
// the system has none (Windows).
const char* fullDevice();

class NamedPipe {
public:
    NamedPipe();
    ~NamedPipe();
    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
    struct System;
    std::unique_ptr<System> system_;
};

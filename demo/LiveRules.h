// The rules in force, read from their file and read again on request
// without holding up the requests being answered: each request takes the
// rules as they are when it comes, and a new set takes their place whole.
// A file with a fault leaves the rules in force as they are.
#pragma once

#include "Rules.h"

#include <memory>
#include <mutex>
#include <string>

namespace demo {

class LiveRules {
public:
    // Reads the rules at `path`; raises as readRules does.
    explicit LiveRules(std::string path);

    // The rules in force now.
    std::shared_ptr<const Rules> current() const;

    // Reads the file again; what to say of it: the rules now in force, or
    // the fault that kept the old ones.
    std::string reload();

private:
    const std::string path_;
    std::mutex reloading_;        // one reading at a time
    mutable std::mutex lock_;     // guards rules_ only, for the moment of a copy
    std::shared_ptr<const Rules> rules_;
};

} // namespace demo

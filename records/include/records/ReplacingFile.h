// A file that takes the place of another only once it is whole: written
// beside its path (beside the file a link names, in the same folder, so that
// the move is one step) and moved over it at commit(). One whose writing
// failed, or that is never committed, is removed, and what was at the path
// stays as it was. A device or a pipe (/dev/stdout) is written directly.
#pragma once

#include "records/CheckedFile.h"

#include <stdexcept>
#include <string>

class ReplacingFile {
public:
    // Opens the file beside `path`; `ownerOnly` makes it readable by its
    // owner alone, else the umask decides. `what` names it in errors ("the
    // trace"): raises std::runtime_error "Cannot write WHAT to 'PATH': REASON".
    ReplacingFile(std::string path, std::string what, bool ownerOnly);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    CheckedFile& file() { return file_; }
    // Closes the file and moves it over the path; raises as the constructor
    // does when a write, the close or the move failed (the file is removed).
    void commit();
    // The error for a failure of the file so far.
    std::runtime_error failure(const std::string& reason) const;

private:
    void removeBeside();

    std::string path_;
    std::string what_;
    bool direct_ = false;
    bool committed_ = false;
    std::string beside_;
    CheckedFile file_;
};

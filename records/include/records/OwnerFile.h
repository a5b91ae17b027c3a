// Files weighing-cli writes that can hold business data (a trace of the
// raw exchanges, the kept copy of standard input): created readable and
// writable by their owner only, whatever the umask says.
#pragma once

#include <cstdio>
#include <string>

namespace ownerfile {

// Opens `path` for writing in binary mode, truncating it; a file that does
// not exist yet is created for its owner only (an existing one keeps its
// permissions). With `mustBeNew` an existing file (or link) is not opened.
// Null, with errno set, when it cannot. In each system's own way.
std::FILE* create(const std::string& path, bool mustBeNew = false);

// Opens `path` for appending in binary mode, each write at its end; a file
// that does not exist yet is created for its owner only. Null, with errno
// set, when it cannot.
std::FILE* append(const std::string& path);

// A new file of that kind with a name of its own in the temporary folder;
// its path goes to `path`. Null, with errno set, when it cannot.
std::FILE* createTemporary(const std::string& prefix, std::string& path);

// Puts the file at `from` in the place of `to`, replacing what is there in
// one step. False, with errno set, when it cannot.
bool moveOver(const std::string& from, const std::string& to);

// Whether others than the owner may read the file at `path` (its group or
// anyone, by its mode bits). Windows keeps no such bits: there always false.
bool readableByOthers(const std::string& path);

} // namespace ownerfile

// Local documents: read by a path in UTF-8, whatever the system's own
// encoding of file names, and their relative references resolved against
// their folder by the system's rules for paths (drive letters and
// backslashes on Windows).
#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace soap {

// The file cannot be read; what() is the system's reason.
class FileUnreadable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file holds more than the limit given.
class FileTooLong : public std::exception {
};

// The content of the regular file at `path`. Never waits: a named pipe or a
// device is refused rather than read.
std::string readRegularFile(const std::string& path, std::size_t limit);

std::filesystem::path pathOf(std::string_view utf8);
std::string textOf(const std::filesystem::path& path);

// `path` made absolute against the working directory, for messages.
std::string absolutePath(const std::string& path);

// `reference` as written in the local document at `location`: a relative
// one is taken from the document's folder.
std::string resolveLocalReference(const std::string& location, const std::string& reference);

} // namespace soap

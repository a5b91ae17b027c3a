/*
 * Writes to a C stream and keeps the first error, so that one check after close() covers every
 * step. After an error write() and flush() do nothing, while close() still closes.
 */
#include "records/CheckedFile.h"

#include <cerrno>
#include <cstring>
#include <utility>

CheckedFile::CheckedFile(std::FILE* file) : file_(file), error_(file ? 0 : (errno ? errno : EIO)) {}

CheckedFile::~CheckedFile()
{
    if (file_)
        std::fclose(file_);
}

void CheckedFile::keep(bool done)
{
    // EIO covers a failure that left errno at 0, which would read as success.
    if (!done && !error_)
        error_ = errno ? errno : EIO;
}

void CheckedFile::write(std::string_view bytes)
{
    if (!file_ || error_)
        return;
    errno = 0;
    keep(std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size());
}

void CheckedFile::flush()
{
    if (!file_ || error_)
        return;
    errno = 0;
    keep(std::fflush(file_) == 0);
}

void CheckedFile::close()
{
    if (!file_)
        return;
    errno = 0;
    // Emptied first, so the destructor cannot close it again.
    keep(std::fclose(std::exchange(file_, nullptr)) == 0);
}

std::string CheckedFile::reason() const
{
    return std::strerror(error_);
}

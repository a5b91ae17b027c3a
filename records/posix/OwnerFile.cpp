/*
 * Opens files with mode 0600 on creation and hands them out as C streams the caller closes; a null
 * stream leaves the reason in errno.
 */
#include "records/OwnerFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ownerfile {

std::FILE* create(const std::string& path, bool mustBeNew)
{
    // O_EXCL: a name someone else made first, a link say, is never followed.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (mustBeNew ? O_EXCL : O_TRUNC), 0600);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        // close() may overwrite errno, so fdopen's reason is kept across it.
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

std::FILE* append(const std::string& path)
{
    // The 0600 counts only on creation; a file already there keeps its mode.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, "ab");
    if (!file) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

bool moveOver(const std::string& from, const std::string& to)
{
    // Replaces `to` in one step, but fails across file systems.
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool readableByOthers(const std::string& path)
{
    struct stat status {};
    // 0640 gives true by its group bit, 0600 false; a failed stat also gives false.
    return ::stat(path.c_str(), &status) == 0 && (status.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

} // namespace ownerfile

#include "records/OwnerFile.h"

#include <cerrno>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace ownerfile {

// A new file takes the permissions of its folder: the user's own temporary
// folder, or the folder the user named.
std::FILE* create(const std::string& path, bool mustBeNew)
{
    const int fd = ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT | (mustBeNew ? _O_EXCL : _O_TRUNC),
                           _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::_fdopen(fd, "wb");
    if (!file) {
        const int error = errno;
        ::_close(fd);
        errno = error;
    }
    return file;
}

std::FILE* append(const std::string& path)
{
    const int fd = ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::_fdopen(fd, "ab");
    if (!file) {
        const int error = errno;
        ::_close(fd);
        errno = error;
    }
    return file;
}

bool moveOver(const std::string& from, const std::string& to)
{
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    errno = EACCES;
    return false;
}

bool readableByOthers(const std::string&)
{
    return false;
}

} // namespace ownerfile

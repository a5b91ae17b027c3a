/*
 * Reads a whole regular file into a string through one descriptor, which is closed on return and
 * on every throw.
 */
#include "internal/LocalFile.h"

#include "soap/Messages.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace soap {

std::string readRegularFile(const std::string& path, std::size_t limit)
{
    // Not blocking: a named pipe or a device fails below instead of waiting or reading for ever.
    struct File {
        int fd;
        ~File()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    const int fd = file.fd;
    if (fd < 0)
        throw FileUnreadable(std::strerror(errno));
    struct stat status {};
    // The open descriptor is examined, not the path, so the file checked is the file read even if
    // the path is replaced meanwhile.
    if (::fstat(fd, &status) != 0)
        throw FileUnreadable(std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        throw FileUnreadable(S_ISDIR(status.st_mode) ? std::strerror(EISDIR) : std::string(msg::NotARegularFile));
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0)
            throw FileUnreadable(std::strerror(errno));
        if (got == 0)
            return content;
        // content.size() never passes `limit`, so the subtraction cannot wrap. With a limit of
        // 100000 and 65536 bytes held, 34464 more still fit.
        if (static_cast<std::size_t>(got) > limit - content.size())
            throw FileTooLong();
        content.append(buffer, static_cast<std::size_t>(got));
    }
}

} // namespace soap

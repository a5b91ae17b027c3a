#include "internal/LocalFile.h"
#include "internal/windows/SystemText.h"

#include "soap/Messages.h"

#include <cerrno>
#include <cstring>

#include <windows.h>

namespace soap {

namespace {

// The reason in the words the C library uses for the same cases, as on other systems.
std::string reasonOf(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
        return std::strerror(ENOENT);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return std::strerror(EACCES);
    default:
        return systemErrorText(error);
    }
}

} // namespace

std::string readRegularFile(const std::string& path, std::size_t limit)
{
    const std::wstring name = pathOf(path).wstring();
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw FileUnreadable(std::strerror(EISDIR));
    struct File {
        HANDLE handle;
        ~File()
        {
            if (handle != INVALID_HANDLE_VALUE)
                CloseHandle(handle);
        }
    } file{CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.handle == INVALID_HANDLE_VALUE)
        throw FileUnreadable(reasonOf(GetLastError()));
    // A device (NUL, CON) or a pipe is refused rather than read: it may never end.
    if (GetFileType(file.handle) != FILE_TYPE_DISK)
        throw FileUnreadable(std::string(msg::NotARegularFile));
    std::string content;
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.handle, buffer, sizeof buffer, &got, nullptr))
            throw FileUnreadable(reasonOf(GetLastError()));
        if (got == 0)
            return content;
        if (got > limit - content.size())
            throw FileTooLong();
        content.append(buffer, got);
    }
}

} // namespace soap

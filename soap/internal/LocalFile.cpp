#include "internal/LocalFile.h"

namespace soap {

namespace {

// Windows separates folders with '\\' as well as '/'.
constexpr bool BackslashSeparates = std::filesystem::path::preferred_separator == '\\';

// A UNC or device path (\\server\share\x, \\.\pipe\x): absolute, though the
// C++ library does not always take it so.
bool isNetworkOrDevicePath(std::string_view path)
{
    return BackslashSeparates && path.starts_with("\\\\");
}

} // namespace

std::filesystem::path pathOf(std::string_view utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string textOf(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string absolutePath(const std::string& path)
{
    std::error_code ignored;
    if (path.empty())
        return textOf(std::filesystem::current_path(ignored));
    // A path that is absolute already stays as written: Windows device paths such as \\.\pipe\x included.
    const std::filesystem::path written = pathOf(path);
    if (written.is_absolute() || isNetworkOrDevicePath(path))
        return path;
    return textOf(std::filesystem::absolute(written, ignored));
}

std::string resolveLocalReference(const std::string& location, const std::string& reference)
{
    // A rooted reference (/x; on Windows also C:\x, \\server\x) replaces the folder.
    const std::filesystem::path written = pathOf(reference);
    if (written.has_root_name() || written.has_root_directory())
        return reference;
    // The folder ends at the last separator.
    const auto folderEnd = location.find_last_of(BackslashSeparates ? "/\\" : "/");
    return folderEnd == std::string::npos ? reference : location.substr(0, folderEnd + 1) + reference;
}

} // namespace soap

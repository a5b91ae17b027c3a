#include "internal/LocalFile.h"

namespace soap {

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
    return textOf(path.empty() ? std::filesystem::current_path(ignored) : std::filesystem::absolute(pathOf(path), ignored));
}

std::string resolveLocalReference(const std::string& location, const std::string& reference)
{
    // An absolute reference replaces the folder.
    return textOf(pathOf(location).parent_path() / pathOf(reference));
}

} // namespace soap

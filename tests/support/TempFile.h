// Files of a test's own: written, read back, removed with the test.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

inline std::string readFile(const std::filesystem::path& path)
{
    std::stringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

// A file in the temporary folder under a name no other test run takes.
struct TempFile {
    explicit TempFile(const std::string& name, const std::string& content = {})
        : path((std::filesystem::temp_directory_path() /
                (std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-" + name))
                   .string())
    {
        if (!content.empty())
            std::ofstream(path, std::ios::binary) << content;
    }
    ~TempFile()
    {
        // A test may have left the file read-only, which Windows removes no more.
        std::error_code ignored;
        std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     ignored);
        std::filesystem::remove(path, ignored);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    std::string path;
};

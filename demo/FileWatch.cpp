#include "FileWatch.h"

#include <filesystem>
#include <optional>
#include <utility>

namespace demo {

namespace {

// What tells one state of the file from another; none while it cannot be read.
struct FileState {
    std::filesystem::file_time_type time;
    std::uintmax_t size;
    bool operator==(const FileState&) const = default;
};

std::optional<FileState> stateOf(const std::string& path)
{
    std::error_code error;
    const auto time = std::filesystem::last_write_time(path, error);
    if (error)
        return std::nullopt;
    const auto size = std::filesystem::file_size(path, error);
    if (error)
        return std::nullopt;
    return FileState{time, size};
}

} // namespace

FileWatch::FileWatch(std::string path, std::function<void()> changed)
    : path_(std::move(path)), changed_(std::move(changed)), thread_([this] { watch(); })
{
}

FileWatch::~FileWatch()
{
    {
        std::lock_guard guard(lock_);
        ending_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void FileWatch::watch()
{
    std::optional<FileState> seen = stateOf(path_);
    std::unique_lock guard(lock_);
    while (!wake_.wait_for(guard, Poll, [this] { return ending_; })) {
        const std::optional<FileState> now = stateOf(path_);
        // A file that is gone for a moment (being replaced) is read once it is back.
        if (!now || now == seen)
            continue;
        seen = now;
        guard.unlock();
        changed_();
        guard.lock();
    }
}

} // namespace demo

// Watches a file for changes, by its time and size, from a thread of its
// own: the same on every system, and a file replaced by an editor's rename
// is seen as well as one written in place.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace demo {

class FileWatch {
public:
    // How soon a change is seen.
    static constexpr std::chrono::milliseconds Poll{200};

    // Calls `changed` from the watch's thread after each change of the file at `path`.
    FileWatch(std::string path, std::function<void()> changed);
    ~FileWatch();   // `changed` is not called after this
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

private:
    void watch();

    const std::string path_;
    const std::function<void()> changed_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool ending_ = false;
    std::thread thread_;
};

} // namespace demo

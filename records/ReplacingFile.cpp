#include "records/ReplacingFile.h"

#include "records/OwnerFile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

namespace {

// The file a link names, else `path` itself.
std::filesystem::path targetOf(const std::string& path)
{
    std::error_code ignored;
    return std::filesystem::is_symlink(path, ignored) ? std::filesystem::canonical(path, ignored)
                                                      : std::filesystem::path(path);
}

bool isDevice(const std::filesystem::path& target)
{
    std::error_code ignored;
    return std::filesystem::exists(target, ignored) && !std::filesystem::is_regular_file(target, ignored);
}

// A name beside `target` that no other file of this or another run takes.
std::string besideOf(const std::filesystem::path& target)
{
    static std::atomic<unsigned> made{0};
    return target.string() + ".partial-" +
           std::to_string(std::chrono::system_clock::now().time_since_epoch().count()) + "-" +
           std::to_string(++made);
}

std::FILE* open(const std::string& path, bool ownerOnly, bool mustBeNew)
{
    // The name beside is unique to this run: only the owner's kind is made exclusively.
    return ownerOnly ? ownerfile::create(path, mustBeNew) : std::fopen(path.c_str(), "wb");
}

} // namespace

ReplacingFile::ReplacingFile(std::string path, std::string what, bool ownerOnly)
    : path_(std::move(path)), what_(std::move(what)), direct_(isDevice(targetOf(path_))),
      beside_(direct_ ? path_ : besideOf(targetOf(path_))), file_(open(beside_, ownerOnly, !direct_))
{
    if (file_.error())
        throw failure(file_.reason());
}

ReplacingFile::~ReplacingFile()
{
    if (!committed_)
        removeBeside();
}

void ReplacingFile::removeBeside()
{
    file_.close();
    std::error_code ignored;
    if (!direct_)
        std::filesystem::remove(beside_, ignored);
}

std::runtime_error ReplacingFile::failure(const std::string& reason) const
{
    return std::runtime_error("Cannot write " + what_ + " to '" + path_ + "': " + reason);
}

void ReplacingFile::commit()
{
    file_.close();
    if (file_.error()) {
        removeBeside();
        throw failure(file_.reason());
    }
    if (!direct_ && !ownerfile::moveOver(beside_, targetOf(path_).string())) {
        const std::string reason = std::strerror(errno);
        removeBeside();
        throw failure(reason);
    }
    committed_ = true;
}

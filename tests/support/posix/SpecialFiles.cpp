/*
 * Names the devices tests use for special reads and writes, and keeps a FIFO in the temporary
 * directory from construction to destruction, its name made distinct by process id.
 */
#include "support/SpecialFiles.h"

#include <filesystem>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

const char* fullDevice()
{
    return "/dev/full";
}

const char* endlessDevice()
{
    return "/dev/zero";
}

struct NamedPipe::System {
};

NamedPipe::NamedPipe()
    : path_((std::filesystem::temp_directory_path() / ("pipe-" + std::to_string(getpid()))).string())
{
    if (mkfifo(path_.c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo failed");
}

NamedPipe::~NamedPipe()
{
    std::filesystem::remove(path_);
}

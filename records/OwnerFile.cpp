#include "records/OwnerFile.h"

#include <cerrno>
#include <filesystem>
#include <random>

namespace ownerfile {

std::FILE* createTemporary(const std::string& prefix, std::string& path)
{
    std::error_code unknown;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(unknown);
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = (folder / (prefix + std::to_string(random()) + std::to_string(random()))).string();
        if (std::FILE* file = create(path, true))
            return file;
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}

} // namespace ownerfile

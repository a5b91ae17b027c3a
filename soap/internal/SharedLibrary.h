// A shared library loaded at run time, kept loaded for the life of the
// process: what the program reaches through it may outlive any one user.
#pragma once

#include <span>
#include <string>

namespace soap {

class SharedLibrary {
public:
    // The first of `names` that loads. On Windows only the program's own
    // folder and the system's are searched, never the working directory.
    // Throws std::runtime_error with the system's reason when none loads.
    static SharedLibrary load(std::span<const char* const> names);

    // Whether the library `name` is in the process already.
    static bool isLoaded(const char* name);

    // The function or object `name`, or nullptr when the library has none.
    void* symbol(const char* name) const;
    const std::string& name() const { return name_; }

private:
    SharedLibrary(void* handle, std::string name) : handle_(handle), name_(std::move(name)) {}

    void* handle_;
    std::string name_;
};

} // namespace soap

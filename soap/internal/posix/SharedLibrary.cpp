/*
 * Tries the names in order through dlopen and never closes a handle, so addresses from symbol stay
 * valid until the process ends.
 */
#include "internal/SharedLibrary.h"

#include <stdexcept>

#include <dlfcn.h>

namespace soap {

SharedLibrary SharedLibrary::load(std::span<const char* const> names)
{
    std::string failure;
    for (const char* name : names) {
        if (void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL))
            return SharedLibrary(handle, name);
        // The first name's reason is reported, whatever the later ones fail with.
        if (failure.empty())
            failure = dlerror();
    }
    throw std::runtime_error(failure);
}

bool SharedLibrary::isLoaded(const char* name)
{
    return dlopen(name, RTLD_LAZY | RTLD_NOLOAD) != nullptr;
}

void* SharedLibrary::symbol(const char* name) const
{
    return dlsym(handle_, name);
}

} // namespace soap

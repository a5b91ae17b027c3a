/*
 * Tries the names in order through LoadLibraryExW and never frees a module, so addresses from
 * symbol stay valid until the process ends. Library names are widened from UTF-8 first.
 */
#include "internal/SharedLibrary.h"
#include "internal/windows/SystemText.h"

#include <stdexcept>

#include <windows.h>

namespace soap {

SharedLibrary SharedLibrary::load(std::span<const char* const> names)
{
    std::string failure;
    for (const char* name : names) {
        const std::wstring wide = wideText(name);
        // Not the working directory, nor PATH: a library planted there would run inside the program.
        if (HMODULE handle = LoadLibraryExW(wide.c_str(), nullptr,
                                            LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32))
            return SharedLibrary(reinterpret_cast<void*>(handle), name);
        // Only the first failure is kept, with the name it belongs to in front.
        if (failure.empty())
            failure = std::string(name) + ": " + systemErrorText(GetLastError());
    }
    throw std::runtime_error(failure);
}

bool SharedLibrary::isLoaded(const char* name)
{
    // Looks only among loaded modules and takes no reference.
    return GetModuleHandleW(wideText(name).c_str()) != nullptr;
}

void* SharedLibrary::symbol(const char* name) const
{
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), name));
}

} // namespace soap

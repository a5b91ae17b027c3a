/*
 * Opens libcurl at run time and fills a table of function pointers that the rest of the program
 * calls through. The first call of curlLibrary does the work in a static object; a failure is kept
 * there as text, so later calls raise the same error without trying again. Asking whether the
 * library is loaded does not load it.
 */
#include "CurlLibrary.h"

#include "soap/Errors.h"
#include "soap/Messages.h"

#include "internal/SharedLibrary.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

namespace soap {

namespace {

// The names the library goes by: on Linux the runtime package's, the one the
// headers belong to; on Windows those of curl's own builds.
#ifdef _WIN32
constexpr const char* LibraryNames[] = {"libcurl.dll", "libcurl-x64.dll"};
#else
// The 4 is part of the library's soname and stands for its binary interface, which the pointer
// types from the headers rely on.
constexpr const char* LibraryNames[] = {"libcurl.so.4"};
#endif

struct Loaded {
    CurlLibrary functions{};
    std::string failure;   // empty once loaded

    // Records failures instead of throwing: an exception from here would leave the static
    // uninitialised, and the next call would run the whole load again.
    Loaded()
    {
        std::optional<SharedLibrary> library;
        try {
            library = SharedLibrary::load(LibraryNames);
        } catch (const std::runtime_error& e) {
            failure = e.what();
            // Leaves before the lookups below, which need a library to ask.
            return;
        }
        // Casts each symbol to the type of the field it fills. Only the first missing name is kept
        // as the failure, though the remaining lookups still run.
        auto take = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(library->symbol(name));
            if (!function && failure.empty())
                failure = std::string("no ") + name + " in " + library->name();
        };
        CurlLibrary& f = functions;
        take(f.global_init, "curl_global_init");
        take(f.easy_init, "curl_easy_init");
        take(f.easy_cleanup, "curl_easy_cleanup");
        take(f.easy_reset, "curl_easy_reset");
        take(f.easy_setopt, "curl_easy_setopt");
        take(f.easy_perform, "curl_easy_perform");
        take(f.easy_getinfo, "curl_easy_getinfo");
        take(f.easy_strerror, "curl_easy_strerror");
        take(f.slist_append, "curl_slist_append");
        take(f.slist_free_all, "curl_slist_free_all");
        take(f.url, "curl_url");
        take(f.url_cleanup, "curl_url_cleanup");
        take(f.url_set, "curl_url_set");
        take(f.url_get, "curl_url_get");
        take(f.free, "curl_free");
        take(f.version_info, "curl_version_info");
        take(f.multi_init, "curl_multi_init");
        take(f.multi_cleanup, "curl_multi_cleanup");
        take(f.multi_setopt, "curl_multi_setopt");
        take(f.multi_add_handle, "curl_multi_add_handle");
        take(f.multi_remove_handle, "curl_multi_remove_handle");
        take(f.multi_socket_action, "curl_multi_socket_action");
        take(f.multi_info_read, "curl_multi_info_read");
        take(f.multi_strerror, "curl_multi_strerror");
        // Runs only when every symbol was found, so the pointer is not null here, and before any
        // caller can get the table.
        if (failure.empty() && f.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            failure = "curl_global_init failed";
    }
};

} // namespace

const CurlLibrary& curlLibrary()
{
    // The language lets one thread construct this while others that arrive meanwhile wait for it,
    // so the global set-up is not run twice.
    static const Loaded loaded;
    if (!loaded.failure.empty())
        throw TransportError(msg::format(msg::HttpLibraryMissing, {loaded.failure}));
    return loaded.functions;
}

bool curlLibraryLoaded()
{
    return std::any_of(std::begin(LibraryNames), std::end(LibraryNames), SharedLibrary::isLoaded);
}

} // namespace soap

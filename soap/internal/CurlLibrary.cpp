#include "CurlLibrary.h"

#include "soap/Errors.h"
#include "soap/Messages.h"

#include <dlfcn.h>

#include <string>

namespace soap {

namespace {

// The name the runtime package installs, the one the headers belong to.
constexpr const char* LibraryName = "libcurl.so.4";

struct Loaded {
    CurlLibrary functions{};
    std::string failure;   // empty once loaded

    Loaded()
    {
        void* library = dlopen(LibraryName, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            failure = dlerror();
            return;
        }
        // Kept loaded for the life of the process: handles may outlive any one user.
        auto take = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
            if (!function && failure.empty())
                failure = std::string("no ") + name + " in " + LibraryName;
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
        if (failure.empty() && f.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            failure = "curl_global_init failed";
    }
};

} // namespace

const CurlLibrary& curlLibrary()
{
    static const Loaded loaded;
    if (!loaded.failure.empty())
        throw TransportError(msg::format(msg::HttpLibraryMissing, {loaded.failure}));
    return loaded.functions;
}

} // namespace soap

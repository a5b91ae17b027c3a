// Whether the tests run under Wine rather than on Windows itself: a few of
// the system's services behave otherwise there.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

inline bool underWine()
{
#ifdef _WIN32
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
#else
    return false;
#endif
}

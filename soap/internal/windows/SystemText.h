// Text at the edge of the Windows API: the program's strings are UTF-8, the
// system's are UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace soap {

std::wstring wideText(std::string_view utf8);
std::string utf8Text(std::wstring_view wide);

// The system's description of a GetLastError or WSAGetLastError code, in UTF-8.
std::string systemErrorText(unsigned long code);

} // namespace soap

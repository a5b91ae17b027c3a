#include "internal/TextDecoder.h"

#include "soap/Text.h"

#include <cerrno>

#include <iconv.h>

namespace soap {

std::string decodedText(std::string_view bytes, const char* encoding)
{
    std::string out;
    iconv_t cd = iconv_open("UTF-8", encoding);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return toUtf8(fromUtf8(bytes));
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char buffer[4096];
    while (inLeft > 0) {
        char* to = buffer;
        std::size_t room = sizeof buffer;
        const std::size_t done = iconv(cd, &in, &inLeft, &to, &room);
        out.append(buffer, static_cast<std::size_t>(to - buffer));
        if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // An invalid or cut sequence: one byte is skipped and marked.
            out += "\xEF\xBF\xBD";
            ++in;
            --inLeft;
        }
    }
    iconv_close(cd);
    return out;
}

// libxml2 finds every encoding through iconv itself.
void registerSystemEncodings() {}

} // namespace soap

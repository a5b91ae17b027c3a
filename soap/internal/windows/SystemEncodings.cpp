#include "internal/SystemEncodings.h"

#include "soap/Text.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include <libxml/encoding.h>
#include <windows.h>

namespace soap {

namespace {

struct CodePage {
    const char* name;
    UINT number;
    bool knownToLibxml2;   // decoded by libxml2 itself when parsing
};

// The encodings iconv gives on other systems that Windows has code pages for,
// by the names XML declarations give them.
constexpr CodePage CodePages[] = {
    {"windows-1250", 1250, false}, {"windows-1251", 1251, false}, {"windows-1252", 1252, false},
    {"windows-1253", 1253, false}, {"windows-1254", 1254, false}, {"windows-1255", 1255, false},
    {"windows-1256", 1256, false}, {"windows-1257", 1257, false}, {"windows-1258", 1258, false},
    {"Shift_JIS", 932, false},     {"EUC-JP", 20932, false},      {"GBK", 936, false},
    {"GB18030", 54936, false},     {"Big5", 950, false},          {"EUC-KR", 949, false},
    {"KOI8-R", 20866, false},      {"KOI8-U", 21866, false},      {"IBM437", 437, false},
    {"IBM850", 850, false},        {"IBM866", 866, false},        {"TIS-620", 874, false},
    {"ISO-8859-1", 28591, true},   {"ISO-8859-2", 28592, true},   {"ISO-8859-3", 28593, true},
    {"ISO-8859-4", 28594, true},   {"ISO-8859-5", 28595, true},   {"ISO-8859-6", 28596, true},
    {"ISO-8859-7", 28597, true},   {"ISO-8859-8", 28598, true},   {"ISO-8859-9", 28599, true},
    {"ISO-8859-13", 28603, true},  {"ISO-8859-15", 28605, true},  {"US-ASCII", 20127, true},
    {"ASCII", 20127, true},
};

// Other names of the same encodings. libxml2 holds at most 50 encodings, its
// own some twenty of them, so these are aliases rather than encodings.
constexpr std::pair<const char*, const char*> Aliases[] = {
    {"cp1250", "windows-1250"}, {"cp1251", "windows-1251"}, {"cp1252", "windows-1252"},
    {"SJIS", "Shift_JIS"},      {"windows-31j", "Shift_JIS"}, {"CP932", "Shift_JIS"},
    {"GB2312", "GBK"},          {"CP936", "GBK"},           {"CP950", "Big5"},
    {"CP949", "EUC-KR"},
};

std::string utf8Of(const wchar_t* wide, int length)
{
    std::u16string text(reinterpret_cast<const char16_t*>(wide), static_cast<std::size_t>(length));
    return toUtf8(text);
}

// libxml2's input conversion for code page `Page`: as much of `in` as fits
// into `out`, never ending inside a character. libxml2 passes no context, so
// each code page has a function of its own.
template <UINT Page>
int convertInput(unsigned char* out, int* outLength, const unsigned char* in, int* inLength)
{
    // One byte gives at most one UTF-16 unit, three bytes of UTF-8.
    int take = std::min(*inLength, *outLength / 3);
    std::wstring wide(static_cast<std::size_t>(take), L'\0');
    // A multi-byte character may be cut at the end: up to three bytes are left for the next call.
    for (int cut = 0; cut < 4 && take - cut > 0; ++cut) {
        const int units = MultiByteToWideChar(Page, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(in),
                                              take - cut, wide.data(), take);
        if (units > 0) {
            const std::string utf8 = utf8Of(wide.data(), units);
            std::copy(utf8.begin(), utf8.end(), out);
            *inLength = take - cut;
            *outLength = static_cast<int>(utf8.size());
            return *outLength;
        }
    }
    *outLength = 0;
    *inLength = 0;
    return take == 0 ? 0 : -2;
}

// libxml2's output conversion for code page `Page`, from UTF-8, one
// character at a time: one the code page cannot hold stops it with -2, and
// libxml2 writes it as a character reference.
template <UINT Page>
int convertOutput(unsigned char* out, int* outLength, const unsigned char* in, int* inLength)
{
    int read = 0, written = 0;
    while (in && read < *inLength) {
        const unsigned char lead = in[read];
        const int size = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (read + size > *inLength)
            break;   // the rest comes with the next call
        const std::u16string units = fromUtf8(std::string_view(reinterpret_cast<const char*>(in) + read, size));
        char bytes[8];
        BOOL unrepresentable = FALSE;
        const int length =
            WideCharToMultiByte(Page, WC_NO_BEST_FIT_CHARS, reinterpret_cast<const wchar_t*>(units.data()),
                                static_cast<int>(units.size()), bytes, sizeof bytes, nullptr, &unrepresentable);
        if (length <= 0 || unrepresentable) {
            *inLength = read;
            *outLength = written;
            return -2;
        }
        if (written + length > *outLength)
            break;
        std::copy(bytes, bytes + length, out + written);
        written += length;
        read += size;
    }
    *inLength = read;
    *outLength = written;
    return written;
}

template <std::size_t Index>
void registerCodePage()
{
    constexpr CodePage page = CodePages[Index];
    // Making a handler registers it.
    if constexpr (!page.knownToLibxml2)
        xmlNewCharEncodingHandler(page.name, convertInput<page.number>, convertOutput<page.number>);
}

template <std::size_t... Index>
void registerAll(std::index_sequence<Index...>)
{
    (registerCodePage<Index>(), ...);
}

} // namespace

void registerSystemEncodings()
{
    registerAll(std::make_index_sequence<std::size(CodePages)>());
    for (const auto& [alias, canonical] : Aliases)
        xmlAddEncodingAlias(canonical, alias);
}

} // namespace soap

// Addresses and HTTP answer heads from outside: resolving an import's
// location, telling a server's origin, splitting an endpoint URL, and
// reading header lines. The input is split at its first NUL byte: before it
// a base location, after it a reference and header lines.
#include "soap/AnswerHead.h"
#include "soap/Errors.h"
#include "soap/HttpBinding.h"
#include "soap/UriReference.h"
#include "soap/WsdlLookup.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto split = input.find('\0');
    const std::string base(input.substr(0, split));
    const std::string rest(split == std::string_view::npos ? std::string_view() : input.substr(split + 1));

    soap::resolveReference(base, rest);
    soap::originOf(base);
    soap::schemeOf(rest);
    try {
        soap::wsdl::Lookup::importLocation(base, rest);
    } catch (const soap::WsdlLoadError&) {
    }
    try {
        soap::HttpBinding binding;
        binding.setURL(base);
    } catch (const soap::TransportError&) {
    }

    soap::AnswerHead head;
    std::string_view lines = rest;
    while (!lines.empty()) {
        const auto end = lines.find('\n');
        head.take(lines.substr(0, end == std::string_view::npos ? lines.size() : end + 1));
        lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
    }
    soap::mimeBoundaryOf(head.contentType);
    return 0;
}

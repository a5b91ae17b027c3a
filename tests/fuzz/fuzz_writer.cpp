// The request writer against the tree writer it replaced, on records,
// options, namespace and encoding made from the input: both must give the
// same bytes, or the same error.
#include "reference/TreeRequestWriter.h"

#include "service/TALUN_0602.h"
#include "soap/RequestWriter.h"
#include "soap/Text.h"
#include "soap/TypeRegistry.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace soap;
    TALUN_0602::registerContract();
    if (size < 2)
        return 0;
    // Byte 0: the options varied; byte 1: the encoding; the rest, split at
    // NUL bytes: the namespace, then the record's fields in order.
    using enum TSOAPConvertOption;
    const TSOAPConvertOption varied[] = {soSendUntyped, soSendMultiRefObj, soDocument, soDontSendEmptyNodes,
                                         soLiteralParams, soUTF8EncodeXML, soXXXXHdr};
    TSOAPConvertOptions options = defaultConvertOptions();
    for (int bit = 0; bit < 7; ++bit)
        options.set(varied[bit], data[0] & (1 << bit));
    const char* encodings[] = {"", "ISO-8859-1", "UTF-8", "windows-1252", "KOI8-R", "bogus"};
    const std::string encoding = encodings[data[1] % 6];

    const std::string rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    std::vector<std::string> parts;
    for (std::size_t at = 0;;) {
        const auto end = rest.find('\0', at);
        parts.push_back(rest.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    // A namespace comes from the registry or a parsed WSDL: always text that XML can carry.
    const std::u16string ns = fromUtf8(parts[0]);
    if (toUtf8(ns) != parts[0])
        return 0;
    for (char16_t c : ns)
        if ((c < 0x20 && c != 0x9 && c != 0xA && c != 0xD) || c == 0xFFFE || c == 0xFFFF)
            return 0;

    TALUN_0602_Req request;
    if (parts.size() > 1) {
        request.IM_CARWGHT = new IM_CARWGHT();
        const auto& fields = IM_CARWGHT::ClassInfo().Properties;
        for (std::size_t i = 1; i < parts.size() && i <= fields.size(); ++i)
            fields[i - 1].SetText(*request.IM_CARWGHT, fromUtf8(parts[i]));
    }
    const TInvocation call{&TALUN_0602Soap::TypeInfo(), 0, {static_cast<TRemotable*>(&request)}};
    const std::string written =
        outcomeOf([&] { return writeRequestMessage(call, parts[0], options, encoding, RemotableTypeRegistry()); });
    const std::string reference = outcomeOf(
        [&] { return writeRequestMessageWithTree(call, parts[0], options, encoding, RemotableTypeRegistry()); });
    if (written != reference)
        std::abort();
    return 0;
}

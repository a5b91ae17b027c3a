// Option sets of the converter and of the HTTP binding.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace soap {

// A set over the members of an enumeration whose values count from 0.
template <class E>
class EnumSet {
public:
    EnumSet() = default;
    EnumSet(std::initializer_list<E> members)
    {
        for (E m : members)
            include(m);
    }
    bool contains(E m) const { return bits_ & bit(m); }
    void include(E m) { bits_ |= bit(m); }
    void exclude(E m) { bits_ &= ~bit(m); }
    void set(E m, bool on) { on ? include(m) : exclude(m); }
    friend bool operator==(EnumSet, EnumSet) = default;

private:
    static std::uint32_t bit(E m) { return std::uint32_t{1} << static_cast<unsigned>(m); }
    std::uint32_t bits_ = 0;
};

// What the converter does when it writes a request and reads an answer.
enum class TSOAPConvertOption {
    soSendUntyped,              // no xsi:type anywhere
    soSendMultiRefObj,          // records as multi-reference values
    soSendMultiRefArray,        // arrays as multi-reference values
    soTryAllSchema,             // older schema-instance namespaces count when reading
    soRootRefNodesToBody,       // multi-reference values go to the Body (always so for requests)
    soDocument,                 // document style
    soReturnSuccessForFault,
    soUTF8InHeader,
    soDontSendEmptyNodes,       // empty text fields and absent records are left out
    soCacheMimeResponse,
    soDontClearOutBoundHeaders,
    soCustomFaultAtDetailsNode,
    soLiteralParams,            // arguments written straight into the Body
    soUTF8EncodeXML,            // the message bytes are UTF-8 whatever the declared encoding
    soXXXXHdr,                  // records are never multi-reference values
};
using TSOAPConvertOptions = EnumSet<TSOAPConvertOption>;

// How the HTTP binding sends a request.
enum class TWebServiceInvokeOption {
    soNoValueForEmptySOAPAction,   // an empty action is sent as "SOAPAction:" alone
    soIgnoreInvalidCerts,          // kept in the set only: certificates are always validated
    soNoSOAPActionHeader,          // no SOAPAction header at all
    soAutoCheckAccessPointViaUDDI, // needs a registry address and binding key, which nothing sets
};
using TWebServiceInvokeOptions = EnumSet<TWebServiceInvokeOption>;

// Settings a proxy created in code starts with.
inline TSOAPConvertOptions defaultConvertOptions()
{
    using enum TSOAPConvertOption;
    return {soSendMultiRefObj, soTryAllSchema, soRootRefNodesToBody, soCacheMimeResponse, soUTF8EncodeXML};
}

inline TWebServiceInvokeOptions defaultInvokeOptions()
{
    using enum TWebServiceInvokeOption;
    return {soIgnoreInvalidCerts, soAutoCheckAccessPointViaUDDI};
}

} // namespace soap

// WSDL reading and every lookup on arbitrary documents. Imports are served
// from the same bytes, so chains of imports that come back are exercised.
#include "soap/Errors.h"
#include "soap/WsdlLookup.h"

#include <cstdint>
#include <string>

using namespace soap::wsdl;

// Parses the input as a WSDL document and walks from its services to their ports and bindings. The
// looked-up values are dropped: a run fails only by crashing, hanging or letting out an exception
// that is not a SoapError.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const auto document = Definitions::read(text);
        if (!document)
            return 0;
        // Local to the call, so no import loaded for one input is still there for the next.
        ImportedDocuments imports;
        // The loader ignores the location it is asked for and parses the input again, so a
        // document with an import gets itself back.
        const Lookup lookup(*document, "http://weigh.example/TALUN_0602/TALUN_0602.asmx?wsdl",
                            [&](const std::string&) { return LoadedDocument{Definitions::read(text), {}}; }, imports);
        const auto services = lookup.serviceNames();
        for (const std::string& service : services) {
            for (const std::string& port : lookup.portNames(service, true, false)) {
                const auto binding = lookup.bindingOfPort(service, port);
                lookup.addressOfPort(service, port);
                // A port may name no binding that can be found; its address is looked up either
                // way.
                if (binding) {
                    lookup.httpVerb(*binding);
                    lookup.soapAction(*binding, "SubmitDocument_0602", 0);
                    lookup.inputBodyNamespace(*binding, "SubmitDocument_0602", 0);
                }
            }
            lookup.portNames(service, false, true);
        }
    } catch (const soap::SoapError&) {
    }
    return 0;
}

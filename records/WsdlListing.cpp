#include "records/WsdlListing.h"

#include "soap/WsdlDefinitions.h"

#include <vector>

namespace {

using Json = nlohmann::ordered_json;
using soap::wsdl::Binding;
using soap::wsdl::Definitions;

struct Document {
    const Definitions* definitions;
    std::string location;
};

std::string localPart(const std::string& name)
{
    const std::size_t colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

// The binding a port names: in the port's own document as its names resolve
// there, else the first of that local name in any document.
const Binding* bindingOf(const std::string& name, const Definitions& home, const std::vector<Document>& documents)
{
    if (const auto found = home.bindingsNamed(name); !found.empty())
        return found.front();
    for (const Document& d : documents)
        for (const Binding& b : d.definitions->bindings())
            if (localPart(b.name) == localPart(name))
                return &b;
    return nullptr;
}

Json operationsOf(const Binding& binding)
{
    Json operations = Json::array();
    for (const auto& o : binding.operations)
        operations.push_back({{"name", o.name},
                              {"soapAction", o.listedAction},
                              {"style", o.style},
                              {"use", o.inputUse},
                              {"inputNamespace", o.listedNamespace}});
    return operations;
}

} // namespace

Json wsdlListing(soap::THTTPRIO& proxy)
{
    // The documents stay with the proxy while it lives.
    std::vector<Document> documents;
    proxy.eachWsdlDocument([&](const Definitions& d, const std::string& location) {
        documents.push_back({&d, location});
    });
    Json services = Json::array();
    for (const Document& d : documents)
        for (const auto& service : d.definitions->services()) {
            Json ports = Json::array();
            for (const auto& port : service.ports) {
                const Binding* binding = bindingOf(port.binding, *d.definitions, documents);
                const std::string version = port.soapAddress     ? "SOAP 1.1"
                                            : port.soap12Address ? "SOAP 1.2"
                                            : binding && binding->httpVerb ? "HTTP " + *binding->httpVerb
                                            : binding && !binding->soapVersion.empty() ? "SOAP " + binding->soapVersion
                                                                                       : "";
                ports.push_back({{"name", port.name},
                                 {"binding", port.binding},
                                 {"protocol", version},
                                 {"address", port.soapAddress     ? *port.soapAddress
                                             : port.soap12Address ? *port.soap12Address
                                                                  : ""},
                                 {"operations", binding ? operationsOf(*binding) : Json::array()}});
            }
            services.push_back({{"name", service.name}, {"document", d.location}, {"ports", ports}});
        }
    return {{"services", services}};
}

std::string listingText(const Json& listing)
{
    const auto shown = [](const Json& value) {
        const std::string text = value.get<std::string>();
        return text.empty() ? std::string("(none)") : text;
    };
    std::string out;
    for (const Json& service : listing["services"]) {
        out += "service " + shown(service["name"]) + "  in " + shown(service["document"]) + "\n";
        for (const Json& port : service["ports"]) {
            out += "  port " + shown(port["name"]) + "  binding " + shown(port["binding"]) + "  " +
                   shown(port["protocol"]) + "  address " + shown(port["address"]) + "\n";
            for (const Json& operation : port["operations"])
                out += "    operation " + shown(operation["name"]) + "  action \"" +
                       operation["soapAction"].get<std::string>() + "\"  style " + shown(operation["style"]) +
                       "  use " + shown(operation["use"]) + "  input namespace " +
                       shown(operation["inputNamespace"]) + "\n";
        }
    }
    return out;
}

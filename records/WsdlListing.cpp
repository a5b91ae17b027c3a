#include "records/WsdlListing.h"

#include "records/ResultLine.h"

namespace {

using Json = nlohmann::ordered_json;
using soap::wsdl::Binding;
using soap::wsdl::Definitions;

std::string localPart(const std::string& name)
{
    const std::size_t colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

std::string addressOf(const soap::wsdl::Port& port)
{
    return port.soapAddress ? *port.soapAddress : port.soap12Address ? *port.soap12Address : "";
}

Json operationOf(const soap::wsdl::BindingOperation& o)
{
    return {{"name", o.name},
            {"soapAction", o.listedAction},
            {"style", o.style},
            {"use", o.inputUse},
            {"inputNamespace", o.listedNamespace}};
}

std::string shown(const std::string& text)
{
    return text.empty() ? std::string("(none)") : text;
}

} // namespace

WsdlListing::WsdlListing(soap::THTTPRIO& proxy)
{
    proxy.eachWsdlDocument([&](const Definitions& d, const std::string& location) {
        documents_.push_back({&d, location});
    });
    for (const Document& d : documents_)
        for (const Binding& b : d.definitions->bindings())
            byLocalName_.try_emplace(localPart(b.name), &b, &d);
    std::unordered_map<const Binding*, long> places;
    for (const Document& d : documents_)
        for (const auto& service : d.definitions->services())
            for (const auto& port : service.ports) {
                // The binding as the port's names resolve in its own document, else the first of its local name.
                const Binding* binding = nullptr;
                const Document* in = &d;
                if (const auto found = d.definitions->bindingsNamed(port.binding); !found.empty())
                    binding = found.front();
                else if (const auto named = byLocalName_.find(localPart(port.binding)); named != byLocalName_.end())
                    std::tie(binding, in) = named->second;
                if (!binding) {
                    portBindings_.push_back(-1);
                    continue;
                }
                const auto [place, added] = places.try_emplace(binding, static_cast<long>(listed_.size()));
                if (added)
                    listed_.push_back({binding, in, port.name, service.name});
                portBindings_.push_back(place->second);
            }
}

std::string WsdlListing::protocolOf(const soap::wsdl::Port& port, const ListedBinding* listed) const
{
    const Binding* binding = listed ? listed->binding : nullptr;
    return port.soapAddress                                  ? "SOAP 1.1"
           : port.soap12Address                              ? "SOAP 1.2"
           : binding && binding->httpVerb                    ? "HTTP " + *binding->httpVerb
           : binding && !binding->soapVersion.empty()        ? "SOAP " + binding->soapVersion
                                                             : "";
}

void WsdlListing::text(const Sink& line) const
{
    std::size_t at = 0;
    std::vector<bool> shownYet(listed_.size());
    for (const Document& d : documents_)
        for (const auto& service : d.definitions->services()) {
            line("service " + shown(service.name) + "  in " + shown(d.location) + "\n");
            for (const auto& port : service.ports) {
                const long place = portBindings_[at++];
                const ListedBinding* listed = place < 0 ? nullptr : &listed_[static_cast<std::size_t>(place)];
                line("  port " + shown(port.name) + "  binding " + shown(port.binding) + "  " +
                     shown(protocolOf(port, listed)) + "  address " + shown(addressOf(port)) + "\n");
                if (!listed)
                    continue;
                if (shownYet[static_cast<std::size_t>(place)]) {
                    line("    operations as listed for port " + shown(listed->firstPort) + " of service " +
                         shown(listed->firstService) + "\n");
                    continue;
                }
                shownYet[static_cast<std::size_t>(place)] = true;
                for (const auto& o : listed->binding->operations)
                    line("    operation " + shown(o.name) + "  action \"" + o.listedAction + "\"  style " +
                         shown(o.style) + "  use " + shown(o.inputUse) + "  input namespace " +
                         shown(o.listedNamespace) + "\n");
            }
        }
}

void WsdlListing::json(const Sink& piece, const Json& more) const
{
    std::size_t at = 0;
    const char* separator = "";
    piece("{\"services\":[");
    for (const Document& d : documents_)
        for (const auto& service : d.definitions->services()) {
            Json ports = Json::array();
            for (const auto& port : service.ports) {
                const long place = portBindings_[at++];
                ports.push_back({{"name", port.name},
                                 {"binding", port.binding},
                                 {"protocol", protocolOf(port, place < 0 ? nullptr : &listed_[place])},
                                 {"address", addressOf(port)},
                                 {"bindingIndex", place < 0 ? Json(nullptr) : Json(place)}});
            }
            piece(separator + jsonLine({{"name", service.name}, {"document", d.location}, {"ports", ports}}));
            separator = ",";
        }
    piece("],\"bindings\":[");
    separator = "";
    for (const ListedBinding& listed : listed_) {
        Json operations = Json::array();
        for (const auto& o : listed.binding->operations)
            operations.push_back(operationOf(o));
        piece(separator + jsonLine({{"name", localPart(listed.binding->name)},
                                    {"document", listed.document->location},
                                    {"operations", operations}}));
        separator = ",";
    }
    piece("]");
    for (const auto& [key, value] : more.items())
        piece("," + jsonLine(key) + ":" + jsonLine(value));
    piece("}");
}

// What a WSDL offers, for an integrator: every service with its ports
// (binding, SOAP version, address) and each binding's operations (SOAP
// action, style, use, input namespace), over the document and the documents
// it imports, as the proxy follows them. Each binding's operations are
// listed once, however many ports name it, and the listing is handed on as
// it is made: its size and the work it takes grow with the documents', not
// with ports times operations.
#pragma once

#include "soap/HTTPRIO.h"
#include "soap/WsdlDefinitions.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

class WsdlListing {
public:
    using Sink = std::function<void(const std::string&)>;

    // Fetches the WSDL document `proxy` is set to and its imports, and finds
    // the binding each port names. The documents stay with the proxy, which
    // must outlive the listing.
    explicit WsdlListing(soap::THTTPRIO& proxy);

    // As indented text, a line at a time (each ending in "\n"): a line per
    // service and port, and a line per operation under the first port that
    // names its binding; a later port naming it says where they are.
    void text(const Sink& line) const;

    // As one JSON object, piece by piece: "services" with their ports, each
    // port with `bindingIndex`, the place of its binding in "bindings" (null
    // when the documents have none of that name), and "bindings" with their
    // operations; then the members of `more`. Text that is not UTF-8 shows as U+FFFD.
    void json(const Sink& piece, const nlohmann::ordered_json& more = nlohmann::ordered_json::object()) const;

private:
    struct Document {
        const soap::wsdl::Definitions* definitions;
        std::string location;
    };
    struct ListedBinding {
        const soap::wsdl::Binding* binding;
        const Document* document;
        std::string firstPort, firstService;   // where the text lists its operations
    };

    const ListedBinding* bindingOf(const soap::wsdl::Port& port, const Document& home) const;
    std::string protocolOf(const soap::wsdl::Port& port, const ListedBinding* listed) const;

    std::vector<Document> documents_;
    // The first binding of each local name, over the documents in order.
    std::unordered_map<std::string, std::pair<const soap::wsdl::Binding*, const Document*>> byLocalName_;
    // The bindings ports name, in the order first named, and each port's, in document, service and port order.
    std::vector<ListedBinding> listed_;
    std::vector<long> portBindings_;
};

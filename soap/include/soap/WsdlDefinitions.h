// What the proxy reads of one WSDL 1.1 document: its services with their
// ports, its bindings with their operations, and its imports, indexed by
// name once when the document is read, so that every lookup afterwards is a
// table access however large the document is.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace soap::wsdl {

// The namespaces of WSDL 1.1 and of its SOAP 1.1 and HTTP bindings.
inline constexpr const char* WsdlNamespace = "http://schemas.xmlsoap.org/wsdl/";
inline constexpr const char* SoapBindingNamespace = "http://schemas.xmlsoap.org/wsdl/soap/";
inline constexpr const char* HttpBindingNamespace = "http://schemas.xmlsoap.org/wsdl/http/";
inline constexpr const char* Soap12BindingNamespace = "http://schemas.xmlsoap.org/wsdl/soap12/";

struct Port {
    std::string name;
    std::string binding;                      // as written, usually with a prefix
    bool hasChildNodes = false;
    std::optional<std::string> soapAddress;   // `location` of the first SOAP 1.1 address child
    std::optional<std::string> soap12Address; // `location` of the first SOAP 1.2 address child
};

struct Service {
    std::string name;
    std::vector<Port> ports;
};

struct BindingOperation {
    std::string name;
    std::string soapAction;           // of the first SOAP operation child; empty when none
    std::string inputBodyNamespace;   // of the SOAP body of the input; empty when none
    // What a listing shows, from the SOAP 1.1 children or else the SOAP 1.2 ones.
    std::string listedAction;
    std::string style;                // of the operation, else of the binding: "rpc", "document" or empty
    std::string inputUse;             // of the input's body: "encoded", "literal" or empty
    std::string listedNamespace;
    std::string outputBodyNamespace;  // of the SOAP 1.1 body of the output; empty when none
};

struct Binding {
    std::string name;
    std::optional<std::string> httpVerb;   // `verb` of the first HTTP binding child that has one
    std::vector<BindingOperation> operations;
    std::string soapVersion;               // "1.1" or "1.2" by its SOAP binding child; empty for none
};

class Definitions {
public:
    // Reads `content` with the safe parser (XmlParseError when it is not
    // well-formed). Gives nothing when the document element is not a WSDL
    // definitions element.
    static std::optional<Definitions> read(std::string_view content);

    const std::vector<Service>& services() const { return services_; }
    const std::vector<Binding>& bindings() const { return bindings_; }
    // The `location` of every import element, in document order, as written.
    const std::vector<std::string>& imports() const { return imports_; }

    // The services, ports of a service, bindings and operations of a binding
    // whose names match `name`, in document order. Two names match when their
    // local parts are equal and their prefixes are equal or stand for the same
    // namespace (letter case aside); no prefix stands for the target namespace.
    std::vector<const Service*> servicesNamed(std::string_view name) const;
    std::vector<const Port*> portsNamed(const Service& service, std::string_view name) const;
    std::vector<const Binding*> bindingsNamed(std::string_view name) const;
    std::vector<const BindingOperation*> operationsNamed(const Binding& binding, std::string_view name) const;
    // The first of portsNamed(), without listing the others.
    const Port* firstPortNamed(const Service& service, std::string_view name) const;

    // `name` behind the prefix declared for the target namespace, or alone when there is none.
    std::string qualified(std::string_view name) const;

    // Builds definitions from a document's elements as they come.
    class Reader;

private:
    using Index = std::unordered_map<std::string, std::vector<std::size_t>>;

    // One text per class of matching names.
    std::string keyOf(std::string_view name) const;
    void index();

    std::string targetNamespace_;
    std::string targetPrefix_;
    std::unordered_map<std::string, std::string> prefixes_;   // declared on the definitions element
    std::vector<Service> services_;
    std::vector<Binding> bindings_;
    std::vector<std::string> imports_;

    Index serviceIndex_;
    std::vector<Index> portIndex_;        // one per service
    Index bindingIndex_;
    std::vector<Index> operationIndex_;   // one per binding
};

} // namespace soap::wsdl

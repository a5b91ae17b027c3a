// The lookups over a loaded WSDL document that find a proxy's service, port,
// endpoint, SOAP action and operation namespace. A lookup that the document
// itself does not answer goes on to the documents it imports, each loaded
// once and kept with the main document by its owner, so that a run of many
// calls fetches every document once and sees the same documents throughout.
#pragma once

#include "WsdlDefinitions.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace soap::wsdl {

// A document as loaded: nothing when it is not WSDL (an XSD, say), and the
// address it was finally retrieved from (after redirects), against which
// its relative imports resolve.
struct LoadedDocument {
    std::optional<Definitions> definitions;
    std::string location;
};

// The imported documents loaded so far, by location. Kept with the main
// document and dropped with it.
struct ImportedDocuments {
    std::map<std::string, LoadedDocument> documents;
    int count = 0;
};

class Lookup {
public:
    // Loads the imported document at an absolute location; a document that
    // is not WSDL is skipped. Raises WsdlLoadError when the document cannot
    // be loaded.
    using ImportLoader = std::function<LoadedDocument(const std::string& location)>;

    // Documents a main document may import, the chain's own included.
    static constexpr int MaxImportedDocuments = 64;

    // `location` is where `document` came from (an http or https URL, or a
    // file path); relative imports are resolved against it. Imported
    // documents are taken from `imports` and the ones loaded added to it.
    Lookup(const Definitions& document, std::string location, ImportLoader loadImport, ImportedDocuments& imports);

    // Hands the document and every document it imports (and so on) to
    // `visit`, each once, each document before its imports.
    void eachDocument(const std::function<void(const Definitions&, const std::string& location)>& visit) const;

    // Every service's name as written, imports after the document's own.
    std::vector<std::string> serviceNames() const;
    // The ports of the services named `service`; with `skipHttp`, those whose
    // binding is an HTTP GET or POST binding are left out.
    std::vector<std::string> portNames(std::string_view service, bool skipHttp, bool qualified) const;
    // The `binding` attribute of the port, as written.
    std::optional<std::string> bindingOfPort(std::string_view service, std::string_view port) const;
    // The HTTP verb of a binding of this document; empty for a SOAP binding.
    std::string httpVerb(std::string_view binding) const;
    // The SOAP 1.1 address of the port; empty when there is none.
    std::string addressOfPort(std::string_view service, std::string_view port) const;
    // The index-th operation of that name of the binding; imports are searched last to first.
    std::optional<BindingOperation> bindingOperation(std::string_view binding, std::string_view operation,
                                                     int index) const;
    std::string soapAction(std::string_view binding, std::string_view operation, int index) const;
    std::string inputBodyNamespace(std::string_view binding, std::string_view operation, int index) const;

    // Where an import written as `reference` in the document at `location`
    // lives: resolved against an http or https location, which it may not
    // leave for another scheme; beside a file, unless it is absolute. Blanks
    // and control characters around the reference are no part of it.
    static std::string importLocation(const std::string& location, const std::string& reference);

private:
    // The documents one walk over the imports has reached, so that a chain
    // of imports that comes back to one of them does not loop.
    struct Walk {
        std::set<std::string> seen;
    };
    using Visit = std::function<bool(const Definitions&, const std::string& location)>;

    // Hands every document that `document` imports to `visit`, in document
    // order or reversed, until `visit` says it is done.
    bool eachImport(const Definitions& document, const std::string& location, bool reversed, Walk& walk,
                    const Visit& visit) const;
    static Walk newWalk(const std::string& location);
    // The imported document at `location`, from imports_ or loaded into it.
    const LoadedDocument& load(const std::string& location) const;

    void collectServices(const Definitions& d, const std::string& location, Walk& walk,
                         std::vector<std::string>& out) const;
    void collectPorts(const Definitions& d, const std::string& location, Walk& walk, std::string_view service,
                      bool skipHttp, bool qualified, std::vector<std::string>& out) const;
    std::optional<std::string> bindingIn(const Definitions& d, const std::string& location, Walk& walk,
                                         std::string_view service, std::string_view port) const;
    std::optional<std::string> addressIn(const Definitions& d, const std::string& location, Walk& walk,
                                         std::string_view service, std::string_view port) const;
    std::optional<BindingOperation> operationIn(const Definitions& d, const std::string& location, Walk& walk,
                                                std::string_view binding, std::string_view operation,
                                                int& index) const;

    const Definitions& document_;
    std::string location_;
    ImportLoader loadImport_;
    ImportedDocuments& imports_;
};

} // namespace soap::wsdl

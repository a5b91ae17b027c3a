// The WSDL side of one proxy: the location of its WSDL document, the
// document once loaded, and the service and port selected from it. Reading
// an empty service or port selects it from the document, loading that first
// if needed; a loaded document is kept until the location is set again.
// Loading blocks the calling thread until the document has been read.
#pragma once

#include "HttpBinding.h"
#include "WsdlDefinitions.h"
#include "WsdlLookup.h"

#include <functional>
#include <optional>
#include <string>

namespace soap::wsdl {

// What a document fetch is given by the proxy.
struct FetchSettings {
    // The proxy's binding settings: a fetch takes their credentials, proxy
    // server, netrc file, time limit and TLS settings, and leaves the rest
    // at their defaults.
    HttpSettings node;
    // From the proxy's binding: `abandon` may give a fetch up, `trace` sees it.
    std::function<bool()> abandon;
    std::function<void(TracePart part, std::string_view bytes)> trace;
};

// Loads the document at `location`: by HTTP GET when its scheme is http or
// https, otherwise from the local file it names (blanks and control
// characters around it ignored). Gives no definitions when the document is
// not WSDL. Every failure is raised as a WsdlLoadError naming `location` as given.
LoadedDocument loadDefinitions(const std::string& location, const FetchSettings& settings);

class State {
public:
    explicit State(std::string location) : location_(std::move(location)) {}

    const std::string& location() const { return location_; }
    bool loaded() const { return loaded_; }

    // Selected when empty: the only service of the document, the only port of
    // that service that is not an HTTP GET or POST port; empty when there is
    // none or several. Raise WsdlLoadError when the document cannot be loaded
    // and InterfaceError when it is not WSDL.
    std::string service(const FetchSettings& settings);
    std::string port(const FetchSettings& settings);
    void setService(std::string service) { service_ = std::move(service); }
    void setPort(std::string port) { port_ = std::move(port); }

    // What a call of `operation` takes from the document; empty where the
    // document gives nothing, so that the caller's registered values apply.
    std::string operationNamespace(const std::string& operation, const FetchSettings& settings);
    std::string soapAction(const std::string& operation, const FetchSettings& settings);
    // The namespace of the answer's wrapper element, from the SOAP body of the operation's output.
    std::string answerNamespace(const std::string& operation, const FetchSettings& settings);
    std::string endpoint(const FetchSettings& settings);

    // Hands the document and every document it imports, followed as the
    // lookups follow them, to `visit`: each once, in document order.
    void eachDocument(const FetchSettings& settings,
                      const std::function<void(const Definitions&, const std::string& location)>& visit);

    // The origin (as originOf gives it) that the proxy's credentials were
    // given for: the server of the WSDL location. Empty for a local file,
    // whose addresses are the user's own.
    std::string credentialsOrigin() const;

private:
    // A lookup over the loaded document (loading it first when needed).
    Lookup lookup(const FetchSettings& settings);

    std::string location_;
    bool loaded_ = false;
    LoadedDocument document_;   // no definitions while not loaded, or when the document is not WSDL
    ImportedDocuments imports_; // what the document imports, as far as lookups have needed it
    std::string service_;
    std::string port_;
};

} // namespace soap::wsdl

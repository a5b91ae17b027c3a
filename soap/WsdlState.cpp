/*
 * Loads a WSDL document from HTTP or a file when first needed, and answers from it what a call
 * needs: service, port, namespaces, SOAP action and address. Questions go to the document through
 * lookup(), which keeps it in the State after one successful load. service() and port() remember a
 * sole name in service_ and port_. soapAction(), answerNamespace() and endpoint() use those two
 * fields as they stand, so an unset name must first be filled by operationNamespace(), or by
 * service() and port().
 */
#include "soap/WsdlState.h"

#include "soap/Errors.h"
#include "soap/HttpBinding.h"
#include "soap/Messages.h"
#include "soap/Text.h"
#include "soap/UriReference.h"

#include "internal/LocalFile.h"

#include <memory>

namespace soap::wsdl {

namespace {

// The document at `url`, and the address it came from after redirects.
std::string fetch(const std::string& url, const FetchSettings& settings, std::string& retrievedFrom)
{
    // A binding of the fetch's own: default settings, and the proxy's credentials, proxy server, limits and TLS.
    const HttpSettings& node = settings.node;
    // MaxAnswerSize is not copied, so a fetched document has the default limit of 64 MiB, the same
    // one readFile() applies.
    HttpBinding binding;
    binding.UserName = node.UserName;
    binding.Password = node.Password;
    binding.Proxy = node.Proxy;
    binding.UseNetrc = node.UseNetrc;
    binding.NetrcFile = node.NetrcFile;
    binding.MaxTime = node.MaxTime;
    binding.CaFile = node.CaFile;
    binding.CaPath = node.CaPath;
    binding.ClientCertificate = node.ClientCertificate;
    binding.ClientKey = node.ClientKey;
    binding.KeyPassphrase = node.KeyPassphrase;
    binding.AcceptAnyCertificate = node.AcceptAnyCertificate;
    binding.Hooks.abandon = settings.abandon;
    binding.Hooks.trace = settings.trace;
    std::string document = binding.Get(url);
    // Must stay after the last use of `url`: load() passes the same string for both parameters, so
    // this assignment overwrites `url` too.
    retrievedFrom = binding.answerURL();
    return document;
}

std::string readFile(const std::string& path)
{
    const std::size_t limit = HttpBinding::DefaultMaxAnswerSize;
    try {
        return readRegularFile(path, limit);
    } catch (const FileUnreadable& e) {
        throw WsdlLoadError(msg::format(msg::CannotOpenFile, {absolutePath(path), e.what()}));
    } catch (const FileTooLong&) {
        throw WsdlLoadError(msg::format(msg::DocumentTooLong, {std::to_string(limit)}));
    }
}

LoadedDocument load(const std::string& location, const FetchSettings& settings)
{
    LoadedDocument loaded{std::nullopt, std::string(trimLocation(location))};
    std::string content;
    try {
        content = isHttpLocation(loaded.location) ? fetch(loaded.location, settings, loaded.location)
                                                  : readFile(loaded.location);
    } catch (const SilentAbort&) {
        // A cancelled fetch becomes an error with a message here, since SilentAbort is no
        // SoapError and is not shown by code that reports those.
        throw WsdlLoadError(std::string(msg::OperationAborted));
    }
    if (content.empty())
        throw WsdlLoadError(std::string(msg::EmptyDocument));
    loaded.definitions = Definitions::read(content);
    return loaded;
}

} // namespace

// Imports are loaded through here as well, so a failed import is reported under its own location.
LoadedDocument loadDefinitions(const std::string& location, const FetchSettings& settings)
{
    try {
        return load(location, settings);
    } catch (const std::exception& e) {
        throw WsdlLoadError(msg::format(msg::WsdlLoad, {location, e.what()}));
    }
}

std::string State::credentialsOrigin() const
{
    const std::string_view location = trimLocation(location_);
    return isHttpLocation(location) ? originOf(location) : std::string();
}

Lookup State::lookup(const FetchSettings& settings)
{
    if (!loaded_) {
        document_ = loadDefinitions(location_, settings);
        // Set only after the load succeeded: if it throws, the next lookup tries again.
        loaded_ = true;
    }
    // The document still counts as loaded, so later lookups raise this again without another
    // fetch.
    if (!document_.definitions)
        throw InterfaceError(std::string(msg::InterfaceNotSupported));
    const std::string origin = credentialsOrigin();
    // Imports are fetched with the proxy server, but the credentials go only
    // to the server of the WSDL location itself.
    return Lookup(*document_.definitions, document_.location, [settings, origin](const std::string& location) {
        // Changes a copy, so that one import from elsewhere does not strip the name and password
        // from those that follow. The lambda holds its own settings because the Lookup outlives
        // this call.
        FetchSettings forImport = settings;
        if (originOf(location) != origin)
            forImport.node.UserName.clear(), forImport.node.Password.clear();
        return loadDefinitions(location, forImport);
    }, imports_);
}

void State::eachDocument(const FetchSettings& settings,
                         const std::function<void(const Definitions&, const std::string& location)>& visit)
{
    lookup(settings).eachDocument(visit);
}

std::string State::service(const FetchSettings& settings)
{
    if (service_.empty()) {
        const auto names = lookup(settings).serviceNames();
        // With no service, or with two, nothing is remembered and the result is empty.
        if (names.size() == 1)
            service_ = names.front();
    }
    return service_;
}

std::string State::port(const FetchSettings& settings)
{
    if (port_.empty()) {
        const std::string selectedService = service(settings);
        if (selectedService.empty())
            return port_;
        const auto names = lookup(settings).portNames(selectedService, true, false);
        if (names.size() == 1)
            port_ = names.front();
    }
    return port_;
}

std::string State::operationNamespace(const std::string& operation, const FetchSettings& settings)
{
    // Loads the document even when both names are known, so that a document
    // that is not WSDL fails the call here.
    const Lookup l = lookup(settings);
    const std::string selectedPort = port(settings);
    // Needed even after port(), which skips the service when port_ is already set.
    const std::string selectedService = service(settings);
    const auto binding = l.bindingOfPort(selectedService, selectedPort);
    return binding ? l.inputBodyNamespace(*binding, operation, 0) : std::string();
}

std::string State::soapAction(const std::string& operation, const FetchSettings& settings)
{
    const Lookup l = lookup(settings);
    const auto binding = l.bindingOfPort(service_, port_);
    return binding ? l.soapAction(*binding, operation, 0) : std::string();
}

std::string State::answerNamespace(const std::string& operation, const FetchSettings& settings)
{
    const Lookup l = lookup(settings);
    const auto binding = l.bindingOfPort(service_, port_);
    // A port without a binding and an operation not found both end as an empty namespace.
    const auto found = binding ? l.bindingOperation(*binding, operation, 0) : std::nullopt;
    return found ? found->outputBodyNamespace : std::string();
}

std::string State::endpoint(const FetchSettings& settings)
{
    // An unset service or port is passed on empty; no sole name is sought here.
    return lookup(settings).addressOfPort(service_, port_);
}

} // namespace soap::wsdl

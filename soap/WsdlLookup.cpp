/*
 * Answers questions about a WSDL document and its imports: services, ports, bindings, addresses
 * and operations. Apart from httpVerb, a query starts a fresh Walk and runs a recursive helper
 * that looks in the document itself, then goes through eachImport, depth first. The Walk's seen
 * locations end import cycles, while the ImportedDocuments given to the constructor keeps loaded
 * documents between queries. Imports are loaded only when a search reaches them, so a query can
 * raise a WsdlLoadError halfway.
 */
#include "soap/WsdlLookup.h"

#include "soap/Errors.h"
#include "soap/Messages.h"
#include "soap/Text.h"
#include "soap/UriReference.h"

#include "internal/LocalFile.h"

#include <algorithm>

namespace soap::wsdl {

namespace {

// The first binding of the name that has a verb decides. Imports are not searched; without a verb
// the result is empty.
std::string verbIn(const Definitions& d, std::string_view binding)
{
    for (const Binding* b : d.bindingsNamed(binding))
        if (b->httpVerb)
            return *b->httpVerb;
    return {};
}

} // namespace

Lookup::Lookup(const Definitions& document, std::string location, ImportLoader loadImport, ImportedDocuments& imports)
    : document_(document), location_(std::move(location)), loadImport_(std::move(loadImport)), imports_(imports)
{
}

std::string Lookup::importLocation(const std::string& location, const std::string& written)
{
    const std::string reference(trimLocation(written));
    // A document that came over HTTP may only lead to HTTP documents. The resolved reference is
    // checked, so a relative one passes and a local file raises.
    if (isHttpLocation(location)) {
        std::string resolved = resolveReference(location, reference);
        if (!isHttpLocation(resolved))
            throw WsdlLoadError(msg::format(msg::WsdlLoad, {reference, msg::ImportNotHttp}));
        return resolved;
    }
    if (isHttpLocation(reference))
        return reference;
    return resolveLocalReference(location, reference);
}

Lookup::Walk Lookup::newWalk(const std::string& location)
{
    // The start counts as seen, so an import that leads back to it is skipped.
    return Walk{{location}};
}

const LoadedDocument& Lookup::load(const std::string& location) const
{
    if (const auto known = imports_.documents.find(location); known != imports_.documents.end())
        return known->second;
    // Counted before loading, so a failed load uses up a place too, while documents found above
    // cost nothing. The count runs on over all queries sharing imports_.
    if (++imports_.count > MaxImportedDocuments)
        throw WsdlLoadError(msg::format(
            msg::WsdlLoad, {location, msg::format(msg::TooManyImports, {std::to_string(MaxImportedDocuments)})}));
    LoadedDocument document = loadImport_(location);
    if (document.location.empty())
        document.location = location;
    // eachImport still uses this reference while its visit loads further documents, so adding
    // elements must not move the ones already there.
    return imports_.documents.emplace(location, std::move(document)).first->second;
}

// Stops at the first visit that returns true, leaving later imports unloaded. To go deeper, the
// visit calls back in with the same walk: if A imports B and C and both import D, D is visited
// once, below B, or below C when reversed.
bool Lookup::eachImport(const Definitions& document, const std::string& location, bool reversed, Walk& walk,
                        const Visit& visit) const
{
    std::vector<std::string> references = document.imports();
    if (reversed)
        std::reverse(references.begin(), references.end());
    for (const std::string& reference : references) {
        // An import without a location names no document.
        if (reference.empty())
            continue;
        const std::string target = importLocation(location, reference);
        // Marked before loading and visiting, since the visit may meet the same target further
        // down.
        if (!walk.seen.insert(target).second)
            continue;
        const LoadedDocument& imported = load(target);
        // A document without definitions is passed over. The visit gets imported.location because
        // the document's own relative imports are resolved against it.
        if (imported.definitions && visit(*imported.definitions, imported.location))
            return true;
    }
    return false;
}

// Names are not made unique: a service name found in two documents is listed twice.
void Lookup::collectServices(const Definitions& d, const std::string& location, Walk& walk,
                             std::vector<std::string>& out) const
{
    for (const Service& service : d.services())
        out.push_back(service.name);
    eachImport(d, location, false, walk, [&](const Definitions& imported, const std::string& at) {
        collectServices(imported, at, walk, out);
        return false;
    });
}

void Lookup::eachDocument(const std::function<void(const Definitions&, const std::string& location)>& visit) const
{
    Walk walk = newWalk(location_);
    // A std::function rather than auto, because the lambda captures itself by reference to
    // recurse.
    const std::function<void(const Definitions&, const std::string&)> visitWithImports =
        [&](const Definitions& d, const std::string& location) {
            visit(d, location);
            eachImport(d, location, false, walk, [&](const Definitions& imported, const std::string& at) {
                visitWithImports(imported, at);
                return false;
            });
        };
    visitWithImports(document_, location_);
}

std::vector<std::string> Lookup::serviceNames() const
{
    std::vector<std::string> names;
    Walk walk = newWalk(location_);
    collectServices(document_, location_, walk, names);
    return names;
}

void Lookup::collectPorts(const Definitions& d, const std::string& location, Walk& walk, std::string_view service,
                          bool skipHttp, bool qualified, std::vector<std::string>& out) const
{
    for (const Service* s : d.servicesNamed(service)) {
        for (const Port& port : s->ports) {
            const std::string qualifiedName = d.qualified(port.name);
            if (skipHttp) {
                // Finding the binding needs a walk of its own: the shared one would have imports
                // marked as seen, and the collection below would then skip their ports.
                Walk own = newWalk(location);
                const auto binding = bindingIn(d, location, own, service, qualifiedName);
                // A port is left out only when its binding is found and has a verb in this
                // document; otherwise it is kept.
                if (binding && !verbIn(d, *binding).empty())
                    continue;
            }
            out.push_back(qualified ? qualifiedName : port.name);
        }
    }
    // Imported documents filter their HTTP ports by their own bindings, as this one does.
    eachImport(d, location, false, walk, [&](const Definitions& imported, const std::string& at) {
        collectPorts(imported, at, walk, service, skipHttp, qualified, out);
        return false;
    });
}

std::vector<std::string> Lookup::portNames(std::string_view service, bool skipHttp, bool qualified) const
{
    std::vector<std::string> names;
    Walk walk = newWalk(location_);
    collectPorts(document_, location_, walk, service, skipHttp, qualified, names);
    return names;
}

std::optional<std::string> Lookup::bindingIn(const Definitions& d, const std::string& location, Walk& walk,
                                             std::string_view service, std::string_view port) const
{
    // A matching service without the port lets the search go on with the next one.
    for (const Service* s : d.servicesNamed(service))
        if (const Port* p = d.firstPortNamed(*s, port))
            return p->binding;
    std::optional<std::string> found;
    eachImport(d, location, false, walk, [&](const Definitions& imported, const std::string& at) {
        found = bindingIn(imported, at, walk, service, port);
        return found.has_value();
    });
    return found;
}

std::optional<std::string> Lookup::bindingOfPort(std::string_view service, std::string_view port) const
{
    Walk walk = newWalk(location_);
    return bindingIn(document_, location_, walk, service, port);
}

std::string Lookup::httpVerb(std::string_view binding) const
{
    return verbIn(document_, binding);
}

std::optional<std::string> Lookup::addressIn(const Definitions& d, const std::string& location, Walk& walk,
                                             std::string_view service, std::string_view port) const
{
    // Unlike in bindingIn, a matching port without a SOAP address does not end the search: further
    // ports, further services and then the imports are tried.
    for (const Service* s : d.servicesNamed(service))
        for (const Port* p : d.portsNamed(*s, port))
            if (p->hasChildNodes && p->soapAddress)
                return p->soapAddress;
    std::optional<std::string> found;
    eachImport(d, location, false, walk, [&](const Definitions& imported, const std::string& at) {
        found = addressIn(imported, at, walk, service, port);
        return found.has_value();
    });
    return found;
}

std::string Lookup::addressOfPort(std::string_view service, std::string_view port) const
{
    Walk walk = newWalk(location_);
    return addressIn(document_, location_, walk, service, port).value_or(std::string());
}

// Counts the operations of one name across bindings and documents, from 0; index must not be
// negative. With index 2, a first binding with one match leaves 1, and a second with three matches
// returns its element 1. The reference carries the remaining count into the imports.
std::optional<BindingOperation> Lookup::operationIn(const Definitions& d, const std::string& location, Walk& walk,
                                                    std::string_view binding, std::string_view operation,
                                                    int& index) const
{
    for (const Binding* b : d.bindingsNamed(binding)) {
        const auto operations = d.operationsNamed(*b, operation);
        if (index < static_cast<int>(operations.size()))
            return *operations[static_cast<std::size_t>(index)];
        index -= static_cast<int>(operations.size());
    }
    std::optional<BindingOperation> found;
    // Imports are taken last first, unlike in the other searches, which affects the operation an
    // index selects.
    eachImport(d, location, true, walk, [&](const Definitions& imported, const std::string& at) {
        found = operationIn(imported, at, walk, binding, operation, index);
        return found.has_value();
    });
    return found;
}

std::optional<BindingOperation> Lookup::bindingOperation(std::string_view binding, std::string_view operation,
                                                         int index) const
{
    Walk walk = newWalk(location_);
    return operationIn(document_, location_, walk, binding, operation, index);
}

std::string Lookup::soapAction(std::string_view binding, std::string_view operation, int index) const
{
    const auto found = bindingOperation(binding, operation, index);
    return found ? found->soapAction : std::string();
}

std::string Lookup::inputBodyNamespace(std::string_view binding, std::string_view operation, int index) const
{
    const auto found = bindingOperation(binding, operation, index);
    return found ? found->inputBodyNamespace : std::string();
}

} // namespace soap::wsdl

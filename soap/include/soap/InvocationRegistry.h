// The invocation registry: namespace, SOAP action and invoke options of
// every port type. Filled once at start-up, then only read; every
// registration and lookup takes the registry's own lock.
#pragma once

#include "Invokable.h"
#include "Options.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace soap {

enum class TIntfInvokeOption { ioDocument, ioLiteral };
using TIntfInvokeOptions = EnumSet<TIntfInvokeOption>;

struct TInvokableEntry {
    const TPortTypeInfo* Info;
    std::string Namespace;
    bool NamespaceSupplied;              // given at registration, not derived
    std::string WsdlEncoding;
    std::string Documentation;
    std::string ExternalName;            // empty: the native name stands
    std::string SoapAction;
    bool HasSoapAction = false;
    TIntfInvokeOptions InvokeOptions;
    std::string ReturnParamNames = "Result;Return";
};

class TInvokableClassRegistry {
public:
    // A second registration of the same port type is ignored: the first one stands.
    void RegisterInterface(const TPortTypeInfo& info, std::string ns, std::string wsdlEncoding,
                           std::string documentation = {}, std::string externalName = {});
    void RegisterDefaultSOAPAction(const TPortTypeInfo& info, std::string action);
    void RegisterInvokeOptions(const TPortTypeInfo& info, TIntfInvokeOptions options);

    std::optional<TInvokableEntry> findByGuid(std::string_view guid) const;

    // The SOAP action of a call: the default action with its first
    // "%operationName%" replaced by the operation's name; without a default,
    // the namespace, "#" and the operation's name.
    std::string actionOf(const TPortTypeInfo& info, std::string_view operationName) const;

    // The names a return element may have, split at ";", ",", "/" and ":".
    std::vector<std::string> returnParamNames(const TPortTypeInfo& info) const;

private:
    TInvokableEntry* entryOf(const TPortTypeInfo& info);
    const TInvokableEntry* entryOf(const TPortTypeInfo& info) const;

    mutable std::mutex lock_;
    std::vector<TInvokableEntry> entries_;
};

// The program's one registry of port types.
TInvokableClassRegistry& InvokableClassRegistry();

} // namespace soap

/*
 * Keeps a table, shared by the whole process, that gives an interface its namespace, SOAP action
 * and result names. An interface has to be registered first, since setting an action or options
 * for an unknown one does nothing. Entries are matched by the address of the TPortTypeInfo, so
 * that object must outlive its entry.
 */
#include "soap/InvocationRegistry.h"

namespace soap {

void TInvokableClassRegistry::RegisterInterface(const TPortTypeInfo& info, std::string ns, std::string wsdlEncoding,
                                                std::string documentation, std::string externalName)
{
    std::lock_guard guard(lock_);
    // The first registration wins; a repeat leaves the entry, with any action or options set
    // since, as it is.
    if (entryOf(info))
        return;
    // Tested before ns is filled in, so the entry still records that its namespace was derived.
    // Unit Calc with interface ICalc gives urn:Calc-ICalc.
    const bool supplied = !ns.empty();
    if (!supplied)
        ns = "urn:" + info.UnitName + "-" + info.Name;
    entries_.push_back({&info, std::move(ns), supplied, std::move(wsdlEncoding), std::move(documentation),
                        std::move(externalName), {}, false, {}, "Result;Return"});
}

void TInvokableClassRegistry::RegisterDefaultSOAPAction(const TPortTypeInfo& info, std::string action)
{
    std::lock_guard guard(lock_);
    // The flag decides, not the text, so even an empty action set earlier is kept.
    if (auto* entry = entryOf(info); entry && !entry->HasSoapAction) {
        entry->SoapAction = std::move(action);
        entry->HasSoapAction = true;
    }
}

void TInvokableClassRegistry::RegisterInvokeOptions(const TPortTypeInfo& info, TIntfInvokeOptions options)
{
    std::lock_guard guard(lock_);
    if (auto* entry = entryOf(info))
        entry->InvokeOptions = options;
}

std::optional<TInvokableEntry> TInvokableClassRegistry::findByGuid(std::string_view guid) const
{
    std::lock_guard guard(lock_);
    for (const auto& e : entries_)
        if (e.Info->Guid == guid)
            return e;
    return std::nullopt;
}

std::string TInvokableClassRegistry::actionOf(const TPortTypeInfo& info, std::string_view operationName) const
{
    std::lock_guard guard(lock_);
    const auto* entry = entryOf(info);
    if (!entry)
        return {};
    if (!entry->HasSoapAction)
        return entry->Namespace + "#" + std::string(operationName);
    std::string action = entry->SoapAction;
    constexpr std::string_view token = "%operationName%";
    // Only the first token is replaced: "urn:x#%operationName%" with Add gives "urn:x#Add".
    if (auto at = action.find(token); at != std::string::npos)
        action.replace(at, token.size(), operationName);
    return action;
}

std::vector<std::string> TInvokableClassRegistry::returnParamNames(const TPortTypeInfo& info) const
{
    std::lock_guard guard(lock_);
    const auto* entry = entryOf(info);
    const std::string names = entry ? entry->ReturnParamNames : "Result;Return";
    std::vector<std::string> out;
    std::string current;
    // The added semicolon flushes the last name. Empty pieces are dropped, so "Result;;Return"
    // gives two names.
    for (char c : names + ";") {
        if (c == ';' || c == ',' || c == '/' || c == ':') {
            if (!current.empty())
                out.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    return out;
}

// Takes no lock itself: callers hold lock_ and use the pointer only while they do.
TInvokableEntry* TInvokableClassRegistry::entryOf(const TPortTypeInfo& info)
{
    for (auto& e : entries_)
        if (e.Info == &info)
            return &e;
    return nullptr;
}

const TInvokableEntry* TInvokableClassRegistry::entryOf(const TPortTypeInfo& info) const
{
    return const_cast<TInvokableClassRegistry*>(this)->entryOf(info);
}

TInvokableClassRegistry& InvokableClassRegistry()
{
    static TInvokableClassRegistry registry;
    return registry;
}

} // namespace soap

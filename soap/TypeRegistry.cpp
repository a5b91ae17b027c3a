/*
 * Keeps a list of classes with their XML names, searched from the front under a lock. Entries are
 * handed out as copies, so a caller can use one after the lock is released.
 */
#include "soap/TypeRegistry.h"

namespace soap {

void TRemotableTypeRegistry::RegisterXSClass(const TRemotableClass& cls, std::string ns, std::string xmlTypeName,
                                             bool isScalar, TMultiRefChoice multiRef)
{
    std::lock_guard guard(lock_);
    for (const auto& e : entries_)
        if (e.Class == &cls)
            return;
    // Reached only for a class not yet listed: the first registration of a class stands and later
    // ones are ignored.
    entries_.push_back({&cls, std::move(ns), std::move(xmlTypeName), isScalar, multiRef});
}

std::optional<TRemotableTypeEntry> TRemotableTypeRegistry::find(const TRemotableClass& cls) const
{
    std::lock_guard guard(lock_);
    for (const auto& e : entries_)
        if (e.Class == &cls)
            return e;
    return std::nullopt;
}

TRemotableTypeEntry TRemotableTypeRegistry::findOrRegister(const TRemotableClass& cls)
{
    if (auto entry = find(cls))
        return *entry;
    // The lock is free between these calls. If another thread registers the class first, this call
    // changes nothing and the lookup below returns that thread's entry.
    RegisterXSClass(cls, "urn:" + cls.UnitName, cls.ClassName);
    return *find(cls);
}

const TRemotableClass* TRemotableTypeRegistry::classOf(std::string_view ns, std::string_view xmlTypeName) const
{
    std::lock_guard guard(lock_);
    for (const auto& e : entries_)
        if (e.Namespace == ns && e.XmlTypeName == xmlTypeName)
            return e.Class;
    return nullptr;
}

TRemotableTypeRegistry& RemotableTypeRegistry()
{
    static TRemotableTypeRegistry registry;
    return registry;
}

} // namespace soap

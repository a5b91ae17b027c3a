// The remotable type registry: which namespace and XML type name each record
// class travels under. Filled once at start-up, then only read; every
// registration and lookup takes the registry's own lock.
#pragma once

#include "Remotable.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace soap {

enum class TMultiRefChoice {
    Default,   // multi-reference when the converter's options say so
    Never,     // always written in place
};

struct TRemotableTypeEntry {
    const TRemotableClass* Class;
    std::string Namespace;
    std::string XmlTypeName;
    bool IsScalar = false;
    TMultiRefChoice MultiRef = TMultiRefChoice::Default;
};

class TRemotableTypeRegistry {
public:
    // A second registration of the same class is ignored: the first one stands.
    void RegisterXSClass(const TRemotableClass& cls, std::string ns, std::string xmlTypeName,
                         bool isScalar = false, TMultiRefChoice multiRef = TMultiRefChoice::Default);

    std::optional<TRemotableTypeEntry> find(const TRemotableClass& cls) const;

    // The entry of `cls`; a class that was never registered is registered here
    // under "urn:" and the name of its module, with its class name as type name.
    TRemotableTypeEntry findOrRegister(const TRemotableClass& cls);

    // The class registered under a namespace and XML type name, if any.
    const TRemotableClass* classOf(std::string_view ns, std::string_view xmlTypeName) const;

private:
    mutable std::mutex lock_;
    std::vector<TRemotableTypeEntry> entries_;
};

// The program's one registry of record types.
TRemotableTypeRegistry& RemotableTypeRegistry();

} // namespace soap

// The first request writer, built on a libxml2 tree; tests compare the
// product's writer with it.
#pragma once

#include "soap/Invokable.h"
#include "soap/Options.h"
#include "soap/TypeRegistry.h"

#include <exception>
#include <string>

namespace soap {

std::string writeRequestMessageWithTree(const TInvocation& call, const std::string& operationNamespace,
                                        TSOAPConvertOptions options, const std::string& encoding,
                                        TRemotableTypeRegistry& types);

// What a writer gave, for comparing two: its bytes, or the message of its error.
template <class Write>
std::string outcomeOf(Write&& write)
{
    try {
        return write();
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    }
}

} // namespace soap

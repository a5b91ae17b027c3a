// The first request writer, built on a libxml2 tree; tests compare the
// product's writer with it.
#pragma once

#include "soap/Invokable.h"
#include "soap/Options.h"
#include "soap/TypeRegistry.h"

#include <string>

namespace soap {

std::string writeRequestMessageWithTree(const TInvocation& call, const std::string& operationNamespace,
                                        TSOAPConvertOptions options, const std::string& encoding,
                                        TRemotableTypeRegistry& types);

} // namespace soap

// The first answer reader, on a libxml2 tree; tests compare the product's
// reader, on its compact tree, with it.
#pragma once

#include "soap/Invokable.h"
#include "soap/Options.h"
#include "soap/TypeRegistry.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace soap {

std::unique_ptr<TRemotable> readAnswerMessageWithTree(std::string_view answer, const TInvocation& call,
                                                      TSOAPConvertOptions options, TRemotableTypeRegistry& types,
                                                      std::vector<std::string> returnNames);

} // namespace soap

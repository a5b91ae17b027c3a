// The first WSDL reader, on a libxml2 tree; tests compare the product's
// reader, which keeps no tree, with it.
#pragma once

#include "soap/WsdlDefinitions.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace soap::wsdl {

struct TreeDefinitions {
    std::vector<Service> services;
    std::vector<Binding> bindings;
    std::vector<std::string> imports;
    std::string targetPrefix;
};

std::optional<TreeDefinitions> readDefinitionsWithTree(std::string_view content);

} // namespace soap::wsdl

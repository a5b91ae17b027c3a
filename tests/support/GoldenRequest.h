// The request of the test submission, byte for byte, as the service receives it.
#pragma once

#include <string>
#include <utility>
#include <vector>

// The body of the request that submits the test weighing record, with the
// service namespace of this build.
std::string goldenRequest();

// The headers a port of the factory sends with it, beside Host and
// Content-Length, as name and value.
std::vector<std::pair<std::string, std::string>> goldenRequestHeaders();

// The request of the test submission, byte for byte, as the service receives it.
#pragma once

#include <string>

// The body of the request that submits the test weighing record, with the
// service namespace of this build.
std::string goldenRequest();

// Counts the heap allocations the calling thread makes (malloc, calloc and
// realloc, so libcurl's, libxml2's and operator new's alike) between start
// and stop. Other threads, such as an in-process server's, are not counted.
#pragma once

#include <cstdint>

namespace allocations {

void start();
// The allocations this thread made since start().
std::uint64_t stop();
// The most heap this thread held at once between start() and stop(), over
// what it held at start(): blocks freed then that were made before count
// against it, so the figure errs low by at most what start() found held.
std::uint64_t peakBytes();

} // namespace allocations

#include "AllocationCounter.h"

#include <cstddef>

// glibc's own entry points; the definitions below replace malloc, calloc and
// realloc for the whole process, shared libraries included.
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* block, std::size_t size);

namespace {

// Plain thread-locals of the executable need no allocation of their own.
thread_local bool counting = false;
thread_local std::uint64_t counted = 0;

void count()
{
    if (counting)
        ++counted;
}

} // namespace

extern "C" void* malloc(std::size_t size)
{
    count();
    return __libc_malloc(size);
}

extern "C" void* calloc(std::size_t count_, std::size_t size)
{
    count();
    return __libc_calloc(count_, size);
}

extern "C" void* realloc(void* block, std::size_t size)
{
    count();
    return __libc_realloc(block, size);
}

namespace allocations {

void start()
{
    counted = 0;
    counting = true;
}

std::uint64_t stop()
{
    counting = false;
    return counted;
}

} // namespace allocations

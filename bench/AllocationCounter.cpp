#include "AllocationCounter.h"

#include <algorithm>
#include <cstddef>

#include <malloc.h>

// glibc's own entry points; the definitions below replace malloc, calloc and
// realloc for the whole process, shared libraries included.
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* block, std::size_t size);
extern "C" void __libc_free(void* block);

namespace {

// Plain thread-locals of the executable need no allocation of their own.
thread_local bool counting = false;
thread_local std::uint64_t counted = 0;
// Bytes of the blocks this thread holds, counted from start(), and their peak.
thread_local std::int64_t live = 0;
thread_local std::int64_t peak = 0;

void count()
{
    if (counting)
        ++counted;
}

void* held(void* block)
{
    if (counting && block) {
        live += static_cast<std::int64_t>(malloc_usable_size(block));
        peak = std::max(peak, live);
    }
    return block;
}

void released(void* block)
{
    if (counting && block)
        live -= static_cast<std::int64_t>(malloc_usable_size(block));
}

} // namespace

extern "C" void* malloc(std::size_t size)
{
    count();
    return held(__libc_malloc(size));
}

extern "C" void* calloc(std::size_t count_, std::size_t size)
{
    count();
    return held(__libc_calloc(count_, size));
}

extern "C" void* realloc(void* block, std::size_t size)
{
    count();
    released(block);
    return held(__libc_realloc(block, size));
}

extern "C" void free(void* block)
{
    released(block);
    __libc_free(block);
}

namespace allocations {

void start()
{
    counted = 0;
    live = peak = 0;
    counting = true;
}

std::uint64_t stop()
{
    counting = false;
    return counted;
}

std::uint64_t peakBytes()
{
    return static_cast<std::uint64_t>(peak);
}

} // namespace allocations

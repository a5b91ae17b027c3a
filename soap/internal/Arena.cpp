#include "Arena.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace soap {

void* Arena::allocate(std::size_t size, std::size_t alignment)
{
    auto aligned = [&](char* at) {
        return reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(at) + alignment - 1) & ~(alignment - 1));
    };
    char* start = next_ ? aligned(next_) : nullptr;
    if (!start || static_cast<std::size_t>(end_ - start) < size) {
        // A block of twice what is needed at least, so that a text given in
        // many pieces is moved a logarithmic number of times only.
        const std::size_t wanted = std::max(BlockSize, 2 * (size + alignment));
        blocks_.push_back({std::unique_ptr<char[]>(new char[wanted]), wanted});
        next_ = blocks_.back().memory.get();
        end_ = next_ + wanted;
        start = aligned(next_);
    }
    next_ = start + size;
    return start;
}

std::string_view Arena::copy(std::string_view text)
{
    if (text.empty())
        return {};
    char* at = static_cast<char*>(allocate(text.size(), 1));
    std::memcpy(at, text.data(), text.size());
    return {at, text.size()};
}

std::string_view Arena::append(std::string_view text, std::string_view more)
{
    if (!text.empty() && text.data() + text.size() == next_ && static_cast<std::size_t>(end_ - next_) >= more.size()) {
        std::memcpy(next_, more.data(), more.size());
        next_ += more.size();
        return {text.data(), text.size() + more.size()};
    }
    char* at = static_cast<char*>(allocate(text.size() + more.size(), 1));
    std::memcpy(at, text.data(), text.size());
    std::memcpy(at + text.size(), more.data(), more.size());
    return {at, text.size() + more.size()};
}

void Arena::clear()
{
    // The first block is kept: a usual answer fits in it.
    if (blocks_.size() > 1 || (!blocks_.empty() && blocks_.front().size != BlockSize)) {
        blocks_.clear();
        blocks_.push_back({std::unique_ptr<char[]>(new char[BlockSize]), BlockSize});
    }
    next_ = blocks_.empty() ? nullptr : blocks_.front().memory.get();
    end_ = blocks_.empty() ? nullptr : next_ + BlockSize;
}

} // namespace soap

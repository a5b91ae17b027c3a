// Memory for the nodes and texts of one answer, released all at once: an
// answer's tree is made of many small pieces that all die together.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

namespace soap {

class Arena {
public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    void* allocate(std::size_t size, std::size_t alignment);
    template <class T>
    T* make()
    {
        return new (allocate(sizeof(T), alignof(T))) T();
    }
    template <class T>
    T* makeArray(std::size_t count)
    {
        T* items = static_cast<T*>(allocate(sizeof(T) * count, alignof(T)));
        for (std::size_t i = 0; i < count; ++i)
            new (items + i) T();
        return items;
    }
    std::string_view copy(std::string_view text);
    // `text` (made by this arena) with `more` after it: grown in place when it
    // was the last thing allocated, so that a text given in pieces costs no copies.
    std::string_view append(std::string_view text, std::string_view more);
    // Forgets everything allocated, keeping the first block for the next answer.
    void clear();

private:
    static constexpr std::size_t BlockSize = 8192;
    struct Block {
        std::unique_ptr<char[]> memory;
        std::size_t size;
    };
    std::vector<Block> blocks_;
    char* next_ = nullptr;
    char* end_ = nullptr;
};

} // namespace soap

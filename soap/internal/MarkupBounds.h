// Bounds on the shape of a document, checked in one pass over the text the
// XML parser reads (see DocumentText) before it reads it. libxml2 compares each attribute of an
// element with every other one, and looks a prefix up through every
// namespace declared in scope, so an element of many attributes, or many
// declarations in scope, would make a small document take minutes.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

namespace soap {

struct MarkupBounds {
    // Attributes of one element, namespace declarations included.
    static constexpr std::size_t MaxAttributes = 256;
    // Namespace declarations in scope at any one element.
    static constexpr std::size_t MaxNamespacesInScope = 256;
    // A document type declaration, internal subset included.
    static constexpr std::size_t MaxDocumentTypeBytes = 64 * 1024;
};

// Raises XmlParseError when `text` (UTF-8) passes one of the bounds, in time
// linear in its size whatever its shape; past `deadline` a TransportError.
// A document that is not well-formed is left to the parser to refuse.
void refuseBeyondMarkupBounds(std::string_view text,
                              std::optional<std::chrono::steady_clock::time_point> deadline = {});

} // namespace soap

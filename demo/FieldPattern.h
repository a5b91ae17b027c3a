// A rule's regular expression on a text of the request (a field, the
// SOAPAction, a header): found in the text as an expectation's pattern is
// found in BTSSTATUS, by the same pattern rules.
#pragma once

#include <cstddef>
#include <memory>
#include <regex>
#include <string>
#include <string_view>

namespace demo {

// A text longer than this matches no pattern: no field of a weighing record
// is nearly as long, and the library's matcher takes time growing with the
// square of a text (13 ms for ".*x" on 1,000 bytes) and stack with its
// length (100,000 bytes overflow a thread's).
inline constexpr std::size_t MaxMatchedBytes = 1024;

class FieldPattern {
public:
    // Raises std::invalid_argument saying what is wrong with `text`, as a record file's reader says it.
    explicit FieldPattern(const std::string& text);

    // Whether the pattern is found in `text`.
    bool foundIn(std::string_view text) const;

private:
    // A pattern of plain characters, anchored or not, is compared as text:
    // a hundred rules are matched in the time of a few expressions.
    enum class Literal { None, Anywhere, AtStart, AtEnd, Whole };

    std::shared_ptr<const std::regex> regex_;
    Literal literal_ = Literal::None;
    std::string plain_;   // the characters of a literal pattern
};

} // namespace demo

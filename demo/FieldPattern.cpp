/*
 * Matches a pattern by plain comparison where its text allows and by std::regex otherwise, a
 * choice the constructor makes once for foundIn.
 */
#include "FieldPattern.h"

#include "records/RecordRow.h"

namespace demo {

FieldPattern::FieldPattern(const std::string& text) : regex_(compiledPattern(text))
{
    const bool atStart = text.starts_with('^');
    const bool atEnd = text.size() > (atStart ? 1u : 0u) && text.ends_with('$');
    // ^AB$ leaves AB and becomes Whole. In AB\$ the backslash remains after the cut, so the
    // escaped dollar sign goes to the regex.
    plain_ = text.substr(atStart ? 1 : 0, text.size() - (atStart ? 1 : 0) - (atEnd ? 1 : 0));
    // Every character that means more than itself in ECMAScript.
    if (plain_.find_first_of("\\^$.|?*+()[]{}") != std::string::npos)
        return;
    literal_ = atStart && atEnd ? Literal::Whole : atStart ? Literal::AtStart : atEnd ? Literal::AtEnd : Literal::Anywhere;
}

bool FieldPattern::foundIn(std::string_view text) const
{
    // Holds for literal patterns too, so both ways agree on long texts.
    if (text.size() > MaxMatchedBytes)
        return false;
    switch (literal_) {
    case Literal::Whole: return text == plain_;
    case Literal::AtStart: return text.starts_with(plain_);
    case Literal::AtEnd: return text.ends_with(plain_);
    case Literal::Anywhere: return text.find(plain_) != std::string_view::npos;
    case Literal::None: break;
    }
    return std::regex_search(text.begin(), text.end(), *regex_);
}

} // namespace demo

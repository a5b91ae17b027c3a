#include "MarkupBounds.h"

#include "soap/Errors.h"
#include "soap/Messages.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace soap {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// One pass over the markup: start and end tags, comments, CDATA,
// instructions and the document type, as the parser will see them.
class MarkupScan {
public:
    MarkupScan(std::string_view text, std::optional<std::chrono::steady_clock::time_point> deadline)
        : text_(text), deadline_(deadline)
    {
    }

    void run()
    {
        const std::size_t size = text_.size();
        std::size_t nextLook = LookEvery;
        while (at_ < size) {
            if (deadline_ && at_ >= nextLook) {
                if (std::chrono::steady_clock::now() > *deadline_)
                    throw TransportError(std::string(msg::AnswerReadTimedOut));
                nextLook = at_ + LookEvery;
            }
            const void* open = std::memchr(text_.data() + at_, '<', size - at_);
            if (!open)
                return;
            at_ = static_cast<std::size_t>(static_cast<const char*>(open) - text_.data()) + 1;
            switch (at_ < size ? text_[at_] : '\0') {
            case '?':
                skipPast("?>", at_);
                break;
            case '/':
                endTag();
                break;
            case '!':
                if (text_.compare(at_, 3, "!--") == 0)
                    skipPast("-->", at_ + 3);
                else if (text_.compare(at_, 8, "![CDATA[") == 0)
                    skipPast("]]>", at_);
                else
                    documentType();
                break;
            default:
                if (!startTag())
                    return;   // not closed, or deeper than the parser goes: it refuses the document there
            }
        }
    }

private:
    // Deeper than this the parser refuses the document itself.
    static constexpr std::size_t DeepestScope = 512;
    // Bytes of text between two looks at the clock.
    static constexpr std::size_t LookEvery = 1 << 20;

    void skipPast(std::string_view end, std::size_t from)
    {
        const std::size_t found = text_.find(end, from);
        at_ = found == std::string_view::npos ? text_.size() : found + end.size();
    }

    // Past the closing quote of a value opened at `at_`.
    void skipQuoted()
    {
        const std::size_t end = text_.find(text_[at_], at_ + 1);
        at_ = end == std::string_view::npos ? text_.size() : end + 1;
    }

    void documentType()
    {
        const std::size_t start = at_ - 1;
        bool inSubset = false;
        while (at_ < text_.size()) {
            if (at_ - start > MarkupBounds::MaxDocumentTypeBytes)
                throw XmlParseError(msg::format(msg::DocumentTypeTooLong,
                                                {std::to_string(MarkupBounds::MaxDocumentTypeBytes)}));
            const char c = text_[at_];
            if (c == '"' || c == '\'') {
                skipQuoted();
            } else if (inSubset && text_.substr(at_).starts_with("<!--")) {
                skipPast("-->", at_ + 4);
            } else if (inSubset && text_.substr(at_).starts_with("<?")) {
                skipPast("?>", at_);
            } else {
                ++at_;
                if (c == '[')
                    inSubset = true;
                else if (c == ']')
                    inSubset = false;
                else if (c == '>' && !inSubset)
                    return;
            }
        }
    }

    void endTag()
    {
        if (depth_ > 0)
            inScope_ -= scopes_[--depth_];
        skipPast(">", at_);
    }

    static bool declaresNamespace(std::string_view name)
    {
        return name.starts_with("xmlns") && (name.size() == 5 || name[5] == ':');
    }

    bool startTag()
    {
        // What the loop stops at besides blanks; everything else in a tag is names.
        static constexpr auto Stops = [] {
            std::array<bool, 256> stops{};
            for (const unsigned char c : {'"', '\'', '=', '>', ' ', '\t', '\n', '\r'})
                stops[c] = true;
            return stops;
        }();
        const std::size_t size = text_.size();
        std::size_t attributes = 0, declarations = 0;
        // The last name seen in the tag, for the '=' after it: kept as the scan goes, so that
        // each byte is looked at once however the tag is shaped.
        std::size_t nameStart = at_, nameEnd = at_;
        for (;;) {
            const std::size_t start = at_;
            while (at_ < size && !Stops[static_cast<unsigned char>(text_[at_])])
                ++at_;
            if (at_ > start)
                nameStart = start, nameEnd = at_;
            if (at_ >= size)
                return false;   // not closed: the parser refuses it
            const char c = text_[at_];
            if (c == '>')
                break;
            if (isBlank(c)) {
                ++at_;
            } else if (c == '=') {
                if (++attributes > MarkupBounds::MaxAttributes)
                    throw XmlParseError(
                        msg::format(msg::TooManyAttributes, {std::to_string(MarkupBounds::MaxAttributes)}));
                declarations += declaresNamespace(text_.substr(nameStart, nameEnd - nameStart));
                nameStart = nameEnd = ++at_;
            } else {
                skipQuoted();
                nameStart = nameEnd = at_;
            }
        }
        const bool empty = text_[at_ - 1] == '/';
        ++at_;
        if (inScope_ + declarations > MarkupBounds::MaxNamespacesInScope)
            throw XmlParseError(
                msg::format(msg::TooManyNamespaces, {std::to_string(MarkupBounds::MaxNamespacesInScope)}));
        if (empty)
            return true;
        if (depth_ == DeepestScope)
            return false;
        scopes_[depth_++] = static_cast<std::uint16_t>(declarations);
        inScope_ += declarations;
        return true;
    }

    std::string_view text_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    std::size_t at_ = 0;
    // The namespace declarations of each open element (at most MaxAttributes each).
    std::array<std::uint16_t, DeepestScope> scopes_;
    std::size_t depth_ = 0;
    std::size_t inScope_ = 0;
};

} // namespace

void refuseBeyondMarkupBounds(std::string_view text, std::optional<std::chrono::steady_clock::time_point> deadline)
{
    MarkupScan(text, deadline).run();
}

} // namespace soap

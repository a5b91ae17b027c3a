// An answer as a compact tree of its own, built from the XML parser's events
// in one arena: the parser still decides encodings, well-formedness, the
// error texts and the safety limits, but no libxml2 tree is built and freed
// for each answer. The tree keeps what the parser's own tree would keep:
// blank text dropped by the same rule, adjacent text joined, comments and
// processing instructions in place, and it writes a part out as libxml2
// writes a node.
#pragma once

#include "Arena.h"
#include "soap/AnswerReader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace soap {

class XmlParser;

struct AnswerNamespace {
    std::string_view prefix;   // empty: the default namespace
    std::string_view uri;
};

struct AnswerAttribute {
    std::string_view prefix;
    std::string_view name;
    std::string_view ns;
    std::string_view value;
};

struct AnswerNode {
    enum class Kind : std::uint8_t { Element, Text, CData, Comment, Instruction };
    Kind kind = Kind::Element;
    bool instructionHasContent = false;
    // The element has text that was kept after a check for blanks: later
    // blank text in it is kept, too (the parser's xml:space state -2).
    bool keptCheckedText = false;
    std::string_view prefix;    // of an element
    std::string_view name;      // local name of an element, target of an instruction
    std::string_view ns;        // namespace of an element
    std::string_view content;   // of text, CDATA, a comment, an instruction
    const AnswerNamespace* namespaces = nullptr;
    std::uint32_t namespaceCount = 0;
    std::uint32_t attributeCount = 0;
    const AnswerAttribute* attributes = nullptr;
    AnswerNode* parent = nullptr;
    AnswerNode* firstChild = nullptr;
    AnswerNode* lastChild = nullptr;
    AnswerNode* next = nullptr;
};

// A parsed answer, valid until the parser's next text (its names are the
// parser's). Raises XmlParseError as XmlParser::parse does; an
// answer with a document type declaration is handed to XmlParser::parse
// whole, so that its errors stay exactly those of the tree parser, and
// `hasDocumentType()` tells it.
class AnswerTree {
public:
    // Nodes (elements, pieces of text, comments, instructions) an answer may
    // hold: a real answer holds a few dozen. With the answer limit of the
    // binding this bounds the memory a read takes.
    static constexpr std::size_t MaxNodes = 1000000;

    // Uses `arena` for the tree, clearing it first. Past `deadline` the
    // parse is given up with a TransportError.
    AnswerTree(XmlParser& parser, std::string_view bytes, Arena& arena, ReadDeadline deadline = {});

    const AnswerNode* root() const { return root_; }
    bool hasDocumentType() const { return hasDocumentType_; }
    // Whether the text declared an encoding (or the parser found one): as in
    // libxml2's writer, attribute values then keep non-ASCII characters as they are.
    bool hasEncoding() const { return hasEncoding_; }

private:
    friend struct AnswerTreeBuilder;
    const AnswerNode* root_ = nullptr;
    bool hasDocumentType_ = false;
    bool hasEncoding_ = false;
};

// Reading the tree, under the names the libxml2 tree is read with, so that
// the rules of the SOAP envelope are written once for both.
inline bool isElement(const AnswerNode* node) { return node && node->kind == AnswerNode::Kind::Element; }
inline std::string_view localName(const AnswerNode* node) { return node ? node->name : std::string_view(); }
inline std::string_view namespaceOf(const AnswerNode* node) { return node ? node->ns : std::string_view(); }
inline const AnswerNode* parentOf(const AnswerNode* node) { return node->parent; }
inline bool hasChildren(const AnswerNode* node) { return node->firstChild != nullptr; }
const AnswerNode* firstElementChild(const AnswerNode* node);
const AnswerNode* nextElementSibling(const AnswerNode* node);
// Whether the attribute in no namespace (or in `ns`) is there; its value goes to `value`.
bool attribute(const AnswerNode* element, const char* name, std::string& value);
bool namespacedAttribute(const AnswerNode* element, const char* ns, const char* name, std::string& value);
// The namespace `prefix` (empty: the default one) stands for at `element`, if declared.
bool namespaceOfPrefix(const AnswerNode* element, std::string_view prefix, std::string_view& uri);

} // namespace soap

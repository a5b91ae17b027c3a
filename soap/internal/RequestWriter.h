// The writer of request messages, kept by a converter from one message to
// the next (RequestWriter.cpp tells how it writes).
#pragma once

#include "soap/Invokable.h"
#include "soap/Options.h"
#include "soap/TypeRegistry.h"

#include <deque>
#include <unordered_map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace soap {

// Namespace declarations and other attributes, by name; the values outlive the message.
using Attributes = std::vector<std::pair<std::string, std::string_view>>;

// The writer of request messages, straight into text. Elements go out as
// they are written; only the Body waits for the end, because namespace
// declarations are added to its start tag as records are written, and each
// multi-reference value is a Body child of its own, in the order the values
// were first met. A writer writes one message at a time and keeps its
// buffers and what it looked up from one message to the next.
class RequestWriter {
public:
    std::string write(const TInvocation& call, const std::string& operationNamespace, TSOAPConvertOptions options,
                      const std::string& encoding, TRemotableTypeRegistry& types);

private:
    // Where an element is written: the text of its parent (none for a
    // Body child, which gets a text of its own when it is made), and whether
    // the operation element, with its namespace declaration, encloses it.
    struct Place {
        std::string* out;
        bool inOperation;
    };
    // The text an element made now at `at` goes into.
    std::string& target(const Place& at) { return at.out ? *at.out : newBodyChild(); }
    // Room for a usual record from the start, rather than growing step by step.
    std::string& newBodyChild()
    {
        if (bodyChildCount_ < bodyChildren_.size()) {
            std::string& kept = bodyChildren_[bodyChildCount_++];
            kept.clear();
            return kept;
        }
        ++bodyChildCount_;
        std::string& child = bodyChildren_.emplace_back();
        child.reserve(TypicalElementSize);
        return child;
    }
    // Forgets the last message, keeping the room it took.
    void startMessage(TSOAPConvertOptions options, const std::string& encoding, TRemotableTypeRegistry& types);
    // The whole message; `operationName` is that of the operation element, if there is one.
    std::string endMessage(const std::string* operationName);
    static constexpr std::size_t TypicalElementSize = 1024;
    static constexpr std::size_t KeptBodyChildren = 16;
    static constexpr std::size_t KeptTextSize = 64 * 1024;

    bool has(TSOAPConvertOption o) const { return options_.contains(o); }
    bool typed() const { return !has(TSOAPConvertOption::soSendUntyped) && !has(TSOAPConvertOption::soDocument); }
    bool multiRefApplies(const TRemotableTypeEntry& entry) const
    {
        using enum TSOAPConvertOption;
        return has(soSendMultiRefObj) && !has(soDocument) && !has(soXXXXHdr) && !entry.IsScalar &&
               entry.MultiRef != TMultiRefChoice::Never;
    }

    // The prefix of the nearest declaration of `ns` (letter case aside) in
    // scope at `at`: the operation element's, the Body's, the Envelope's.
    std::string findPrefix(const Place& at, std::string_view ns) const;
    // The same for the namespaces every typed value names, looked up once
    // for as long as no declaration is added.
    enum Fixed { SchemaNs, SchemaInstanceNs, EnvelopeNs, FixedCount };
    const std::string& fixedPrefix(const Place& at, Fixed ns);
    std::string generatePrefix();
    // Adds the declaration of `ns` under `name` to `on` (the Body's or the operation element's).
    void declare(Attributes& on, std::string name, std::string_view ns);
    // Whether such a declaration names one of the fixed namespaces.
    bool fixedShadowed_ = false;
    std::string prefixDeclaredOnBody(const std::string& ns);
    std::string namespacedName(const Place& at, Fixed ns, std::string_view localName)
    {
        std::string name = fixedPrefix(at, ns);
        name += ':';
        name += localName;
        return name;
    }

    // The registry's entry of a record class, looked up once while the registry is the same.
    const TRemotableTypeEntry& entryOf(const TRemotableClass& type);

    void writeArgument(const Place& at, const TParamInfo& param, const TArgValue& value);
    // Writes the start tag of a scalar element and returns the text its content goes into.
    std::string& openScalar(const Place& at, std::string_view name, std::string_view xmlType);
    void writeScalar(const Place& at, const std::string& name, std::string_view xmlType, const std::string& text);
    std::string writeRecord(const TRemotable& record, const TRemotableTypeEntry& entry, const Place& at,
                            const std::string& elementName, bool multiRef, bool prefixed);
    void writeFields(const TRemotable& record, const Place& at, bool prefixed);
    // The start and end tags of the text fields of `type` at `at`.
    struct FieldFrames {
        const TRemotableClass* type;
        bool typed;
        std::string schemaInstancePrefix, schemaPrefix;
        std::vector<std::string> open, close;   // by property; empty for a record field
        std::vector<std::string> closeThenOpen;  // the end tag of the field before and this one's start tag
    };
    const FieldFrames& fieldFramesOf(const TRemotableClass& type, const Place& at);
    void writeNil(const Place& at, const std::string& name);
    void writeReference(const Place& at, const std::string& name, const std::string& id);

    TSOAPConvertOptions options_;
    const std::string* encoding_ = nullptr;
    TRemotableTypeRegistry* types_ = nullptr;

    Attributes envelopeAttributes_;
    Attributes bodyAttributes_;
    Attributes operationAttributes_;
    std::deque<std::string> bodyChildren_;   // stable while more are added; kept for the next message
    std::size_t bodyChildCount_ = 0;         // of this message
    std::string operationName_;
    std::string operationContent_;
    // The Envelope's start tag, made once for each of the two sets of declarations.
    std::string envelopeStartTags_[2];
    struct KnownPrefix {
        std::size_t declarations = 0;   // how many there were when it was looked up; 0: never
        std::string prefix;
    };
    KnownPrefix fixedPrefixes_[2][FixedCount];
    // The last xsi:type attribute of a scalar written, start tag's end included, by place.
    struct KnownTypeAttribute {
        std::size_t declarations = 0;
        std::string xmlType;
        std::string text;
    };
    KnownTypeAttribute typeAttributes_[2];
    // The tags of text fields, made once for each class and set of prefixes:
    // they do not change from one message to the next.
    std::deque<FieldFrames> fieldFrames_;
    // The Body's and the operation element's start tags of the last message,
    // and what they were made from: usually the next message's, too.
    struct KnownStartTag {
        std::string name;
        std::vector<std::pair<std::string, std::string>> attributes;
        std::string text;
    };
    KnownStartTag bodyStartTag_, operationStartTag_;
    const std::string& startTag(KnownStartTag& known, const std::string& name, const Attributes& attributes);
    // Prefixes declared on the Body in this message, by namespace (the entries' own strings).
    std::vector<std::pair<const std::string*, std::string>> bodyPrefixes_;
    // Entries never change once registered, so they are kept while the registry is the same.
    std::deque<TRemotableTypeEntry> entries_;   // stable while more are added
    const TRemotableTypeRegistry* entriesOf_ = nullptr;
    int prefixCounter_ = 0;
    int referenceCounter_ = 1;
    // The multi-reference values of this message by record, with their ids.
    std::vector<std::pair<const TRemotable*, int>> references_;
    std::unordered_map<const TRemotable*, int> referenceIndex_;
    static constexpr std::size_t ShortList = 16;
    int knownReference(const TRemotable* record) const;   // 0: none
    void addReference(const TRemotable* record, int number);
    // Names of the records being written, two for each depth.
    std::deque<std::string> scratch_;
    std::size_t depth_ = 0;
    std::vector<const TRemotable*> inPlace_;
};

} // namespace soap

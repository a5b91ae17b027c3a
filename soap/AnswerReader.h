// Reads the answer to one call: checks the SOAP 1.1 envelope, handles header
// entries, turns a fault into a RemoteError, or reads the result record
// (inline or as a multi-reference value). Touches no network.
#pragma once

#include "Invokable.h"
#include "Options.h"
#include "TypeRegistry.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <libxml/tree.h>

namespace soap {

class AnswerReader {
public:
    // `returnNames` are the names a return element may have besides being the only child.
    AnswerReader(TSOAPConvertOptions options, TRemotableTypeRegistry& types, std::vector<std::string> returnNames);
    ~AnswerReader();
    AnswerReader(const AnswerReader&) = delete;
    AnswerReader& operator=(const AnswerReader&) = delete;

    // The result record of `call`, or null when the answer holds none. The
    // record is the caller's. Record arguments of `call` are updated in
    // place from elements of their name. A reader reads one answer only.
    std::unique_ptr<TRemotable> read(std::string_view answer, const TInvocation& call);

private:
    void readHeader(xmlNodePtr header, xmlNodePtr envelope);
    std::unique_ptr<TRemotable> readBody(xmlNodePtr body, const TInvocation& call);
    [[noreturn]] void raiseFault(xmlNodePtr fault);
    std::unique_ptr<TRemotable> readResult(xmlNodePtr response, const TInvocation& call);

    xmlNodePtr resolve(xmlNodePtr element, xmlNodePtr root, std::string& referenceId);
    // The elements with an id among the children of `scope`, by id.
    const std::unordered_map<std::string, xmlNodePtr>& idsOf(xmlNodePtr scope);
    bool isNull(xmlNodePtr element) const;
    const TRemotableClass& classToCreate(xmlNodePtr element, const TRemotableClass& expected) const;
    TRemotable* readRecord(xmlNodePtr element, const TRemotableClass& expected, xmlNodePtr root);
    // Reads the element (or what it refers to) for an existing record, unless
    // it is null; the record takes the values in applyStaged().
    void fillInPlace(TRemotable& record, xmlNodePtr element, xmlNodePtr root);
    void applyStaged();
    void readFields(TRemotable& record, xmlNodePtr element, xmlNodePtr root);
    template <class F>
    void forEachField(const TRemotableClass& type, xmlNodePtr element, F&& read);
    void readText(TRemotable& record, const TPropInfo& prop, xmlNodePtr element, xmlNodePtr root);
    void adopt(TRemotable& holder, const TPropInfo& prop, TRemotable* value);

    TSOAPConvertOptions options_;
    TRemotableTypeRegistry& types_;
    std::vector<std::string> returnNames_;

    // Records made from this answer that no holder has taken yet; on failure
    // they are destroyed with the reader, so the caller receives none of them.
    std::vector<std::unique_ptr<TRemotable>> created_;
    std::map<std::string, TRemotable*> references_;
    // Values read for the caller's own records, given to them when the whole answer is read.
    struct Staged {
        TRemotable* target;
        std::unique_ptr<TRemotable> values;
        std::vector<const TPropInfo*> read;
    };
    std::vector<Staged> staged_;
    std::unordered_map<xmlNodePtr, std::unordered_map<std::string, xmlNodePtr>> ids_;
};

} // namespace soap

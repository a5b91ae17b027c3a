// Holds an answer's Body, already read, against the contract of its
// operation: the wrapper's name and namespace, the result present, every
// reference resolved, each member of the result once and no other, and the
// members' types. One walk over the wrapper and the result's members: the
// work grows with the answer, never faster.
#pragma once

#include "soap/AnswerContract.h"
#include "soap/Invokable.h"
#include "soap/TypeRegistry.h"
#include "internal/AnswerTree.h"
#include "internal/Envelope.h"

#include <string>
#include <vector>

namespace soap {

struct TypeMark;

class ContractCheck {
public:
    // `references` is the index the reader resolved the answer's references with.
    ContractCheck(const AnswerContract& contract, const TRemotableTypeRegistry& types,
                  const std::vector<std::string>& returnNames, MultiRefIndexOf<const AnswerNode*>& references,
                  AnswerFindings& findings);

    // `body` is the Body of the answer (null when it has none); its first
    // element is no Fault. `result` is the class the operation returns.
    void check(const AnswerNode* body, const TRemotableClass& result);

private:
    using Node = const AnswerNode*;

    // The element `element` (named `name` in messages) stands for; null, and a difference, when its reference names none.
    Node resolved(Node element, Node root, const std::string& name);
    // `depth` counts the records above: a class that holds itself is followed no further than a few levels.
    void checkRecord(Node record, const std::string& name, const TRemotableClass& type, Node root, int depth);
    void checkText(Node member, const std::string& name);
    // Whether the prefix of a type mark stands for a namespace; a difference when not.
    bool typeDeclared(const TypeMark& mark, const std::string& name);
    void differ(std::string text);

    const AnswerContract& contract_;
    const TRemotableTypeRegistry& types_;
    const std::vector<std::string>& returnNames_;
    MultiRefIndexOf<Node>& references_;
    AnswerFindings& findings_;
    std::size_t unlisted_ = 0;
};

} // namespace soap

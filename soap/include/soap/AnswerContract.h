// What an answer must hold by the contract of its operation (RPC style, SOAP
// encoding), and what one answer was found to differ in. The reader takes
// much that the contract does not allow (a wrapper of any name, a reference
// to nothing, a member twice); a tester's verdict asks for what the contract
// says, so a proxy can hold each answer against it as it reads it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace soap {

// The contract of one operation's answer. The result's members and their
// types are those of the operation's result class, each text member
// declared xsd:string; its type is the one the class is registered under.
struct AnswerContract {
    std::string wrapperNamespace;   // of the response element
    std::string wrapperName;        // the operation's name and "Response"
};

// What holding one answer against its contract found.
struct AnswerFindings {
    // Differences beyond this many are counted in the last one, not listed:
    // an answer of a million unknown members gives a short list.
    static constexpr std::size_t MaxDifferences = 20;

    bool checked = false;   // the answer was a result, read and held against the contract
    // Each difference names where it is, e.g.
    // "SubmitDocument_0602Result refers to #nope: no element has id "nope"".
    std::vector<std::string> differences;
    // What conforms but is read otherwise than it may be meant: a member
    // sent as a CDATA section, or holding a comment, is read as its markup.
    std::vector<std::string> notes;
};

} // namespace soap

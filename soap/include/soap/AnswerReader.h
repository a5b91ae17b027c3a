// Reads the answer to one call: checks the SOAP 1.1 envelope, handles header
// entries, turns a fault into a RemoteError, or reads the result record
// (inline or as a multi-reference value). Touches no network.
#pragma once

#include "AnswerContract.h"
#include "Invokable.h"
#include "Options.h"
#include "TypeRegistry.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace soap {

// When reading an answer must have ended: a call's time limit covers
// reading its answer, too. Nothing: no limit.
using ReadDeadline = std::optional<std::chrono::steady_clock::time_point>;

// The result record of `call` read from `answer`, or null when the answer
// holds none; the record is the caller's. Record arguments of `call` are
// updated in place from elements of their name, only once the whole answer
// has been read. `returnNames` are the names a return element may have
// besides being the only child.
std::unique_ptr<TRemotable> readAnswerMessage(std::string_view answer, const TInvocation& call,
                                              TSOAPConvertOptions options, TRemotableTypeRegistry& types,
                                              std::vector<std::string> returnNames);

class Arena;
class XmlParser;

// A contract to hold an answer against, and where what is found goes.
struct ContractToCheck {
    AnswerContract contract;
    AnswerFindings findings;
};

// The same, parsing with `parser`, whose context is kept between answers,
// into `arena`, whose memory is, too. Past `deadline` the reading is given
// up with a TransportError. With `check`, an answer read without error
// that is no fault is held against the contract on the same parse, and the
// findings filled; a fault or an error leaves them unchecked.
std::unique_ptr<TRemotable> readAnswerMessage(XmlParser& parser, Arena& arena, std::string_view answer,
                                              const TInvocation& call, TSOAPConvertOptions options,
                                              TRemotableTypeRegistry& types, std::vector<std::string> returnNames,
                                              ReadDeadline deadline = {}, ContractToCheck* check = nullptr);

} // namespace soap

// The message converter of a proxy: its settings, and the writing of
// requests and reading of answers under them.
#pragma once

#include "AnswerReader.h"
#include "Invokable.h"
#include "Options.h"

#include <memory>
#include <string>
#include <string_view>

namespace soap {

class Arena;
class RequestWriter;
class XmlParser;

class SoapConverter {
public:
    SoapConverter();
    ~SoapConverter();
    SoapConverter(const SoapConverter&) = delete;
    SoapConverter& operator=(const SoapConverter&) = delete;

    TSOAPConvertOptions Options = defaultConvertOptions();
    // Declared in the request's XML declaration when not empty.
    std::string Encoding;

    // The request message of `call`, its operation element in `operationNamespace`.
    std::string writeRequest(const TInvocation& call, const std::string& operationNamespace) const;
    // The result of `call` read from `answer`: a record the caller owns, or
    // null. Past `deadline` the reading is given up with a TransportError.
    // With `check`, the answer is held against its contract, too.
    std::unique_ptr<TRemotable> readAnswer(std::string_view answer, const TInvocation& call,
                                           ReadDeadline deadline = {}, ContractToCheck* check = nullptr) const;

private:
    // Kept from one message to the next; a converter serves one thread at a time.
    std::unique_ptr<RequestWriter> writer_;
    std::unique_ptr<XmlParser> parser_;
    std::unique_ptr<Arena> arena_;
};

} // namespace soap

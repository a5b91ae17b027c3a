// The answer reader on arbitrary bytes: it must end in a record, no record
// or one of the SOAP layer's errors, within bounded time and memory, and
// end exactly as the reader on libxml2's tree it replaced: the same records,
// the same error, the same text of it. Each input is also held
// against the contract on the same reading, which must change nothing of
// what the reader gives and find a bounded list.
#include "reference/AnswerOutcome.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace soap;
    const std::string_view answer(reinterpret_cast<const char*>(data), size);
    // One converter for every input, as a proxy keeps one for its answers.
    static SoapConverter converter;
    ContractToCheck check{{"urn:weigh", "SubmitDocument_0602Response"}, {}};
    if (converterOutcome(converter, answer, &check) != treeReaderOutcome(answer))
        std::abort();
    if (check.findings.differences.size() > AnswerFindings::MaxDifferences + 1)
        std::abort();
    return 0;
}

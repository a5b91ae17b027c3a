// The answer reader on arbitrary bytes: it must end in a record, no record
// or one of the SOAP layer's errors, within bounded time and memory, and
// end exactly as the reader on libxml2's tree it replaced: the same records,
// the same error, the same text of it.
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
    if (converterOutcome(converter, answer) != treeReaderOutcome(answer))
        std::abort();
    return 0;
}

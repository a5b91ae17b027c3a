// The answer reader on arbitrary bytes: it must end in a record, no record
// or one of the SOAP layer's errors, within bounded time and memory.
#include "service/TALUN_0602.h"
#include "soap/Converter.h"
#include "soap/Errors.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TALUN_0602::registerContract();
    TALUN_0602_Req request;
    request.IM_CARWGHT = new IM_CARWGHT();
    const soap::TInvocation call{&TALUN_0602Soap::TypeInfo(), 0, {static_cast<soap::TRemotable*>(&request)}};
    try {
        soap::SoapConverter().readAnswer(std::string_view(reinterpret_cast<const char*>(data), size), call);
    } catch (const soap::SoapError&) {
    }
    return 0;
}

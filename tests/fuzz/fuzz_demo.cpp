// The demo service's request decoding on arbitrary requests: the first line
// is the SOAPAction header, the rest the body. Whatever comes, the reply is
// either the response record or a SOAP fault that the client reads as one,
// never text the client cannot parse.
#include "DemoService.h"

#include "service/TALUN_0602.h"
#include "soap/Converter.h"
#include "soap/Errors.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TALUN_0602::registerContract();
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t lineEnd = input.find('\n');
    const std::string action = input.substr(0, lineEnd);
    const std::string body = lineEnd == std::string::npos ? std::string() : input.substr(lineEnd + 1);

    const demo::Reply reply = demo::submit(action, !action.empty(), body);
    TALUN_0602_Req request;
    const soap::TInvocation call{&TALUN_0602Soap::TypeInfo(), 0, {static_cast<soap::TRemotable*>(&request)}};
    try {
        const auto answer = soap::SoapConverter().readAnswer(reply.body, call);
        if (reply.status != 200 || !answer)
            std::abort();
    } catch (const soap::RemoteError&) {
        if (reply.status != 500)
            std::abort();
    }
    return 0;
}

#include "service/Commands.h"

#include "service/TestRecord.h"
#include "soap/UriReference.h"

void configureLikeHTTPRIO1(soap::THTTPRIO& proxy, const std::string& wsdlLocation)
{
    proxy.setWSDLLocation(wsdlLocation.empty() ? TALUN_0602::DefaultWsdlAddress() : wsdlLocation);
    proxy.HTTPWebNode().Agent = "SOAP Client 1.2";
    proxy.HTTPWebNode().UseUTF8InHeader = true;
    proxy.HTTPWebNode().InvokeOptions = soap::defaultInvokeOptions();
    proxy.Converter().Options = soap::defaultConvertOptions();
}

void listProxy(soap::THTTPRIO& proxy, const std::function<void(const std::string& line)>& append)
{
    append("Service    :" + proxy.Service());
    append("Location   :" + soap::maskedPasswords(proxy.WSDLLocation()));
    append("Port       :" + proxy.Port());
    append("URL        :" + soap::maskedPasswords(proxy.URL()));
    append("GetnamePath:" + proxy.Name());
    append(std::string("ClassName  :") + soap::THTTPRIO::ClassName());
}

std::unique_ptr<TALUN_0602_Resp> submitTestRecord(TALUN_0602Soap& port)
{
    const std::unique_ptr<TALUN_0602_Req> request = TALUN_0602::testRequest();
    return port.SubmitDocument_0602(request.get());
}

namespace {

soap::TInvocation submission(TALUN_0602_Req& request)
{
    return {&TALUN_0602Soap::TypeInfo(), 0, {static_cast<soap::TRemotable*>(&request)}};
}

} // namespace

std::pair<std::string, std::string> submissionRequest(TALUN_0602Soap& port, TALUN_0602_Req& request)
{
    return port.Proxy().WrittenRequest(submission(request));
}

std::unique_ptr<TALUN_0602_Resp> submitWritten(TALUN_0602Soap& port, std::string_view body,
                                               const std::optional<std::string>& action)
{
    TALUN_0602_Req request;
    // The reader creates the operation's result class or one derived from it.
    return std::unique_ptr<TALUN_0602_Resp>(
        static_cast<TALUN_0602_Resp*>(port.Proxy().InvokeWritten(submission(request), body, action).release()));
}

void startWritten(TALUN_0602Soap& port, soap::ExchangeLoop& loop, std::string_view body,
                  const std::optional<std::string>& action, std::function<void(const SubmissionAnswer&)> done)
{
    // The reader fills a record argument named in the answer: it lives as long as the call.
    auto request = std::make_shared<TALUN_0602_Req>();
    port.Proxy().StartWritten(
        loop, submission(*request), body, action,
        [request, done = std::move(done)](std::unique_ptr<soap::TRemotable> answer, std::exception_ptr error) {
            done([&]() -> std::unique_ptr<TALUN_0602_Resp> {
                if (error)
                    std::rethrow_exception(error);
                return std::unique_ptr<TALUN_0602_Resp>(static_cast<TALUN_0602_Resp*>(answer.release()));
            });
        });
}

std::string withFullStop(const std::string& message)
{
    if (message.empty())
        return message;
    // Step back over UTF-8 continuation bytes to the start of the last character.
    std::size_t last = message.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(message[last]) & 0xC0) == 0x80)
        --last;
    return message.compare(last, std::string::npos, ".") > 0 ? message + "." : message;
}

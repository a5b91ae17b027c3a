#include "Converter.h"

#include "AnswerReader.h"
#include "InvocationRegistry.h"
#include "RequestWriter.h"

namespace soap {

std::string SoapConverter::writeRequest(const TInvocation& call, const std::string& operationNamespace) const
{
    return writeRequestMessage(call, operationNamespace, Options, Encoding, RemotableTypeRegistry());
}

std::unique_ptr<TRemotable> SoapConverter::readAnswer(std::string_view answer, const TInvocation& call) const
{
    return readAnswerMessage(answer, call, Options, RemotableTypeRegistry(),
                             InvokableClassRegistry().returnParamNames(*call.PortType));
}

} // namespace soap

#include "Converter.h"

#include "AnswerReader.h"
#include "InvocationRegistry.h"
#include "RequestWriter.h"

namespace soap {

std::string SoapConverter::writeRequest(const TInvocation& call, const std::string& operationNamespace) const
{
    return RequestWriter(Options, Encoding, RemotableTypeRegistry()).write(call, operationNamespace);
}

std::unique_ptr<TRemotable> SoapConverter::readAnswer(std::string_view answer, const TInvocation& call) const
{
    AnswerReader reader(Options, RemotableTypeRegistry(), InvokableClassRegistry().returnParamNames(*call.PortType));
    return reader.read(answer, call);
}

} // namespace soap

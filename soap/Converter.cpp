#include "soap/Converter.h"

#include "soap/AnswerReader.h"
#include "soap/InvocationRegistry.h"
#include "soap/RequestWriter.h"
#include "internal/AnswerTree.h"
#include "internal/RequestWriter.h"
#include "internal/XmlParser.h"

namespace soap {

SoapConverter::SoapConverter()
    : writer_(std::make_unique<RequestWriter>()), parser_(std::make_unique<XmlParser>()),
      arena_(std::make_unique<Arena>())
{
}
SoapConverter::~SoapConverter() = default;

std::string SoapConverter::writeRequest(const TInvocation& call, const std::string& operationNamespace) const
{
    initialiseXml();
    return writer_->write(call, operationNamespace, Options, Encoding, RemotableTypeRegistry());
}

std::unique_ptr<TRemotable> SoapConverter::readAnswer(std::string_view answer, const TInvocation& call,
                                                      ReadDeadline deadline, ContractToCheck* check) const
{
    return readAnswerMessage(*parser_, *arena_, answer, call, Options, RemotableTypeRegistry(),
                             InvokableClassRegistry().returnParamNames(*call.PortType), deadline, check);
}

} // namespace soap

#include "HTTPRIO.h"

#include "InvocationRegistry.h"
#include "Messages.h"

#include <sstream>

namespace soap {

THTTPRIO::THTTPRIO(std::string name) : name_(std::move(name)), webNode_(std::make_unique<HttpBinding>()) {}

THTTPRIO::~THTTPRIO()
{
    if (OnDestroy)
        OnDestroy();
}

THTTPRIO* THTTPRIO::createOwnerless()
{
    auto* proxy = new THTTPRIO();
    proxy->ownerless_ = true;
    return proxy;
}

void THTTPRIO::AddRef()
{
    references_.fetch_add(1, std::memory_order_relaxed);
}

void THTTPRIO::Release()
{
    if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1 && ownerless_)
        delete this;
}

IInvokable& THTTPRIO::port(const TPortTypeInfo& info)
{
    const auto entry = InvokableClassRegistry().findByGuid(info.Guid);
    if (!entry || (boundTo_ && boundTo_ != entry->Info))
        throw InterfaceError(std::string(msg::InterfaceNotSupported));
    if (!boundTo_) {
        portObject_ = info.CreatePort(*this);
        boundTo_ = entry->Info;
    }
    converter_.Options.set(TSOAPConvertOption::soDocument, entry->InvokeOptions.contains(TIntfInvokeOption::ioDocument));
    converter_.Options.set(TSOAPConvertOption::soLiteralParams,
                           entry->InvokeOptions.contains(TIntfInvokeOption::ioLiteral));
    webNode_->setSoapAction(InvokableClassRegistry().actionOf(*boundTo_, ""));
    return *portObject_;
}

void THTTPRIO::setURL(const std::string& url)
{
    webNode_->setURL(url);
    if (!url.empty()) {
        hasWsdlState_ = true;
        wsdlLocation_.clear();
        service_.clear();
        port_.clear();
    }
}

void THTTPRIO::setWSDLLocation(const std::string& location)
{
    if (!location.empty() && !webNode_->URL().empty())
        webNode_->setURL({});
    hasWsdlState_ = true;
    wsdlLocation_ = location;
    service_.clear();
    port_.clear();
}

void THTTPRIO::setService(const std::string& service)
{
    if (hasWsdlState_)
        service_ = service;
}

void THTTPRIO::setPort(const std::string& port)
{
    if (hasWsdlState_)
        port_ = port;
}

std::unique_ptr<TRemotable> THTTPRIO::Invoke(const TInvocation& call)
{
    const auto entry = InvokableClassRegistry().findByGuid(call.PortType->Guid);
    if (!entry)
        throw InterfaceError(std::string(msg::InterfaceNotSupported));
    if (webNode_->URL().empty() && !wsdlLocation_.empty())
        throw TransportError(msg::format(msg::WsdlModeNotAvailable, {wsdlLocation_}));

    std::istringstream request(converter_.writeRequest(call, entry->Namespace));
    webNode_->setSoapAction(InvokableClassRegistry().actionOf(*call.PortType, call.operation().Name));
    const std::string answer = webNode_->Execute(request);
    return converter_.readAnswer(answer, call);
}

} // namespace soap

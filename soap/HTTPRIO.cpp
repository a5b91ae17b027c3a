/*
 * Turns a typed call on a registered interface into a SOAP exchange and the answer back into an
 * object. A call first passes through prepare(), which sets the action and the expected answer
 * wrapper from the registry or the WSDL, in WSDL mode the endpoint too, and writes the request
 * unless the caller brings one. The binding then posts it, at once or on an ExchangeLoop, and
 * readAnswer() converts what arrived in answer_. Binding, converter, answer buffer and contract
 * check are shared by the calls of one proxy, so these must not overlap.
 */
#include "soap/HTTPRIO.h"

#include "soap/InvocationRegistry.h"
#include "soap/Messages.h"

namespace soap {

THTTPRIO::THTTPRIO(std::string name) : name_(std::move(name)), webNode_(std::make_unique<HttpBinding>()) {}

THTTPRIO::~THTTPRIO()
{
    // Runs while the proxy's members are still alive, so the handler can use them.
    if (OnDestroy)
        OnDestroy();
}

THTTPRIO* THTTPRIO::createOwnerless()
{
    auto* proxy = new THTTPRIO();
    // The flag makes the last Release() delete the proxy; without it the count has no effect on
    // its lifetime.
    proxy->ownerless_ = true;
    return proxy;
}

void THTTPRIO::AddRef()
{
    references_.fetch_add(1, std::memory_order_relaxed);
}

void THTTPRIO::Release()
{
    // fetch_sub returns the count before the subtraction, so 1 marks the last reference. The
    // acquire-release order makes other threads' earlier uses of the proxy visible before it is
    // deleted.
    if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1 && ownerless_)
        delete this;
}

IInvokable& THTTPRIO::port(const TPortTypeInfo& info)
{
    const auto entry = InvokableClassRegistry().findByGuid(info.Guid);
    // A proxy serves one interface: the first successful port() binds it, and asking for a
    // different one later throws.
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
    // Comes first because an invalid URL throws here, which leaves the WSDL state untouched.
    webNode_->setURL(url);
    if (!url.empty())
        wsdl_ = std::make_unique<wsdl::State>(std::string());
}

const std::string& THTTPRIO::WSDLLocation() const
{
    static const std::string none;
    return wsdl_ ? wsdl_->location() : none;
}

void THTTPRIO::setWSDLLocation(const std::string& location)
{
    // URL and WSDL location displace each other: whichever was last set to a non-empty value stays
    // in force.
    if (!location.empty() && !webNode_->URL().empty())
        webNode_->setURL({});
    wsdl_ = std::make_unique<wsdl::State>(location);
}

std::string THTTPRIO::Service()
{
    return wsdl_ ? wsdl_->service(fetchSettings()) : std::string();
}

void THTTPRIO::setService(const std::string& service)
{
    if (wsdl_)
        wsdl_->setService(service);
}

std::string THTTPRIO::Port()
{
    return wsdl_ ? wsdl_->port(fetchSettings()) : std::string();
}

void THTTPRIO::setPort(const std::string& port)
{
    if (wsdl_)
        wsdl_->setPort(port);
}

void THTTPRIO::eachWsdlDocument(
    const std::function<void(const wsdl::Definitions&, const std::string& location)>& visit)
{
    if (wsdl_)
        wsdl_->eachDocument(fetchSettings(), visit);
}

wsdl::FetchSettings THTTPRIO::fetchSettings() const
{
    return {*webNode_, webNode_->Hooks.abandon, webNode_->Hooks.trace};
}

namespace {

// A value from a downloaded document goes into a header or the request line
// only when it cannot end the line early.
void requireSingleLine(const std::string& value, std::string_view what, const std::string& location)
{
    // The length is given because the view would otherwise end at the NUL, which is itself one of
    // the characters searched for.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        throw TransportError(msg::format(msg::UnsafeWsdlValue, {what, location}));
}

} // namespace

// With write false all the settings are made as for a normal call, but the returned request is
// empty.
std::string THTTPRIO::prepare(const TInvocation& call, bool write)
{
    const auto entry = InvokableClassRegistry().findByGuid(call.PortType->Guid);
    if (!entry)
        throw InterfaceError(std::string(msg::InterfaceNotSupported));
    const std::string& operation = call.operation().Name;
    const std::string registeredAction = InvokableClassRegistry().actionOf(*call.PortType, operation);

    std::string request;
    check_.findings = {};
    check_.contract.wrapperName = operation + "Response";
    if (!inWsdlMode()) {
        check_.contract.wrapperNamespace = entry->Namespace;
        if (write)
            request = converter_.writeRequest(call, entry->Namespace);
        webNode_->setSoapAction(registeredAction);
        webNode_->CredentialsOrigin.clear();
    } else {
        const wsdl::FetchSettings settings = fetchSettings();
        const std::string ns = wsdl_->operationNamespace(operation, settings);
        if (write)
            request = converter_.writeRequest(call, ns.empty() ? entry->Namespace : ns);
        // The answer comes in the namespace the output's body names, else in the request's.
        const std::string answerNs = CheckContract ? wsdl_->answerNamespace(operation, settings) : std::string();
        // If the output names "urn:b" and the request used "urn:a", the wrapper is expected in
        // "urn:b"; without an output namespace in "urn:a", and without either in the registered
        // one.
        check_.contract.wrapperNamespace = !answerNs.empty() ? answerNs : !ns.empty() ? ns : entry->Namespace;

        const std::string action = wsdl_->soapAction(operation, settings);
        requireSingleLine(action, "SOAP action", wsdl_->location());
        webNode_->setSoapAction(action.empty() ? registeredAction : action);

        const std::string endpoint = wsdl_->endpoint(settings);
        if (endpoint.empty())
            throw TransportError(msg::format(msg::NoEndpointInWsdl, {Service(), Port(), wsdl_->location()}), 0);
        requireSingleLine(endpoint, "endpoint address", wsdl_->location());
        // Unlike setURL(), pointTo() does not close the handle, so a connection to the same server
        // can serve the next call.
        webNode_->pointTo(endpoint);
        // The user's credentials were given for the WSDL's server: an
        // endpoint elsewhere that a downloaded document names does not get them.
        webNode_->CredentialsOrigin = wsdl_->credentialsOrigin();
    }
    return request;
}

std::unique_ptr<TRemotable> THTTPRIO::Invoke(const TInvocation& call)
{
    // The temporary request lives until post() returns, so the view passed to it stays valid for
    // the whole exchange.
    return post(call, prepare(call, true));
}

std::unique_ptr<TRemotable> THTTPRIO::InvokeWritten(const TInvocation& call, std::string_view request,
                                                    const std::optional<std::string>& action)
{
    prepareWritten(call, action);
    return post(call, request);
}

void THTTPRIO::prepareWritten(const TInvocation& call, const std::optional<std::string>& action)
{
    prepare(call, false);
    // Has to follow prepare(), which sets an action of its own. A given action replaces that one
    // even when empty; without one, prepare()'s choice stands.
    if (action) {
        if (action->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            throw TransportError(std::string(msg::UnsafeSoapAction));
        webNode_->setSoapAction(*action);
    }
}

// A failure in preparation is thrown to the caller, while one in starting, exchanging or reading
// goes to done. The proxy and the text behind request must outlive the exchange.
void THTTPRIO::StartWritten(ExchangeLoop& loop, const TInvocation& call, std::string_view request,
                            const std::optional<std::string>& action, Completion done)
{
    prepareWritten(call, action);
    const ReadDeadline deadline = readDeadline();
    loop.post(*webNode_, request, answer_, [this, call, deadline, done = std::move(done)](std::exception_ptr error) {
        if (error)
            return done(nullptr, error);
        std::unique_ptr<TRemotable> result;
        try {
            result = readAnswer(call, deadline);
        } catch (...) {
            return done(nullptr, std::current_exception());
        }
        // Stands outside the try block, so that an exception from done itself is not reported to
        // done a second time.
        done(std::move(result), nullptr);
    });
}

std::pair<std::string, std::string> THTTPRIO::WrittenRequest(const TInvocation& call)
{
    std::string request = prepare(call, true);
    return {std::move(request), webNode_->soapAction()};
}

std::unique_ptr<TRemotable> THTTPRIO::post(const TInvocation& call, std::string_view request)
{
    // Taken before posting: with a MaxTime of 30000 and 20 s spent on the exchange, 10 s remain
    // for reading the answer.
    const ReadDeadline deadline = readDeadline();
    webNode_->Execute(request, answer_);
    return readAnswer(call, deadline);
}

ReadDeadline THTTPRIO::readDeadline() const
{
    // The time limit of the exchange covers reading its answer too.
    if (webNode_->MaxTime > 0)
        return std::chrono::steady_clock::now() + std::chrono::milliseconds(webNode_->MaxTime);
    return {};
}

std::unique_ptr<TRemotable> THTTPRIO::readAnswer(const TInvocation& call, const ReadDeadline& deadline)
{
    auto result = converter_.readAnswer(answer_, call, deadline, CheckContract ? &check_ : nullptr);
    // Room for the usual answers is kept; that of an exceptionally long one is given back.
    if (answer_.capacity() > KeptAnswerRoom)
        std::string().swap(answer_);
    return result;
}

} // namespace soap

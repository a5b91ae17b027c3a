// The service proxy: implements a registered port type on top of a message
// converter and an HTTP binding. Calling an operation on the port writes the
// request, posts it and reads the answer, blocking until the answer or an
// error arrives.
//
// Lifetime: a proxy made with createOwnerless() lives as long as references
// to it or to its port exist and destroys itself, with its converter and its
// binding, at the last release. A proxy created any other way belongs to
// whoever created it and is never destroyed by a release.
#pragma once

#include "Converter.h"
#include "ExchangeLoop.h"
#include "Errors.h"
#include "HttpBinding.h"
#include "Invokable.h"
#include "WsdlState.h"

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <optional>
#include <string>

namespace soap {

class THTTPRIO {
public:
    // Answer room a proxy keeps between calls; what goes beyond is freed after the call.
    static constexpr std::size_t KeptAnswerRoom = 64 * 1024;

    explicit THTTPRIO(std::string name = {});
    ~THTTPRIO();
    THTTPRIO(const THTTPRIO&) = delete;
    THTTPRIO& operator=(const THTTPRIO&) = delete;

    static THTTPRIO* createOwnerless();

    // The port of type T. Binds the proxy to T on first use; refuses a port
    // type that is not registered, or another one than it is bound to, with
    // "Interface not supported". Every hand-out sets the converter's style
    // from T's invoke options.
    template <class T>
    InterfacePtr<T> As()
    {
        return InterfacePtr<T>(static_cast<T*>(&port(T::TypeInfo())));
    }

    void AddRef();
    void Release();

    SoapConverter& Converter() { return converter_; }
    HttpBinding& HTTPWebNode() { return *webNode_; }

    // Endpoint mode: a non-empty URL leaves WSDL mode.
    const std::string& URL() const { return webNode_->URL(); }
    void setURL(const std::string& url);

    // WSDL mode: setting a location leaves endpoint mode, discards the loaded
    // document and forgets the service and port. Nothing is fetched.
    const std::string& WSDLLocation() const;
    void setWSDLLocation(const std::string& location);
    // Read from the WSDL document when empty, which fetches it on the first
    // read (blocking); empty when the document offers no single service or
    // port. A proxy that never had a location or URL has neither.
    std::string Service();
    void setService(const std::string& service);
    std::string Port();
    void setPort(const std::string& port);

    // Hands the WSDL document and every document it imports, as calls
    // follow them, to `visit` (fetching them first when needed). Raises as
    // Service() does; a proxy without a WSDL location has no documents.
    void eachWsdlDocument(const std::function<void(const wsdl::Definitions&, const std::string& location)>& visit);

    // Whether each call's answer is held against its operation's contract
    // (AnswerContract.h): the wrapper in the namespace the call's binding
    // gives (in WSDL mode, the output's body in the document), named for the
    // operation, and the result as its class describes it. Off by default:
    // what a call returns is the reader's alone, and the check changes none of it.
    bool CheckContract = false;
    // What the last call's answer was found to be; unchecked when the call
    // raised, or when CheckContract is off.
    const AnswerFindings& ContractFindings() const { return check_.findings; }

    const std::string& Name() const { return name_; }
    static const char* ClassName() { return "THTTPRIO"; }

    // Called from the destructor; lets an owner or a test see the proxy go.
    std::function<void()> OnDestroy;

    // Performs one call of an operation of the bound port type.
    std::unique_ptr<TRemotable> Invoke(const TInvocation& call);
    // The same call with `request` posted as its body exactly as given,
    // instead of the one the writer would make, and with `action` as its
    // SOAP action where one is given: for a tester's negative tests. The
    // address, the settings and the reading of the answer are Invoke()'s.
    std::unique_ptr<TRemotable> InvokeWritten(const TInvocation& call, std::string_view request,
                                              const std::optional<std::string>& action);
    // The request the writer makes for `call` as Invoke() would post it,
    // and its SOAP action, without posting it (in WSDL mode the document is
    // read first, as for a call).
    std::pair<std::string, std::string> WrittenRequest(const TInvocation& call);

    // Told the result of a call begun on an exchange loop: the answer as
    // Invoke() returns it, or the error it would raise.
    using Completion = std::function<void(std::unique_ptr<TRemotable> answer, std::exception_ptr error)>;
    // InvokeWritten() with its exchange run on `loop`, beside others: `done`
    // is told from the loop's run(), once the answer is read. `call`'s
    // record arguments and `request` must stay until then, and the proxy
    // makes one call at a time. Raises what InvokeWritten() raises before
    // anything is sent.
    void StartWritten(ExchangeLoop& loop, const TInvocation& call, std::string_view request,
                      const std::optional<std::string>& action, Completion done);

private:
    // Points the binding where the call goes and gives it the call's SOAP
    // action; the request the writer makes when `write`.
    std::string prepare(const TInvocation& call, bool write);
    void prepareWritten(const TInvocation& call, const std::optional<std::string>& action);
    std::unique_ptr<TRemotable> post(const TInvocation& call, std::string_view request);
    ReadDeadline readDeadline() const;
    std::unique_ptr<TRemotable> readAnswer(const TInvocation& call, const ReadDeadline& deadline);
    IInvokable& port(const TPortTypeInfo& info);
    wsdl::FetchSettings fetchSettings() const;
    // A proxy without a URL of the user's calls where its WSDL document says.
    bool inWsdlMode() const { return wsdl_ && !wsdl_->location().empty(); }

    std::string name_;
    bool ownerless_ = false;
    std::atomic<int> references_{0};
    SoapConverter converter_;
    std::unique_ptr<HttpBinding> webNode_;
    const TPortTypeInfo* boundTo_ = nullptr;
    std::unique_ptr<IInvokable> portObject_;
    // The answer body of the last call: its room serves the next answer.
    std::string answer_;
    // The contract of the call under way, and what its answer was found to be.
    ContractToCheck check_;

    // Created by the first location or non-empty URL set.
    std::unique_ptr<wsdl::State> wsdl_;
};

} // namespace soap

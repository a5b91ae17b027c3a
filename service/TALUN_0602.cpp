/*
 * Describes the weighing service as static tables and puts a typed port on top of a generic proxy.
 * The ClassInfo and TypeInfo tables are entered in the registries by registerContract, and
 * GetTALUN_0602Soap makes sure of that before it asks a proxy for a port. A call on that port is
 * packed into a TInvocation and handed to the proxy, whose result comes back as the typed answer.
 */
#include "service/TALUN_0602.h"

#include "soap/InvocationRegistry.h"
#include "soap/TypeRegistry.h"

using namespace soap;

const TRemotableClass& IM_CARWGHT::ClassInfo()
{
    // The answer reader matches elements to fields by these quoted names, case included, so a
    // changed spelling leaves its field unread.
    static const TRemotableClass info = describeClass<IM_CARWGHT>(
        "IM_CARWGHT", "TALUN_0602",
        {textProperty("SHNUMBER", &IM_CARWGHT::SHNUMBER), textProperty("MNGST", &IM_CARWGHT::MNGST),
         textProperty("STSFD", &IM_CARWGHT::STSFD), textProperty("VEHICLE", &IM_CARWGHT::VEHICLE),
         textProperty("VWGHT", &IM_CARWGHT::VWGHT), textProperty("VWGDT", &IM_CARWGHT::VWGDT),
         textProperty("VWGTM", &IM_CARWGHT::VWGTM), textProperty("MWGHT", &IM_CARWGHT::MWGHT),
         textProperty("MWGDT", &IM_CARWGHT::MWGDT), textProperty("MWGTM", &IM_CARWGHT::MWGTM),
         textProperty("JWGHT", &IM_CARWGHT::JWGHT), textProperty("JWGDT", &IM_CARWGHT::JWGDT),
         textProperty("JWGTM", &IM_CARWGHT::JWGTM)});
    return info;
}

TALUN_0602_Req::~TALUN_0602_Req()
{
    // Here the name means the field, not the class. Deleting null does nothing, so a request that
    // never got a record can be destroyed too.
    delete IM_CARWGHT;
}

const TRemotableClass& TALUN_0602_Req::ClassInfo()
{
    static const TRemotableClass info = describeClass<TALUN_0602_Req>(
        "TALUN_0602_Req", "TALUN_0602", {recordProperty("IM_CARWGHT", &TALUN_0602_Req::IM_CARWGHT)});
    return info;
}

const TRemotableClass& TALUN_0602_Resp::ClassInfo()
{
    static const TRemotableClass info = describeClass<TALUN_0602_Resp>(
        "TALUN_0602_Resp", "TALUN_0602",
        {textProperty("EX_SUBRC", &TALUN_0602_Resp::EX_SUBRC), textProperty("BTSSTATUS", &TALUN_0602_Resp::BTSSTATUS)});
    return info;
}

namespace {

// The port on top of a proxy: each operation becomes one call of the proxy.
class TALUN_0602SoapPort final : public TALUN_0602Soap {
public:
    explicit TALUN_0602SoapPort(THTTPRIO& proxy) : proxy_(proxy) {}

    // The port keeps no count of its own: holding the port holds the proxy it refers to.
    void AddRef() override { proxy_.AddRef(); }
    void Release() override { proxy_.Release(); }
    THTTPRIO& Proxy() override { return proxy_; }

    // A null result passes through release and the cast unchanged, so the caller sees null.
    std::unique_ptr<TALUN_0602_Resp> SubmitDocument_0602(::TALUN_0602_Req* request) override
    {
        // 0 is the operation's place in TypeInfo's list. The reader looks for arguments stored as
        // TRemotable*, and may update the request from an answer element named TALUN_0602_Req.
        const TInvocation call{&TypeInfo(), 0, {static_cast<TRemotable*>(request)}};
        // The reader creates the operation's result class or one derived from it.
        return std::unique_ptr<TALUN_0602_Resp>(static_cast<TALUN_0602_Resp*>(proxy_.Invoke(call).release()));
    }

private:
    THTTPRIO& proxy_;
};

} // namespace

const TPortTypeInfo& TALUN_0602Soap::TypeInfo()
{
    // Classes are given as functions, so their descriptions are built only when asked for. With a
    // result of kind Class, an answer without a return element yields null instead of a
    // ConversionError.
    static const TPortTypeInfo info{
        "TALUN_0602Soap",
        "TALUN_0602",
        "{18979C9A-C518-1E5F-4134-E6D87BE1EB3B}",
        {{"SubmitDocument_0602",
          {{"TALUN_0602_Req", TTypeKind::Class, [] { return &TALUN_0602_Req::ClassInfo(); }}},
          TTypeKind::Class,
          [] { return &TALUN_0602_Resp::ClassInfo(); }}},
        [](THTTPRIO& proxy) -> std::unique_ptr<IInvokable> { return std::make_unique<TALUN_0602SoapPort>(proxy); }};
    return info;
}

namespace TALUN_0602 {

const std::string& ServiceNamespace()
{
    // Built on first use, so it is ready even when registration runs during static initialisation.
    static const std::string value = std::string("http://") + NAMESPACE_HOST + "/KAVO/SAP/TALUN_0602";
    return value;
}

const std::string& DefaultSoapAction()
{
    static const std::string value = ServiceNamespace() + "/TALUN_0602/SubmitDocument_0602";
    return value;
}

const std::string& DefaultEndpointAddress()
{
    static const std::string value = std::string("http://") + SERVICE_HOST + "/TALUN_0602/TALUN_0602.asmx";
    return value;
}

const std::string& DefaultWsdlAddress()
{
    static const std::string value = DefaultEndpointAddress() + "?wsdl";
    return value;
}

} // namespace TALUN_0602

void TALUN_0602::registerContract()
{
    // The first call runs the lambda and later calls skip it; a concurrent caller waits for it to
    // finish. If it throws, the next call tries again.
    static const bool registered = [] {
        InvokableClassRegistry().RegisterInterface(TALUN_0602Soap::TypeInfo(), ServiceNamespace(), WsdlEncoding);
        InvokableClassRegistry().RegisterDefaultSOAPAction(TALUN_0602Soap::TypeInfo(), DefaultSoapAction());
        RemotableTypeRegistry().RegisterXSClass(IM_CARWGHT::ClassInfo(), ServiceNamespace(), "IM_CARWGHT");
        RemotableTypeRegistry().RegisterXSClass(TALUN_0602_Req::ClassInfo(), ServiceNamespace(), "TALUN_0602_Req");
        RemotableTypeRegistry().RegisterXSClass(TALUN_0602_Resp::ClassInfo(), ServiceNamespace(), "TALUN_0602_Resp");
        return true;
    }();
    (void)registered;
}

namespace {

// The contract is in the registries from program start, before any window exists.
const bool registeredAtStart = (TALUN_0602::registerContract(), true);

} // namespace

InterfacePtr<TALUN_0602Soap> GetTALUN_0602Soap(bool ByWSDL, const std::string& Address, THTTPRIO* ProxyComponent)
{
    // Also for a program whose start-up never ran this unit's initialiser.
    TALUN_0602::registerContract();
    // A given address wins in both modes; ByWSDL picks between the defaults only when it is empty.
    const std::string address =
        !Address.empty() ? Address : ByWSDL ? TALUN_0602::DefaultWsdlAddress() : TALUN_0602::DefaultEndpointAddress();
    // A proxy made here is destroyed again if no port could be had from it.
    std::unique_ptr<THTTPRIO> created(ProxyComponent ? nullptr : THTTPRIO::createOwnerless());
    THTTPRIO& proxy = ProxyComponent ? *ProxyComponent : *created;

    // The port is taken before `created` lets go, so a new proxy is never without both owner and
    // reference.
    InterfacePtr<TALUN_0602Soap> port = proxy.As<TALUN_0602Soap>();
    created.release();  // from now on the port's references keep it alive
    // These settings land on the proxy itself, so a proxy passed in keeps them for its other
    // users.
    if (ByWSDL) {
        proxy.setWSDLLocation(address);
        proxy.setService(TALUN_0602::ServiceName);
        proxy.setPort(TALUN_0602::PortName);
    } else {
        proxy.setURL(address);
    }
    return port;
}

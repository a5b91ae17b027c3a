// The service contract as the SOAP layer holds it, the factory of ports, and
// the proxy's binding to port types and lifetime.
#include "service/TALUN_0602.h"

#include "soap/InvocationRegistry.h"
#include "soap/Messages.h"
#include "soap/TypeRegistry.h"

#include "support/ExpectError.h"

#include <gtest/gtest.h>

using namespace soap;

namespace {

// Port types of the tests, told apart by N.
template <int N>
class TestPort : public IInvokable {
public:
    static const TPortTypeInfo& TypeInfo();
};

// Keeps no count of its own: references to the port are counted by the proxy, so holding the port
// keeps an ownerless proxy alive.
template <int N>
struct TestPortImpl : TestPort<N> {
    explicit TestPortImpl(THTTPRIO& proxy) : proxy_(proxy) {}
    void AddRef() override { proxy_.AddRef(); }
    void Release() override { proxy_.Release(); }
    THTTPRIO& Proxy() override { return proxy_; }
    THTTPRIO& proxy_;
};

// One static object per N, so a port type can be recognised by the address of its info. N also
// supplies the last digit of the GUID and must stay a single digit, or the GUID would grow too
// long. The lambda builds the port around whichever proxy asks for it.
template <int N>
const TPortTypeInfo& TestPort<N>::TypeInfo()
{
    static const TPortTypeInfo info{"TestPort" + std::to_string(N), "contract_test",
                                    "{00000000-0000-0000-0000-00000000000" + std::to_string(N) + "}",
                                    {{"Ping", {}, TTypeKind::WString, nullptr}},
                                    [](THTTPRIO& proxy) -> std::unique_ptr<IInvokable> {
                                        return std::make_unique<TestPortImpl<N>>(proxy);
                                    }};
    return info;
}

using DocumentPort = TestPort<1>;     // registered with document style and literal use
using UnregisteredPort = TestPort<2>;
using ActionPort = TestPort<3>;       // registered with an action template
using NoActionPort = TestPort<4>;     // registered without a default action

// The initialiser runs before the tests, since gtest starts them from main. UnregisteredPort is
// left out on purpose; the test of refused port types depends on that.
const bool testPortsRegistered = [] {
    auto& registry = InvokableClassRegistry();
    registry.RegisterInterface(DocumentPort::TypeInfo(), "urn:document", "utf-8");
    registry.RegisterInvokeOptions(DocumentPort::TypeInfo(), {TIntfInvokeOption::ioDocument, TIntfInvokeOption::ioLiteral});
    registry.RegisterInterface(ActionPort::TypeInfo(), "urn:action", "utf-8");
    // The placeholder stands here twice so that a test can tell replacing the first occurrence
    // from replacing them all.
    registry.RegisterDefaultSOAPAction(ActionPort::TypeInfo(), "urn:action/%operationName%/%operationName%");
    registry.RegisterInterface(NoActionPort::TypeInfo(), "urn:noaction", "utf-8");
    return true;
}();

// Watches one proxy's destruction.
struct DestructionProbe {
    explicit DestructionProbe(THTTPRIO& proxy) { proxy.OnDestroy = [this] { destroyed = true; }; }
    bool destroyed = false;
};

} // namespace

// Nothing here registers the service: the entry must already be in the registry, put there by the
// service's own code.
TEST(Registries, HoldTheServiceContract)
{
    const auto entry = InvokableClassRegistry().findByGuid("{18979C9A-C518-1E5F-4134-E6D87BE1EB3B}");
    ASSERT_TRUE(entry);
    // Compares addresses, so the registry has to hold the very object TypeInfo() returns, not a
    // copy of it.
    EXPECT_EQ(entry->Info, &TALUN_0602Soap::TypeInfo());
    // NAMESPACE_HOST is a macro for a string literal, which the compiler joins with its
    // neighbours. The path is spelled out here, so a change to it in the service shows up.
    EXPECT_EQ(entry->Namespace, "http://" NAMESPACE_HOST "/KAVO/SAP/TALUN_0602");
    EXPECT_TRUE(entry->NamespaceSupplied);
    EXPECT_EQ(entry->WsdlEncoding, "utf-8");
    EXPECT_TRUE(entry->HasSoapAction);
    // An empty set means neither document style nor literal use, unlike DocumentPort above.
    EXPECT_EQ(entry->InvokeOptions, TIntfInvokeOptions{});
    EXPECT_EQ(InvokableClassRegistry().actionOf(TALUN_0602Soap::TypeInfo(), "SubmitDocument_0602"),
              "http://" NAMESPACE_HOST "/KAVO/SAP/TALUN_0602/TALUN_0602/SubmitDocument_0602");

    for (const TRemotableClass* cls :
         {&IM_CARWGHT::ClassInfo(), &TALUN_0602_Req::ClassInfo(), &TALUN_0602_Resp::ClassInfo()}) {
        const auto type = RemotableTypeRegistry().find(*cls);
        // ASSERT rather than EXPECT, because the lines below dereference the result.
        ASSERT_TRUE(type) << cls->ClassName;
        EXPECT_EQ(type->Namespace, TALUN_0602::ServiceNamespace());
        EXPECT_EQ(type->XmlTypeName, cls->ClassName);
        EXPECT_FALSE(type->IsScalar);
    }
}

TEST(Registries, KeepTheFirstRegistration)
{
    // These calls repeat registrations that already exist, with other values, and must have no
    // effect. The registries are shared by the whole test program, so if a second registration
    // won, other tests that check the service's contract would depend on the order they run in.
    InvokableClassRegistry().RegisterInterface(TALUN_0602Soap::TypeInfo(), "urn:second", "latin1");
    InvokableClassRegistry().RegisterDefaultSOAPAction(TALUN_0602Soap::TypeInfo(), "urn:second#action");
    RemotableTypeRegistry().RegisterXSClass(IM_CARWGHT::ClassInfo(), "urn:second", "Second");

    EXPECT_EQ(InvokableClassRegistry().findByGuid(TALUN_0602Soap::TypeInfo().Guid)->Namespace,
              TALUN_0602::ServiceNamespace());
    EXPECT_EQ(InvokableClassRegistry().actionOf(TALUN_0602Soap::TypeInfo(), "SubmitDocument_0602"),
              TALUN_0602::DefaultSoapAction());
    EXPECT_EQ(RemotableTypeRegistry().find(IM_CARWGHT::ClassInfo())->XmlTypeName, "IM_CARWGHT");
}

TEST(Registries, FormTheSoapActionOfAnOperation)
{
    // Only the first "%operationName%" is replaced.
    EXPECT_EQ(InvokableClassRegistry().actionOf(ActionPort::TypeInfo(), "Ping"), "urn:action/Ping/%operationName%");
    // With no default action registered, the action is the namespace, "#" and the operation:
    // "urn:noaction" and "Ping" give "urn:noaction#Ping".
    EXPECT_EQ(InvokableClassRegistry().actionOf(NoActionPort::TypeInfo(), "Ping"), "urn:noaction#Ping");
    EXPECT_EQ(InvokableClassRegistry().returnParamNames(TALUN_0602Soap::TypeInfo()),
              (std::vector<std::string>{"Result", "Return"}));
}

TEST(Constants, ComeFromTheBuildSettings)
{
    EXPECT_EQ(TALUN_0602::ServiceNamespace(), "http://" NAMESPACE_HOST "/KAVO/SAP/TALUN_0602");
    // The action builds on the namespace and the WSDL address on the endpoint, so only the two
    // host macros vary between builds.
    EXPECT_EQ(TALUN_0602::DefaultSoapAction(), TALUN_0602::ServiceNamespace() + "/TALUN_0602/SubmitDocument_0602");
    EXPECT_EQ(TALUN_0602::DefaultEndpointAddress(), "http://" SERVICE_HOST "/TALUN_0602/TALUN_0602.asmx");
    EXPECT_EQ(TALUN_0602::DefaultWsdlAddress(), TALUN_0602::DefaultEndpointAddress() + "?wsdl");
}

// byWsdl and address are the factory's input; the rest is what the proxy must report afterwards.
// service and port are compared in WSDL mode alone, so endpoint cases leave them empty.
struct FactoryCase {
    const char* name;
    bool byWsdl;
    std::string address;
    std::string url;
    std::string wsdlLocation;
    std::string service;
    std::string port;
    // Test names, not byte dumps, in gtest's messages.
    friend void PrintTo(const FactoryCase& c, std::ostream* out) { *out << c.name; }
};

// Fixture for the TEST_P cases only. The plain tests named Factory below do not use it and take no
// parameter.
class Factory : public ::testing::TestWithParam<FactoryCase> {};

TEST_P(Factory, MakesAnOwnerlessProxyInTheRightMode)
{
    const FactoryCase& c = GetParam();
    // A null third argument makes the factory create the proxy itself, so `port` holds the only
    // reference to it.
    InterfacePtr<TALUN_0602Soap> port = GetTALUN_0602Soap(c.byWsdl, c.address, nullptr);
    ASSERT_TRUE(port);
    THTTPRIO& proxy = port->Proxy();
    EXPECT_EQ(proxy.URL(), c.url);
    EXPECT_EQ(proxy.WSDLLocation(), c.wsdlLocation);
    if (c.byWsdl) {
        EXPECT_EQ(proxy.Service(), c.service);
        EXPECT_EQ(proxy.Port(), c.port);
    } else {
        // In endpoint mode there is no WSDL location to read the names from.
        EXPECT_THROW(proxy.Service(), WsdlLoadError);
        EXPECT_THROW(proxy.Port(), WsdlLoadError);
    }
    // These settings must come out the same in both modes, whichever address was given.
    EXPECT_EQ(proxy.HTTPWebNode().Agent, "SOAP Client 1.2");
    EXPECT_FALSE(proxy.HTTPWebNode().UseUTF8InHeader);
    EXPECT_EQ(proxy.HTTPWebNode().InvokeOptions, defaultInvokeOptions());
    EXPECT_EQ(proxy.Converter().Options, defaultConvertOptions());
    EXPECT_EQ(proxy.HTTPWebNode().soapAction(), TALUN_0602::DefaultSoapAction());

    // The probe is attached last, just before the only reference is dropped. After the reset
    // `proxy` refers to a destroyed object, so no check on it may follow; only the probe can be
    // asked.
    DestructionProbe probe(proxy);
    port.reset();
    EXPECT_TRUE(probe.destroyed);
}

// An empty address selects the default of the chosen mode, the endpoint or the WSDL address, and
// the other one stays empty. The given endpoint carries a port number and a query to show that it
// comes back unchanged. The last argument names each case after its `name` field, which must
// therefore be unique and hold only characters gtest allows in test names.
INSTANTIATE_TEST_SUITE_P(
    Modes, Factory,
    ::testing::Values(
        FactoryCase{"DefaultEndpoint", false, "", TALUN_0602::DefaultEndpointAddress(), "", "", ""},
        FactoryCase{"GivenEndpoint", false, "https://weigh.example:8443/x?y=1", "https://weigh.example:8443/x?y=1", "",
                    "", ""},
        FactoryCase{"DefaultWsdl", true, "", "", TALUN_0602::DefaultWsdlAddress(), "TALUN_0602", "TALUN_0602Soap"},
        FactoryCase{"GivenWsdl", true, "http://weigh.example/s?wsdl", "", "http://weigh.example/s?wsdl", "TALUN_0602",
                    "TALUN_0602Soap"}),
    [](const auto& info) { return info.param.name; });

TEST(Factory, UsesAGivenProxyWithoutEverDestroyingIt)
{
    THTTPRIO proxy("HTTPRIO1");
    DestructionProbe probe(proxy);
    {
        // Starts in WSDL mode so that the second call has a location to clear.
        InterfacePtr<TALUN_0602Soap> first = GetTALUN_0602Soap(true, "", &proxy);
        // A proxy already bound to the port type can be passed again; the address settings are overwritten.
        InterfacePtr<TALUN_0602Soap> second = GetTALUN_0602Soap(false, "http://127.0.0.1:9/a", &proxy);
        // The proxy hands out one port object for a port type, so both calls give the same
        // pointer.
        EXPECT_EQ(first.get(), second.get());
        EXPECT_EQ(&second->Proxy(), &proxy);
        EXPECT_EQ(proxy.URL(), "http://127.0.0.1:9/a");
        EXPECT_EQ(proxy.WSDLLocation(), "");
        EXPECT_THROW(proxy.Service(), WsdlLoadError);
    }
    // Both references ended with the block. The count is back where it began, yet a proxy the
    // caller owns must survive that; this one lives on the stack.
    EXPECT_FALSE(probe.destroyed);
}

TEST(Factory, RefusesAProxyBoundToAnotherPortType)
{
    THTTPRIO proxy;
    // Binds the proxy to DocumentPort first; from then on it must refuse the service's port type.
    InterfacePtr<DocumentPort> other = proxy.As<DocumentPort>();
    EXPECT_TRUE(raises<InterfaceError>([&] { GetTALUN_0602Soap(false, "", &proxy); }, "Interface not supported"));
    // Still empty, although an empty address would have selected the default endpoint: the refusal
    // comes before any address is set.
    EXPECT_EQ(proxy.URL(), "");
}

TEST(Factory, AnInvalidEndpointFailsAfterThePortWasTaken)
{
    // Step 5 fails after the port was taken: the error reaches the caller and
    // the proxy goes with the last reference.
    EXPECT_THROW(
        {
            try {
                // The inner handler checks the text and status code, then rethrows. Without the
                // rethrow EXPECT_THROW would see no exception and fail.
                GetTALUN_0602Soap(false, "ftp://weigh.example/x", nullptr);
            } catch (const TransportError& e) {
                EXPECT_STREQ(e.what(), "Invalid url 'ftp://weigh.example/x' - only supports 'http' and 'https' schemes");
                EXPECT_EQ(e.statusCode(), 0);
                throw;
            }
        },
        TransportError);
}

TEST(Proxy, RefusesAPortTypeThatIsNotRegistered)
{
    THTTPRIO proxy;
    EXPECT_THROW(proxy.As<UnregisteredPort>(), InterfaceError);
    // Still unbound: a registered port type is accepted afterwards.
    EXPECT_NO_THROW(proxy.As<TALUN_0602Soap>());
}

TEST(Proxy, SetsTheStyleFromThePortTypeAtEveryHandOut)
{
    THTTPRIO proxy;
    // Both options are switched on beforehand so that As() has something to clear: the service is
    // registered without document style or literal use.
    proxy.Converter().Options.include(TSOAPConvertOption::soDocument);
    proxy.Converter().Options.include(TSOAPConvertOption::soLiteralParams);
    auto port = proxy.As<TALUN_0602Soap>();
    EXPECT_FALSE(proxy.Converter().Options.contains(TSOAPConvertOption::soDocument));
    EXPECT_FALSE(proxy.Converter().Options.contains(TSOAPConvertOption::soLiteralParams));

    // The opposite direction: a fresh proxy gains both options from DocumentPort's registration.
    THTTPRIO documentProxy;
    auto documentPort = documentProxy.As<DocumentPort>();
    EXPECT_TRUE(documentProxy.Converter().Options.contains(TSOAPConvertOption::soDocument));
    EXPECT_TRUE(documentProxy.Converter().Options.contains(TSOAPConvertOption::soLiteralParams));
}

TEST(Proxy, AnOwnerlessProxyLivesAsLongAsAnyReference)
{
    // Nobody deletes this pointer. The references taken below own the proxy, and it dangles once
    // the last one is gone.
    THTTPRIO* proxy = THTTPRIO::createOwnerless();
    DestructionProbe probe(*proxy);
    auto first = proxy->As<TALUN_0602Soap>();
    // Copying adds a reference just as As() does, so three are held after the next line. Dropping
    // the first and third leaves one, and the proxy must still exist.
    auto second = first;
    auto third = proxy->As<TALUN_0602Soap>();
    EXPECT_EQ(first.get(), third.get());
    first.reset();
    third.reset();
    EXPECT_FALSE(probe.destroyed);
    second.reset();
    EXPECT_TRUE(probe.destroyed);
}

TEST(Proxy, SwitchesBetweenEndpointAndWsdlMode)
{
    THTTPRIO proxy;
    // Without any WSDL state, service and port cannot be set.
    proxy.setService("S");
    // A new proxy answers with an empty name instead of throwing, so the ignored setService can be
    // observed.
    EXPECT_EQ(proxy.Service(), "");

    proxy.setWSDLLocation("http://weigh.example/s?wsdl");
    proxy.setService("S");
    proxy.setPort("P");
    // Setting a URL switches to endpoint mode and discards the WSDL location together with the
    // names just set.
    proxy.setURL("http://weigh.example/endpoint");
    EXPECT_EQ(proxy.WSDLLocation(), "");
    // The names are gone; reading them now looks for a document at the empty location.
    const auto e = errorOf<WsdlLoadError>([&] { proxy.Service(); });
    ASSERT_TRUE(e);
    // The location between ": " and "." is empty. Only the beginning of the message is compared,
    // so the text after the opening quote is left open.
    EXPECT_TRUE(std::string_view(e->what()).starts_with("Unable to load WSDL File/Location: .  Error [Cannot open file \""))
        << e->what();
    EXPECT_THROW(proxy.Port(), WsdlLoadError);

    proxy.setWSDLLocation("http://weigh.example/s?wsdl");
    // The switch works the other way too: setting a WSDL location clears the URL.
    EXPECT_EQ(proxy.URL(), "");

    // An invalid URL leaves the previous settings as they were.
    proxy.setURL("http://weigh.example/endpoint");
    EXPECT_THROW(proxy.setURL("mailto:someone@weigh.example"), TransportError);
    EXPECT_EQ(proxy.URL(), "http://weigh.example/endpoint");
}

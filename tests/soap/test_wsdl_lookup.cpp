// The lookups over WSDL documents, from small texts and without any HTTP:
// how names match, which service and port a document offers, and how
// imports are found, resolved and bounded.
#include "support/ExpectError.h"
#include "support/WsdlTexts.h"

#include "soap/Errors.h"
#include "soap/UriReference.h"
#include "soap/WsdlLookup.h"
#include "soap/WsdlState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>

#include <unistd.h>

using namespace soap;
using namespace soap::wsdl;
using namespace wsdltext;

namespace {

struct ReferenceCase {
    const char* reference;
    const char* expected;

    // Names each case by its reference, not by the bytes of its pointers.
    friend void PrintTo(const ReferenceCase& c, std::ostream* out) { *out << '"' << c.reference << '"'; }
};

class ResolveReference : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(ResolveReference, FollowsTheRfc)
{
    EXPECT_EQ(resolveReference("http://a/b/c/d;p?q", GetParam().reference), GetParam().expected);
}

// RFC 3986, section 5.4.
INSTANTIATE_TEST_SUITE_P(
    Rfc3986, ResolveReference,
    ::testing::Values(ReferenceCase{"g:h", "g:h"}, ReferenceCase{"g", "http://a/b/c/g"},
                      ReferenceCase{"./g", "http://a/b/c/g"}, ReferenceCase{"g/", "http://a/b/c/g/"},
                      ReferenceCase{"/g", "http://a/g"}, ReferenceCase{"//g", "http://g"},
                      ReferenceCase{"?y", "http://a/b/c/d;p?y"}, ReferenceCase{"g?y", "http://a/b/c/g?y"},
                      ReferenceCase{"#s", "http://a/b/c/d;p?q#s"}, ReferenceCase{"", "http://a/b/c/d;p?q"},
                      ReferenceCase{".", "http://a/b/c/"}, ReferenceCase{"..", "http://a/b/"},
                      ReferenceCase{"../g", "http://a/b/g"}, ReferenceCase{"../../g", "http://a/g"},
                      ReferenceCase{"../../../g", "http://a/g"}, ReferenceCase{"/./g", "http://a/g"},
                      ReferenceCase{"g.", "http://a/b/c/g."}, ReferenceCase{"./../g", "http://a/b/g"},
                      ReferenceCase{"g/../h", "http://a/b/c/h"}, ReferenceCase{"g;x=1/../y", "http://a/b/c/y"},
                      ReferenceCase{"g?y/./x", "http://a/b/c/g?y/./x"}, ReferenceCase{"http:g", "http:g"}));

TEST(UriReference, TellsSchemesAndOrigins)
{
    EXPECT_EQ(schemeOf("HTTPS://x/y"), "https");
    EXPECT_EQ(schemeOf("sub/a.wsdl"), "");
    EXPECT_EQ(schemeOf("?wsdl=wsdl0"), "");
    EXPECT_EQ(originOf("http://Weigh.Example/a?b"), originOf("HTTP://weigh.example:80/c"));
    EXPECT_NE(originOf("http://weigh.example/a"), originOf("https://weigh.example/a"));
    EXPECT_NE(originOf("http://weigh.example/a"), originOf("http://weigh.example:8080/a"));
    EXPECT_EQ(originOf("http://user:secret@[::1]:81/x"), "http://[::1]:81");
}

// A password in an address is masked wherever libcurl would read user
// information, in an address it takes or not; text that only holds an '@'
// stays as it is.
TEST(UriReference, MasksWhatLibcurlWouldTakeAsAPassword)
{
    for (const auto& [text, shown] : std::vector<std::pair<std::string, std::string>>{
             {"http://bob:s3cret@host/x", "http://bob:***@host/x"},
             {"http:/bob:s3cret@127.0.0.1:1/x", "http:/bob:***@127.0.0.1:1/x"},
             {"Invalid url 'http://bob:s3cret\t@127.0.0.1:1/x' - only", "Invalid url 'http://bob:***@127.0.0.1:1/x' - only"},
             {"bob:s3cret@127.0.0.1:1/x", "bob:***@127.0.0.1:1/x"},
             {"not expected: http://bob:s3cret@h/x", "not expected: http://bob:***@h/x"},
             {"http://a:b@c:d@host/", "http://a:***@host/"},
             {"user:pw@host:8080 and ftp://u:p@h", "user:***@host:8080 and ftp://u:***@h"},
             {"http://bob@host/", "http://bob@host/"},
             {"<EX_SUBRC>a:b@c</EX_SUBRC>", "<EX_SUBRC>a:b@c</EX_SUBRC>"},
             {"write to x@y.z", "write to x@y.z"},
             {"@", "@"}}) {
        EXPECT_EQ(maskedPasswords(text), shown) << text;
    }
}

// Imported documents served from memory; counts how often each is loaded.
struct Documents {
    std::map<std::string, std::string> texts;
    std::map<std::string, int> loads;

    Lookup::ImportLoader loader()
    {
        return [this](const std::string& location) -> LoadedDocument {
            ++loads[location];
            const auto it = texts.find(location);
            if (it == texts.end())
                throw WsdlLoadError("Unable to load WSDL File/Location: " + location + ".  Error [Not Found]");
            return {Definitions::read(it->second), location};
        };
    }
};

Definitions read(const std::string& text)
{
    auto d = Definitions::read(text);
    EXPECT_TRUE(d.has_value());
    return d ? std::move(*d) : *Definitions::read(definitions(""));
}

const std::string Root = "http://weigh.example/TALUN_0602/TALUN_0602.asmx?wsdl";

TEST(WsdlDefinitions, RecognisesElementsByNamespaceAndExactLocalName)
{
    EXPECT_FALSE(Definitions::read("<definitions xmlns=\"urn:other\"/>"));
    EXPECT_FALSE(Definitions::read("<Definitions xmlns=\"http://schemas.xmlsoap.org/wsdl/\"/>"));
    EXPECT_FALSE(Definitions::read("<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"/>"));
    EXPECT_THROW(Definitions::read("<definitions"), XmlParseError);

    // The namespace is compared without regard to letter case, local names exactly.
    const auto d = Definitions::read(
        "<definitions xmlns=\"HTTP://SCHEMAS.XMLSOAP.ORG/WSDL/\" xmlns:s=\"http://schemas.xmlsoap.org/wsdl/soap/\">"
        "<service name=\"A\"><port name=\"P\" binding=\"B\"><s:address location=\"http://x/\"/></port></service>"
        "<Service name=\"B\"/><service xmlns=\"urn:other\" name=\"C\"/></definitions>");
    ASSERT_TRUE(d);
    ASSERT_EQ(d->services().size(), 1u);
    EXPECT_EQ(d->services()[0].name, "A");
    EXPECT_EQ(d->services()[0].ports[0].soapAddress, "http://x/");
}

TEST(WsdlDefinitions, MatchesNamesThroughPrefixesAndTheTargetNamespace)
{
    const Definitions d = read(definitions(
        service("TALUN_0602", "") + soapBinding("B"),
        "xmlns:tns=\"urn:weigh\" xmlns:same=\"URN:WEIGH\" xmlns:other=\"urn:other\" targetNamespace=\"urn:weigh\" "
        "xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\""));
    for (const char* name : {"TALUN_0602", "tns:TALUN_0602", "same:TALUN_0602"})
        EXPECT_EQ(d.servicesNamed(name).size(), 1u) << name;
    for (const char* name : {"talun_0602", "other:TALUN_0602", "undeclared:TALUN_0602", "TALUN_060"})
        EXPECT_EQ(d.servicesNamed(name).size(), 0u) << name;
    EXPECT_EQ(d.bindingsNamed("tns:B").size(), 1u);
    EXPECT_EQ(d.qualified("P"), "tns:P");
    EXPECT_EQ(read(definitions("", "targetNamespace=\"urn:weigh\"")).qualified("P"), "P");
}

TEST(WsdlLookup, ReadsBindingVerbAddressActionAndNamespace)
{
    const Definitions d = read(definitions(
        soapBinding("TALUN_0602Soap", "urn:action", "urn:body") + httpBinding("Get", "GET") +
        "<wsdl:binding name=\"Bare\"><wsdl:operation name=\"SubmitDocument_0602\"/></wsdl:binding>" +
        service("TALUN_0602",
                "<wsdl:port name=\"TALUN_0602Soap\" binding=\"tns:Nothing\"/>" +
                    port("TALUN_0602Soap", "tns:TALUN_0602Soap", "http://second/") +
                    port("Soap12", "tns:X", "http://twelve/", "soap12") + port("Get", "Get", "http://get/", "http"))));
    Documents none;
    ImportedDocuments imports;
    const Lookup lookup(d, Root, none.loader(), imports);

    // The first matching port gives the binding; the first with an address gives the address.
    EXPECT_EQ(lookup.bindingOfPort("TALUN_0602", "TALUN_0602Soap"), "tns:Nothing");
    EXPECT_EQ(lookup.addressOfPort("tns:TALUN_0602", "TALUN_0602Soap"), "http://second/");
    EXPECT_EQ(lookup.addressOfPort("TALUN_0602", "Soap12"), "");
    EXPECT_EQ(lookup.addressOfPort("TALUN_0602", "Get"), "");
    EXPECT_EQ(lookup.bindingOfPort("TALUN_0602", "Missing"), std::nullopt);
    EXPECT_EQ(lookup.httpVerb("tns:Get"), "GET");
    EXPECT_EQ(lookup.httpVerb("TALUN_0602Soap"), "");

    EXPECT_EQ(lookup.soapAction("tns:TALUN_0602Soap", "SubmitDocument_0602", 0), "urn:action");
    EXPECT_EQ(lookup.inputBodyNamespace("TALUN_0602Soap", "SubmitDocument_0602", 0), "urn:body");
    EXPECT_FALSE(lookup.bindingOperation("TALUN_0602Soap", "SubmitDocument_0602", 1));
    EXPECT_FALSE(lookup.bindingOperation("TALUN_0602Soap", "Other", 0));
    EXPECT_EQ(lookup.soapAction("Bare", "SubmitDocument_0602", 0), "");
    EXPECT_EQ(lookup.inputBodyNamespace("Bare", "SubmitDocument_0602", 0), "");

    // HTTP GET and POST ports are left out; SOAP 1.2 ports count.
    EXPECT_EQ(lookup.portNames("TALUN_0602", true, false),
              (std::vector<std::string>{"TALUN_0602Soap", "TALUN_0602Soap", "Soap12"}));
    EXPECT_EQ(lookup.portNames("TALUN_0602", false, true),
              (std::vector<std::string>{"tns:TALUN_0602Soap", "tns:TALUN_0602Soap", "tns:Soap12", "tns:Get"}));
    EXPECT_TRUE(none.loads.empty());
}

TEST(WsdlLookup, FollowsImportsInOrderAndBindingOperationsLastToFirst)
{
    Documents docs;
    const std::string a = "http://weigh.example/TALUN_0602/sub/a.wsdl";
    docs.texts[a] = definitions(service("A", "") + import("../b.xml") + soapBinding("B", "urn:from-a"));
    docs.texts["http://weigh.example/TALUN_0602/b.xml"] = definitions(service("B", ""));
    docs.texts["http://weigh.example/TALUN_0602/TALUN_0602.asmx?wsdl=wsdl0"] =
        definitions(service("C", port("P", "tns:B", "http://c/")) + soapBinding("B", "urn:from-wsdl0"));
    docs.texts["http://weigh.example/types.xsd"] = "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"/>";

    // An import without location names nothing; relative ones are resolved against the importing document.
    const Definitions root = read(definitions(service("Own", "") + "<wsdl:import namespace=\"urn:x\"/>" +
                                              import("sub/a.wsdl") + import("/types.xsd") + import("?wsdl=wsdl0")));
    ImportedDocuments imports;
    const Lookup lookup(root, Root, docs.loader(), imports);

    EXPECT_EQ(lookup.serviceNames(), (std::vector<std::string>{"Own", "A", "B", "C"}));
    EXPECT_EQ(lookup.bindingOfPort("C", "P"), "tns:B");
    EXPECT_EQ(lookup.addressOfPort("C", "P"), "http://c/");
    // Binding operations are searched from the last import to the first.
    EXPECT_EQ(lookup.soapAction("tns:B", "SubmitDocument_0602", 0), "urn:from-wsdl0");
    // Each import is loaded once, by the first lookup that reaches it, and kept for the others.
    EXPECT_EQ(docs.loads[a], 1);
    EXPECT_EQ(imports.documents.count(a), 1u);
}

TEST(WsdlLookup, SkipsImportsAlreadyOnTheWay)
{
    Documents docs;
    const std::string a = "http://weigh.example/a.wsdl";
    const std::string b = "http://weigh.example/b.wsdl";
    docs.texts[a] = definitions(service("A", "") + import("b.wsdl") + import("a.wsdl"));
    docs.texts[b] = definitions(service("B", "") + import(a) + import(Root));
    const Definitions root = read(definitions(service("Root", "") + import(Root) + import(a)));
    ImportedDocuments imports;
    const Lookup lookup(root, Root, docs.loader(), imports);

    EXPECT_EQ(lookup.serviceNames(), (std::vector<std::string>{"Root", "A", "B"}));
    EXPECT_EQ(lookup.bindingOfPort("Nowhere", "P"), std::nullopt);
    EXPECT_EQ(docs.loads[a], 1);
    EXPECT_EQ(docs.loads[b], 1);
    EXPECT_EQ(docs.loads.count(Root), 0u);
}

TEST(WsdlLookup, BoundsTheDocumentsADocumentImports)
{
    // Every document imports two new ones: without a bound the walk would never end.
    struct Endless {
        int loads = 0;
        LoadedDocument operator()(const std::string& location)
        {
            ++loads;
            return {Definitions::read(definitions(import(location + "1") + import(location + "2"))), location};
        }
    };
    auto endless = std::make_shared<Endless>();
    const Definitions root = read(definitions(import("http://weigh.example/d")));
    ImportedDocuments imports;
    const Lookup lookup(root, Root, [endless](const std::string& l) { return (*endless)(l); }, imports);
    const auto e = errorOf<WsdlLoadError>([&] { lookup.serviceNames(); });
    ASSERT_TRUE(e);
    EXPECT_NE(std::string(e->what()).find("More than 64 documents are imported"), std::string::npos) << e->what();
    EXPECT_EQ(endless->loads, Lookup::MaxImportedDocuments);
}

TEST(WsdlLookup, KeepsImportsOfHttpDocumentsOnHttp)
{
    EXPECT_EQ(Lookup::importLocation(Root, "https://other.example/x.wsdl"), "https://other.example/x.wsdl");
    for (const char* reference : {"file:///etc/passwd", "ftp://weigh.example/x", "C:\\services\\x.wsdl"}) {
        EXPECT_TRUE(raises<WsdlLoadError>(
            [&] { Lookup::importLocation(Root, reference); },
            std::string("Unable to load WSDL File/Location: ") + reference +
                ".  Error [A document fetched over http or https may only import http or https documents]"))
            << reference;
    }
    // Beside a local file, a relative import is a file next to it.
    EXPECT_EQ(Lookup::importLocation("/srv/wsdl/main.wsdl", "types/a.wsdl"), "/srv/wsdl/types/a.wsdl");
    EXPECT_EQ(Lookup::importLocation("/srv/wsdl/main.wsdl", "/etc/b.wsdl"), "/etc/b.wsdl");
    EXPECT_EQ(Lookup::importLocation("main.wsdl", "b.wsdl"), "b.wsdl");
    EXPECT_EQ(Lookup::importLocation("/srv/main.wsdl", "HTTP://x/b"), "HTTP://x/b");
    if (std::filesystem::path::preferred_separator == '\\') {
        // Windows: drive letters and backslashes are paths, not a URI's scheme and text.
        EXPECT_EQ(Lookup::importLocation("C:\\wsdl\\main.wsdl", "types\\a.wsdl"), "C:\\wsdl\\types\\a.wsdl");
        EXPECT_EQ(Lookup::importLocation("C:\\wsdl\\main.wsdl", "b.wsdl"), "C:\\wsdl\\b.wsdl");
        EXPECT_EQ(Lookup::importLocation("C:\\wsdl\\main.wsdl", "D:\\other\\b.wsdl"), "D:\\other\\b.wsdl");
        EXPECT_EQ(Lookup::importLocation("C:\\wsdl\\main.wsdl", "\\\\server\\share\\b.wsdl"),
                  "\\\\server\\share\\b.wsdl");
        EXPECT_EQ(Lookup::importLocation("C:/wsdl\\sub/main.wsdl", "b.wsdl"), "C:/wsdl\\sub/b.wsdl");
    }
}

// Selection of the service and the port, read from files beside each other.
struct SelectionCase {
    const char* name;
    std::string document;
    std::string service;
    std::string port;
    std::map<std::string, std::string> beside = {};
    friend void PrintTo(const SelectionCase& c, std::ostream* out) { *out << c.name; }
};

class Selection : public ::testing::TestWithParam<SelectionCase> {
protected:
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path() /
                 ("wsdl-selection-" + std::to_string(::getpid()) + "-" + GetParam().name);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::string write(const std::string& name, const std::string& text)
    {
        std::filesystem::create_directories((folder / name).parent_path());
        std::ofstream(folder / name, std::ios::binary) << text;
        return (folder / name).string();
    }
    std::filesystem::path folder;
};

TEST_P(Selection, TakesTheOnlyServiceAndTheOnlySoapPort)
{
    for (const auto& [name, text] : GetParam().beside)
        write(name, text);
    State state(write("main.wsdl", GetParam().document));
    EXPECT_EQ(state.service({}), GetParam().service);
    EXPECT_EQ(state.port({}), GetParam().port);
    EXPECT_EQ(state.port({}), GetParam().port);
}

const std::string SoapPort = port("TALUN_0602Soap", "tns:TALUN_0602Soap", "http://x/");
const std::string Soap12Port = port("TALUN_0602Soap12", "tns:TALUN_0602Soap12", "http://x/", "soap12");
const std::string HttpPorts =
    port("TALUN_0602HttpGet", "tns:TALUN_0602HttpGet", "http://x/", "http") +
    port("TALUN_0602HttpPost", "TALUN_0602HttpPost", "http://x/", "http");
const std::string Bindings = soapBinding("TALUN_0602Soap") + soap12Binding("TALUN_0602Soap12") +
                             httpBinding("TALUN_0602HttpGet", "GET") + httpBinding("TALUN_0602HttpPost", "POST");

INSTANTIATE_TEST_SUITE_P(
    Documents, Selection,
    ::testing::Values(
        SelectionCase{"OneSoapPort", definitions(Bindings + service("TALUN_0602", SoapPort)), "TALUN_0602",
                      "TALUN_0602Soap"},
        SelectionCase{"HttpPortsLeftOut", definitions(Bindings + service("TALUN_0602", SoapPort + HttpPorts)),
                      "TALUN_0602", "TALUN_0602Soap"},
        SelectionCase{"Soap11And12", definitions(Bindings + service("TALUN_0602", SoapPort + Soap12Port + HttpPorts)),
                      "TALUN_0602", ""},
        SelectionCase{"Soap12Only", definitions(Bindings + service("TALUN_0602", Soap12Port)), "TALUN_0602",
                      "TALUN_0602Soap12"},
        SelectionCase{"TwoServices", definitions(service("A", SoapPort) + service("B", SoapPort)), "", ""},
        SelectionCase{"TwoServicesOfOneName", definitions(service("S", SoapPort) + service("S", SoapPort)), "", ""},
        SelectionCase{"NoService", definitions(Bindings), "", ""},
        SelectionCase{"NoPort", definitions(service("TALUN_0602", "")), "TALUN_0602", ""},
        SelectionCase{"Unprefixed",
                      "<definitions xmlns=\"http://schemas.xmlsoap.org/wsdl/\" targetNamespace=\"urn:w\" "
                      "xmlns:s=\"http://schemas.xmlsoap.org/wsdl/soap/\"><service name=\"W\"><port name=\"P\" "
                      "binding=\"B\"><s:address location=\"http://x/\"/></port></service></definitions>",
                      "W", "P"},
        SelectionCase{"ServiceInAnImport", definitions(import("types.xsd") + import("services/svc.wsdl")),
                      "TALUN_0602", "TALUN_0602Soap",
                      {{"types.xsd", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"/>"},
                       {"services/svc.wsdl", definitions(Bindings + service("TALUN_0602", SoapPort))}}},
        SelectionCase{"SelfImport", definitions(import("main.wsdl") + service("TALUN_0602", SoapPort)), "TALUN_0602",
                      "TALUN_0602Soap"}),
    [](const auto& info) { return info.param.name; });

} // namespace

namespace {

// Documents built to make the reading work hard: every lookup must stay
// linear in the document, and a document too deep to read is an error.
class HostileWsdl : public ::testing::Test {
protected:
    void TearDown() override { std::filesystem::remove(path); }
    State stateFor(const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
        return State(path.string());
    }
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("wsdl-hostile-" + std::to_string(::getpid()) + ".wsdl");
};

TEST_F(HostileWsdl, ManyPortsOfOneNameAreListedInLinearTime)
{
    // Each port looks up its own binding by name; an unindexed search would visit every earlier port.
    std::string ports;
    for (int i = 0; i < 60000; ++i)
        ports += "<wsdl:port name=\"P\" binding=\"tns:B\"/>";
    State state = stateFor(definitions(soapBinding("B") + service("S", ports)));
    EXPECT_EQ(state.service({}), "S");
    EXPECT_EQ(state.port({}), "");
}

TEST_F(HostileWsdl, ManyServicesOfOneNameGiveNoSelection)
{
    std::string services;
    for (int i = 0; i < 60000; ++i)
        services += service("S", port("P", "tns:B", "http://x/"));
    State state = stateFor(definitions(services));
    EXPECT_EQ(state.service({}), "");
    state.setService("S");
    state.setPort("P");
    EXPECT_EQ(state.endpoint({}), "http://x/");
}

TEST_F(HostileWsdl, ADocumentNestedTooDeeplyIsALoadError)
{
    std::string deep;
    for (int i = 0; i < 5000; ++i)
        deep += "<x>";
    State state = stateFor(definitions(deep));
    const auto e = errorOf<WsdlLoadError>([&] { state.service({}); });
    ASSERT_TRUE(e);
    EXPECT_TRUE(std::string_view(e->what()).starts_with("Unable to load WSDL File/Location: " + path.string() +
                                                       ".  Error [")) << e->what();
}

TEST_F(HostileWsdl, AGeneratedLargeDocumentGivesWhatACallNeeds)
{
    State state = stateFor(largeService(1000, "http://weigh.example/e"));
    EXPECT_EQ(state.service({}), "TALUN_0602");
    EXPECT_EQ(state.port({}), "TALUN_0602Soap");
    EXPECT_EQ(state.operationNamespace("SubmitDocument_0602", {}), "urn:weigh/body");
    EXPECT_EQ(state.soapAction("SubmitDocument_0602", {}), "urn:weigh/SubmitDocument_0602");
    EXPECT_EQ(state.endpoint({}), "http://weigh.example/e");
}

// A document whose DTD declares entities, put before the WSDL text.
std::string withDocumentType(const std::string& entities, const std::string& wsdl)
{
    return "<!DOCTYPE wsdl:definitions [" + entities + "]>" + wsdl.substr(wsdl.find("?>") + 2);
}

std::string times(int count, const std::string& text)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

struct EntityCase {
    const char* name;
    std::string document;
    friend void PrintTo(const EntityCase& c, std::ostream* out) { *out << c.name; }
};

class WsdlEntities : public HostileWsdl, public ::testing::WithParamInterface<EntityCase> {};

// Reading a value expands its entity references again each time: the
// document is refused before any value is read when that would grow far
// beyond its size.
TEST_P(WsdlEntities, ExpandingBeyondASmallMultipleOfTheDocumentIsALoadError)
{
    State state = stateFor(GetParam().document);
    EXPECT_TRUE(raises<WsdlLoadError>([&] { state.service({}); },
                                      "Unable to load WSDL File/Location: " + path.string() +
                                          ".  Error [The document's entity references would expand to more than " +
                                          std::to_string(std::max<std::size_t>(8 * GetParam().document.size(), 1 << 20)) +
                                          " bytes]"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, WsdlEntities,
    ::testing::Values(
        EntityCase{"LongEntityInAnAttribute",
                   withDocumentType("<!ENTITY w \"" + std::string(10000, 'w') + "\">",
                                    definitions(service(times(10000, "&w;"), "")))},
        EntityCase{"LongEntityInText",
                   withDocumentType("<!ENTITY w \"" + std::string(10000, 'w') + "\">",
                                    definitions("<wsdl:documentation>" + times(10000, "&w;") +
                                                "</wsdl:documentation>" + service("S", "")))},
        EntityCase{"EntityOfLongEntitiesInAnAttribute",
                   withDocumentType("<!ENTITY w \"" + std::string(10000, 'w') + "\"><!ENTITY v \"&w;&w;&w;&w;&w;\">",
                                    definitions(service(times(2000, "&v;"), "")))}),
    [](const auto& info) { return info.param.name; });

TEST_F(HostileWsdl, ADocumentTypeWithFewSmallEntitiesIsRead)
{
    State state = stateFor(withDocumentType("<!ENTITY name \"TALUN_0602\">",
                                            definitions(service("&name;", port("P", "tns:B", "http://x/")))));
    EXPECT_EQ(state.service({}), "TALUN_0602");
}

} // namespace

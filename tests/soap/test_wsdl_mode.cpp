// Proxies in WSDL mode against loopback servers: when the document is
// fetched, how failures read, and calls that go where the document says.
#include "support/Answers.h"
#include "support/LoopbackServer.h"
#include "support/SpecialFiles.h"
#include "support/WsdlTexts.h"

#include "service/TALUN_0602.h"
#include "internal/XmlParser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <unistd.h>

using namespace soap;
using namespace wsdltext;

namespace {

const std::string WsdlPath = "/TALUN_0602/TALUN_0602.asmx?wsdl";

// The error text of `action`, which must fail with an error of type E.
template <class E, class F>
std::string messageOf(F action)
{
    try {
        action();
    } catch (const E& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("wrong kind of error: ") + e.what();
    }
    return "no error";
}

// Serves documents by request target; anything else is 404. Calls get the usual answer.
class WsdlServer {
public:
    struct Reply {
        int status = 200;
        std::string body;
        std::string location;   // of a redirect
    };

    WsdlServer()
        : server_([this](const httplib::Request& request, httplib::Response& response) {
              if (request.method == "POST") {
                  response.set_content(UsualAnswer, "text/xml; charset=utf-8");
                  return;
              }
              std::lock_guard guard(lock_);
              const auto it = replies_.find(request.target);
              response.status = it == replies_.end() ? 404 : it->second.status;
              if (it != replies_.end())
                  response.set_content(it->second.body, "text/xml");
              if (it != replies_.end() && !it->second.location.empty())
                  response.set_header("Location", it->second.location);
          })
    {
    }

    void serve(const std::string& target, std::string body, int status = 200)
    {
        std::lock_guard guard(lock_);
        replies_[target] = {status, std::move(body), {}};
    }
    void redirect(const std::string& target, const std::string& to)
    {
        std::lock_guard guard(lock_);
        replies_[target] = {302, {}, to};
    }
    std::string url(const std::string& target = WsdlPath) const { return server_.url(target); }
    std::vector<ReceivedRequest> requests(const std::string& method) const
    {
        std::vector<ReceivedRequest> out;
        for (auto& r : server_.requests())
            if (r.method == method)
                out.push_back(r);
        return out;
    }

private:
    std::mutex lock_;
    std::map<std::string, Reply> replies_;
    LoopbackServer server_;
};

TEST(WsdlMode, FetchesTheDocumentOnceAndKeepsTheSelectedNames)
{
    WsdlServer server;
    server.serve(WsdlPath, weighingService("http://x/"));
    THTTPRIO proxy;
    proxy.setWSDLLocation(server.url());
    EXPECT_TRUE(server.requests("GET").empty());

    EXPECT_EQ(proxy.Service(), "TALUN_0602");
    EXPECT_EQ(proxy.Port(), "TALUN_0602Soap");
    EXPECT_EQ(proxy.Service(), "TALUN_0602");
    EXPECT_EQ(proxy.Port(), "TALUN_0602Soap");
    const auto gets = server.requests("GET");
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(gets[0].target, WsdlPath);
    EXPECT_EQ(gets[0].header("Accept"), "*/*");

    // Setting the same location again discards the document and the names.
    proxy.setWSDLLocation(server.url());
    EXPECT_EQ(proxy.Port(), "TALUN_0602Soap");
    EXPECT_EQ(server.requests("GET").size(), 2u);
}

TEST(WsdlMode, SelectsEmptyNamesAgainWithoutAFetch)
{
    WsdlServer server;
    server.serve(WsdlPath, definitions(soapBinding("S11") + soap12Binding("S12") +
                                       service("TALUN_0602", port("A", "tns:S11", "http://x/") +
                                                                 port("B", "tns:S12", "http://x/", "soap12"))));
    THTTPRIO proxy;
    proxy.setWSDLLocation(server.url());
    for (int read = 0; read < 3; ++read)
        EXPECT_EQ(proxy.Port(), "");
    EXPECT_EQ(proxy.Service(), "TALUN_0602");
    EXPECT_EQ(server.requests("GET").size(), 1u);
}

struct LoadFailureCase {
    const char* name;
    int status;
    std::string body;
    std::string inner;   // @URL@ stands for the fetched address
    friend void PrintTo(const LoadFailureCase& c, std::ostream* out) { *out << c.name; }
};

class LoadFailure : public ::testing::TestWithParam<LoadFailureCase> {};

TEST_P(LoadFailure, IsWrappedWithTheLocationAndFetchedAgainNextTime)
{
    WsdlServer server;
    server.serve(WsdlPath, GetParam().body, GetParam().status);
    // Blanks around the location and a scheme in capitals: still fetched by HTTP, shown as set.
    const std::string url = server.url();
    const std::string location = "  HTTP" + url.substr(4) + " ";
    THTTPRIO proxy;
    proxy.setWSDLLocation(location);

    std::string inner = GetParam().inner;
    if (const auto at = inner.find("@URL@"); at != std::string::npos)
        inner.replace(at, 5, "HTTP" + url.substr(4));
    const std::string expected = "Unable to load WSDL File/Location: " + location + ".  Error [" + inner + "]";
    EXPECT_EQ(messageOf<WsdlLoadError>([&] { proxy.Service(); }), expected);
    EXPECT_EQ(messageOf<WsdlLoadError>([&] { proxy.Port(); }), expected);
    EXPECT_EQ(server.requests("GET").size(), 2u);

    server.serve(WsdlPath, weighingService("http://x/"));
    EXPECT_EQ(proxy.Service(), "TALUN_0602");
}

std::string parseErrorOf(const std::string& text)
{
    return messageOf<XmlParseError>([&] { parseXml(text); });
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoadFailure,
    ::testing::Values(LoadFailureCase{"NotFound", 404, "gone", "Not Found (404) - '@URL@'"},
                      LoadFailureCase{"EmptyBody", 200, "", "Empty document"},
                      LoadFailureCase{"NotWellFormed", 200, "<definitions>\n<service",
                                      parseErrorOf("<definitions>\n<service")},
                      LoadFailureCase{"Undeclared", 200, "<wsdl:definitions/>", parseErrorOf("<wsdl:definitions/>")}),
    [](const auto& info) { return info.param.name; });

TEST(WsdlMode, ReportsAMissingFileWithItsFullPath)
{
    THTTPRIO proxy;
    proxy.setWSDLLocation("/nonexistent/weighing/TALUN_0602.wsdl");
    EXPECT_EQ(messageOf<WsdlLoadError>([&] { proxy.Service(); }),
              "Unable to load WSDL File/Location: /nonexistent/weighing/TALUN_0602.wsdl.  Error [Cannot open file "
              "\"" + std::filesystem::absolute("/nonexistent/weighing/TALUN_0602.wsdl").string() +
                  "\". No such file or directory]");
}

TEST(WsdlMode, ReadsOnlyRegularFiles)
{
    const NamedPipe pipe;
    const std::string device = endlessDevice();
    const std::string folder = std::filesystem::temp_directory_path().string();
    const std::vector<std::pair<std::string, std::string>> cases{
        {device, "Cannot open file \"" + device + "\". It is not a regular file"},
        {pipe.path(), "Cannot open file \"" + pipe.path() + "\". It is not a regular file"},
        {folder, "Cannot open file \"" + folder + "\". Is a directory"}};
    for (const auto& [location, inner] : cases) {
        THTTPRIO proxy;
        proxy.setWSDLLocation(location);
        EXPECT_EQ(messageOf<WsdlLoadError>([&] { proxy.Service(); }),
                  "Unable to load WSDL File/Location: " + location + ".  Error [" + inner + "]");
    }

    // A document that imports a device fails the same way, naming the import.
    const auto main = std::filesystem::temp_directory_path() / ("wsdl-imports-device-" + std::to_string(getpid()));
    std::ofstream(main) << definitions(import(device));
    THTTPRIO proxy;
    proxy.setWSDLLocation(main.string());
    EXPECT_EQ(messageOf<WsdlLoadError>([&] { proxy.Service(); }),
              "Unable to load WSDL File/Location: " + device + ".  Error [Cannot open file \"" + device +
                  "\". It is not a regular file]");
    std::filesystem::remove(main);
}

// File names are UTF-8 to the client, whatever the system's own encoding of
// them; on Windows a relative import beside them resolves by backslashes.
TEST(WsdlMode, ReadsFilesWhoseNamesAreNotAscii)
{
    const auto utf8 = [](const std::string& bytes) { return std::filesystem::path(std::u8string(bytes.begin(), bytes.end())); };
    const auto folder =
        std::filesystem::temp_directory_path() / utf8("W\xC3\xA4gung-\xE9\x87\x8D-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / utf8("dienst-\xC3\xBC.wsdl"), std::ios::binary) << weighingService("http://x/");
    std::ofstream(folder / "haupt.wsdl", std::ios::binary) << definitions(import("dienst-\xC3\xBC.wsdl"));
    const std::u8string location = (folder / u8"haupt.wsdl").u8string();
    THTTPRIO proxy;
    proxy.setWSDLLocation(std::string(location.begin(), location.end()));
    EXPECT_EQ(proxy.Service(), "TALUN_0602");
    EXPECT_EQ(proxy.Port(), "TALUN_0602Soap");
    std::filesystem::remove_all(folder);
}

TEST(WsdlMode, ADocumentThatIsNotWsdlFailsEveryLookupWithoutAnotherFetch)
{
    WsdlServer server;
    server.serve(WsdlPath, "<html><body>Service unavailable</body></html>");
    THTTPRIO proxy;
    proxy.setWSDLLocation(server.url());
    EXPECT_EQ(messageOf<InterfaceError>([&] { proxy.Service(); }), "Interface not supported");
    EXPECT_EQ(messageOf<InterfaceError>([&] { proxy.Port(); }), "Interface not supported");

    // A call with both names known still looks into the document and fails the same way.
    auto port = GetTALUN_0602Soap(true, server.url(), nullptr);
    TALUN_0602_Req request;
    EXPECT_EQ(messageOf<InterfaceError>([&] { port->SubmitDocument_0602(&request); }), "Interface not supported");
    EXPECT_EQ(server.requests("GET").size(), 2u);
    EXPECT_TRUE(server.requests("POST").empty());
}

TEST(WsdlMode, ReadsTheBodyOfA500AnswerAsTheDocument)
{
    WsdlServer server;
    server.serve(WsdlPath, weighingService("http://x/"), 500);
    THTTPRIO proxy;
    proxy.setWSDLLocation(server.url());
    EXPECT_EQ(proxy.Service(), "TALUN_0602");
}

TEST(WsdlMode, CallsTheAddressWithTheActionAndNamespaceOfTheDocument)
{
    WsdlServer server;
    const std::string endpoint = server.url("/weigh/live.asmx");
    server.serve(WsdlPath, weighingService(endpoint, "urn:weigh/Submit-from-wsdl", "urn:weigh/body"));
    // Configured by the location alone: the names are selected by the call.
    THTTPRIO* proxy = THTTPRIO::createOwnerless();
    proxy->setWSDLLocation(server.url());
    auto port = proxy->As<TALUN_0602Soap>();
    TALUN_0602_Req request;

    for (int call = 0; call < 2; ++call) {
        const auto answer = port->SubmitDocument_0602(&request);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->EX_SUBRC, u"0");
    }
    EXPECT_EQ(proxy->URL(), endpoint);
    EXPECT_EQ(proxy->Service(), "TALUN_0602");
    EXPECT_EQ(proxy->Port(), "TALUN_0602Soap");

    EXPECT_EQ(server.requests("GET").size(), 1u);
    const auto posts = server.requests("POST");
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].target, "/weigh/live.asmx");
    EXPECT_EQ(posts[0].header("SOAPAction"), "\"urn:weigh/Submit-from-wsdl\"");
    EXPECT_NE(posts[0].body.find("<NS1:SubmitDocument_0602 xmlns:NS1=\"urn:weigh/body\">"), std::string::npos)
        << posts[0].body;
    // The address looked up before the second call is the same: the connection stays.
    EXPECT_EQ(posts[0].remotePort, posts[1].remotePort);
}

TEST(WsdlMode, FallsBackToTheRegisteredActionAndNamespace)
{
    WsdlServer server;
    server.serve(WsdlPath, definitions("<wsdl:binding name=\"B\"><wsdl:operation name=\"SubmitDocument_0602\">"
                                       "<soap:operation soapAction=\"\"/><wsdl:input/></wsdl:operation></wsdl:binding>" +
                                       service("TALUN_0602", port("TALUN_0602Soap", "tns:B", server.url("/e")))));
    auto port = GetTALUN_0602Soap(true, server.url(), nullptr);
    TALUN_0602_Req request;
    port->SubmitDocument_0602(&request);
    const auto posts = server.requests("POST");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].header("SOAPAction"), "\"" + TALUN_0602::DefaultSoapAction() + "\"");
    EXPECT_NE(posts[0].body.find("xmlns:NS1=\"" + TALUN_0602::ServiceNamespace() + "\""), std::string::npos);
}

struct CallFailureCase {
    const char* name;
    std::function<std::string(const WsdlServer&)> document;
    bool byFactory;   // service and port named by the factory, or selected from the document
    std::string expected;   // @WSDL@ stands for the location
    friend void PrintTo(const CallFailureCase& c, std::ostream* out) { *out << c.name; }
};

class CallFailure : public ::testing::TestWithParam<CallFailureCase> {};

TEST_P(CallFailure, SendsNothing)
{
    WsdlServer server;
    server.serve(WsdlPath, GetParam().document(server));
    InterfacePtr<TALUN_0602Soap> port;
    if (GetParam().byFactory) {
        port = GetTALUN_0602Soap(true, server.url(), nullptr);
    } else {
        THTTPRIO* proxy = THTTPRIO::createOwnerless();
        proxy->setWSDLLocation(server.url());
        port = proxy->As<TALUN_0602Soap>();
    }
    TALUN_0602_Req request;
    std::string expected = GetParam().expected;
    if (const auto at = expected.find("@WSDL@"); at != std::string::npos)
        expected.replace(at, 6, server.url());
    int status = -1;
    EXPECT_EQ(messageOf<TransportError>([&] {
                  try {
                      port->SubmitDocument_0602(&request);
                  } catch (const TransportError& e) {
                      status = e.statusCode();
                      throw;
                  }
              }),
              expected);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(server.requests("POST").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, CallFailure,
    ::testing::Values(
        CallFailureCase{"PortWithoutAddress",
                        [](const WsdlServer&) {
                            return definitions(soapBinding("B") + service("TALUN_0602",
                                                                          "<wsdl:port name=\"TALUN_0602Soap\" "
                                                                          "binding=\"tns:B\"/>"));
                        },
                        true,
                        "Unable to retrieve the URL endpoint for Service/Port 'TALUN_0602'/'TALUN_0602Soap' from "
                        "WSDL '@WSDL@'"},
        CallFailureCase{"NoSingleService",
                        [](const WsdlServer& s) {
                            return definitions(service("A", port("P", "B", s.url("/a"))) +
                                               service("B", port("P", "B", s.url("/b"))));
                        },
                        false, "Unable to retrieve the URL endpoint for Service/Port ''/'' from WSDL '@WSDL@'"},
        CallFailureCase{"ActionWithLineBreak",
                        [](const WsdlServer& s) {
                            return weighingService(s.url("/e"), "urn:a&#13;&#10;X-Injected: 1");
                        },
                        true, "The SOAP action that the WSDL '@WSDL@' gives holds a line break or NUL character"},
        CallFailureCase{"AddressWithLineBreak",
                        [](const WsdlServer& s) { return weighingService(s.url("/e") + "&#10;Host: evil"); }, true,
                        "The endpoint address that the WSDL '@WSDL@' gives holds a line break or NUL character"},
        CallFailureCase{"AddressOfAnotherScheme", [](const WsdlServer&) { return weighingService("ftp://x/e"); },
                        true, "Invalid url 'ftp://x/e' - only supports 'http' and 'https' schemes"}),
    [](const auto& info) { return info.param.name; });

TEST(WsdlMode, FetchesImportsRelativeToTheirDocument)
{
    WsdlServer server;
    server.serve(WsdlPath, definitions(import("?wsdl=wsdl0") + import("sub/services.xml")));
    server.serve("/TALUN_0602/TALUN_0602.asmx?wsdl=wsdl0", definitions(soapBinding("TALUN_0602Soap") +
                                                                       httpBinding("Get", "GET")));
    server.serve("/TALUN_0602/sub/services.xml",
                 definitions(service("TALUN_0602", port("TALUN_0602Soap", "tns:TALUN_0602Soap", server.url("/e")) +
                                                       port("Get", "tns:Get", server.url("/g"), "http")) +
                             httpBinding("Get", "GET")));
    auto port = GetTALUN_0602Soap(true, server.url(), nullptr);
    THTTPRIO& proxy = port->Proxy();
    proxy.setService("");
    proxy.setPort("");
    EXPECT_EQ(proxy.Service(), "TALUN_0602");
    EXPECT_EQ(proxy.Port(), "TALUN_0602Soap");
    TALUN_0602_Req request;
    for (int call = 0; call < 3; ++call)
        port->SubmitDocument_0602(&request);
    const auto posts = server.requests("POST");
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_EQ(posts[0].target, "/e");
    EXPECT_EQ(posts[0].header("SOAPAction"), "\"urn:weigh/Submit\"");
    // The imports are kept with the document: one GET of each for every call.
    EXPECT_EQ(server.requests("GET").size(), 3u);
}

TEST(WsdlMode, SendsCredentialsOnlyToTheServerOfTheLocation)
{
    // Both servers ask for a password; only the first may be given it.
    const auto guarded = [](const std::string& document) {
        return [document](const httplib::Request& request, httplib::Response& response) {
            if (!request.has_header("Authorization")) {
                response.status = 401;
                response.set_header("WWW-Authenticate", "Basic realm=\"weigh\"");
                return;
            }
            response.set_content(document, "text/xml");
        };
    };
    LoopbackServer other(guarded(definitions(service("Other", ""))));
    LoopbackServer own(guarded(definitions(import(other.url("/other.wsdl")) + service("TALUN_0602", ""))));
    THTTPRIO proxy;
    proxy.HTTPWebNode().UserName = "tester";
    proxy.HTTPWebNode().Password = "secret";
    proxy.setWSDLLocation(own.url(WsdlPath));

    EXPECT_EQ(messageOf<WsdlLoadError>([&] { proxy.Service(); }),
              "Unable to load WSDL File/Location: " + other.url("/other.wsdl") + ".  Error [Unauthorized (401) - '" +
                  other.url("/other.wsdl") + "']");
    bool ownGotThem = false;
    for (const auto& r : own.requests())
        ownGotThem = ownGotThem || r.header("Authorization") == "Basic dGVzdGVyOnNlY3JldA==";
    EXPECT_TRUE(ownGotThem);
    for (const auto& r : other.requests())
        EXPECT_FALSE(r.hasHeader("Authorization"));
}

TEST(WsdlMode, ResolvesImportsAgainstWhereARedirectEnded)
{
    WsdlServer server;
    server.redirect("/r", "/sub/main.wsdl");
    // Blanks and control characters around a location are no part of it.
    server.serve("/sub/main.wsdl", definitions(import("&#9; part.wsdl&#10; ")));
    server.serve("/sub/part.wsdl", weighingService(server.url("/e")));
    THTTPRIO proxy;
    proxy.setWSDLLocation(server.url("/r"));
    EXPECT_EQ(proxy.Service(), "TALUN_0602");
    EXPECT_EQ(proxy.Port(), "TALUN_0602Soap");
}

TEST(WsdlMode, AProxyLoadsEachImportOnceAndDropsItWithItsDocument)
{
    // Every port's binding is looked up through the imports, none of which
    // has it: each lookup used to load all of them again.
    WsdlServer server;
    std::string ports, imports;
    for (int i = 0; i < 50; ++i)
        ports += "<wsdl:port name=\"P" + std::to_string(i) + "\" binding=\"undeclared:B\"/>";
    for (int i = 0; i < wsdl::Lookup::MaxImportedDocuments; ++i) {
        imports += import("s" + std::to_string(i) + ".xsd");
        server.serve("/s" + std::to_string(i) + ".xsd", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"/>");
    }
    server.serve("/main.wsdl", definitions(imports + service("TALUN_0602", ports)));
    THTTPRIO proxy;
    proxy.setWSDLLocation(server.url("/main.wsdl"));
    EXPECT_EQ(proxy.Service(), "TALUN_0602");
    EXPECT_EQ(server.requests("GET").size(), 1u + wsdl::Lookup::MaxImportedDocuments);
    EXPECT_EQ(proxy.Port(), "");
    EXPECT_EQ(proxy.Port(), "");
    EXPECT_EQ(server.requests("GET").size(), 1u + wsdl::Lookup::MaxImportedDocuments);
    // A location set again is a new document with imports of its own.
    proxy.setWSDLLocation(server.url("/main.wsdl"));
    EXPECT_EQ(proxy.Service(), "TALUN_0602");
    EXPECT_EQ(server.requests("GET").size(), 2u + 2 * wsdl::Lookup::MaxImportedDocuments);
}

TEST(WsdlMode, AnHttpLocationIsNeverReadAsAFile)
{
    // Without "//" such a location is a poor URL, but it must not be read as a relative file path.
    std::filesystem::create_directories("http:/127.0.0.1:1");
    std::ofstream("http:/127.0.0.1:1/local.wsdl") << weighingService("http://x/");
    for (const std::string location : {"http:/127.0.0.1:1/local.wsdl", "HTTP:127.0.0.1:1/local.wsdl"}) {
        THTTPRIO proxy;
        proxy.setWSDLLocation(location);
        const std::string message = messageOf<WsdlLoadError>([&] { proxy.Service(); });
        // Asked of the network (and failing there), never of the file system.
        EXPECT_TRUE(message.starts_with("Unable to load WSDL File/Location: " + location + ".  Error [")) << message;
        EXPECT_EQ(message.find("file"), std::string::npos) << message;
    }
    std::filesystem::remove_all("http:");
}

TEST(WsdlMode, CredentialsGoOnlyToAnEndpointOfTheLocationsOwnServer)
{
    // The user gave the password for the WSDL's server; a downloaded document
    // may not send it anywhere else. Both servers ask for it when called.
    std::string wsdl;
    const auto server = [&wsdl](const httplib::Request& request, httplib::Response& response) {
        if (request.method == "GET")
            response.set_content(wsdl, "text/xml");
        else if (request.get_header_value("Authorization") == "Basic dGVzdGVyOnNlY3JldA==")
            response.set_content(UsualAnswer, "text/xml");
        else
            response.status = 401, response.set_header("WWW-Authenticate", "Basic realm=\"weigh\"");
    };
    LoopbackServer own(server), other(server);
    for (const bool elsewhere : {false, true}) {
        const std::string endpoint = (elsewhere ? other : own).url("/e");
        wsdl = weighingService(endpoint);
        auto port = GetTALUN_0602Soap(true, own.url(WsdlPath), nullptr);
        port->Proxy().HTTPWebNode().UserName = "tester";
        port->Proxy().HTTPWebNode().Password = "secret";
        TALUN_0602_Req request;
        if (elsewhere)
            EXPECT_EQ(messageOf<TransportError>([&] { port->SubmitDocument_0602(&request); }),
                      "Unauthorized (401) - '" + endpoint + "'");
        else
            EXPECT_TRUE(port->SubmitDocument_0602(&request));
    }
    EXPECT_EQ(own.requests().at(2).header("Authorization"), "Basic dGVzdGVyOnNlY3JldA==");
    ASSERT_EQ(other.requests().size(), 1u);
    EXPECT_FALSE(other.requests()[0].hasHeader("Authorization"));
}

} // namespace

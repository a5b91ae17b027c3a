// The HTTP binding against loopback servers that record what arrives.
#include "service/TALUN_0602.h"

#include "soap/Errors.h"
#include "soap/HTTPRIO.h"
#include "soap/HttpBinding.h"
#include "support/Environment.h"
#include "support/ExpectError.h"
#include "support/LoopbackServer.h"
#include "support/LoopbackSocket.h"
#include "support/RawServer.h"
#include "support/SilentServer.h"
#include "support/TempFile.h"
#include "support/TestCertificates.h"
#include "support/UnderWine.h"

#include <gtest/gtest.h>

#include "internal/CurlLibrary.h"

#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#include <wincrypt.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

using namespace soap;

namespace {

const std::string SoapAnswer =
    "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body/></e:Envelope>";

std::string post(HttpBinding& binding, const std::string& body)
{
    std::string answer;
    binding.Execute(body, answer);
    return answer;
}

} // namespace

TEST(HttpBindingRoad, PostsTheSubmissionAsTheServiceExpectsIt)
{
    LoopbackServer service(answerWith(
        "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><r><return>"
        "<EX_SUBRC>0</EX_SUBRC></return></r></e:Body></e:Envelope>"));
    auto port = GetTALUN_0602Soap(false, service.url(), nullptr);
    TALUN_0602_Req request;
    request.IM_CARWGHT = new IM_CARWGHT();
    request.IM_CARWGHT->SHNUMBER = u"'1000000499'";
    const auto answer = port->SubmitDocument_0602(&request);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->EX_SUBRC, u"0");

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    const ReceivedRequest& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/TALUN_0602/TALUN_0602.asmx");
    EXPECT_EQ(r.version, "HTTP/1.1");
    EXPECT_EQ(r.header("SOAPAction"), "\"" + TALUN_0602::DefaultSoapAction() + "\"");
    EXPECT_EQ(r.header("Content-Type"), "text/xml");
    EXPECT_EQ(r.header("User-Agent"), "SOAP Client 1.2");
    EXPECT_EQ(r.header("Host"), "127.0.0.1:" + std::to_string(service.port()));
    EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
    EXPECT_FALSE(r.hasHeader("Accept"));
    EXPECT_FALSE(r.hasHeader("Expect"));
    EXPECT_FALSE(r.hasHeader("Transfer-Encoding"));
    EXPECT_FALSE(r.hasHeader("Authorization"));
    EXPECT_TRUE(r.body.starts_with("<?xml version=\"1.0\"?>\n<SOAP-ENV:Envelope "));
    EXPECT_NE(r.body.find("<SHNUMBER xsi:type=\"xsd:string\">'1000000499'</SHNUMBER>"), std::string::npos);
}

struct ActionCase {
    const char* name;
    std::string action;
    TWebServiceInvokeOptions options;
    std::string line;   // empty: no SOAPAction line at all
    // Test names, not byte dumps, in gtest's messages.
    friend void PrintTo(const ActionCase& c, std::ostream* out) { *out << c.name; }
};

class SoapActionHeader : public ::testing::TestWithParam<ActionCase> {};

TEST_P(SoapActionHeader, FollowsTheQuotingRules)
{
    RawServer service("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                      std::to_string(SoapAnswer.size()) + "\r\n\r\n" + SoapAnswer);
    HttpBinding binding;
    binding.setURL(service.url());
    binding.setSoapAction(GetParam().action);
    binding.InvokeOptions = GetParam().options;
    post(binding, "<x/>");
    std::vector<std::string> actionLines;
    std::istringstream head(service.heads().at(0));
    for (std::string line; std::getline(head, line);)
        if (line.starts_with("SOAPAction"))
            actionLines.push_back(line.substr(0, line.size() - 1));
    EXPECT_EQ(actionLines, GetParam().line.empty() ? std::vector<std::string>{}
                                                   : std::vector<std::string>{GetParam().line});
}

using enum TWebServiceInvokeOption;
INSTANTIATE_TEST_SUITE_P(
    Table, SoapActionHeader,
    ::testing::Values(ActionCase{"Given", "urn:w#Submit", {}, "SOAPAction: \"urn:w#Submit\""},
                      ActionCase{"Empty", "", {}, "SOAPAction: \"\""},
                      ActionCase{"EmptyWithoutValue", "", {soNoValueForEmptySOAPAction}, "SOAPAction:"},
                      ActionCase{"NoHeader", "urn:w#Submit", {soNoSOAPActionHeader}, ""},
                      ActionCase{"TwoQuotes", "\"\"", {}, "SOAPAction: \"\""}),
    [](const auto& info) { return info.param.name; });

TEST(HttpBinding, DeclaresTheCharsetWhenAsked)
{
    LoopbackServer service(answerWith(SoapAnswer));
    HttpBinding binding;
    binding.setURL(service.url());
    binding.UseUTF8InHeader = true;
    binding.Agent = "Weigh tester";
    post(binding, "<x/>");
    EXPECT_EQ(service.requests().at(0).header("Content-Type"), "text/xml; charset=\"utf-8\"");
    EXPECT_EQ(service.requests().at(0).header("User-Agent"), "Weigh tester");
}

TEST(HttpBinding, SendsUpTo32768BytesInOnePieceAndMoreInPieces)
{
    LoopbackServer service(answerWith(SoapAnswer));
    HttpBinding binding;
    binding.setURL(service.url());
    std::vector<std::size_t> pieces;
    std::uint64_t announced = 0;
    std::size_t received = 0;
    binding.Hooks.beforePost = [&](const std::string&, std::uint64_t size) { announced = size; };
    binding.Hooks.afterPiecePosted = [&](std::size_t size) { pieces.push_back(size); };
    binding.Hooks.afterPieceReceived = [&](std::size_t size) { received += size; };

    const std::string small(32768, 'a');
    post(binding, small);
    EXPECT_EQ(announced, 32768u);
    EXPECT_EQ(pieces, std::vector<std::size_t>{32768});
    EXPECT_EQ(received, SoapAnswer.size());

    pieces.clear();
    std::string large(32769, 'b');
    large.back() = 'z';
    post(binding, large);
    EXPECT_EQ(pieces, (std::vector<std::size_t>{32768, 1}));

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, small);
    EXPECT_EQ(requests[1].header("Content-Length"), "32769");
    EXPECT_FALSE(requests[1].hasHeader("Transfer-Encoding"));
    EXPECT_EQ(requests[1].body, large);
}

struct StatusCase {
    const char* name;
    int status;
    std::string contentType;
    std::string error;   // empty: the body is handed on
    // Test names, not byte dumps, in gtest's messages.
    friend void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.name; }
};

class AnswerStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(AnswerStatus, DecidesWhatGoesOnToTheReader)
{
    const StatusCase& c = GetParam();
    LoopbackServer service(answerWith(SoapAnswer, c.contentType, c.status));
    HttpBinding binding;
    binding.setURL(service.url());
    if (c.error.empty()) {
        EXPECT_EQ(post(binding, "<x/>"), SoapAnswer);
        EXPECT_EQ(binding.contentType(), c.contentType);
        return;
    }
    std::string expected = c.error;
    if (auto at = expected.find("@URL@"); at != std::string::npos)
        expected.replace(at, 5, service.url());
    const auto e = errorOf<TransportError>([&] { post(binding, "<x/>"); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->what(), expected);
    EXPECT_EQ(e->statusCode(), c.status >= 300 && c.status != 500 ? c.status : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AnswerStatus,
    ::testing::Values(
        StatusCase{"Ok", 200, "text/xml; charset=utf-8", ""},
        StatusCase{"ServerFaultGoesOn", 500, "text/xml", ""},
        StatusCase{"NotFound", 404, "text/xml", "Not Found (404) - '@URL@'"},
        StatusCase{"Unavailable", 503, "text/xml", "Service Unavailable (503) - '@URL@'"},
        StatusCase{"HtmlInCapitals", 200, "TEXT/HTML",
                   "Received content of invalid Content-Type setting: TEXT/HTML - SOAP expects \"text/xml\""},
        StatusCase{"PlainText", 200, "text/plain",
                   "Received content of invalid Content-Type setting: text/plain - SOAP expects \"text/xml\""},
        StatusCase{"HtmlWithCharsetGoesOn", 200, "text/html; charset=utf-8", ""}),
    [](const auto& info) { return info.param.name; });

struct RedirectCase {
    int status;
    bool reposted;   // the message arrives at the new place unchanged; otherwise the call fails
    friend void PrintTo(const RedirectCase& c, std::ostream* out) { *out << c.status; }
};

class Redirect : public ::testing::TestWithParam<RedirectCase> {};

TEST_P(Redirect, PostsTheMessageUnchangedOrFails)
{
    // "/rNNN" redirects with status NNN; the new place answers any method, a GET too.
    LoopbackServer service([](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/moved")
            response.set_content(SoapAnswer, "text/xml");
        else
            response.set_redirect("/moved", std::stoi(request.path.substr(2)));
    });
    const std::string url = service.url("/r" + std::to_string(GetParam().status));
    // One message sent in one piece, one in pieces that must be read again for the repeat.
    for (const std::string& message : {std::string("<x/>"), std::string(40000, 'm')}) {
        HttpBinding binding;
        binding.setURL(url);
        if (GetParam().reposted) {
            EXPECT_EQ(post(binding, message), SoapAnswer);
            const ReceivedRequest arrived = service.requests().back();
            EXPECT_EQ(arrived.target, "/moved");
            EXPECT_EQ(arrived.method, "POST");
            EXPECT_EQ(arrived.body, message);
        } else {
            const auto e = errorOf<TransportError>([&] { post(binding, message); });
            ASSERT_TRUE(e);
            EXPECT_EQ(std::string(e->what()), "The service redirected the call with 303 See Other to '/moved', where "
                                             "the message would not arrive - URL:" + url + " - SOAPAction:\"\"");
            EXPECT_EQ(service.requests().back().target, "/r303");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Statuses, Redirect,
                         ::testing::Values(RedirectCase{301, true}, RedirectCase{302, true}, RedirectCase{303, false},
                                           RedirectCase{307, true}, RedirectCase{308, true}),
                         [](const auto& info) { return std::to_string(info.param.status); });

TEST(HttpBinding, BoundsTheAnswerAndStaysUsable)
{
    // An answer without end, answers of 1 MiB and of a byte more, and an ordinary one.
    const std::string mebibyte(1024 * 1024, 'm');
    LoopbackServer service([&](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/mebibyte" || request.path == "/over") {
            response.set_content(mebibyte + (request.path == "/over" ? "o" : ""), "text/xml");
            return;
        }
        if (request.path != "/endless") {
            response.set_content(SoapAnswer, "text/xml");
            return;
        }
        response.set_chunked_content_provider("text/xml", [](std::size_t, httplib::DataSink& sink) {
            static const std::string block(65536, 'x');
            return sink.is_writable() && sink.write(block.data(), block.size());
        });
    });
    const auto refusal = [&](HttpBinding& binding, const std::string& path) {
        binding.setURL(service.url(path));
        const auto e = errorOf<TransportError>([&] { post(binding, "<x/>"); });
        return e ? std::string(e->what()) : std::string("no error");
    };
    HttpBinding bound;
    bound.MaxAnswerSize = mebibyte.size();
    bound.setURL(service.url("/mebibyte"));
    EXPECT_EQ(post(bound, "<x/>"), mebibyte);
    EXPECT_EQ(refusal(bound, "/over"),
              "The answer is longer than 1048576 bytes - URL:" + service.url("/over") + " - SOAPAction:\"\"");
    EXPECT_EQ(refusal(bound, "/endless"),
              "The answer is longer than 1048576 bytes - URL:" + service.url("/endless") + " - SOAPAction:\"\"");
    bound.setURL(service.url());
    EXPECT_EQ(post(bound, "<x/>"), SoapAnswer);

    // Unless told otherwise a binding takes 64 MiB.
    HttpBinding byDefault;
    EXPECT_EQ(refusal(byDefault, "/endless"),
              "The answer is longer than 67108864 bytes - URL:" + service.url("/endless") + " - SOAPAction:\"\"");
}

TEST(HttpBinding, AnErrorInANotificationReachesTheCallerAndTheBindingStaysUsable)
{
    LoopbackServer service(answerWith(SoapAnswer, "text/xml"));
    HttpBinding binding;
    binding.setURL(service.url());
    binding.Hooks.afterPieceReceived = [](std::size_t) { throw std::length_error("seen enough"); };
    EXPECT_THROW(post(binding, "<x/>"), std::length_error);
    binding.Hooks.afterPieceReceived = nullptr;
    EXPECT_EQ(post(binding, "<x/>"), SoapAnswer);

    // The same for a message sent in pieces.
    binding.Hooks.afterPiecePosted = [](std::size_t) { throw std::length_error("sent enough"); };
    EXPECT_THROW(post(binding, std::string(40000, 'm')), std::length_error);
    binding.Hooks.afterPiecePosted = nullptr;
    EXPECT_EQ(post(binding, std::string(40000, 'm')), SoapAnswer);
}

TEST(HttpBinding, HandsAnEmptyBodyOn)
{
    LoopbackServer service(answerWith("", "text/xml"));
    HttpBinding binding;
    binding.setURL(service.url());
    EXPECT_EQ(post(binding, "<x/>"), "");
}

TEST(HttpBinding, ReportsARefusedConnectionWithUrlAndAction)
{
    HttpBinding binding;
    const LoopbackSocket refusing = LoopbackSocket::refusing();
    const int port = refusing.port();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/x";
    binding.setURL(url);
    const auto e = errorOf<TransportError>([&] { post(binding, "<x/>"); });
    ASSERT_TRUE(e);
    const std::string message = e->what();
    EXPECT_TRUE(message.starts_with("Failed to connect to 127.0.0.1 port " + std::to_string(port))) << message;
    EXPECT_TRUE(message.ends_with(" - URL:" + url + " - SOAPAction:\"\"")) << message;
    EXPECT_EQ(e->statusCode(), 0);
}

TEST(HttpBinding, KeepsTheConnectionAfterSuccessAndOpensANewOneAfterFailure)
{
    int calls = 0;
    LoopbackServer service([&](const httplib::Request&, httplib::Response& response) {
        response.status = ++calls == 2 ? 404 : 200;
        response.set_content(SoapAnswer, "text/xml");
    });
    HttpBinding binding;
    binding.setURL(service.url());
    post(binding, "<a/>");
    EXPECT_THROW(post(binding, "<b/>"), TransportError);
    post(binding, "<c/>");
    post(binding, "<d/>");
    const auto r = service.requests();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].remotePort, r[1].remotePort);
    EXPECT_NE(r[1].remotePort, r[2].remotePort);
    EXPECT_EQ(r[2].remotePort, r[3].remotePort);

    // Setting the URL, even to the same one, closes the connection.
    binding.setURL(service.url());
    post(binding, "<e/>");
    EXPECT_NE(service.requests().at(4).remotePort, r[3].remotePort);
}

// The handle keeps its options between calls: each setting changed between
// two calls must still reach the next request, on the same connection.
TEST(HttpBinding, ASettingChangedBetweenCallsReachesTheNextRequest)
{
    LoopbackServer service([](const httplib::Request& request, httplib::Response& response) {
        if (request.target == "/guarded" && !request.has_header("Authorization")) {
            response.status = 401;
            response.set_header("WWW-Authenticate", "Basic realm=\"weighing\"");
            return;
        }
        response.set_content(SoapAnswer, "text/xml");
    });
    HttpBinding binding;
    binding.setURL(service.url("/first"));
    binding.setSoapAction("urn:a");
    post(binding, "<x/>");
    binding.setSoapAction("urn:b");
    post(binding, "<x/>");
    binding.Agent = "Weighbridge 2";
    post(binding, "<x/>");
    binding.UseUTF8InHeader = true;
    post(binding, "<x/>");
    binding.pointTo(service.url("/second"));
    post(binding, "<y/>");
    binding.InvokeOptions = {TWebServiceInvokeOption::soNoSOAPActionHeader};
    post(binding, "<x/>");
    EXPECT_EQ(binding.Get(service.url("/wsdl")), SoapAnswer);
    post(binding, "<z/>");
    // libcurl asks first without credentials and answers the demand with them.
    binding.pointTo(service.url("/guarded"));
    binding.UserName = "weigher";
    binding.Password = "s3cret";
    EXPECT_EQ(post(binding, "<x/>"), SoapAnswer);

    const auto r = service.requests();
    ASSERT_EQ(r.size(), 10u);
    EXPECT_EQ(r[0].header("SOAPAction"), "\"urn:a\"");
    EXPECT_EQ(r[1].header("SOAPAction"), "\"urn:b\"");
    EXPECT_EQ(r[1].header("User-Agent"), "SOAP Client 1.2");
    EXPECT_EQ(r[2].header("User-Agent"), "Weighbridge 2");
    EXPECT_EQ(r[2].header("Content-Type"), "text/xml");
    EXPECT_EQ(r[3].header("Content-Type"), "text/xml; charset=\"utf-8\"");
    EXPECT_EQ(r[3].target, "/first");
    EXPECT_EQ(r[4].target, "/second");
    EXPECT_EQ(r[4].body, "<y/>");
    EXPECT_EQ(r[4].header("SOAPAction"), "\"urn:b\"");
    EXPECT_FALSE(r[5].hasHeader("SOAPAction"));
    for (std::size_t i = 1; i < 6; ++i)
        EXPECT_EQ(r[i].remotePort, r[0].remotePort) << "request " << i;
    EXPECT_EQ(r[6].method, "GET");
    // After a fetch the handle is set up for posting again.
    EXPECT_EQ(r[7].method, "POST");
    EXPECT_EQ(r[7].body, "<z/>");
    EXPECT_EQ(r[7].header("Content-Type"), "text/xml; charset=\"utf-8\"");
    EXPECT_EQ(r[9].header("Authorization"), "Basic d2VpZ2hlcjpzM2NyZXQ=");
}

TEST(HttpBinding, RefusesAnUrlOfAnotherSchemeAndKeepsThePreviousOne)
{
    LoopbackServer service(answerWith(SoapAnswer));
    HttpBinding binding;
    binding.setURL(service.url());
    post(binding, "<a/>");
    for (const std::string bad : {"ftp://127.0.0.1/x", "no url at all", "file:///etc/passwd"}) {
        EXPECT_TRUE(raises<TransportError>([&] { binding.setURL(bad); },
                                           "Invalid url '" + bad + "' - only supports 'http' and 'https' schemes"));
    }
    EXPECT_EQ(binding.URL(), service.url());
    post(binding, "<b/>");
    const auto r = service.requests();
    EXPECT_EQ(r[0].remotePort, r[1].remotePort);
}

TEST(HttpBinding, NeverSendsUserInformationOfTheUrl)
{
    LoopbackServer service(answerWith(SoapAnswer));
    HttpBinding binding;
    binding.setURL("http://weigher:secret@127.0.0.1:" + std::to_string(service.port()) + "/w?a=1&b=2");
    post(binding, "<x/>");
    const auto r = service.requests().at(0);
    EXPECT_FALSE(r.hasHeader("Authorization"));
    EXPECT_EQ(r.target, "/w?a=1&b=2");
}

TEST(HttpBinding, AnExplicitProxyOverridesTheEnvironment)
{
    LoopbackServer configured(answerWith(SoapAnswer));
    LoopbackServer explicitProxy(answerWith(SoapAnswer));
    HttpBinding binding;
    setEnvironment("http_proxy", "http://127.0.0.1:" + std::to_string(configured.port()));
    binding.setURL("http://weigh.invalid/TALUN_0602/TALUN_0602.asmx");
    binding.Proxy = "http://127.0.0.1:" + std::to_string(explicitProxy.port());
    post(binding, "<x/>");
    setEnvironment("http_proxy", "");
    EXPECT_EQ(configured.requests().size(), 0u);
    ASSERT_EQ(explicitProxy.requests().size(), 1u);
    EXPECT_EQ(explicitProxy.requests()[0].target, "http://weigh.invalid/TALUN_0602/TALUN_0602.asmx");
    // Port 80 is the default for http; an explicit port is kept.
    EXPECT_EQ(explicitProxy.requests()[0].header("Host"), "weigh.invalid");
    binding.setURL("http://weigh.invalid:8080/x");
    post(binding, "<x/>");
    EXPECT_EQ(explicitProxy.requests().at(1).header("Host"), "weigh.invalid:8080");
}

TEST(HttpBinding, GivesUpOnASilentServer)
{
    SilentServer silent;
    HttpBinding binding;
    binding.setURL(silent.url());
    binding.ReceiveTimeout = 1000;
    const auto e = errorOf<TransportError>([&] { post(binding, "<x/>"); });
    ASSERT_TRUE(e);
    EXPECT_TRUE(std::string(e->what()).starts_with("Operation too slow")) << e->what();
    EXPECT_EQ(e->statusCode(), 0);
}

TEST(HttpBinding, EndsAnExchangeAtItsMaxTime)
{
    SilentServer silent;
    HttpBinding binding;
    binding.setURL(silent.url());
    binding.ReceiveTimeout = 60000;
    binding.MaxTime = 300;
    const auto e = errorOf<TransportError>([&] { post(binding, "<x/>"); });
    ASSERT_TRUE(e);
    EXPECT_TRUE(std::string(e->what()).starts_with("Operation timed out after ")) << e->what();
}

TEST(HttpBinding, GivesUpAnExchangeWhenAskedToAndStaysUsable)
{
    SilentServer silent;
    HttpBinding binding;
    binding.setURL(silent.url());
    const auto started = std::chrono::steady_clock::now();
    int asked = 0;
    binding.Hooks.abandon = [&] {
        return ++asked > 1 && std::chrono::steady_clock::now() - started > std::chrono::milliseconds(200);
    };
    EXPECT_THROW(post(binding, "<x/>"), SilentAbort);
    EXPECT_GT(asked, 1);

    LoopbackServer service(answerWith(SoapAnswer));
    binding.Hooks.abandon = [] { return false; };
    binding.setURL(service.url());
    EXPECT_EQ(post(binding, "<x/>"), SoapAnswer);
    // The server's worker would wait for the kept-alive connection's next request.
    binding.close();
}

namespace {

#ifdef _WIN32
// An authority added to the user's trusted roots for the life of the object. Windows asks the
// user before adding one; Wine does not.
class SystemTrust {
public:
    explicit SystemTrust(const std::string& pemFile)
    {
        std::ifstream in(pemFile, std::ios::binary);
        const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        DWORD size = 0;
        CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                             nullptr, nullptr);
        der_.resize(size);
        if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der_.data(),
                                  &size, nullptr, nullptr) ||
            !CertAddEncodedCertificateToSystemStoreA("ROOT", der_.data(), size))
            throw std::runtime_error("cannot add " + pemFile + " to the trusted roots");
    }
    ~SystemTrust()
    {
        HCERTSTORE store = CertOpenSystemStoreA(0, "ROOT");
        PCCERT_CONTEXT added =
            CertCreateCertificateContext(X509_ASN_ENCODING, der_.data(), static_cast<DWORD>(der_.size()));
        if (PCCERT_CONTEXT found =
                CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, added, nullptr))
            CertDeleteCertificateFromStore(found);
        CertFreeCertificateContext(added);
        CertCloseStore(store, 0);
    }
    SystemTrust(const SystemTrust&) = delete;
    SystemTrust& operator=(const SystemTrust&) = delete;

private:
    std::vector<BYTE> der_;
};

#else
// The system's bundle, for the life of the object, made of the authority in `pemFile` alone:
// SSL_CERT_FILE names it.
class SystemTrust {
public:
    explicit SystemTrust(const std::string& pemFile)
        : bundle_("system-bundle", readFile(pemFile))
    {
        setEnvironment("SSL_CERT_FILE", bundle_.path);
    }
    ~SystemTrust() { setEnvironment("SSL_CERT_FILE", ""); }
    SystemTrust(const SystemTrust&) = delete;
    SystemTrust& operator=(const SystemTrust&) = delete;

private:
    TempFile bundle_;
};
#endif

} // namespace

// Given a CA file, libcurl trusts that file alone (Schannel too): the binding gives it the
// system's own authorities with it.
TEST(HttpBindingTls, KeepsTrustingTheSystemsAuthoritiesBesideACaFile)
{
#ifdef _WIN32
    if (!underWine())
        GTEST_SKIP() << "Windows would ask the user before the test adds an authority to the trusted roots";
#endif
    const TestCertificates systems, own;
    const SystemTrust trusted(systems.caFile());
    LoopbackServer service(answerWith(SoapAnswer), systems.serverCertificate(), systems.serverKey());
    HttpBinding binding;
    binding.setURL(TestCertificates::certifiedUrl(service.url()));
    // Wine's Schannel does not check a chain itself when libcurl leaves it to it: there this
    // proves nothing, beside a CA file it does.
    EXPECT_EQ(post(binding, "<x/>"), SoapAnswer);
    binding.close();
    binding.CaFile = own.caFile();
    EXPECT_EQ(post(binding, "<x/>"), SoapAnswer);
    binding.close();
    EXPECT_EQ(service.requests().size(), 2u);
}

TEST(HttpBindingTls, TrustsTheSystemsStoreAndTheCaFileGivenButNothingElse)
{
    const TestCertificates made, other;
    LoopbackServer service(answerWith(SoapAnswer), made.serverCertificate(), made.serverKey());
    HttpBinding binding;
    binding.InvokeOptions = {TWebServiceInvokeOption::soIgnoreInvalidCerts};
    binding.setURL(TestCertificates::certifiedUrl(service.url()));
    // Wine's Schannel does not check a chain itself, as Windows' does, when libcurl leaves it to it.
    if (!underWine()) {
        const auto untrusted = errorOf<TransportError>([&] { post(binding, "<x/>"); });
        ASSERT_TRUE(untrusted);
        EXPECT_NE(std::string(untrusted->what()).find(TestCertificates::UntrustedByTheSystem), std::string::npos)
            << untrusted->what();
    }
    binding.CaFile = other.caFile();
    const auto untrusted = errorOf<TransportError>([&] { post(binding, "<x/>"); });
    ASSERT_TRUE(untrusted);
    EXPECT_NE(std::string(untrusted->what()).find(TestCertificates::UntrustedByTheCaFile), std::string::npos)
        << untrusted->what();
    EXPECT_TRUE(service.requests().empty());

    binding.CaFile = made.path("missing.pem");
    const auto unreadable = errorOf<TransportError>([&] { post(binding, "<x/>"); });
    ASSERT_TRUE(unreadable);
    EXPECT_TRUE(std::string(unreadable->what()).starts_with("Cannot read the CA file '" + binding.CaFile + "': "))
        << unreadable->what();

    binding.CaFile = made.caFile();
    EXPECT_EQ(post(binding, "<x/>"), SoapAnswer);
    binding.close();
}

namespace {

struct ScriptedScreening : ScreeningHandler {
    ScreeningOutcome screen(int status, const std::string&, Credentials& credentials) override
    {
        statuses.push_back(status);
        if (status != 401)
            return ScreeningOutcome::Success;
        if (cancel)
            return ScreeningOutcome::Cancel;
        credentials = {"weigher", "s3cret"};
        return ScreeningOutcome::Retry;
    }
    bool cancel = false;
    std::vector<int> statuses;
};

} // namespace

TEST(HttpBinding, AsksTheScreeningHandlerWhenThePasswordIsDemanded)
{
    LoopbackServer service(forWeigherOnly(answerWith(SoapAnswer, "text/xml")));
    HttpBinding binding;
    ScriptedScreening screening;
    binding.Screening = &screening;
    binding.setURL(service.url());
    EXPECT_EQ(post(binding, "<x/>"), SoapAnswer);
    EXPECT_EQ(screening.statuses, (std::vector<int>{401, 200}));

    // Without a handler the demand is a status error; with Cancel the command ends silently.
    binding.Screening = nullptr;
    const auto e = errorOf<TransportError>([&] { post(binding, "<x/>"); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->statusCode(), 401);
    screening.cancel = true;
    binding.Screening = &screening;
    EXPECT_THROW(post(binding, "<x/>"), SilentAbort);
}

TEST(HttpBinding, AnUnavailableNetworkEndsSilently)
{
    HttpBinding binding;
    binding.setURL("http://127.0.0.1:9/x");
    binding.NetworkAvailable = [] { return false; };
    EXPECT_THROW(post(binding, "<x/>"), SilentAbort);
}

TEST(HttpBinding, FetchesDocumentsByGetOnAFreshConnection)
{
    LoopbackServer service(answerWith("<definitions/>", "text/html"));
    HttpBinding binding;
    EXPECT_EQ(binding.Get(service.url("/TALUN_0602/TALUN_0602.asmx?wsdl")), "<definitions/>");
    EXPECT_EQ(binding.Get(service.url("/other")), "<definitions/>");
    const auto r = service.requests();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].method, "GET");
    EXPECT_EQ(r[0].target, "/TALUN_0602/TALUN_0602.asmx?wsdl");
    EXPECT_EQ(r[0].header("Accept"), "*/*");
    EXPECT_FALSE(r[0].hasHeader("SOAPAction"));
    EXPECT_FALSE(r[0].hasHeader("Content-Type"));
    EXPECT_NE(r[0].remotePort, r[1].remotePort);

    EXPECT_TRUE(raises<TransportError>([&] { binding.Get(""); }, "No URL was specified for 'GET'"));
}

TEST(HttpBindingProxy, CallsWithoutAnyAddressFail)
{
    THTTPRIO proxy;
    auto port = proxy.As<TALUN_0602Soap>();
    TALUN_0602_Req request;
    EXPECT_TRUE(raises<TransportError>([&] { port->SubmitDocument_0602(&request); },
                                       "No WSDL or URL property was set in the THTTPRIO component. "
                                       "You must set the WSDL or URL property before invoking the Web Service"));
}

// libcurl and its many dependencies load with the first exchange, not with
// the program: a window with its proxy set up starts without them.
TEST(HttpBindingLoading, LibcurlLoadsWithTheFirstExchange)
{
    // A fresh process, where no earlier test has loaded it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto loaded = [] { return soap::curlLibraryLoaded(); };
            THTTPRIO proxy;
            proxy.setWSDLLocation("http://127.0.0.1:9/TALUN_0602.asmx?wsdl");
            proxy.HTTPWebNode().UserName = "weigher";
            const bool atStart = loaded();
            try {
                proxy.HTTPWebNode().Get("http://127.0.0.1:9/TALUN_0602.asmx?wsdl");
            } catch (const TransportError&) {
                // Nothing listens there; the attempt alone needs the library.
            }
            std::exit(!atStart && loaded() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

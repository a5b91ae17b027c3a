// The demo weighing service: what it makes of good and bad requests, and
// the client's SOAP layer against the running program.
#include "DemoServer.h"
#include "DemoService.h"

#include "support/Answers.h"
#include "support/DemoProcess.h"
#include "support/ExpectError.h"
#include "support/GoldenRequest.h"
#include "support/LoopbackSocket.h"
#include "support/RunProgram.h"

#include "service/TALUN_0602.h"
#include "service/TestRecord.h"
#include "soap/Converter.h"
#include "soap/Errors.h"
#include "soap/Text.h"
#include "internal/XmlParser.h"

#include <httplib.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <cstdio>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace soap;

namespace {

std::string replaced(std::string text, const std::string& what, const std::string& with)
{
    const auto at = text.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    return at == std::string::npos ? text : text.replace(at, what.size(), with);
}

// The answer read as the client reads it.
std::unique_ptr<TALUN_0602_Resp> read(const demo::Reply& reply)
{
    TALUN_0602_Req request;
    const TInvocation call{&TALUN_0602Soap::TypeInfo(), 0, {static_cast<TRemotable*>(&request)}};
    return std::unique_ptr<TALUN_0602_Resp>(
        static_cast<TALUN_0602_Resp*>(SoapConverter().readAnswer(reply.body, call).release()));
}

const std::string Action = "\"" + TALUN_0602::DefaultSoapAction() + "\"";

TEST(DemoService, AcceptsTheGoldenRequest)
{
    const demo::Reply reply = demo::submit(Action, true, goldenRequest());
    EXPECT_EQ(reply.status, 200);
    const auto answer = read(reply);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->EX_SUBRC, u"0");
    EXPECT_EQ(answer->BTSSTATUS, fromUtf8(DemoAcceptsTestRecord));
    // The action may also come without quotes.
    EXPECT_EQ(demo::submit(TALUN_0602::DefaultSoapAction(), true, goldenRequest()).status, 200);
}

TEST(DemoService, TakesTheLargestWeight)
{
    const std::string body = replaced(replaced(goldenRequest(), "'23000'", "'9223372036854775807'"), "'5600'", "'0'");
    const auto answer = read(demo::submit(Action, true, body));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->BTSSTATUS,
              u"Shipment 1000000499 of vehicle 0001000473 accepted: net weight 9223372036854775807 kg");
}

TEST(DemoService, AcceptsInlineValuesUnderAnyPrefix)
{
    std::string fields;
    const auto record = TALUN_0602::testWeighingRecord();
    for (const auto& field : IM_CARWGHT::ClassInfo().Properties) {
        const bool named = field.Name == "SHNUMBER" || field.Name == "VEHICLE";
        fields += "<" + field.Name + ">" + (named ? "&lt;&amp;&gt;" : toUtf8(field.GetText(*record))) + "</" +
                  field.Name + ">";
    }
    const std::string body = "<env:Envelope xmlns:env=\"http://schemas.xmlsoap.org/soap/envelope/\"><env:Body>"
                             "<w:SubmitDocument_0602 xmlns:w=\"" + TALUN_0602::ServiceNamespace() + "\">"
                             "<TALUN_0602_Req><IM_CARWGHT>" + fields + "</IM_CARWGHT></TALUN_0602_Req>"
                             "</w:SubmitDocument_0602></env:Body></env:Envelope>";
    const auto answer = read(demo::submit(Action, true, body));
    ASSERT_TRUE(answer);
    // What came from the request is escaped in the answer.
    EXPECT_EQ(answer->BTSSTATUS, u"Shipment <&> of vehicle <&> accepted: net weight 17400 kg");
}

struct BadRequestCase {
    const char* name;
    std::function<std::string()> body;
    std::string action;
    std::string faultString;
    friend void PrintTo(const BadRequestCase& c, std::ostream* out) { *out << c.name; }
};

class BadRequest : public ::testing::TestWithParam<BadRequestCase> {};

TEST_P(BadRequest, GetsAClientFaultSayingWhatIsWrong)
{
    const auto& c = GetParam();
    const demo::Reply reply = demo::submit(c.action, !c.action.empty(), c.body());
    EXPECT_EQ(reply.status, 500);
    const auto e = errorOf<RemoteError>([&] { read(reply); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->what(), c.faultString);
    EXPECT_EQ(e->faultCode(), u"soap:Client");
}

std::string parseErrorOf(const std::string& text)
{
    try {
        parseXml(text);
    } catch (const XmlParseError& e) {
        return e.what();
    }
    return "well-formed";
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadRequest,
    ::testing::Values(
        BadRequestCase{"NotXml", [] { return std::string("weigh this"); }, Action,
                       "The request is not well-formed XML: " + parseErrorOf("weigh this")},
        BadRequestCase{"Soap12",
                       [] {
                           return std::string("<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\">"
                                              "<e:Body/></e:Envelope>");
                       },
                       Action, "The request is a SOAP 1.2 envelope; this service speaks SOAP 1.1"},
        BadRequestCase{"NoRecord",
                       [] { return replaced(goldenRequest(), "<IM_CARWGHT href=\"#2\"/>", "<IM_CARWGHT xsi:nil=\"true\"/>"); },
                       Action, "The request holds no weighing record IM_CARWGHT"},
        BadRequestCase{"MissingField",
                       [] { return replaced(goldenRequest(), "<VWGTM xsi:type=\"xsd:string\">'114449'</VWGTM>", ""); },
                       Action, "The weighing record has no field VWGTM"},
        BadRequestCase{"WrongAction", [] { return goldenRequest(); }, "\"urn:other\"",
                       "The SOAPAction is '\"urn:other\"'; expected \"" + TALUN_0602::DefaultSoapAction() + "\""},
        BadRequestCase{"NoAction", [] { return goldenRequest(); }, "",
                       "The request has no SOAPAction header; expected \"" + TALUN_0602::DefaultSoapAction() + "\""},
        BadRequestCase{"DanglingHref",
                       [] { return replaced(goldenRequest(), "<IM_CARWGHT href=\"#2\"/>", "<IM_CARWGHT href=\"#9\"/>"); },
                       Action, "The reference '#9' points to no element"},
        BadRequestCase{"ReferenceLoop",
                       [] {
                           return replaced(replaced(goldenRequest(), "<IM_CARWGHT href=\"#2\"/>", "<IM_CARWGHT href=\"#x\"/>"),
                                           "</SOAP-ENV:Body>",
                                           "<L id=\"x\" href=\"#y\"/><L id=\"y\" href=\"#x\"/></SOAP-ENV:Body>");
                       },
                       Action, "The reference '#x' points to another reference"},
        BadRequestCase{"DocumentType",
                       [] { return "<!DOCTYPE e [<!ENTITY w \"heavy\">]>" + goldenRequest().substr(goldenRequest().find("?>") + 2); },
                       Action,
                       "The request is not a SOAP 1.1 message: The message holds a document type declaration, which a SOAP "
                       "message must not have"},
        BadRequestCase{"NotAnEnvelope", [] { return std::string("<Envelope/>"); }, Action,
                       "The request is not a SOAP 1.1 message: DocumentElement "
                       "http://schemas.xmlsoap.org/soap/envelope/:Envelope expected, :Envelope found"},
        BadRequestCase{"ActionWithControlAndNonUtf8Bytes", [] { return goldenRequest(); }, "\"a\x01\xFF\"",
                       "The SOAPAction is '\"a\\x01\uFFFD\"'; expected \"" + TALUN_0602::DefaultSoapAction() + "\""},
        BadRequestCase{"OtherOperation",
                       [] { return replaced(replaced(goldenRequest(), "NS1:SubmitDocument_0602", "NS1:Cancel"),
                                            "NS1:SubmitDocument_0602", "NS1:Cancel"); },
                       Action, "The Body holds Cancel, not the operation SubmitDocument_0602"}),
    [](const auto& info) { return info.param.name; });

struct RefusalCase {
    const char* name;
    std::string what;   // replaced in the golden request
    std::string with;
    std::string code;
    std::string reason;
    friend void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

// A record the service can read but its weighing rules refuse: an answer, not a fault.
TEST_P(Refusal, AnswersWithTheRulesCodeAndTheReason)
{
    const auto& c = GetParam();
    const demo::Reply reply = demo::submit(Action, true, replaced(goldenRequest(), c.what, c.with));
    EXPECT_EQ(reply.status, 200);
    const auto answer = read(reply);
    ASSERT_TRUE(answer);
    EXPECT_EQ(toUtf8(answer->EX_SUBRC), c.code);
    EXPECT_EQ(toUtf8(answer->BTSSTATUS), c.reason);
}

const std::string Vehicle = " of vehicle 0001000473 refused: ";

INSTANTIATE_TEST_SUITE_P(
    Table, Refusal,
    ::testing::Values(
        RefusalCase{"EmptyShipment", "'1000000499'", "''", "1", "Shipment " + Vehicle + "the shipment number is empty"},
        RefusalCase{"WeightNotANumber", "'5600'", "'heavy'", "2",
                    "Shipment 1000000499" + Vehicle + "the weight VWGHT is not a whole number of kilograms: ''heavy''"},
        RefusalCase{"WeightInGrams", "'5600'", "'5600.5'", "2",
                    "Shipment 1000000499" + Vehicle + "the weight VWGHT is not a whole number of kilograms: ''5600.5''"},
        RefusalCase{"NegativeWeight", "'5600'", "'-1'", "2",
                    "Shipment 1000000499" + Vehicle + "the weight VWGHT is not a whole number of kilograms: ''-1''"},
        RefusalCase{"WeightBeyondTheLargest", "'23000'", "'9223372036854775808'", "2",
                    "Shipment 1000000499" + Vehicle +
                        "the weight MWGHT is not a whole number of kilograms: ''9223372036854775808''"},
        RefusalCase{"DayThatDoesNotExist", "<VWGDT xsi:type=\"xsd:string\">'20061031'",
                    "<VWGDT xsi:type=\"xsd:string\">'20230229'", "3",
                    "Shipment 1000000499" + Vehicle + "the date VWGDT does not exist (YYYYMMDD): ''20230229''"},
        RefusalCase{"TimeThatDoesNotExist", "'114449'", "'246000'", "3",
                    "Shipment 1000000499" + Vehicle + "the time VWGTM does not exist (HHMMSS): ''246000''"},
        RefusalCase{"NetWeightBelowZero", "'23000'", "'5000'", "4",
                    "Shipment 1000000499" + Vehicle + "the net weight is below zero: MWGHT 5000 kg less VWGHT 5600 kg"}),
    [](const auto& info) { return info.param.name; });

TEST(DemoService, TakesALeapDay)
{
    const auto answer = read(demo::submit(Action, true, replaced(goldenRequest(), "'20061031'", "'20240229'")));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->EX_SUBRC, u"0");
}

TEST(DemoServiceProcess, ServesTheFactoryPortInWsdlMode)
{
    DemoProcess demo;
    auto port = GetTALUN_0602Soap(true, demo.wsdl(), nullptr);
    const auto request = TALUN_0602::testRequest();
    const auto answer = port->SubmitDocument_0602(request.get());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->EX_SUBRC, u"0");
    EXPECT_EQ(answer->BTSSTATUS, fromUtf8(DemoAcceptsTestRecord));
    EXPECT_EQ(port->Proxy().URL(), demo.endpoint());
    port.reset();
    EXPECT_EQ(demo.stop(), 0);
}

TEST(DemoServiceProcess, ServesEveryKeptAliveClientAtOnce)
{
    DemoProcess demo;
    // More clients than a small fixed pool has threads, each keeping its connection open.
    std::vector<InterfacePtr<TALUN_0602Soap>> ports;
    const auto request = TALUN_0602::testRequest();
    for (int client = 0; client < 12; ++client) {
        ports.push_back(GetTALUN_0602Soap(false, demo.endpoint(), nullptr));
        ports.back()->Proxy().HTTPWebNode().MaxTime = 3000;
        EXPECT_NO_THROW(ports.back()->SubmitDocument_0602(request.get())) << "client " << client;
    }
    ports.clear();
    EXPECT_EQ(demo.stop(), 0);
}

TEST(DemoServiceProcess, RefusesOversizedBodiesAndUnknownPaths)
{
    DemoProcess demo;
    httplib::Client client("127.0.0.1", demo.port());
    const auto big = client.Post("/TALUN_0602/TALUN_0602.asmx", std::string(demo::MaxRequestBytes + 1, 'x'), "text/xml");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 413);
    for (const char* target : {"/", "/TALUN_0602/TALUN_0602.asmx", "/TALUN_0602/TALUN_0602.asmx?wsdl=1", "/x?wsdl"}) {
        const auto answer = client.Get(target);
        ASSERT_TRUE(answer) << target;
        EXPECT_EQ(answer->status, 404) << target;
    }
    const auto wsdl = client.Get("/TALUN_0602/TALUN_0602.asmx?WsDl");
    ASSERT_TRUE(wsdl);
    EXPECT_EQ(wsdl->status, 200);
    EXPECT_EQ(demo.stop(), 0);
}

TEST(DemoServiceProcess, RefusesAChunkedBodyOnceItPassesTheLimit)
{
    DemoProcess demo;
    const LoopbackSocket client = LoopbackSocket::connect(demo.port());
    ASSERT_TRUE(client.valid());
    client.send("POST /TALUN_0602/TALUN_0602.asmx HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n");
    const std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
    std::size_t sent = 0;
    // Up to 300 MiB, unless the answer comes first (or the demo closes the connection).
    while (sent < 300u * 1024 * 1024 && !client.readable(0) && client.send(chunk))
        sent += 0x10000;
    ASSERT_TRUE(client.readable(5000));
    char answer[64] = {};
    ASSERT_GT(client.receive(answer, sizeof answer - 1), 0);
    EXPECT_TRUE(std::string(answer).starts_with("HTTP/1.1 413 ")) << answer;
    EXPECT_LT(sent, 16u * 1024 * 1024);
    EXPECT_EQ(demo.stop(), 0);
}

TEST(DemoServiceProcess, SlowClientsHoldNoConnectionAndNoStop)
{
    DemoProcess demo;
    // More slow clients than the demo has connection threads, each sending a byte of its head every second.
    std::vector<LoopbackSocket> slow;
    for (std::size_t i = 0; i < demo::MaxConnections + 4; ++i)
        slow.push_back(LoopbackSocket::connect(demo.port()));
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        for (int second = 0; !done && second < 30; ++second) {
            for (const LoopbackSocket& s : slow)
                s.send("P");
            for (int tick = 0; tick < 10 && !done; ++tick)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    // A normal client is served all the same, once the slow ones are given up.
    {
        auto port = GetTALUN_0602Soap(false, demo.endpoint(), nullptr);
        port->Proxy().HTTPWebNode().MaxTime = 20000;
        const auto request = TALUN_0602::testRequest();
        EXPECT_NO_THROW(port->SubmitDocument_0602(request.get()));
    }
    // Every slow connection is closed by the demo: those that waited for a
    // thread once their time in one has run out.
    const auto by = std::chrono::steady_clock::now() + 2 * DemoServer::RequestTime;
    std::size_t closed = 0;
    for (const LoopbackSocket& s : slow) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(by - std::chrono::steady_clock::now());
        char byte;
        closed += s.readable(static_cast<int>(std::max<long long>(left.count(), 0))) && s.receive(&byte, 1) <= 0;
    }
    EXPECT_EQ(closed, slow.size());
    done = true;
    trickle.join();

    // Slow clients do not hold up a stop either.
    std::vector<LoopbackSocket> holding;
    for (int i = 0; i < 20; ++i) {
        holding.push_back(LoopbackSocket::connect(demo.port()));
        holding.back().send("POST / HTTP/1.1\r\n");
    }
    // Held up by them, a stop would wait for their request time; the demo stops within a tenth
    // of a second, so that time bounds it generously, under ThreadSanitizer too.
    const auto stopping = std::chrono::steady_clock::now();
    EXPECT_EQ(demo.stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, DemoServer::RequestTime);
}

// What the demo sends on a connection until it closes it (or 10 s pass), for `request`.
std::string answersUntilClosed(const DemoProcess& demo, const std::string& request)
{
    const LoopbackSocket client = LoopbackSocket::connect(demo.port());
    client.send(request);
    std::string answers;
    char buffer[4096];
    for (long got = 1; got > 0 && client.readable(10000);) {
        got = client.receive(buffer, sizeof buffer);
        if (got > 0)
            answers.append(buffer, static_cast<std::size_t>(got));
    }
    return answers;
}

std::size_t countOf(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A request the demo cannot read ends its connection: what follows on it is never taken for further requests.
TEST(DemoServiceProcess, AnUnreadableRequestClosesItsConnection)
{
    DemoProcess demo;
    const std::string wsdlRequest = "GET /TALUN_0602/TALUN_0602.asmx?wsdl HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (const auto& [name, request] : std::vector<std::pair<std::string, std::string>>{
             {"a header line that is none", "POST / HTTP/1.1\r\nx\r\n\r\n" + wsdlRequest},
             {"a header line longer than the library reads",
              "GET / HTTP/1.1\r\nX-Padding: " + std::string(9000, 'h') + "\r\n\r\n" + wsdlRequest},
             {"a request line that is none", "nonsense\r\n\r\n" + wsdlRequest}}) {
        SCOPED_TRACE(name);
        const std::string answers = answersUntilClosed(demo, request);
        EXPECT_TRUE(answers.starts_with("HTTP/1.1 400 ")) << answers.substr(0, 200);
        EXPECT_EQ(countOf(answers, "HTTP/1.1 "), 1u) << answers.substr(0, 400);
        EXPECT_EQ(answers.find("definitions"), std::string::npos);
    }
    // A well-formed request keeps its connection.
    const std::string last = "GET /TALUN_0602/TALUN_0602.asmx?wsdl HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(countOf(answersUntilClosed(demo, wsdlRequest + last), "HTTP/1.1 200 "), 2u);
}

// Requests sent back to back in one go are each answered, also one whose
// head or body the demo's read buffer takes in two parts.
TEST(DemoServiceProcess, AnswersEveryRequestSentBackToBack)
{
    DemoProcess demo;
    std::string head = "POST /TALUN_0602/TALUN_0602.asmx HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& [name, value] : goldenRequestHeaders())
        head += name + ": " + value + "\r\n";
    head += "Content-Length: " + std::to_string(goldenRequest().size()) + "\r\n";
    std::string requests;
    constexpr int Count = 40;   // some 55 KB: several fillings of the buffer
    for (int i = 0; i < Count; ++i)
        requests += head + (i + 1 == Count ? "Connection: close\r\n" : "") + "\r\n" + goldenRequest();
    const std::string answers = answersUntilClosed(demo, requests);
    EXPECT_EQ(countOf(answers, "HTTP/1.1 200 "), static_cast<std::size_t>(Count)) << answers.substr(0, 400);
    EXPECT_EQ(countOf(answers, "<EX_SUBRC xsi:type=\"xsd:string\">0</EX_SUBRC>"), static_cast<std::size_t>(Count));
}

// With chunked framing, a Content-Length beside it says nothing of the body's size (RFC 9112).
TEST(DemoServiceProcess, ChunkedFramingWinsOverADeclaredLength)
{
    DemoProcess demo;
    const std::string body = goldenRequest();
    std::string request = "POST /TALUN_0602/TALUN_0602.asmx HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2000000\r\n"
                          "Transfer-Encoding: chunked\r\nConnection: close\r\n";
    for (const auto& [name, value] : goldenRequestHeaders())
        if (name != "Content-Length")
            request += name + ": " + value + "\r\n";
    char size[16];
    std::snprintf(size, sizeof size, "%zx", body.size());
    request += "\r\n" + std::string(size) + "\r\n" + body + "\r\n0\r\n\r\n";
    const std::string answer = answersUntilClosed(demo, request);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 ")) << answer.substr(0, 300);
}

TEST(DemoServiceProcess, StopsCleanlyOnCtrlC)
{
    if (!ChildProcess::canInterrupt())
        GTEST_SKIP() << "no console event reaches another process here";
    ChildProcess demo({DEMO_SERVICE, "0"}, {});
    EXPECT_NE(demo.readLine().find("http://127.0.0.1:"), std::string::npos);
    demo.interrupt();
    EXPECT_EQ(demo.wait(), 0);
}

TEST(DemoServiceProcess, SaysSoWhenItsPortIsTaken)
{
    DemoProcess first;
    const ProgramRun second = runProgram({DEMO_SERVICE, std::to_string(first.port())});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.err, "weighing-demo-service: cannot listen on 127.0.0.1:" + std::to_string(first.port()) +
                           ": Address already in use (another program, perhaps a demo service started before, uses "
                           "the port)\n");
    EXPECT_EQ(first.stop(), 0);
}

} // namespace

// The command-line companion as a script runs it: exit codes, what it prints,
// the request it sends, and the load command's summary.
#include "Load.h"
#include "LoadCalls.h"
#include "service/Commands.h"
#include "records/OwnerFile.h"

#include "support/Answers.h"
#include "support/DemoProcess.h"
#include "support/GoldenRequest.h"
#include "support/HeldCalls.h"
#include "support/LoopbackServer.h"
#include "support/LoopbackSocket.h"
#include "support/RawServer.h"
#include "support/RecordTexts.h"
#include "support/RunProgram.h"
#include "support/SilentServer.h"
#include "support/SpecialFiles.h"
#include "support/TempFile.h"

#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <regex>

namespace {

const std::string Envelope = "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body>";
const std::string EnvelopeEnd = "</e:Body></e:Envelope>";
const std::string FaultAnswer = Envelope + "<e:Fault><faultcode>e:Server</faultcode><faultstring>Shipment "
                                           "\"1000000499\" is closed</faultstring></e:Fault>" + EnvelopeEnd;

// An answer as the contract has it, inline, with `code` and the status "held".
std::string answerWithCode(const std::string& code)
{
    return Envelope + "<r:SubmitDocument_0602Response xmlns:r=\"" + TALUN_0602::ServiceNamespace() +
           "\"><return><EX_SUBRC>" + code + "</EX_SUBRC><BTSSTATUS>held</BTSSTATUS></return>"
           "</r:SubmitDocument_0602Response>" + EnvelopeEnd;
}

// Whether the document at `path` is valid by the JUnit schema; the reason when not.
std::string junitSchemaVerdict(const std::string& path)
{
    std::string problems;
    xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(JUNIT_SCHEMA);
    xmlSchemaPtr schema = xmlSchemaParse(parser);
    xmlSchemaValidCtxtPtr validation = xmlSchemaNewValidCtxt(schema);
    xmlSchemaSetValidStructuredErrors(
        validation, [](void* out, xmlErrorPtr e) { *static_cast<std::string*>(out) += e->message; }, &problems);
    xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET);
    const int verdict = doc ? xmlSchemaValidateDoc(validation, doc) : -1;
    xmlFreeDoc(doc);
    xmlSchemaFreeValidCtxt(validation);
    xmlSchemaFree(schema);
    xmlSchemaFreeParserCtxt(parser);
    return verdict == 0 ? "valid" : problems.empty() ? "not read" : problems;
}

struct SubmitCase {
    const char* name;
    int status;
    std::string answer;
    int exitCode;
    std::string out;
    std::string err;
    friend void PrintTo(const SubmitCase& c, std::ostream* out) { *out << c.name; }
};

class Submit : public ::testing::TestWithParam<SubmitCase> {};

TEST_P(Submit, EndsWithTheExitCodeOfTheAnswer)
{
    const auto& c = GetParam();
    LoopbackServer service(answerWith(c.answer, "text/xml", c.status));
    const ProgramRun run = cli({"submit", "--endpoint", service.url()});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    // Whatever came, the output names where the call went.
    EXPECT_EQ(run.out, c.out + "endpoint: " + service.url() + "\n");
    EXPECT_EQ(run.err, c.err);
    // Exactly the request of the window's second button.
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].body, goldenRequest());
}

INSTANTIATE_TEST_SUITE_P(
    Table, Submit,
    ::testing::Values(SubmitCase{"Accepted", 200, answerWithCode("0"), 0, "0\nheld\n", ""},
                      SubmitCase{"OtherCode", 200, answerWithCode("4"), 1, "4\nheld\n", ""},
                      SubmitCase{"NoRecord", 200, Envelope + EnvelopeEnd, 1, "",
                                 "The service's answer holds no result record.\n"},
                      SubmitCase{"Fault", 500, FaultAnswer, 2, "", "Shipment \"1000000499\" is closed.\n"}),
    [](const auto& info) { return info.param.name; });

TEST(Cli, ReportsTransportAndWsdlFailuresWithExitCodeTwo)
{
    const LoopbackSocket refusing = LoopbackSocket::refusing();
    const int gone = refusing.port();
    const std::string url = "http://127.0.0.1:" + std::to_string(gone) + "/x";
    const ProgramRun refused = cli({"submit", "--endpoint", url});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("Couldn't connect to server - URL:" + url), std::string::npos) << refused.err;

    LoopbackServer service(answerWith("", "text/xml", 404));
    const ProgramRun badWsdl = cli({"submit", "--wsdl", service.url("/w?wsdl")});
    EXPECT_EQ(badWsdl.exitCode, 2);
    EXPECT_EQ(badWsdl.err, "Unable to load WSDL File/Location: " + service.url("/w?wsdl") + ".  Error [Not Found (404) - '" +
                               service.url("/w?wsdl") + "'].\n");

    const ProgramRun usage = cli({"submit", "--calls", "3"});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_TRUE(usage.err.starts_with("weighing-cli: The following arguments were not expected: 3 --calls\n"))
        << usage.err;
}

TEST(Cli, PrintsValidJsonWhateverBytesAMessageHolds)
{
    // A reason phrase in Latin-1: its bytes are no UTF-8.
    RawServer latin1("HTTP/1.1 404 Nicht gefunden: Gew\xE4hr\r\nContent-Length: 0\r\n\r\n");
    const ProgramRun run = cli({"submit", "--json", "--endpoint", latin1.url()});
    EXPECT_EQ(run.exitCode, 2);
    const auto printed = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_FALSE(printed.is_discarded()) << run.out;
    EXPECT_EQ(printed["error"], "Nicht gefunden: Gew\uFFFDhr (404) - '" + latin1.url() + "'");
    EXPECT_EQ(printed["exitCode"], 2);
}

// --json tells how the call ended in parts a script can take apart: an
// answer, a fault (with its parts), an HTTP error, no answer at all, an
// answer that cannot be read; each with its HTTP status and duration.
TEST(Cli, PrintsOneJsonObjectWithTheCallsEndingInParts)
{
    LoopbackServer accepted(answerWith(answerWithCode("0")));
    LoopbackServer faulting(answerWith(FaultAnswer, "text/xml", 500));
    LoopbackServer missing(answerWith("gone", "text/plain", 404));
    LoopbackServer unreadable(answerWith("<not-closed>", "text/xml", 200));
    const LoopbackSocket refusing = LoopbackSocket::refusing();
    struct Case {
        const char* name;
        std::string endpoint;
        nlohmann::json expected;   // every field but durationMs and the endpoint, which is the one given
    };
    for (const Case& c : {
             Case{"answer", accepted.url(),
                  {{"EX_SUBRC", "0"}, {"BTSSTATUS", "held"}, {"exitCode", 0}, {"outcome", "answer"}, {"httpStatus", 200}}},
             Case{"fault", faulting.url(),
                  {{"error", "Shipment \"1000000499\" is closed."}, {"exitCode", 2}, {"outcome", "fault"},
                   {"httpStatus", 500}, {"faultcode", "e:Server"}, {"faultstring", "Shipment \"1000000499\" is closed"},
                   {"faultactor", ""}, {"detail", ""}}},
             Case{"http error", missing.url(), {{"exitCode", 2}, {"outcome", "http-error"}, {"httpStatus", 404}}},
             Case{"no answer", "http://127.0.0.1:" + std::to_string(refusing.port()) + "/x",
                  {{"exitCode", 2}, {"outcome", "transport"}}},
             Case{"unreadable answer", unreadable.url(),
                  {{"exitCode", 2}, {"outcome", "unreadable-answer"}, {"httpStatus", 200}}},
         }) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = cli({"submit", "--json", "--endpoint", c.endpoint});
        nlohmann::json printed = nlohmann::json::parse(run.out);
        EXPECT_EQ(run.exitCode, c.expected["exitCode"].get<int>());
        ASSERT_TRUE(printed["durationMs"].is_number()) << run.out;
        EXPECT_GE(printed["durationMs"].get<double>(), 0);
        printed.erase("durationMs");
        if (!c.expected.contains("error")) {
            EXPECT_EQ(printed.contains("error"), c.expected["exitCode"] == 2) << run.out;
            printed.erase("error");
        }
        nlohmann::json expected = c.expected;
        expected["endpoint"] = c.endpoint;
        EXPECT_EQ(printed, expected) << run.out;
    }
}

TEST(Cli, WorksAgainstTheDemoServiceThroughEveryCommand)
{
    DemoProcess demo;
    const ProgramRun submitted = cli({"submit", "--wsdl", demo.wsdl()});
    EXPECT_EQ(submitted.exitCode, 0) << submitted.err;
    // In WSDL mode the endpoint named is the one the WSDL names.
    EXPECT_EQ(submitted.out, "0\n" + DemoAcceptsTestRecord + "\nendpoint: " + demo.endpoint() + "\n");

    const ProgramRun inspected = cli({"inspect", "--wsdl", demo.wsdl()});
    EXPECT_EQ(inspected.exitCode, 0) << inspected.err;
    EXPECT_EQ(inspected.out, "Service    :TALUN_0602\nLocation   :" + demo.wsdl() +
                                 "\nPort       :TALUN_0602Soap\nURL        :\nGetnamePath:HTTPRIO1\nClassName  :THTTPRIO\n"
                                 "Endpoint   :" + demo.endpoint() + "\n");

    const ProgramRun loaded = cli({"load", "--calls", "40", "--concurrency", "4", "--endpoint", demo.endpoint()});
    EXPECT_EQ(loaded.exitCode, 0) << loaded.err;
    EXPECT_TRUE(loaded.out.starts_with("verdict: PASSED\n")) << loaded.out;
    EXPECT_NE(loaded.out.find("\ncalls: 40 of 40 in "), std::string::npos) << loaded.out;
    EXPECT_NE(loaded.out.find("\nEX_SUBRC \"0\": 40\n"), std::string::npos) << loaded.out;
    EXPECT_EQ(loaded.out.find("\nerror "), std::string::npos) << loaded.out;
    EXPECT_EQ(demo.stop(), 0);
}

TEST(Cli, LoadCountsEveryCallOnce)
{
    // Over one worker's loop and over several: every third call fails, every third answers "7", the rest "0".
    for (const char* workers : {"1", "3"}) {
        SCOPED_TRACE(workers);
        std::atomic<int> calls{0};
        LoopbackServer service([&](const httplib::Request&, httplib::Response& response) {
            const int n = calls++;
            if (n % 3 == 0)
                response.status = 500, response.set_content(FaultAnswer, "text/xml");
            else
                response.set_content(answerWithCode(n % 3 == 1 ? "7" : "0"), "text/xml");
        });
        const ProgramRun run = cli(
            {"load", "--calls", "30", "--concurrency", "4", "--workers", workers, "--endpoint", service.url()});
        EXPECT_EQ(run.exitCode, 2);
        long counted = 0;
        const std::regex count(R"((EX_SUBRC|error) .*: (\d+)\n)");
        for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), count); it != std::sregex_iterator(); ++it)
            counted += std::stol((*it)[2]);
        EXPECT_EQ(counted, 30) << run.out;
        EXPECT_NE(run.out.find("error \"Shipment \"1000000499\" is closed.\": 10\n"), std::string::npos) << run.out;
        EXPECT_EQ(calls.load(), 30);
    }
}

// One worker keeps every connection's call under way at once: the first
// four calls wait at the server (up to 2 s) until all four are there.
TEST(CliLoad, OneWorkerKeepsEveryConnectionBusy)
{
    std::mutex lock;
    std::condition_variable arrived;
    int arrivals = 0, underWay = 0, most = 0;
    LoopbackServer service([&](const httplib::Request&, httplib::Response& response) {
        std::unique_lock guard(lock);
        most = std::max(most, ++underWay);
        ++arrivals;
        arrived.notify_all();
        arrived.wait_for(guard, std::chrono::seconds(2), [&] { return arrivals >= 4; });
        --underWay;
        response.set_content(answerWithCode("0"), "text/xml");
    });
    const ProgramRun run =
        cli({"load", "--calls", "8", "--concurrency", "4", "--workers", "1", "--endpoint", service.url()});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    std::lock_guard guard(lock);
    EXPECT_EQ(most, 4);
}

TEST(CliLoad, IsJudgedByItsThresholds)
{
    const LoopbackSocket refusing = LoopbackSocket::refusing();
    const int gone = refusing.port();
    // Failed calls are no calls answered: the rate is 0, the error rate 100 %.
    const ProgramRun dead = cli({"load", "--calls", "50", "--concurrency", "2", "--endpoint",
                                 "http://127.0.0.1:" + std::to_string(gone) + "/x", "--threshold", "errors<1%", "--json"});
    EXPECT_EQ(dead.exitCode, 1) << dead.err;
    const auto summary = nlohmann::json::parse(dead.out, nullptr, false);
    ASSERT_FALSE(summary.is_discarded()) << dead.out;
    EXPECT_EQ(summary["calls"], 50);
    EXPECT_EQ(summary["errors"], 50);
    EXPECT_EQ(summary["asExpected"], 0);
    EXPECT_EQ(summary["rate"], 0.0);
    EXPECT_EQ(summary["errorRate"], 1.0);
    EXPECT_EQ(summary["thresholds"][0]["threshold"], "errors<1%");
    EXPECT_EQ(summary["thresholds"][0]["held"], false);
    EXPECT_EQ(summary["thresholds"][0]["measuredAs"], "100.00 %");
    EXPECT_EQ(summary["exitCode"], 1);

    LoopbackServer service(answerWith(UsualAnswer));
    TempFile junit("load.xml");
    TempFile trace("load-trace.txt");
    const ProgramRun held = cli({"load", "--calls", "50", "--concurrency", "2", "--endpoint", service.url(),
                                 "--threshold", "p99<10s", "--threshold", "rate>1", "--junit", junit.path, "--trace",
                                 trace.path});
    EXPECT_EQ(held.exitCode, 0) << held.out << held.err;
    // The trace keeps each connection's first exchange only when every call goes well.
    const std::string traced = readFile(trace.path);
    EXPECT_NE(traced.find("# connection 1 call "), std::string::npos) << traced;
    EXPECT_NE(traced.find("# connection 2 call "), std::string::npos) << traced;
    std::size_t exchanges = 0;
    for (std::size_t at = traced.find("> POST "); at != std::string::npos; at = traced.find("> POST ", at + 1))
        ++exchanges;
    EXPECT_EQ(exchanges, 2u);
    EXPECT_NE(held.out.find("threshold p99<10s: "), std::string::npos) << held.out;
    EXPECT_EQ(junitSchemaVerdict(junit.path), "valid");
    EXPECT_NE(readFile(junit.path).find("tests=\"2\" failures=\"0\""), std::string::npos);
    // A green build's measures show in the report too.
    const std::string green = readFile(junit.path);
    EXPECT_NE(green.find("<property name=\"held\" value=\"true\"/></properties><system-out>threshold rate&gt;1: "),
              std::string::npos) << green;
    EXPECT_NE(green.find("<property name=\"measured\" value=\""), std::string::npos) << green;

    const ProgramRun crossed = cli({"load", "--calls", "50", "--concurrency", "2", "--endpoint", service.url(),
                                    "--threshold", "p99<10s", "--threshold", "rate>1000000", "--junit", junit.path});
    EXPECT_EQ(crossed.exitCode, 1) << crossed.out << crossed.err;
    EXPECT_NE(crossed.out.find(", crossed\n"), std::string::npos) << crossed.out;
    const std::string report = readFile(junit.path);
    EXPECT_NE(report.find("tests=\"2\" failures=\"1\""), std::string::npos) << report;
    EXPECT_NE(report.find("<testcase name=\"rate&gt;1000000\" classname=\"weighing-cli load\""), std::string::npos)
        << report;

    // A malformed threshold is a usage error: nothing is sent.
    const std::size_t sent = service.requests().size();
    const ProgramRun malformed =
        cli({"load", "--calls", "5", "--concurrency", "1", "--endpoint", service.url(), "--threshold", "p99<250"});
    EXPECT_EQ(malformed.exitCode, 2);
    EXPECT_NE(malformed.err.find("'p99<250' is no threshold"), std::string::npos) << malformed.err;
    EXPECT_EQ(service.requests().size(), sent);
}

// --out has a line per call, written as the run goes; the JSON series adds up to the calls.
TEST(CliLoad, WritesALinePerCallAndTheRunSecondBySecond)
{
    DemoProcess demo;
    TempFile calls("calls.csv");
    const ProgramRun run = cli({"load", "--calls", "30", "--concurrency", "3", "--endpoint", demo.endpoint(), "--out",
                                calls.path, "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto summary = nlohmann::json::parse(run.out);
    long inSeconds = 0;
    for (const auto& second : summary["perSecond"])
        inSeconds += second["calls"].get<long>();
    EXPECT_EQ(inSeconds, 30);
    std::istringstream lines(readFile(calls.path));
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "start,latency_ms,outcome,EX_SUBRC,error");
    int written = 0;
    while (std::getline(lines, line)) {
        EXPECT_TRUE(std::regex_match(line, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z,[0-9.]+,as expected,0,)")))
            << line;
        ++written;
    }
    EXPECT_EQ(written, 30);
    EXPECT_EQ(demo.stop(), 0);
}

TEST(CliLoad, AtAFixedRateCountsLatencyFromEachCallsScheduledStart)
{
    // The tenth call stalls half a second; the calls due meanwhile wait behind it.
    std::atomic<int> calls{0};
    LoopbackServer service([&](const httplib::Request&, httplib::Response& response) {
        if (++calls == 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        response.set_content(UsualAnswer, "text/xml");
    });
    const ProgramRun run = cli({"load", "--duration", "1s", "--rate", "100", "--concurrency", "1", "--endpoint",
                                service.url(), "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto summary = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_FALSE(summary.is_discarded()) << run.out;
    // 100 calls are due in the second, and no more are started after it: the count follows from
    // the schedule (call i is due at i/100 s), not from how fast the machine gets through it.
    EXPECT_EQ(summary["calls"], 100);
    EXPECT_GE(summary["seconds"].get<double>(), 0.99);
    EXPECT_GE(summary["latencyMs"]["max"].get<double>(), 500);
    // Some 50 calls were due while the server stalled: a tenth of all at least waited 100 ms (some
    // 40 did). A slower machine only makes them wait longer, so the bound holds however busy it is.
    EXPECT_GE(summary["latencyMs"]["p90"].get<double>(), 100) << run.out;
}

TEST(Cli, InspectListsWhatAWsdlAndItsImportsOffer)
{
    TempFile imported("imported.wsdl",
                      R"(<definitions xmlns="http://schemas.xmlsoap.org/wsdl/" xmlns:s12="http://schemas.xmlsoap.org/wsdl/soap12/"
    xmlns:s="http://schemas.xmlsoap.org/wsdl/soap/" xmlns:t="urn:scales" targetNamespace="urn:scales">
  <binding name="ScaleSoap" type="t:Scale">
    <s:binding style="document" transport="http://schemas.xmlsoap.org/soap/http"/>
    <operation name="Tare"><s:operation soapAction="urn:tare"/><input><s:body use="literal"/></input></operation>
  </binding>
  <binding name="ScaleSoap12" type="t:Scale">
    <s12:binding transport="http://schemas.xmlsoap.org/soap/http"/>
    <operation name="Tare"><s12:operation soapAction="urn:tare12" style="rpc"/>
      <input><s12:body use="encoded" namespace="urn:scales:rpc"/></input></operation>
  </binding>
  <service name="Scales12"><port name="Scale12" binding="t:ScaleSoap12"><s12:address location="https://scales.invalid/12"/></port></service>
</definitions>)");
    TempFile main("main.wsdl", R"(<definitions xmlns="http://schemas.xmlsoap.org/wsdl/" xmlns:s="http://schemas.xmlsoap.org/wsdl/soap/"
    xmlns:t="urn:scales" targetNamespace="urn:scales">
  <import namespace="urn:scales" location=")" + std::filesystem::path(imported.path).filename().string() + R"("/>
  <service name="Scales"><port name="Scale" binding="t:ScaleSoap"><s:address location="http://scales.invalid/11"/></port></service>
</definitions>)");
    const ProgramRun run = cli({"inspect", "--wsdl", main.path, "--operations"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "service Scales  in " + main.path + "\n"
                       "  port Scale  binding t:ScaleSoap  SOAP 1.1  address http://scales.invalid/11\n"
                       "    operation Tare  action \"urn:tare\"  style document  use literal  input namespace (none)\n"
                       "service Scales12  in " + imported.path + "\n"
                       "  port Scale12  binding t:ScaleSoap12  SOAP 1.2  address https://scales.invalid/12\n"
                       "    operation Tare  action \"urn:tare12\"  style rpc  use encoded  input namespace urn:scales:rpc\n");
    const auto listing = nlohmann::json::parse(cli({"inspect", "--wsdl", main.path, "--operations", "--json"}).out);
    const auto& port = listing["services"][1]["ports"][0];
    EXPECT_EQ(port["binding"], "t:ScaleSoap12");
    EXPECT_EQ(listing["bindings"][port["bindingIndex"].get<std::size_t>()]["operations"][0]["soapAction"], "urn:tare12");

    // The six lines as one object, and the endpoint the WSDL names for the weighing port: none here.
    const auto six = nlohmann::json::parse(cli({"inspect", "--wsdl", main.path, "--json"}).out);
    EXPECT_EQ(six, nlohmann::json({{"Service", ""}, {"Location", main.path}, {"Port", ""}, {"URL", ""},
                                   {"GetnamePath", "HTTPRIO1"}, {"ClassName", "THTTPRIO"}, {"Endpoint", ""}}));
}

// A WSDL of `ports` ports in one service naming the binding `named` (of
// `operations` operations, which `bindings` bindings of other names stand beside).
std::string manyPorts(int ports, const std::string& named, int operations, int bindings = 0)
{
    std::string text = R"(<definitions xmlns="http://schemas.xmlsoap.org/wsdl/" xmlns:s="http://schemas.xmlsoap.org/wsdl/soap/"
    xmlns:t="urn:scales" targetNamespace="urn:scales"><binding name="Shared" type="t:Scale">)";
    for (int i = 0; i < operations; ++i)
        text += "<operation name=\"Op" + std::to_string(i) + "\"><s:operation soapAction=\"urn:" + std::to_string(i) +
                "\"/></operation>";
    text += "</binding>";
    for (int i = 0; i < bindings; ++i)
        text += "<binding name=\"Other" + std::to_string(i) + "\" type=\"t:Scale\"/>";
    text += "<service name=\"Scales\">";
    for (int i = 0; i < ports; ++i)
        text += "<port name=\"P" + std::to_string(i) + "\" binding=\"" + (named.empty() ? "t:Missing" + std::to_string(i) : named) +
                "\"><s:address location=\"http://scales.invalid/\"/></port>";
    return text + "</service></definitions>";
}

TEST(Cli, InspectListsEachBindingsOperationsOnce)
{
    std::string text = manyPorts(3, "t:Shared", 2);
    text.insert(text.rfind("</service>"), "<port name=\"Lost\" binding=\"t:Missing\"/>");
    TempFile wsdl("shared.wsdl", text);
    const ProgramRun run = cli({"inspect", "--wsdl", wsdl.path, "--operations"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string operations = "    operation Op0  action \"urn:0\"  style (none)  use (none)  input namespace (none)\n"
                                   "    operation Op1  action \"urn:1\"  style (none)  use (none)  input namespace (none)\n";
    const std::string listedAbove = "    operations as listed for port P0 of service Scales\n";
    EXPECT_EQ(run.out, "service Scales  in " + wsdl.path + "\n"
                       "  port P0  binding t:Shared  SOAP 1.1  address http://scales.invalid/\n" + operations +
                       "  port P1  binding t:Shared  SOAP 1.1  address http://scales.invalid/\n" + listedAbove +
                       "  port P2  binding t:Shared  SOAP 1.1  address http://scales.invalid/\n" + listedAbove +
                       "  port Lost  binding t:Missing  (none)  address (none)\n");
    const auto listing = nlohmann::json::parse(cli({"inspect", "--wsdl", wsdl.path, "--operations", "--json"}).out);
    ASSERT_EQ(listing["bindings"].size(), 1u);
    EXPECT_EQ(listing["bindings"][0]["name"], "Shared");
    EXPECT_EQ(listing["bindings"][0]["operations"].size(), 2u);
    const auto& ports = listing["services"][0]["ports"];
    ASSERT_EQ(ports.size(), 4u);
    EXPECT_EQ(ports[2]["bindingIndex"], 0);
    EXPECT_TRUE(ports[3]["bindingIndex"].is_null());
}

// Shapes whose listing once grew with ports times operations, or with ports
// times bindings: the listing stays within a small multiple of the document.
TEST(Cli, InspectListsAWsdlOfManyPortsInItsOwnSize)
{
    for (const auto& [name, text] : {std::pair<std::string, std::string>{"OneBindingOfManyOperations",
                                                                         manyPorts(1000, "t:Shared", 1000)},
                                     {"ManyPortsNamingMissingBindings", manyPorts(5000, "", 0, 5000)}}) {
        SCOPED_TRACE(name);
        TempFile wsdl("many.wsdl", text);
        for (const bool json : {false, true}) {
            std::vector<std::string> args{"inspect", "--wsdl", wsdl.path, "--operations"};
            if (json)
                args.push_back("--json");
            const ProgramRun run = cli(args);
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_LT(run.out.size(), 2 * text.size()) << json;
        }
    }
}

TEST(Cli, SaysItsVersionSuggestsTheNearestCommandAndHelpsEachCommandWithItsOwnNotes)
{
    const ProgramRun version = cli({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(std::regex_match(version.out, std::regex("weighing-cli \\d+\\.\\d+\\.\\d+\n"))) << version.out;

    const ProgramRun mistyped = cli({"sumbit", "--endpoint", "http://127.0.0.1:1/"});
    EXPECT_EQ(mistyped.exitCode, 2);
    EXPECT_TRUE(mistyped.err.starts_with("weighing-cli: 'sumbit' is no command; did you mean 'submit'?\n"))
        << mistyped.err;
    EXPECT_TRUE(cli({"frobnicate"}).err.starts_with("weighing-cli: 'frobnicate' is no command.\n"));

    const ProgramRun load = cli({"load", "--help"});
    EXPECT_EQ(load.exitCode, 0);
    EXPECT_NE(load.out.find("--threshold"), std::string::npos);
    EXPECT_NE(load.out.find("Exit codes: with --threshold"), std::string::npos) << load.out;
    EXPECT_EQ(load.out.find("--fail-fast"), std::string::npos);
    const ProgramRun templated = cli({"template", "--help"});
    EXPECT_EQ(templated.out.find("--user"), std::string::npos);
    EXPECT_EQ(templated.out.find("Credentials:"), std::string::npos) << templated.out;
}

TEST(Cli, LoadReportsAPortItCannotSetUpAsAnError)
{
    const ProgramRun run = cli({"load", "--calls", "10", "--concurrency", "3", "--endpoint", "ftp://127.0.0.1/x"});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.out.find("error \"Invalid url 'ftp://127.0.0.1/x' - only supports 'http' and 'https' schemes.\": 3\n"),
              std::string::npos)
        << run.out;
}

TEST(Cli, CtrlCGivesUpTheCallsUnderWayAndReports)
{
    if (!ChildProcess::canInterrupt())
        GTEST_SKIP() << "no console event reaches another process here";
    HeldCalls held;
    LoopbackServer service(held.answering(UsualAnswer));
    const auto letGo = held.releasedAtEnd();
    // Ctrl-C once both connections wait for their first answer, which the server holds for a minute.
    const ProgramRun run = cli({"load", "--calls", "100", "--concurrency", "2", "--endpoint", service.url()}, {},
                               InterruptWhen{[&] { return held.holding() == 2; }});
    EXPECT_EQ(run.exitCode, 130) << run.err;
    EXPECT_TRUE(run.out.starts_with("verdict: INTERRUPTED\ninterrupted: after ")) << run.out;
    EXPECT_NE(run.out.find("\ncalls: 0 of 100 (interrupted) in "), std::string::npos) << run.out;
    EXPECT_EQ(held.arrived(), 2);
}

TEST(Cli, MaxTimeLimitsACallWhateverTheServerDoes)
{
    SilentServer silent;
    const ProgramRun run = cli({"submit", "--max-time", "0.3", "--endpoint", silent.url()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.starts_with("Operation timed out after ")) << run.err;
    // A limit of no time at all is a usage error, before anything is sent.
    const ProgramRun zero = cli({"submit", "--max-time", "0", "--endpoint", silent.url()});
    EXPECT_EQ(zero.exitCode, 2);
    EXPECT_EQ(zero.err, "weighing-cli: --max-time: Value 0 not in range 0.001000 to 86400.000000\n"
                        "Run weighing-cli --help for the commands and their options.\n");
    EXPECT_EQ(zero.out, "");
}


TEST(CliCheck, TheExampleFilePassesAgainstTheDemoAndIsReportedAsJUnit)
{
    DemoProcess demo;
    TempFile junit("report.xml");
    const ProgramRun run = cli({"check", EXAMPLE_RECORDS, "--endpoint", demo.endpoint(), "--junit", junit.path});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(run.out.starts_with("verdict: PASSED\n")) << run.out;
    EXPECT_NE(run.out.find("\nrecords: 8 of 8  passed: 8  failed: 0  errors: 0  in "), std::string::npos) << run.out;

    EXPECT_EQ(junitSchemaVerdict(junit.path), "valid");
    const auto doc = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>(
        xmlReadFile(junit.path.c_str(), nullptr, XML_PARSE_NONET), xmlFreeDoc);
    ASSERT_TRUE(doc);
    xmlNodePtr suite = xmlDocGetRootElement(doc.get());
    const auto attribute = [](xmlNodePtr node, const char* name) {
        std::unique_ptr<xmlChar, decltype(xmlFree)> value(xmlGetProp(node, BAD_CAST name), xmlFree);
        return value ? std::string(reinterpret_cast<const char*>(value.get())) : std::string("(none)");
    };
    EXPECT_EQ(attribute(suite, "tests"), "8");
    EXPECT_EQ(attribute(suite, "failures"), "0");
    EXPECT_EQ(attribute(suite, "errors"), "0");
    std::vector<std::string> names;
    for (xmlNodePtr c = xmlFirstElementChild(suite); c; c = xmlNextElementSibling(c)) {
        // The suite's properties describe the run.
        if (xmlStrEqual(c->name, BAD_CAST "properties"))
            continue;
        names.push_back(attribute(c, "name"));
        // No dot, or Jenkins would take "weighing-cli check records" for a package.
        EXPECT_EQ(attribute(c, "classname"), "weighing-cli check records_csv");
        EXPECT_EQ(attribute(c, "file"), EXAMPLE_RECORDS);
    }
    ASSERT_EQ(names.size(), 8u);
    // Named by the file's name column.
    EXPECT_EQ(names[0], "test record");
    EXPECT_EQ(names[2], "second axle in SHNUMBER, zero tare");
    EXPECT_NE(readFile(junit.path).find("<property name=\"line\" value=\"4\"/>"), std::string::npos);
    EXPECT_EQ(demo.stop(), 0);
}

TEST(CliCheck, AnAnswerOtherThanExpectedFailsTheRecordAndAnErrorIsAnError)
{
    std::string records = readFile(EXAMPLE_RECORDS);
    records.replace(records.find(",4,net weight is below zero"), 27, ",0,net weight is below zero");
    TempFile file("changed.csv", records);
    DemoProcess demo;
    TempFile junit("report.xml");
    const ProgramRun run = cli({"check", file.path, "--endpoint", demo.endpoint(), "--junit", junit.path});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find("verdict: ")),
              "line 9 \"net weight below zero\" (SHNUMBER '1000000505'): expected EX_SUBRC \"0\" and BTSSTATUS "
              "matching /net weight is below "
              "zero/, got EX_SUBRC \"4\", BTSSTATUS \"Shipment 1000000505 of vehicle 0001000480 refused: the net "
              "weight is below zero: MWGHT 5000 kg less VWGHT 5600 kg\"\n");
    EXPECT_NE(run.out.find("passed: 7  failed: 1  errors: 0"), std::string::npos) << run.out;
    EXPECT_EQ(junitSchemaVerdict(junit.path), "valid");
    EXPECT_NE(readFile(junit.path).find("failures=\"1\""), std::string::npos);
    EXPECT_NE(readFile(junit.path).find("<failure message=\"expected EX_SUBRC &quot;0&quot;"), std::string::npos);
    EXPECT_EQ(demo.stop(), 0);

    // A service that is not there: every record is an error, the run ends with 2.
    const LoopbackSocket refusing = LoopbackSocket::refusing();
    const int gone = refusing.port();
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(gone) + "/x";
    const ProgramRun refused =
        cli({"check", EXAMPLE_RECORDS, "--endpoint", nowhere, "--fail-fast", "--junit", junit.path});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.out.find("records: 1 of 8  passed: 0  failed: 0  errors: 1"), std::string::npos)
        << refused.out << refused.err;
    EXPECT_EQ(junitSchemaVerdict(junit.path), "valid");
    EXPECT_NE(readFile(junit.path).find("<error message=\"Failed to connect to 127.0.0.1"), std::string::npos);
}

TEST(CliCheck, SeveralConnectionsKeepTheFileOrder)
{
    DemoProcess demo;
    std::string records = "SHNUMBER,MNGST,STSFD,VEHICLE,VWGHT,VWGDT,VWGTM,MWGHT,MWGDT,MWGTM,JWGHT,JWGDT,JWGTM\n";
    for (int i = 0; i < 200; ++i)
        records += std::to_string(i) + ",I,1,V,5600,20061031,114449,23000,20061031,114608,17400,20061031,114608\n";
    TempFile file("many.csv", records);
    const ProgramRun run = cli({"check", file.path, "--endpoint", demo.endpoint(), "--concurrency", "4", "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::istringstream lines(run.out);
    long expected = 2;
    nlohmann::json object;
    for (std::string line; std::getline(lines, line) && !(object = nlohmann::json::parse(line)).contains("run");
         ++expected) {
        EXPECT_EQ(object["line"], expected);
        EXPECT_EQ(object["SHNUMBER"], std::to_string(expected - 2));
        EXPECT_EQ(object["result"], "passed");
    }
    EXPECT_EQ(expected, 202);
    // The run's own line ends them.
    EXPECT_EQ(object["verdict"], "PASSED");
    EXPECT_EQ(object["passed"], 200);
    EXPECT_EQ(object["run"]["concurrency"], 4);
    EXPECT_EQ(demo.stop(), 0);
}

TEST(CliCheck, TheTestRecordFromAFileGoesOutAsTheGoldenRequest)
{
    const ProgramRun made = cli({"template"});
    TempFile file("template.csv", made.out);
    LoopbackServer service(answerWith(UsualAnswer));
    // The usual answer's status is not "accepted": the record fails its expectation, but what went out counts here.
    const ProgramRun run = cli({"check", file.path, "--endpoint", service.url()});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].body, goldenRequest());
}

// send posts a body exactly as written, through the same binding, and reads
// the answer as submit does: the golden body is accepted; the demo's own
// refusals of what no written request would carry come back as its faults.
TEST(CliSend, PostsTheBodyAsWrittenAndReadsTheAnswerAsSubmitDoes)
{
    DemoProcess demo;
    const std::string envelope = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">";
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> options;
        int exitCode;
        std::string out;
        std::string err;
    };
    for (const Case& c : {
             Case{"golden", goldenRequest(), {}, 0, "0\n" + DemoAcceptsTestRecord + "\n", ""},
             Case{"no Body", envelope + "<s:Header/></s:Envelope>", {}, 2, "", "The envelope has no Body.\n"},
             Case{"not XML", "not xml", {}, 2, "",
                  "The request is not well-formed XML: Start tag expected, '<' not found\r\nLine: 1\r\nnot xml.\n"},
             Case{"SOAP 1.2", "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body/></e:Envelope>", {},
                  2, "", "The request is a SOAP 1.2 envelope; this service speaks SOAP 1.1.\n"},
             Case{"another action", goldenRequest(), {"--action", "urn:other"}, 2, "", ""},
         }) {
        SCOPED_TRACE(c.name);
        TempFile body("body.xml", c.body);
        std::vector<std::string> args{"send", body.path, "--endpoint", demo.endpoint()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProgramRun run = cli(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ(run.out, c.out + "endpoint: " + demo.endpoint() + "\n");
        if (!c.err.empty()) {
            EXPECT_EQ(run.err, c.err);
        } else if (c.exitCode == 2) {
            EXPECT_TRUE(run.err.starts_with("The SOAPAction is ")) << run.err;
        }
    }
    EXPECT_EQ(demo.stop(), 0);
}

// What went out is the body as given, with the action given, from standard
// input too; a body that cannot be read sends nothing.
TEST(CliSend, SendsTheBytesGivenAndNothingWhenTheyCannotBeRead)
{
    LoopbackServer service(answerWith(UsualAnswer));
    const std::string body = "<not-even-soap attribute='as written'>\r\n</not-even-soap>";
    const ProgramRun run = cli({"send", "-", "--endpoint", service.url(), "--action", "urn:as-written", "--json"}, body);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].body, body);
    EXPECT_EQ(service.requests()[0].header("SOAPAction"), "\"urn:as-written\"");

    const ProgramRun missing = cli({"send", "no-such-body.xml", "--endpoint", service.url()});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_EQ(missing.err, "Cannot read the request body 'no-such-body.xml'\n");
    EXPECT_EQ(service.requests().size(), 1u);
}

// expect_max_ms: an answer slower than the record allows does not pass, and
// the report says so; a column of notes goes along unsent.
TEST(CliCheck, AnAnswerSlowerThanTheRecordAllowsFails)
{
    LoopbackServer service(answerWith(answerWithCode("0")));
    const std::string template_ = cli({"template"}).out;
    const std::string header = template_.substr(0, template_.find('\n'));
    std::string row = template_.substr(template_.find('\n') + 1, template_.rfind('\n') - template_.find('\n') - 1);
    // Any status passes: the time alone decides.
    row.replace(row.find(",0,accepted,"), 12, ",0,,");
    TempFile file("timed.csv", "#ticket," + header + ",expect_max_ms\nWEIGH-1," + row + ",0.000001\nWEIGH-2," + row +
                                   ",60000\n");
    const ProgramRun run = cli({"check", file.path, "--endpoint", service.url()});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.out.find("line 2 \"test record\" (SHNUMBER '1000000499'): expected EX_SUBRC \"0\" within 1e-06 ms, "
                           "got EX_SUBRC \"0\", BTSSTATUS \"held\" in "),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("passed: 1  failed: 1"), std::string::npos) << run.out;
    ASSERT_EQ(service.requests().size(), 2u);
    EXPECT_EQ(service.requests()[0].body.find("WEIGH-1"), std::string::npos);
}

// {{seq}} gives every call of a load over a record file its own shipment
// number, however many connections take them; an unknown name sends nothing.
TEST(CliLoad, MakesEachCallsGeneratedValuesAgain)
{
    LoopbackServer service(answerWith(answerWithCode("0")));
    const std::string template_ = cli({"template"}).out;
    std::string row = template_.substr(template_.find('\n') + 1);
    row.replace(0, row.find(','), "'77{{seq}}'");
    TempFile file("generated.csv", template_.substr(0, template_.find('\n') + 1) + row);
    const ProgramRun run = cli({"load", "--calls", "40", "--concurrency", "4", "--records", file.path, "--endpoint",
                                service.url()});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;   // "held" is not "accepted": sent all the same
    std::set<std::string> shipments;
    const std::string tag = "<SHNUMBER xsi:type=\"xsd:string\">";
    for (const auto& request : service.requests()) {
        const std::size_t at = request.body.find(tag);
        ASSERT_NE(at, std::string::npos);
        const std::size_t start = at + tag.size();
        shipments.insert(request.body.substr(start, request.body.find('<', start) - start));
    }
    EXPECT_EQ(service.requests().size(), 40u);
    EXPECT_EQ(shipments.size(), 40u);
    EXPECT_TRUE(shipments.count("'7740'")) << *shipments.begin();

    row.replace(0, row.find(','), "'{{shipment}}'");
    TempFile unknown("unknown.csv", template_.substr(0, template_.find('\n') + 1) + row);
    const ProgramRun refused = cli({"check", unknown.path, "--endpoint", service.url()});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.err.starts_with(unknown.path + ":2: SHNUMBER: holds {{shipment}}, which is no generated value"))
        << refused.err;
    EXPECT_EQ(service.requests().size(), 40u);
}

#ifndef _WIN32
// The body element of a page as headless Chromium leaves it once its scripts ran.
std::string renderedBody(const std::string& path)
{
    const ProgramRun run = runProgram({"/usr/bin/chromium", "--headless=new", "--no-sandbox", "--disable-gpu",
                                       "--virtual-time-budget=3000", "--dump-dom", "file://" + path});
    const std::size_t at = run.out.find("<body");
    return at == std::string::npos ? "no page: " + run.err.substr(0, 500) : run.out.substr(at, run.out.find('>', at) - at + 1);
}

// The HTML reports open in a real browser without a script error, and their
// charts are drawn from the run's figures; what a record holds is text there, never markup.
TEST(CliReports, HtmlReportsRenderTheirChartsInABrowser)
{
    DemoProcess demo;
    TempFile loadReport("load.html"), checkReport("check.html");
    const ProgramRun load = cli({"load", "--calls", "40", "--concurrency", "2", "--endpoint", demo.endpoint(), "--threshold",
                                 "p99<10s", "--html", loadReport.path});
    ASSERT_EQ(load.exitCode, 0) << load.err;
    std::string records = readFile(EXAMPLE_RECORDS);
    records.replace(records.find(",test record"), 12, ",<b>test</b> record");
    TempFile file("records.csv", records);
    const ProgramRun check = cli({"check", file.path, "--endpoint", demo.endpoint(), "--html", checkReport.path});
    ASSERT_EQ(check.exitCode, 0) << check.err;
    const std::string page = readFile(checkReport.path);
    EXPECT_NE(page.find("&lt;b&gt;test&lt;/b&gt; record"), std::string::npos);
    EXPECT_EQ(page.find("<b>test</b>"), std::string::npos);

    const std::string loadBody = renderedBody(loadReport.path);
    EXPECT_TRUE(std::regex_search(loadBody, std::regex(R"(data-charts="3" data-figures="[1-9][0-9]*")"))) << loadBody;
    EXPECT_EQ(loadBody.find("data-error"), std::string::npos) << loadBody;
    const std::string checkBody = renderedBody(checkReport.path);
    EXPECT_NE(checkBody.find("data-charts=\"1\" data-figures=\"4\""), std::string::npos) << checkBody;
    EXPECT_EQ(checkBody.find("data-error"), std::string::npos) << checkBody;
    EXPECT_EQ(demo.stop(), 0);

    // An interrupted run's report renders too, its verdict in the interrupted style, never the passed one.
    HeldCalls held;
    LoopbackServer holding(held.answering(UsualAnswer));
    const auto letGo = held.releasedAtEnd();
    TempFile interruptedReport("interrupted.html");
    const ProgramRun interrupted =
        cli({"load", "--duration", "20s", "--endpoint", holding.url(), "--html", interruptedReport.path}, {},
            InterruptWhen{[&] { return held.holding() == 1; }});
    EXPECT_EQ(interrupted.exitCode, 130) << interrupted.err;
    const std::string interruptedBody = renderedBody(interruptedReport.path);
    EXPECT_TRUE(std::regex_search(interruptedBody, std::regex(R"(data-charts="3")"))) << interruptedBody;
    EXPECT_EQ(interruptedBody.find("data-error"), std::string::npos) << interruptedBody;
    const std::string page2 = readFile(interruptedReport.path);
    EXPECT_NE(page2.find("<p class=\"verdict interrupted\" id=\"verdict\">INTERRUPTED after "), std::string::npos);
    EXPECT_EQ(page2.find("verdict passed"), std::string::npos);
}
#endif

TEST(CliCheck, AFaultyFileSendsNothing)
{
    std::string records = readFile(EXAMPLE_RECORDS);
    records += "'1',I,1,V,5600\n";
    TempFile file("ragged.csv", records);
    LoopbackServer service(answerWith(UsualAnswer));
    const ProgramRun run = cli({"check", file.path, "--endpoint", service.url()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, file.path + ":10: the row has 5 fields, the header 16.\n");
    EXPECT_TRUE(service.requests().empty());
    // From standard input, by the format given.
    const ProgramRun piped = cli({"check", "-", "--format", "csv", "--endpoint", service.url()}, records);
    EXPECT_EQ(piped.err, "-:10: the row has 5 fields, the header 16.\n");
    EXPECT_TRUE(service.requests().empty());
}

TEST(CliCheck, TracesEveryExchangeWithTheCredentialsMasked)
{
    LoopbackServer service(forWeigherOnly(answerWith(UsualAnswer, "text/xml")));
    TempFile trace("trace.txt");
    TempFile password("password", "s3cret\n");
    std::filesystem::permissions(password.path, std::filesystem::perms::owner_read);
    const ProgramRun run = cli({"submit", "--endpoint", service.url(), "--user", "weigher", "--password-file",
                                password.path, "--trace", trace.path});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string traced = readFile(trace.path);
    EXPECT_EQ(traced.find("d2VpZ2hlcjpzM2NyZXQ="), std::string::npos) << traced;
    EXPECT_EQ(traced.find("s3cret"), std::string::npos);
    EXPECT_NE(traced.find("> Authorization: ***\n"), std::string::npos) << traced;
    EXPECT_NE(traced.find("> POST /TALUN_0602/TALUN_0602.asmx HTTP/1.1\n"), std::string::npos) << traced;
    EXPECT_NE(traced.find("< HTTP/1.1 401 Unauthorized\n"), std::string::npos) << traced;
    EXPECT_NE(traced.find(goldenRequest()), std::string::npos);
    EXPECT_NE(traced.find(UsualAnswer), std::string::npos);

    // In WSDL mode the document's fetch is an exchange of the command too.
    DemoProcess demo;
    const ProgramRun viaWsdl = cli({"submit", "--wsdl", demo.wsdl(), "--trace", trace.path});
    EXPECT_EQ(viaWsdl.exitCode, 0) << viaWsdl.err;
    const std::string fetched = readFile(trace.path);
    EXPECT_NE(fetched.find("> GET /TALUN_0602/TALUN_0602.asmx?wsdl HTTP/1.1\n"), std::string::npos) << fetched;
    EXPECT_NE(fetched.find("> POST /TALUN_0602/TALUN_0602.asmx HTTP/1.1\n"), std::string::npos) << fetched;
    EXPECT_EQ(demo.stop(), 0);
}

TEST(CliCheck, LoadCyclesThroughARecordFile)
{
    DemoProcess demo;
    const ProgramRun run = cli({"load", "--calls", "16", "--concurrency", "2", "--endpoint", demo.endpoint(),
                                "--records", EXAMPLE_RECORDS});
    // Every answer is the one its record expects.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("as expected: 16 ("), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("EX_SUBRC \"0\": 6\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("EX_SUBRC \"3\": 4\n"), std::string::npos) << run.out;
    EXPECT_EQ(demo.stop(), 0);
}

// Kept ahead or read on as the calls go, a run sends the same: each record
// in turn, its request as submit writes it, and a generated value made anew
// for every call.
TEST(LoadCalls, CycleThroughTheRecordsWhetherKeptOrReadOn)
{
    std::string records = recordTemplate();
    const std::string row = records.substr(records.find('\n') + 1);
    for (const char* shipment : {"'1000000001'", "'1000000002'", "'{{seq}}'"})
        records += std::regex_replace(row, std::regex("'1000000499'"), shipment);
    TempFile file("load-calls.csv", records);
    auto port = GetTALUN_0602Soap(false, "http://127.0.0.1:9/x", nullptr);
    const auto sent = [&](std::size_t mostKept) {
        RecordSource source(file.path, "", "");
        LoadCalls calls(&source, mostKept);
        calls.prepare(*port);
        std::vector<std::string> shipments;
        for (long i = 0; i < 9; ++i) {
            const auto call = calls.next(i, *port);
            EXPECT_EQ(call->body, submissionRequest(*port, *call->row.request()).first);
            shipments.push_back(call->row.values.front());
        }
        return shipments;
    };
    const std::vector<std::string> expected{"'1000000499'", "'1000000001'", "'1000000002'", "'4'",
                                            "'1000000499'", "'1000000001'", "'1000000002'", "'8'", "'1000000499'"};
    EXPECT_EQ(sent(LoadCalls::MostKept), expected);
    EXPECT_EQ(sent(1), expected);
}

TEST(LoadSummary, CountsAnswersAndErrorsApartAndTakesLatenciesOfAnswersOnly)
{
    LoadSummary summary;
    for (int ms = 100; ms >= 1; --ms)
        summary.add({static_cast<double>(ms), ms == 7 ? "4" : "0", {}, ms != 7});
    summary.add({5000, {}, "Timeout."});
    const std::string report = summary.report(101, std::chrono::seconds(2), false);
    EXPECT_TRUE(report.starts_with("calls: 101 of 101 in 2.00 s\n"
                                   "as expected: 99 (49.5 calls/s)  not as expected: 1  errors: 1 (0.99 %)\n"
                                   "latency ms of answered calls:  p50 50.015  p90 90.047  p95 95.039  p99 99.007  "
                                   "p99.9 100.000  max 100.000  mean 50.500\n"))
        << report;
    EXPECT_NE(report.find("\nEX_SUBRC \"0\": 99\nEX_SUBRC \"4\": 1\nerror \"Timeout.\": 1\n"), std::string::npos);
    EXPECT_EQ(summary.exitCode(), 2);
}

TEST(LoadSummary, KeepsEveryLatencyWithinATenthOfAPercentInFixedMemory)
{
    LatencyHistogram histogram;
    const std::size_t before = sizeof histogram;
    std::vector<double> values;
    for (double ms = 0.001; ms < 3.6e6; ms *= 1.37)
        values.push_back(ms);
    for (const double ms : values)
        histogram.add(ms);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double p = 100.0 * static_cast<double>(i + 1) / static_cast<double>(values.size());
        EXPECT_NEAR(histogram.percentile(p), values[i], values[i] * 0.001 + 0.0005) << p;
    }
    EXPECT_EQ(histogram.max(), values.back());
    EXPECT_EQ(sizeof histogram, before);
}

struct ThresholdCase {
    std::string text;
    std::string measured;   // the verdict's line; empty: the text is refused
};

TEST(LoadSummary, JudgesThresholds)
{
    LoadSummary summary;
    for (int i = 1; i <= 1000; ++i)
        summary.add({static_cast<double>(i) / 10, "0", {}});
    summary.add({1, {}, "Timeout."});
    const std::chrono::seconds elapsed(2);
    for (const ThresholdCase& c : std::vector<ThresholdCase>{
             {"p99<250ms", "threshold p99<250ms: 99.007 ms, held"},
             {"p99<0.05s", "threshold p99<0.05s: 99.007 ms, crossed"},
             {"p99.9<100ms", "threshold p99.9<100ms: 99.903 ms, held"},
             {"max<100ms", "threshold max<100ms: 100.000 ms, crossed"},
             {"mean<51ms", "threshold mean<51ms: 50.050 ms, held"},
             {"errors<0.09%", "threshold errors<0.09%: 0.10 %, crossed"},
             {"errors<1%", "threshold errors<1%: 0.10 %, held"},
             {"rate>499", "threshold rate>499: 500.0 calls/s, held"},
             {"rate>500", "threshold rate>500: 500.0 calls/s, crossed"},
             // As k6 users write them.
             {"p99 < 250ms", "threshold p99 < 250ms: 99.007 ms, held"},
             {"p(95)<0.1s", "threshold p(95)<0.1s: 95.039 ms, held"},
             {"avg<51ms", "threshold avg<51ms: 50.050 ms, held"},
             {"failures<1%", "threshold failures<1%: 0.00 %, held"},
             {"p0<1ms", ""}, {"p101<1ms", ""}, {"p99<250", ""}, {"errors<1", ""}, {"rate<5", ""}, {"", ""},
             {"p(99<250ms", ""}, {"failures>1%", ""}, {"p99<" + std::string(400, '9') + "ms", ""},
             {"p(" + std::string(400, '9') + ")<1ms", ""}, {"p" + std::string(400, '9') + "<1ms", ""}}) {
        if (c.measured.empty()) {
            EXPECT_THROW(Threshold::parse(c.text), std::invalid_argument) << c.text;
            continue;
        }
        EXPECT_EQ(summary.verdict(Threshold::parse(c.text), elapsed), c.measured);
    }
    EXPECT_EQ(summary.exitCode({Threshold::parse("p99<250ms"), Threshold::parse("rate>1")}, elapsed), 0);
    EXPECT_EQ(summary.exitCode({Threshold::parse("p99<250ms"), Threshold::parse("rate>500")}, elapsed), 1);
}

// failures: the answers not as expected among the answers; a run that
// nothing answered holds no such threshold and shows no latency.
TEST(LoadSummary, JudgesTheShareOfAnswersNotAsExpected)
{
    LoadSummary summary;
    summary.add({1, "0", {}, true});
    summary.add({1, "0", {}, true});
    summary.add({1, "4", {}, false});
    summary.add({1, {}, "Timeout.", true});
    EXPECT_EQ(summary.verdict(Threshold::parse("failures<10%"), std::chrono::seconds(1)),
              "threshold failures<10%: 33.33 %, crossed");
    EXPECT_EQ(summary.exitCode({Threshold::parse("failures<50%")}), 0);

    LoadSummary unanswered;
    unanswered.add({1, {}, "Timeout.", true});
    EXPECT_EQ(unanswered.verdict(Threshold::parse("failures<10%"), std::chrono::seconds(1)),
              "threshold failures<10%: no call answered, crossed");
    const std::string report = unanswered.report(1, std::chrono::seconds(1), false);
    EXPECT_NE(report.find("\nlatency ms: no call was answered\n"), std::string::npos) << report;
    EXPECT_TRUE(unanswered.json(1, std::chrono::seconds(1), false)["latencyMs"].is_null());
}

// The run second by second, by when its calls ended: empty seconds stay in
// the series, and its calls add up to the run's.
TEST(LoadSummary, KeepsTheRunSecondBySecond)
{
    LoadSummary summary;
    summary.add({200, "0", {}, true, 0.1});    // ends at 0.3 s
    summary.add({100, "4", {}, false, 1.4});   // ends at 1.5 s
    summary.add({0, {}, "Timeout.", true, 3.1});
    summary.add({50, "0", {}, true, 3.5});
    const std::vector<LoadSummary::Second> seconds = summary.seconds();
    ASSERT_EQ(seconds.size(), 4u);
    EXPECT_EQ(seconds[0].calls, 1);
    EXPECT_EQ(seconds[0].asExpected, 1);
    EXPECT_EQ(seconds[1].failures, 1);
    EXPECT_EQ(seconds[2].calls, 0);
    EXPECT_FALSE(seconds[2].answered);
    EXPECT_EQ(seconds[3].calls, 2);
    EXPECT_EQ(seconds[3].errors, 1);
    EXPECT_NEAR(seconds[3].p99, 50, 0.1);
    const auto json = summary.json(4, std::chrono::seconds(4), false)["perSecond"];
    ASSERT_EQ(json.size(), 4u);
    EXPECT_TRUE(json[2]["p50"].is_null());
}

TEST(LoadSummary, CountsErrorsThatDifferInTheirFiguresAsOne)
{
    LoadSummary summary;
    for (const char* ms : {"0", "1", "12"})
        summary.add({1, {}, std::string("Failed to connect to 127.0.0.1 port 5 after ") + ms + " ms: refused.", false});
    summary.add({1, {}, "Not Found (404) - 'http://x/'.", false});
    const std::string report = summary.report(4, std::chrono::seconds(1), false);
    EXPECT_NE(report.find("\nerror \"Failed to connect to 127.0.0.1 port 5 after 0 ms: refused.\": 3\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("\nerror \"Not Found (404) - 'http://x/'.\": 1\n"), std::string::npos) << report;
}

// However many codes and kinds of error a run meets, the summary keeps 20 of
// each apart and counts the rest together: its size stays flat.
TEST(LoadSummary, KeepsTwentyGroupsOfEachAndCountsTheRestAsOther)
{
    LoadSummary summary;
    for (int i = 0; i < 30; ++i) {
        summary.add({1, "c" + std::to_string(i), {}, false});
        summary.add({1, {}, "Kind " + std::string(1, static_cast<char>('a' + i % 26)) + std::string(i / 26, 'x') + ".", false});
    }
    const auto json = summary.json(0, std::chrono::seconds(1), false);
    EXPECT_EQ(json["codes"].size(), LoadSummary::MaxGroups + 1);
    EXPECT_EQ(json["codes"]["(other)"], 10);
    EXPECT_EQ(json["errorKinds"].size(), LoadSummary::MaxGroups + 1);
    EXPECT_EQ(json["errorKinds"].back(), nlohmann::ordered_json({{"message", "(other)"}, {"count", 10}}));
    const std::string report = summary.report(0, std::chrono::seconds(1), false);
    EXPECT_NE(report.find("\nEX_SUBRC (other): 10\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\nerror (other): 10\n"), std::string::npos) << report;
}

// A file of many records keeps its figures in bounded room: the records past
// the first thousand are counted together, and each record's room grows only
// with the distinct latencies its calls met.
TEST(LoadSummary, KeepsAThousandRecordsApartAndCountsTheRestAsOther)
{
    LoadSummary summary(true);
    const std::string name = "record";
    for (long line = 2; line < 2 + static_cast<long>(LoadSummary::MaxRecords) + 50; ++line)
        for (int call = 0; call < 2; ++call)
            summary.add({0.5 + call, "0", {}, line % 2 == 0, 0, line, name});
    const auto json = summary.json(0, std::chrono::seconds(1), false);
    ASSERT_EQ(json["records"].size(), LoadSummary::MaxRecords + 1);
    const auto& other = json["records"].back();
    EXPECT_TRUE(other["line"].is_null());
    EXPECT_EQ(other["name"], "(other)");
    EXPECT_EQ(other["calls"], 100);
    EXPECT_EQ(other["failures"], 50);
    EXPECT_EQ(json["records"][0]["p50"], 0.5);
    EXPECT_EQ(json["records"][0]["p95"], 1.5);
    EXPECT_NE(summary.report(0, std::chrono::seconds(1), false).find("\nrecords (other): calls 100  failures 50  p50 "),
              std::string::npos);
}

TEST(LoadSummary, CountsCallsNotAnsweredWithinTheGraceAsFailures)
{
    LoadSummary summary;
    summary.add({1, "0", {}});
    summary.addNotAnswered();
    EXPECT_EQ(summary.exitCode(), 2);
    EXPECT_EQ(summary.errorRate(), 0.5);
    EXPECT_NE(summary.report(0, std::chrono::seconds(1), false)
                  .find("errors: 0  not answered within the grace after the time ended: 1 (50.00 %)\n"),
              std::string::npos);
}

// Values out of range are usage errors, before anything is sent.
TEST(CliLoad, RefusesNumbersOutOfRange)
{
    LoopbackServer service(answerWith(UsualAnswer));
    const std::string nines(400, '9');
    for (const auto& [args, err] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--duration", nines}, "weighing-cli: --duration: '" + nines + "' is no duration: a run takes at most "
                                     "1000000000 s (some 31 years)\n"},
             {{"--duration", "99999999999h", "--calls", "3"},
              "weighing-cli: --duration: '99999999999h' is no duration: a run takes at most 1000000000 s (some 31 "
              "years)\n"},
             {{"--calls", "3", "--threshold", "p99<" + nines + "ms"},
              "weighing-cli: --threshold: the limit of 'p99<" + nines + "ms' is too large\n"},
             {{"--calls", "3", "--threshold", "rate>" + nines}, "weighing-cli: --threshold: the limit of 'rate>" + nines +
                                                                    "' is too large\n"}}) {
        std::vector<std::string> run{"load", "--concurrency", "1", "--endpoint", service.url()};
        run.insert(run.end(), args.begin(), args.end());
        const ProgramRun refused = cli(run);
        EXPECT_EQ(refused.exitCode, 2) << args[0];
        EXPECT_EQ(refused.err, err + "Run weighing-cli --help for the commands and their options.\n");
        EXPECT_EQ(refused.out, "");
    }
    EXPECT_TRUE(service.requests().empty());
}

// The run's time ends the calls under way: a server that never answers holds it no longer.
TEST(CliLoad, TheDurationEndsTheCallsUnderWay)
{
    HeldCalls held;
    LoopbackServer service(held.answering(UsualAnswer));
    const auto letGo = held.releasedAtEnd();
    const auto started = std::chrono::steady_clock::now();
    // Without a grace the calls under way are given up at the end.
    const ProgramRun run = cli(
        {"load", "--duration", "1s", "--concurrency", "2", "--grace", "0", "--endpoint", service.url(), "--json"});
    // Given up within about a second of the end; 20 s bounds that generously and stays below
    // the minute the server holds each call.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_EQ(run.exitCode, 2) << run.err;
    const auto summary = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_FALSE(summary.is_discarded()) << run.out;
    EXPECT_EQ(summary["calls"], 0);
    EXPECT_EQ(summary["notAnswered"], 2);
    EXPECT_EQ(summary["errorRate"], 1.0);
    EXPECT_EQ(held.arrived(), 2);
}

// With --duration the rate is over the whole duration, also where the last call was due before its end.
TEST(CliLoad, ARateIsOverTheDuration)
{
    LoopbackServer service(answerWith(UsualAnswer));
    const ProgramRun run = cli({"load", "--rate", "2", "--duration", "2s", "--concurrency", "1", "--endpoint",
                                service.url(), "--json", "--threshold", "rate>2.5"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const auto summary = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_FALSE(summary.is_discarded()) << run.out;
    // Calls are due at 0, 0.5, 1 and 1.5 s.
    EXPECT_EQ(summary["calls"], 4);
    EXPECT_GE(summary["seconds"].get<double>(), 2.0);
    EXPECT_DOUBLE_EQ(summary["rate"].get<double>(), 4 / summary["seconds"].get<double>());
    EXPECT_FALSE(summary["thresholds"][0]["held"].get<bool>());
}

TEST(CliCheck, CtrlCEndsARunOverAnyNumberOfConnectionsWithItsReports)
{
    if (!ChildProcess::canInterrupt())
        GTEST_SKIP() << "no console event reaches another process here";
    // The fifth record's call is held; the other connections run ahead until
    // the results after it fill their bound (16 a connection), then wait for it.
    HeldCalls held([](const httplib::Request& request) { return request.body.find(">5<") != std::string::npos; });
    LoopbackServer service(held.answering(UsualAnswer));
    const auto letGo = held.releasedAtEnd();
    for (const int connections : {1, 2, 4}) {
        SCOPED_TRACE(connections);
        TempFile junit("interrupted.xml");
        const int arrivedBefore = held.arrived();
        // Every record the run can send before it waits for the fifth: the four before it, and
        // with more than one connection the others until the bound.
        const int sendable = connections == 1 ? 5 : 4 + 16 * connections;
        const ProgramRun run = cli({"check", "-", "--endpoint", service.url(), "--concurrency",
                                    std::to_string(connections), "--junit", junit.path},
                                   acceptedRecords(400),
                                   InterruptWhen{[&] { return held.arrived() - arrivedBefore == sendable; }});
        EXPECT_EQ(run.exitCode, 130) << run.err;
        std::smatch counts;
        ASSERT_TRUE(std::regex_search(run.out, counts,
                                      std::regex("records: (\\d+) of 400 \\(interrupted\\)  passed: (\\d+)  failed: 0  "
                                                 "errors: 0  given up: (\\d+)  not sent: (\\d+)  in ")))
            << run.out;
        // The fifth is given up, and any other call whose answer was still on its way.
        const long reported = std::stol(counts[1]), passed = std::stol(counts[2]), givenUp = std::stol(counts[3]);
        EXPECT_GE(givenUp, 1);
        EXPECT_EQ(reported, passed + givenUp);
        EXPECT_EQ(reported, sendable);
        const long skipped = 400 - passed;
        EXPECT_EQ(std::stol(counts[4]), 400 - reported);
        EXPECT_NE(run.out.find("line 6 SHNUMBER 5: expected EX_SUBRC \"0\", got no answer: the call was given up on "
                               "Ctrl-C\n"),
                  std::string::npos)
            << run.out;
        // Every record of the file is a test case: those not sent are skipped.
        EXPECT_EQ(junitSchemaVerdict(junit.path), "valid");
        const std::string report = readFile(junit.path);
        // And the run itself fails as interrupted, so that the report never shows green.
        EXPECT_NE(report.find("tests=\"401\" failures=\"1\" errors=\"0\" skipped=\"" + std::to_string(skipped) + "\""),
                  std::string::npos);
        EXPECT_NE(report.find("<property name=\"verdict\" value=\"INTERRUPTED\"/>"), std::string::npos) << report;
        EXPECT_NE(report.find("<testcase name=\"run interrupted\""), std::string::npos);
        EXPECT_NE(report.find("<failure message=\"run interrupted after " + std::to_string(passed) + " of 400 records\" "
                              "type=\"RunInterrupted\">"),
                  std::string::npos)
            << report;
        EXPECT_NE(report.find("<testcase name=\"400\""), std::string::npos);
        EXPECT_NE(report.find("<skipped message=\"not sent: the run was interrupted\"/>"), std::string::npos);
    }
}

TEST(CliCheck, AFailFastReportListsEveryRecordWithWhatASentRecordExchanged)
{
    // Record 3 is answered with another code; the password is needed.
    LoopbackServer service(forWeigherOnly([](const httplib::Request& request, httplib::Response& response) {
        response.set_content(request.body.find(">3<") != std::string::npos ? answerWithCode("4") : UsualAnswer,
                             "text/xml");
    }));
    TempFile password("password", "s3cret\n");
    std::filesystem::permissions(password.path, std::filesystem::perms::owner_read);
    TempFile records("six.csv", acceptedRecords(6));
    TempFile junit("report.xml");
    TempFile trace("trace.txt");
    const ProgramRun run = cli({"check", records.path, "--endpoint", service.url(), "--user", "weigher",
                                "--password-file", password.path, "--fail-fast", "--junit", junit.path, "--trace",
                                trace.path});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.out.find("records: 3 of 6  passed: 2  failed: 1  errors: 0  not sent: 3  in "), std::string::npos)
        << run.out;

    EXPECT_EQ(junitSchemaVerdict(junit.path), "valid");
    const std::string report = readFile(junit.path);
    EXPECT_NE(report.find("tests=\"6\" failures=\"1\" errors=\"0\" skipped=\"3\""), std::string::npos) << report;
    const std::string failed = report.substr(report.find("<testcase name=\"3\""));
    const std::string exchanged = failed.substr(0, failed.find("</testcase>"));
    EXPECT_NE(exchanged.find("<system-out>"), std::string::npos) << exchanged;
    EXPECT_NE(exchanged.find("&gt; POST /TALUN_0602/TALUN_0602.asmx HTTP/1.1\n"), std::string::npos) << exchanged;
    EXPECT_NE(exchanged.find("&gt; Authorization: ***\n"), std::string::npos) << exchanged;
    EXPECT_NE(exchanged.find("&lt; HTTP/1.1 200 OK\n"), std::string::npos) << exchanged;
    EXPECT_NE(exchanged.find("&lt;EX_SUBRC&gt;4&lt;/EX_SUBRC&gt;"), std::string::npos) << exchanged;
    EXPECT_EQ(report.find("d2VpZ2hlcjpzM2NyZXQ="), std::string::npos);
    // Passed cases carry no exchange; those not sent say why.
    EXPECT_EQ(report.substr(0, report.find("<testcase name=\"3\"")).find("<system-out>"), std::string::npos);
    std::string className = "weighing-cli check " + std::filesystem::path(records.path).filename().string();
    className.replace(className.rfind('.'), 1, "_");
    for (const char* name : {"4", "5", "6"})
        EXPECT_NE(report.find(std::string("<testcase name=\"") + name + "\" classname=\"" + className + "\" "
                              "file=\"" + records.path + "\" time=\"0.000\"><properties><property name=\"line\" "
                              "value=\"" + std::to_string(std::stoi(name) + 1) + "\"/><property name=\"SHNUMBER\" "
                              "value=\"" + name + "\"/></properties><skipped message=\"not sent: an earlier record did "
                              "not pass and the run stopped (--fail-fast)\"/></testcase>"),
                  std::string::npos)
            << name << report;

    // The trace heads each record's exchanges with its line and name, and each exchange with its time.
    const std::string traced = readFile(trace.path);
    EXPECT_TRUE(std::regex_search(traced, std::regex("(^|\n)# line 4 3\n# 20\\d\\d-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z\n"
                                                     "> POST ")))
        << traced;
    EXPECT_EQ(traced.find("line 5 4"), std::string::npos);
}

TEST(CliCheck, AnExpectedFaultPassesTheRecord)
{
    LoopbackServer service([](const httplib::Request& request, httplib::Response& response) {
        const bool fault = request.body.find(">1</SHNUMBER>") != std::string::npos ||
                           request.body.find(">3</SHNUMBER>") != std::string::npos;
        response.status = fault ? 500 : 200;
        response.set_content(fault ? FaultAnswer : UsualAnswer, "text/xml");
    });
    std::string records = acceptedRecords(3);
    records.insert(records.find('\n'), ",expect_fault");
    // Each record's expectation at the end of its line.
    std::size_t at = 0;
    for (const char* expectation : {",is closed$\n", ",is closed$\n", ",\n"}) {
        at = records.find(",114608\n", at);
        ASSERT_NE(at, std::string::npos);
        records.replace(at, 8, std::string(",114608") + expectation);
    }
    TempFile file("faults.csv", records);
    const ProgramRun run = cli({"check", file.path, "--endpoint", service.url(), "--json"});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    std::istringstream lines(run.out);
    std::vector<nlohmann::json> results;
    for (std::string line; std::getline(lines, line);)
        results.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(results.size(), 4u) << run.out;
    EXPECT_EQ(results[3]["verdict"], "FAILED");
    EXPECT_EQ(results[0]["result"], "passed");
    EXPECT_EQ(results[0]["fault"], "Shipment \"1000000499\" is closed");
    EXPECT_EQ(results[1]["result"], "failed");
    EXPECT_EQ(results[1]["expected"]["fault"], "is closed$");
    EXPECT_EQ(results[2]["result"], "error");
    EXPECT_EQ(results[2]["error"], "Shipment \"1000000499\" is closed.");
}

TEST(CliCheck, AReportOrTraceThatCannotBeWrittenSendsNothing)
{
    LoopbackServer service(answerWith(UsualAnswer));
    const std::string nowhere = (std::filesystem::temp_directory_path() / "no-such-folder" / "r.xml").string();
    for (const char* option : {"--junit", "--trace"}) {
        const ProgramRun run = cli({"check", EXAMPLE_RECORDS, "--endpoint", service.url(), option, nowhere});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err, std::string("Cannot write the ") + (option == std::string("--junit") ? "JUnit report" : "trace") +
                               " to '" + nowhere + "': No such file or directory.\n");
        EXPECT_EQ(run.out, "");
    }
    EXPECT_TRUE(service.requests().empty());
}

struct FullCase {
    const char* name;
    std::vector<std::string> args;   // "@ENDPOINT@" is the demo's, "@FULL@" the full device
    bool outputToFull;
    std::string error;
    friend void PrintTo(const FullCase& c, std::ostream* out) { *out << c.name; }
};

class FailedWrite : public ::testing::TestWithParam<FullCase> {};

TEST_P(FailedWrite, EndsWithExitCodeTwoNamingTheFile)
{
    if (!fullDevice())
        GTEST_SKIP() << "no device here that is always full";
    DemoProcess demo;
    std::vector<std::string> args{WEIGHING_CLI};
    for (std::string arg : GetParam().args) {
        if (const auto at = arg.find("@ENDPOINT@"); at != std::string::npos)
            arg.replace(at, 10, demo.endpoint());
        args.push_back(arg == "@FULL@" ? fullDevice() : arg);
    }
    TempFile in("full-in"), out("full-out"), err("full-err");
    std::ofstream(in.path).flush();
    int exitCode = 0;
    {
        ChildProcess program(args, {in.path, GetParam().outputToFull ? fullDevice() : out.path, err.path});
        exitCode = program.wait();
    }
    EXPECT_EQ(exitCode, 2);
    // In the program's own words: nothing of libxml2's.
    EXPECT_EQ(readFile(err.path), GetParam().error);
    EXPECT_EQ(demo.stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailedWrite,
    ::testing::Values(
        FullCase{"JUnitReport",
                 {"check", EXAMPLE_RECORDS, "--endpoint", "@ENDPOINT@", "--junit", "@FULL@"},
                 false,
                 "Cannot write the JUnit report to '/dev/full': No space left on device.\n"},
        FullCase{"Trace",
                 {"check", EXAMPLE_RECORDS, "--endpoint", "@ENDPOINT@", "--trace", "@FULL@"},
                 false,
                 "Cannot write the trace to '/dev/full': No space left on device.\n"},
        FullCase{"TraceOfOneCall",
                 {"submit", "--endpoint", "@ENDPOINT@", "--trace", "@FULL@"},
                 false,
                 "Cannot write the trace to '/dev/full': No space left on device.\n"},
        FullCase{"CheckJson", {"check", EXAMPLE_RECORDS, "--endpoint", "@ENDPOINT@", "--json"}, true,
                 "Cannot write to standard output.\n"},
        FullCase{"CheckText", {"check", EXAMPLE_RECORDS, "--endpoint", "@ENDPOINT@"}, true,
                 "Cannot write to standard output.\n"},
        FullCase{"SubmitJson", {"submit", "--endpoint", "@ENDPOINT@", "--json"}, true,
                 "Cannot write to standard output.\n"},
        FullCase{"Inspect", {"inspect", "--wsdl", "@ENDPOINT@?wsdl"}, true, "Cannot write to standard output.\n"},
        FullCase{"Template", {"template"}, true, "Cannot write to standard output.\n"}),
    [](const auto& info) { return info.param.name; });

TEST(Cli, ShowsNoPasswordWrittenInAUrl)
{
    const LoopbackSocket refusing = LoopbackSocket::refusing();
    const int gone = refusing.port();
    const std::string at = "bob:s3cret@127.0.0.1:" + std::to_string(gone);
    TempFile records("masked.csv", acceptedRecords(1));
    TempFile junit("masked.xml");
    struct Place {
        const char* name;
        std::vector<std::string> args;
    };
    const Place places[] = {
        {"submit", {"submit", "--endpoint", "http://" + at + "/x"}},
        {"submit --json", {"submit", "--json", "--endpoint", "http://" + at + "/x"}},
        {"submit --wsdl", {"submit", "--wsdl", "http://" + at + "/x?wsdl"}},
        {"inspect", {"inspect", "--wsdl", "http://" + at + "/x?wsdl"}},
        {"check --json --junit", {"check", records.path, "--json", "--junit", junit.path, "--endpoint", "http://" + at + "/x"}},
        {"load", {"load", "--calls", "2", "--concurrency", "1", "--endpoint", "http://" + at + "/x"}},
        // Addresses libcurl reads user information from, or refuses with the address in its message.
        {"one slash", {"submit", "--json", "--endpoint", "http:/" + at + "/x"}},
        {"a tab", {"submit", "--json", "--endpoint", "http://bob:s3cret\t@127.0.0.1:" + std::to_string(gone) + "/x"}},
        {"no scheme", {"submit", "--json", "--endpoint", at + "/x"}},
        {"a stray argument", {"submit", "http://" + at + "/x"}},
        {"no command", {"http://" + at + "/x"}},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        const ProgramRun run = cli(place.args);
        EXPECT_EQ(run.exitCode, 2);
        const std::string shown = run.out + run.err + readFile(junit.path);
        EXPECT_EQ(shown.find("s3cret"), std::string::npos) << shown;
        EXPECT_NE(shown.find("bob:***@127.0.0.1"), std::string::npos) << shown;
    }
}

struct EmptyCase {
    const char* name;
    std::string file;
    std::string content;
    std::string error;   // "@FILE@" is the file's path
    friend void PrintTo(const EmptyCase& c, std::ostream* out) { *out << c.name; }
};

class EmptyRecordFile : public ::testing::TestWithParam<EmptyCase> {};

TEST_P(EmptyRecordFile, IsRefusedBeforeAnythingIsSent)
{
    const auto& c = GetParam();
    LoopbackServer service(answerWith(UsualAnswer));
    TempFile file(c.file, c.content);
    if (c.content.empty())
        std::ofstream(file.path).flush();
    std::string error = c.error;
    error.replace(error.find("@FILE@"), 6, file.path);
    const ProgramRun checked = cli({"check", file.path, "--endpoint", service.url()});
    EXPECT_EQ(checked.exitCode, 2);
    EXPECT_EQ(checked.err, error);
    EXPECT_EQ(checked.out, "");
    const ProgramRun loaded =
        cli({"load", "--calls", "1", "--concurrency", "1", "--records", file.path, "--endpoint", service.url()});
    EXPECT_EQ(loaded.exitCode, 2);
    EXPECT_EQ(loaded.err, error);
    EXPECT_TRUE(service.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, EmptyRecordFile,
    ::testing::Values(
        EmptyCase{"NoByteAtAll", "empty.csv", "", "@FILE@:1: has no header row of field names: the file is empty.\n"},
        EmptyCase{"HeaderAlone", "header.csv", acceptedRecords(0), "The record file '@FILE@' holds no record.\n"},
        EmptyCase{"BlankJsonLines", "blank.jsonl", "\n  \n\r\n", "The record file '@FILE@' holds no record.\n"}),
    [](const auto& info) { return info.param.name; });

TEST(CliCheck, EmptyStandardInputHoldsNoRecord)
{
    const ProgramRun run = cli({"check", "-", "--endpoint", "http://127.0.0.1:1/x"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "-:1: has no header row of field names: the file is empty.\n");
    const ProgramRun json = cli({"check", "-", "--format", "jsonl", "--endpoint", "http://127.0.0.1:1/x"}, "\n");
    EXPECT_EQ(json.err, "The record file '-' holds no record.\n");
}

TEST(OwnerFile, IsCreatedForItsOwnerOnlyAndATemporaryOneIsAlwaysNew)
{
    std::string path;
    std::FILE* made = ownerfile::createTemporary("owner-file-test-", path);
    ASSERT_TRUE(made);
    std::fclose(made);
    const auto permissions = std::filesystem::status(path).permissions();
#ifndef _WIN32
    EXPECT_EQ(permissions & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
    // A name that exists is never taken as new.
    EXPECT_FALSE(ownerfile::create(path, true));
    std::FILE* again = ownerfile::create(path);
    ASSERT_TRUE(again);
    std::fclose(again);
    std::filesystem::remove(path);
    (void)permissions;
}

// A run of weighing-cli with every report of it: the text or JSON it
// printed, and the JUnit and HTML files it wrote.
struct RunReports {
    ProgramRun run;
    std::string junit;
    std::string html;
};

RunReports runWithReports(std::vector<std::string> args, const std::string& input = {},
                          std::optional<InterruptWhen> interrupt = {})
{
    TempFile junit("run.xml"), html("run.html");
    args.insert(args.end(), {"--junit", junit.path, "--html", html.path});
    RunReports reports{cli(args, input, std::move(interrupt)), {}, {}};
    reports.junit = readFile(junit.path);
    reports.html = readFile(html.path);
    // Whole however the run ended.
    EXPECT_EQ(junitSchemaVerdict(junit.path), "valid") << reports.junit;
    EXPECT_TRUE(reports.html.ends_with("</html>\n")) << reports.html.size();
    return reports;
}

// What one report says of a run: its verdict and its endpoint.
struct Told {
    std::string verdict;
    std::string endpoint;
};

std::string firstMatch(const std::string& text, const char* pattern)
{
    std::smatch m;
    return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : "(not said)";
}

// Each report format, read for what it tells: text and JSON from the run's
// output (its JSON's last line is the run's own), JUnit from its suite's
// properties, HTML from its head.
struct ReportFormat {
    const char* name;
    bool json;   // the run is made with --json
    std::function<Told(const RunReports&)> read;
};

const ReportFormat ReportFormats[] = {
    {"text", false,
     [](const RunReports& r) {
         return Told{firstMatch(r.run.out, "(?:^|\n)verdict: (\\S+)"), firstMatch(r.run.out, "(?:^|\n)endpoint: (\\S+)")};
     }},
    {"json", true,
     [](const RunReports& r) {
         const std::string out = r.run.out.substr(0, r.run.out.find_last_not_of('\n') + 1);
         const auto run = nlohmann::json::parse(out.substr(out.rfind('\n') + 1), nullptr, false);
         if (run.is_discarded() || !run.contains("run"))
             return Told{"(no JSON)", r.run.out};
         EXPECT_EQ(run["interrupted"], run["verdict"] == "INTERRUPTED");
         return Told{run["verdict"].get<std::string>(), run["run"]["endpoint"].get<std::string>()};
     }},
    {"junit", false,
     [](const RunReports& r) {
         return Told{firstMatch(r.junit, "<property name=\"verdict\" value=\"([A-Z]+)\"/>"),
                     firstMatch(r.junit, "<property name=\"endpoint\" value=\"([^\"]+)\"/>")};
     }},
    {"html", false,
     [](const RunReports& r) {
         return Told{firstMatch(r.html, "id=\"verdict\">([A-Z]+)"), firstMatch(r.html, "<th>endpoint</th><td>([^<]+)</td>")};
     }},
};

// Every report of check and load names where the run went and one verdict; an
// interrupted run (SIGTERM, as a CI job's time-out sends it) is INTERRUPTED in
// each, with a failing JUnit case of its own.
TEST(CliReports, EveryReportNamesItsEndpointAndVerdict)
{
    DemoProcess demo;
    // An interrupted run goes to a server of its own ("@HELD@") that holds its calls: load's all,
    // check's from its third record on, so that two records are done; SIGTERM once one is held.
    struct Scenario {
        const char* name;
        std::vector<std::string> args;
        std::string endpoint;   // "@HELD@": the holding server's
        std::string verdict;
        int exitCode;
        std::string input{};
        HeldCalls::Held held{};
    };
    const std::vector<Scenario> scenarios{
        {"check passing", {"check", EXAMPLE_RECORDS, "--endpoint", demo.endpoint()}, demo.endpoint(), "PASSED", 0},
        {"check by WSDL", {"check", EXAMPLE_RECORDS, "--wsdl", demo.wsdl()}, demo.endpoint(), "PASSED", 0},
        {"load crossing a threshold",
         {"load", "--calls", "20", "--endpoint", demo.endpoint(), "--threshold", "p99<0.001ms"},
         demo.endpoint(), "FAILED", 1},
        {"load interrupted", {"load", "--duration", "20s", "--endpoint", "@HELD@"}, "@HELD@", "INTERRUPTED", 143, {},
         [](const httplib::Request&) { return true; }},
        {"check interrupted", {"check", "-", "--endpoint", "@HELD@"}, "@HELD@", "INTERRUPTED", 143, acceptedRecords(10),
         [](const httplib::Request& request) { return request.body.find(">3<") != std::string::npos; }},
    };
    std::string loadInterruptedHtml, checkInterruptedHtml, checkInterruptedText;
    for (const Scenario& scenario : scenarios) {
#ifdef _WIN32
        if (scenario.held)
            continue;   // no SIGTERM to send
#endif
        for (const ReportFormat& format : ReportFormats) {
            SCOPED_TRACE(std::string(scenario.name) + ", " + format.name);
            HeldCalls held(scenario.held);
            LoopbackServer holding(held.answering(UsualAnswer));
            const auto letGo = held.releasedAtEnd();
            const auto placed = [&](std::string text) { return text == "@HELD@" ? holding.url() : text; };
            std::vector<std::string> args;
            for (const std::string& arg : scenario.args)
                args.push_back(placed(arg));
            if (format.json)
                args.push_back("--json");
            std::optional<InterruptWhen> interrupt;
            if (scenario.held)
                interrupt = InterruptWhen{[&] { return held.holding() == 1; }, std::chrono::seconds(30), true};
            const RunReports reports = runWithReports(args, scenario.input, interrupt);
            EXPECT_EQ(reports.run.exitCode, scenario.exitCode) << reports.run.err;
            const Told told = format.read(reports);
            EXPECT_EQ(told.verdict, scenario.verdict) << reports.run.out;
            EXPECT_EQ(told.endpoint, placed(scenario.endpoint)) << reports.run.out;
            if (scenario.held) {
                EXPECT_NE(reports.junit.find("<testcase name=\"run interrupted\""), std::string::npos);
                EXPECT_NE(reports.junit.find("type=\"RunInterrupted\""), std::string::npos) << reports.junit;
                EXPECT_EQ(reports.junit.find(" failures=\"0\""), std::string::npos) << reports.junit;
                EXPECT_NE(reports.html.find("class=\"verdict interrupted\""), std::string::npos);
                (scenario.input.empty() ? loadInterruptedHtml : checkInterruptedHtml) = reports.html;
                if (!format.json && !scenario.input.empty())
                    checkInterruptedText = reports.run.out;
            }
        }
    }
#ifndef _WIN32
    // How far each interrupted run came.
    EXPECT_TRUE(std::regex_search(loadInterruptedHtml, std::regex("INTERRUPTED after [0-9]+\\.[0-9] s of 20 s</p>")))
        << loadInterruptedHtml.substr(0, 3000);
    EXPECT_NE(checkInterruptedHtml.find("INTERRUPTED after 2 of 10 records</p>"), std::string::npos);
    EXPECT_NE(checkInterruptedText.find("\ninterrupted: after 2 of 10 records\n"), std::string::npos)
        << checkInterruptedText;
#endif
}

#ifndef _WIN32
// SIGTERM (a CI job's time-out) ends a running load as Ctrl-C does: the calls
// under way are given up, and every report is written whole.
TEST(CliLoad, SigtermWritesWholeReports)
{
    HeldCalls held;
    LoopbackServer service(held.answering(UsualAnswer));
    const auto letGo = held.releasedAtEnd();
    TempFile calls("calls.csv");
    const RunReports reports =
        runWithReports({"load", "--duration", "20s", "--concurrency", "2", "--endpoint", service.url(), "--json", "--out",
                        calls.path},
                       {}, InterruptWhen{[&] { return held.holding() == 2; }, std::chrono::seconds(30), true});
    EXPECT_EQ(reports.run.exitCode, 143) << reports.run.err;
    const auto summary = nlohmann::json::parse(reports.run.out, nullptr, false);
    ASSERT_FALSE(summary.is_discarded()) << reports.run.out;
    EXPECT_EQ(summary["interrupted"], true);
    EXPECT_EQ(summary["exitCode"], 143);
    EXPECT_EQ(summary["run"]["durationSeconds"], 20);
    EXPECT_TRUE(summary["run"]["interrupted"].get<std::string>().ends_with(" s of 20 s")) << summary["run"];
    EXPECT_EQ(readFile(calls.path), "start,latency_ms,outcome,EX_SUBRC,error\n");
    EXPECT_NE(reports.html.find("<h2>Calls</h2>"), std::string::npos);
}
#endif

// At the end of --duration the calls under way get the grace to end: within
// it they count as any call; those still open after it are counted apart,
// in every report, as failures.
TEST(CliLoad, TheGraceAfterTheDurationLetsTheCallsUnderWayEnd)
{
    std::atomic<int> delayMs{400};
    LoopbackServer slow([&](const httplib::Request&, httplib::Response& response) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
        response.set_content(UsualAnswer, "text/xml");
    });
    const std::vector<std::string> run{"load", "--duration", "1s", "--concurrency", "2", "--endpoint", slow.url()};
    std::vector<std::string> graced = run;
    graced.insert(graced.end(), {"--grace", "3s", "--json"});
    const RunReports ended = runWithReports(graced);
    EXPECT_EQ(ended.run.exitCode, 0) << ended.run.out << ended.run.err;
    const auto summary = nlohmann::json::parse(ended.run.out, nullptr, false);
    ASSERT_FALSE(summary.is_discarded()) << ended.run.out;
    EXPECT_EQ(summary["notAnswered"], 0);
    // Calls of 0.4 s from 0, 0.4 and 0.8 s on each connection: those begun at 0.8 s end in the grace.
    EXPECT_EQ(summary["calls"], 6);
    EXPECT_EQ(summary["seconds"], 1.0);
    EXPECT_EQ(summary["verdict"], "PASSED");
    EXPECT_EQ(summary["run"]["graceSeconds"], 3);

    delayMs = 1500;
    std::vector<std::string> cut = run;
    cut.insert(cut.end(), {"--grace", "100ms"});
    const RunReports open = runWithReports(cut);
    EXPECT_EQ(open.run.exitCode, 2) << open.run.err;
    EXPECT_NE(open.run.out.find("not answered within the grace after the time ended: 2 (100.00 %)\n"), std::string::npos)
        << open.run.out;
    EXPECT_NE(open.run.out.find("\ngraceSeconds: 0.1 ("), std::string::npos) << open.run.out;
    EXPECT_NE(open.html.find("<th>not answered when the time and grace ended</th><td>2</td>"), std::string::npos);
    EXPECT_NE(open.junit.find("not answered within the grace after the time ended: 2"), std::string::npos);
    // A grace of nothing is allowed, a grace without a duration is not.
    EXPECT_EQ(cli({"load", "--calls", "1", "--grace", "1s", "--endpoint", slow.url()}).exitCode, 2);
}

// With --records each record's calls, failures, p50 and p95 are in the text, the JSON and the HTML.
TEST(CliLoad, ReportsEachRecordsFigures)
{
    DemoProcess demo;
    std::string records = acceptedRecords(3);
    records.replace(records.find('\n'), 0, ",name,expect_EX_SUBRC");
    std::size_t at = 0;
    for (const char* tail : {",first,0\n", ",wrong code,7\n", ",third,0\n"}) {
        at = records.find(",114608\n", at);
        records.replace(at, 8, std::string(",114608") + tail);
    }
    TempFile file("three.csv", records);
    const std::vector<std::string> args{"load", "--calls", "9", "--records", file.path, "--endpoint", demo.endpoint()};
    const RunReports text = runWithReports(args);
    EXPECT_EQ(text.run.exitCode, 1) << text.run.err;
    EXPECT_TRUE(std::regex_search(text.run.out, std::regex("\nrecord line 3 \"wrong code\": calls 3  failures 3  p50 [0-9.]+  p95 [0-9.]+\n")))
        << text.run.out;
    EXPECT_TRUE(std::regex_search(text.run.out, std::regex("\nrecord line 2 \"first\": calls 3  failures 0  p50 ")));
    EXPECT_NE(text.run.out.find("\nrecordFileSha256: "), std::string::npos);
    EXPECT_NE(text.html.find("<td>wrong code</td><td>3</td><td>3</td>"), std::string::npos);
    EXPECT_NE(text.html.find("<h2>Answers by EX_SUBRC</h2><table class=\"codes\"><tr><th>EX_SUBRC</th><th>answers</th></tr><tr><td>0</td><td>9</td></tr>"),
              std::string::npos);
    std::vector<std::string> json = args;
    json.push_back("--json");
    const auto summary = nlohmann::json::parse(cli(json).out);
    ASSERT_EQ(summary["records"].size(), 3u) << summary["records"];
    EXPECT_EQ(summary["records"][1]["line"], 3);
    EXPECT_EQ(summary["records"][1]["failures"], 3);
    EXPECT_EQ(summary["records"][0]["calls"], 3);
    EXPECT_TRUE(summary["records"][0]["p95"].is_number());
    EXPECT_EQ(demo.stop(), 0);
}

// A load run's HTML holds what its text has: the errors by kind with their
// messages, the codes, and the calls not answered at the end.
TEST(CliLoad, TheHtmlReportHoldsTheErrorsAndCodesOfTheText)
{
    const LoopbackSocket refusing = LoopbackSocket::refusing();
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/x";
    const RunReports failed = runWithReports({"load", "--calls", "3", "--endpoint", nowhere});
    EXPECT_EQ(failed.run.exitCode, 2);
    const std::string message = firstMatch(failed.run.out, "\nerror \"(Failed to connect[^\"]*)\": 3\n");
    ASSERT_NE(message, "(not said)") << failed.run.out;
    EXPECT_NE(failed.html.find("<tr class=\"error\"><td>" + message.substr(0, 40)), std::string::npos) << failed.html;
    EXPECT_NE(failed.html.find("<td>3</td></tr></table>"), std::string::npos);
    EXPECT_NE(failed.html.find("<p>no answer held a record</p>"), std::string::npos);
}

} // namespace

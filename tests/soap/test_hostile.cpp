// Outside input built to hurt: answers that are deep, huge, malformed or
// self-referring, and HTTP answers that break the protocol. Each ends in a
// clear error or a safe result, and the binding stays usable.
#include "support/Answers.h"
#include "support/ExpectError.h"
#include "support/HostileShapes.h"
#include "support/LoopbackServer.h"
#include "support/RawServer.h"
#include "reference/AnswerOutcome.h"
#include "reference/TreeAnswerReader.h"

#include "DemoService.h"

#include "service/TALUN_0602.h"
#include "service/TestRecord.h"
#include "soap/Converter.h"
#include "soap/Errors.h"
#include "soap/HttpBinding.h"
#include "soap/InvocationRegistry.h"
#include "soap/WsdlDefinitions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <functional>

using namespace soap;

namespace {

const std::string Open = "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>";
const std::string Close = "</soap:Body></soap:Envelope>";

// What reading an answer ends in: "record EX_SUBRC|BTSSTATUS", "no record", or the error's kind and message.
std::string outcomeOf(const std::string& answer)
{
    TALUN_0602_Req request;
    const TInvocation call{&TALUN_0602Soap::TypeInfo(), 0, {static_cast<TRemotable*>(&request)}};
    try {
        const auto result = SoapConverter().readAnswer(answer, call);
        if (!result)
            return "no record";
        const auto& r = static_cast<const TALUN_0602_Resp&>(*result);
        return "record " + std::string(r.EX_SUBRC.begin(), r.EX_SUBRC.end()) + "|" +
               std::string(r.BTSSTATUS.begin(), r.BTSSTATUS.end());
    } catch (const XmlParseError& e) {
        return std::string("parse: ") + e.what();
    } catch (const SoapError& e) {
        return std::string("error: ") + e.what();
    }
}

struct HostileAnswerCase {
    const char* name;
    std::function<std::string()> answer;
    std::string outcome;   // the outcome begins with this
    friend void PrintTo(const HostileAnswerCase& c, std::ostream* out) { *out << c.name; }
};

class HostileAnswer : public ::testing::TestWithParam<HostileAnswerCase> {};

TEST_P(HostileAnswer, EndsInAClearErrorOrASafeResult)
{
    const std::string outcome = outcomeOf(GetParam().answer());
    EXPECT_TRUE(outcome.starts_with(GetParam().outcome)) << outcome.substr(0, 300);
}

namespace {

const HostileAnswerCase HostileAnswers[] = {
        HostileAnswerCase{"HundredThousandNestedElements",
                          [] {
                              std::string deep;
                              for (int i = 0; i < 100000; ++i)
                                  deep += "<d>";
                              return Open + deep;
                          },
                          "parse: Excessive depth in document: 256 use XML_PARSE_HUGE option\r\nLine: 1\r\n"},
        HostileAnswerCase{"HrefToAnAncestor",
                          [] { return Open + "<r id=\"a\"><return><EX_SUBRC href=\"#a\"/></return></r>" + Close; },
                          "record "},
        HostileAnswerCase{"InvalidUtf8",
                          [] { return Open + "<r><return><EX_SUBRC>\xC3\x28</EX_SUBRC></return></r>" + Close; },
                          "parse: Input is not proper UTF-8"},
        HostileAnswerCase{"NulByte",
                          [] { return Open + "<r><return><EX_SUBRC>0" + std::string(1, '\0') + "1</EX_SUBRC></return></r>" + Close; },
                          "parse: Char 0x0 out of allowed range\r\nLine: 1\r\n"},
        HostileAnswerCase{"HundredMegabytesNoFieldTakes",
                          [] {
                              return Open + "<r><return><EX_SUBRC>0</EX_SUBRC><BTSSTATUS>S</BTSSTATUS></return>"
                                            "<padding>" + std::string(100 * 1024 * 1024, 'p') + "</padding></r>" + Close;
                          },
                          "record 0|S"},
        // A text the parser hands on in a million pieces, each after a reference.
        HostileAnswerCase{"MillionReferencesInOneField",
                          [] {
                              std::string field;
                              for (int i = 0; i < 1000000; ++i)
                                  field += "&amp;x";
                              return Open + "<r><return><EX_SUBRC>" + field + "</EX_SUBRC></return></r>" + Close;
                          },
                          "record &x&x&x"},
        // A field of a hundred thousand parts written out again as markup.
        HostileAnswerCase{"HundredThousandCommentsInOneField",
                          [] {
                              std::string field;
                              for (int i = 0; i < 100000; ++i)
                                  field += "a<!---->";
                              return Open + "<r><return><EX_SUBRC>" + field + "</EX_SUBRC></return></r>" + Close;
                          },
                          "record a<!---->a<!---->"},
        HostileAnswerCase{"TenThousandAttributesAndNamespaces",
                          [] {
                              std::string attributes;
                              for (int i = 0; i < 10000; ++i)
                                  attributes += " a" + std::to_string(i) + "=\"&lt;" + std::to_string(i) + "\" xmlns:n" +
                                                std::to_string(i) + "=\"urn:" + std::to_string(i) + "\"";
                              return Open + "<r><return" + attributes + "><EX_SUBRC>0</EX_SUBRC></return></r>" + Close;
                          },
                          // Refused before the parser compares each attribute with every other.
                          "parse: The document has an element of more than 256 attributes"},
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Table, HostileAnswer, ::testing::ValuesIn(HostileAnswers),
                         [](const auto& info) { return info.param.name; });

// The reader on its compact tree ends each hostile answer as the reader on
// libxml2's tree did.
TEST_P(HostileAnswer, EndsAsTheTreeReaderDid)
{
    const std::string answer = GetParam().answer();
    SoapConverter converter;
    EXPECT_EQ(converterOutcome(converter, answer), treeReaderOutcome(answer));
}

// Shapes that would make the parser's work grow faster than their size are
// refused before it reads them, by every reader of outside input: answers,
// WSDL documents, and the demo service's requests.
TEST(HostileShapes, AreRefusedByEveryReaderBeforeTheParserReadsThem)
{
    for (const HostileShape& shape : hostileShapes()) {
        SCOPED_TRACE(shape.name);
        EXPECT_EQ(outcomeOf(shape.document), "parse: " + shape.refusal);
        const auto wsdl = errorOf<XmlParseError>([&] { wsdl::Definitions::read(shape.document); });
        ASSERT_TRUE(wsdl);
        EXPECT_EQ(std::string(wsdl->what()), shape.refusal);
        const demo::Reply reply = demo::submit(TALUN_0602::DefaultSoapAction(), true, shape.document);
        EXPECT_EQ(reply.status, 500);
        EXPECT_NE(reply.body.find("The request is not well-formed XML: " + shape.refusal), std::string::npos)
            << reply.body.substr(0, 300);
    }
}

// The bounds hold in every encoding, as the parser reads it: a document is
// checked in the characters the parser then reads, whatever its declaration
// says, and read where those hold.
TEST(HostileShapes, AreRefusedInEveryEncodingAsTheParserReadsIt)
{
    for (const HostileShape& shape : encodedShapes()) {
        SCOPED_TRACE(shape.name);
        const std::string answer = outcomeOf(shape.document);
        const auto wsdl = errorOf<XmlParseError>([&] { wsdl::Definitions::read(shape.document); });
        const demo::Reply reply = demo::submit(TALUN_0602::DefaultSoapAction(), true, shape.document);
        if (shape.refusal.empty()) {
            EXPECT_EQ(answer, "record 0|");
            EXPECT_FALSE(wsdl) << wsdl->what();
            EXPECT_EQ(reply.body.find("not well-formed"), std::string::npos) << reply.body.substr(0, 300);
            continue;
        }
        EXPECT_TRUE(answer.starts_with("parse: " + shape.refusal)) << answer.substr(0, 300);
        ASSERT_TRUE(wsdl);
        EXPECT_TRUE(std::string(wsdl->what()).starts_with(shape.refusal)) << wsdl->what();
        EXPECT_EQ(reply.status, 500);
        const std::string firstLine = shape.refusal.substr(0, shape.refusal.find("\r\n"));
        EXPECT_NE(reply.body.find("The request is not well-formed XML: " + firstLine), std::string::npos)
            << reply.body.substr(0, 300);
    }
}

TEST(HostileShapes, AsMuchAsTheBoundsAllowIsRead)
{
    EXPECT_EQ(outcomeOf(envelopeWithMarkup(256, 256)), "record 0|");
    EXPECT_EQ(outcomeOf(envelopeWithMarkup(257, 1)), "parse: The document has an element of more than 256 attributes");
    EXPECT_EQ(outcomeOf(envelopeWithMarkup(0, 257)),
              "parse: The document declares more than 256 namespaces in scope at one element");
    // Markup inside comments, instructions, CDATA and quoted values is no markup.
    std::string many;
    for (int i = 0; i < 300; ++i)
        many += " a" + std::to_string(i) + "=''";
    const std::string hidden = "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                               "<!-- <x" + many + "> --><?pi <x" + many + ">?><r><return note=\"" + many +
                               "\"><EX_SUBRC><![CDATA[<x" + many + ">]]></EX_SUBRC></return></r></soap:Body>"
                               "</soap:Envelope>";
    EXPECT_TRUE(outcomeOf(hidden).starts_with("record <![CDATA[<x a0=''")) << outcomeOf(hidden).substr(0, 200);
}

std::string post(HttpBinding& binding, const std::string& message = "<x/>")
{
    std::string answer;
    binding.Execute(message, answer);
    return answer;
}

std::string head(const std::string& extra, std::size_t contentLength)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n" + extra + "Content-Length: " +
           std::to_string(contentLength) + "\r\n\r\n";
}

TEST(HostileTransport, AHeaderLineOfAMegabyteFailsTheExchange)
{
    RawServer server(head("X-Padding: " + std::string(1024 * 1024, 'h') + "\r\n", UsualAnswer.size()) + UsualAnswer);
    HttpBinding binding;
    binding.setURL(server.url());
    const auto e = errorOf<TransportError>([&] { post(binding); });
    ASSERT_TRUE(e);
    EXPECT_NE(std::string(e->what()).find(" - URL:" + server.url()), std::string::npos) << e->what();
    EXPECT_EQ(e->statusCode(), 0);
}

TEST(HostileTransport, AServerClosingMidBodyFailsTheExchange)
{
    RawServer server(head("", UsualAnswer.size()) + UsualAnswer.substr(0, 100));
    HttpBinding binding;
    binding.setURL(server.url());
    const auto e = errorOf<TransportError>([&] { post(binding); });
    ASSERT_TRUE(e);
    EXPECT_TRUE(std::string(e->what()).starts_with("transfer closed with")) << e->what();
}

TEST(HostileTransport, BytesBeyondTheContentLengthNeverAnswerTheNextCall)
{
    // Behind the declared body, a second answer waits on the open connection.
    const std::string injected = "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><r><return>"
                                 "<EX_SUBRC>injected</EX_SUBRC></return></r></e:Body></e:Envelope>";
    RawServer server(head("", UsualAnswer.size()) + UsualAnswer + head("", injected.size()) + injected, false);
    HttpBinding binding;
    binding.setURL(server.url());
    for (int call = 0; call < 2; ++call)
        EXPECT_EQ(post(binding), UsualAnswer) << call;
}

// An answer that arrives at once but takes about a second to read: the
// call's time limit passes while it is read, and the call fails instead of
// ending long after its limit. (Where the transfer itself is slow, the
// limit may pass during it: the message then is libcurl's, of the same kind.)
TEST(HostileTransport, ReadingIsGivenUpOnceTheDeadlinePasses)
{
    std::string elements;
    for (int i = 0; i < 100000; ++i)
        elements += "<p/>";
    const std::string answer = Open + "<r><return><EX_SUBRC>0</EX_SUBRC></return><padding>" + elements + "</padding></r>" + Close;
    TALUN_0602_Req request;
    const TInvocation call{&TALUN_0602Soap::TypeInfo(), 0, {static_cast<TRemotable*>(&request)}};
    SoapConverter converter;
    EXPECT_NO_THROW(converter.readAnswer(answer, call, std::chrono::steady_clock::now() + std::chrono::hours(1)));
    EXPECT_TRUE(raises<TransportError>(
        [&] { converter.readAnswer(answer, call, std::chrono::steady_clock::now()); },
        "Operation timed out while the answer was read: the call took longer than its time limit"));
}

TEST(HostileTransport, TheTimeLimitOfACallCoversReadingItsAnswer)
{
    const std::string answer = Open + "<r><return><EX_SUBRC>0</EX_SUBRC><BTSSTATUS>S</BTSSTATUS></return><padding>" +
                               std::string(60 * 1024 * 1024, 'p') + "</padding></r>" + Close;
    // The answer starts late enough that no machine transfers and reads 60 MB
    // within the rest of the limit, however idle it is.
    LoopbackServer service([&](const httplib::Request&, httplib::Response& response) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        response.set_content(answer, "text/xml; charset=utf-8");
    });
    auto port = GetTALUN_0602Soap(false, service.url(), nullptr);
    port->Proxy().HTTPWebNode().MaxTime = 400;
    const auto request = TALUN_0602::testRequest();
    const auto e = errorOf<TransportError>([&] { port->SubmitDocument_0602(request.get()); });
    ASSERT_TRUE(e);
    EXPECT_TRUE(std::string(e->what()).starts_with("Operation timed out")) << e->what();
}

} // namespace

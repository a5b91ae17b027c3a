// A record's verdict as a loopback service answers it: the row's own
// expectations, the HTTP status, and the answer held against the contract of
// SubmitDocument_0602, each difference named where it is.
#include "records/RecordRun.h"

#include "service/TALUN_0602.h"
#include "support/Answers.h"
#include "support/LoopbackServer.h"
#include "support/WsdlTexts.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using Verdict = RecordResult::Verdict;

// Fault and Wrapper call this while the file's globals are being initialised, so it has to work
// before main. The answers and the expected messages both take the namespace from here, which
// keeps the two in step.
const std::string& ns()
{
    return TALUN_0602::ServiceNamespace();
}

// The body is pasted in as it stands, unescaped, so a case can put broken or odd markup there. The
// prefixes soap, xsd, xsi and tns are bound here; a body using another must declare it itself, as
// the urn:other case does with o. The s of "s:string" is left unbound on purpose.
std::string envelope(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:tns=\"" + ns() + "\"><soap:Body>" + body + "</soap:Body></soap:Envelope>";
}

// The wrapper `wrapper` holding `result` inline as SubmitDocument_0602Result.
std::string inlineAnswer(const std::string& members, const std::string& wrapper = "tns:SubmitDocument_0602Response",
                         const std::string& resultAttributes = "")
{
    // The wrapper name goes into both the opening and the closing tag, so it can carry no
    // attributes. The result's attributes follow its name directly and must start with a space, as
    // " xsi:type=..." does.
    return envelope("<" + wrapper + "><SubmitDocument_0602Result" + resultAttributes + ">" + members +
                    "</SubmitDocument_0602Result></" + wrapper + ">");
}

// The two members the contract asks of the result, one typed and one untyped, so an answer built
// from them covers both forms. Cases add to this text to make a single difference: another
// EX_SUBRC before it makes two, an LGORT after it makes an unknown member.
const std::string Members = "<EX_SUBRC xsi:type=\"xsd:string\">0</EX_SUBRC><BTSSTATUS>accepted</BTSSTATUS>";

// The faultstring contains "closed", the word rowAsking(Asks::Fault) looks for. The same text is
// served with 500 and with 200, so the status alone decides between those two cases.
const std::string Fault = envelope("<soap:Fault><faultcode>soap:Server</faultcode>"
                                   "<faultstring>Shipment is closed</faultstring></soap:Fault>");

// What the row asks for beside the contract.
enum class Asks { Answer, Fault, Status500 };

// Starts from the common test row and changes just the expectation asked for; Asks::Answer leaves
// the row as it came.
RecordRow rowAsking(Asks asks)
{
    RecordRow row = testRecordRow();
    // The expected text and its compiled pattern are separate fields, both filled by hand here, so
    // a change to one has to be made to the other.
    if (asks == Asks::Fault) {
        row.expectedFault = "closed";
        row.faultPattern = std::make_shared<const std::regex>("closed");
    }
    // Asking for 500 also settles the status for the contract: AskedFor500 passes with no
    // difference listed, while the same answer under Asks::Answer is reported for its status.
    if (asks == Asks::Status500)
        row.expectedHttp = 500;
    return row;
}

// Runs one record through a real HTTP exchange: a fresh loopback service gives the fixed answer, a
// port is pointed at it without WSDL, and submitRecord judges what came back.
RecordResult judged(const std::string& answer, int status, Asks asks, bool lenient = false)
{
    // Declared before the port, so it is destroyed after it and is still listening while the
    // record is submitted.
    LoopbackServer service(answerWith(answer, "text/xml; charset=utf-8", status));
    auto port = GetTALUN_0602Soap(false, service.url(), nullptr);
    return submitRecord(*port, rowAsking(asks), lenient);
}

// The verdict is stated apart from the lists because they need not agree: AskedFor500Got200 fails
// with both lists empty, and ACDataMember fails with nothing but a note.
struct VerdictCase {
    const char* name;
    std::string answer;
    int status;
    Asks asks;
    Verdict verdict;
    std::vector<std::string> contract;
    std::vector<std::string> notes = {};
    // googletest finds this through the argument's type and prints the case's name for a failing
    // parameter; without it the struct would be dumped as raw bytes.
    friend void PrintTo(const VerdictCase& c, std::ostream* out) { *out << c.name; }
};

// The parameterised tests run as Shapes/Verdicts, the plain TESTs below as Verdicts, so the filter
// "Verdicts.*" selects the plain ones alone.
class Verdicts : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(Verdicts, FollowTheStatusAndTheContract)
{
    const VerdictCase& c = GetParam();
    const RecordResult result = judged(c.answer, c.status, c.asks);
    EXPECT_EQ(result.verdict, c.verdict) << result.outcome();
    // The whole list is compared, order and wording included, so an additional difference fails a
    // case just as a missing one does.
    EXPECT_EQ(result.contract, c.contract);
    EXPECT_EQ(result.notes, c.notes);
}

// Differences write a qualified name as {namespace}local; this is the contract's wrapper in that
// form.
const std::string Wrapper = "{" + ns() + "}SubmitDocument_0602Response";

// No name generator is given, so tests are numbered by position and a row put in the middle
// renumbers those after it. Most rows depart from a conforming answer in one point, and close
// pairs mark the border: xsd:token passes where xsd:int fails, since token is derived from string.
// In ADanglingReference a complete object stands under id1, yet it is not taken in place of the
// missing one.
INSTANTIATE_TEST_SUITE_P(
    Shapes, Verdicts,
    ::testing::Values(
        VerdictCase{"MultiReference", UsualAnswer, 200, Asks::Answer, Verdict::Passed, {}},
        VerdictCase{"InlineResult", inlineAnswer(Members), 200, Asks::Answer, Verdict::Passed, {}},
        VerdictCase{"Status500WithAnAnswer", UsualAnswer, 500, Asks::Answer, Verdict::Failed,
                    {"the answer came with HTTP status 500, where an answer that is no fault comes with 200"}},
        VerdictCase{"AskedFor500", UsualAnswer, 500, Asks::Status500, Verdict::Passed, {}},
        VerdictCase{"AskedFor500Got200", UsualAnswer, 200, Asks::Status500, Verdict::Failed, {}},
        VerdictCase{"FaultWith500", Fault, 500, Asks::Fault, Verdict::Passed, {}},
        VerdictCase{"FaultWith200", Fault, 200, Asks::Fault, Verdict::Failed,
                    {"the fault came with HTTP status 200, where SOAP 1.1 over HTTP sends a fault with 500"}},
        VerdictCase{"WrapperInAnotherNamespace",
                    envelope("<o:SubmitDocument_0602Response xmlns:o=\"urn:other\"><SubmitDocument_0602Result>" +
                             Members + "</SubmitDocument_0602Result></o:SubmitDocument_0602Response>"),
                    200, Asks::Answer, Verdict::Failed,
                    {"The Body holds {urn:other}SubmitDocument_0602Response, where the contract has " + Wrapper}},
        VerdictCase{"WrapperOfAnotherOperation", inlineAnswer(Members, "tns:SubmitDocument_0601Response"), 200,
                    Asks::Answer, Verdict::Failed,
                    {"The Body holds {" + ns() + "}SubmitDocument_0601Response, where the contract has " + Wrapper}},
        VerdictCase{"AMemberMissing", inlineAnswer("<EX_SUBRC>0</EX_SUBRC>"), 200, Asks::Answer, Verdict::Failed,
                    {"SubmitDocument_0602Result has no BTSSTATUS"}},
        VerdictCase{"AMemberTwice", inlineAnswer("<EX_SUBRC>0</EX_SUBRC>" + Members), 200, Asks::Answer,
                    Verdict::Failed,
                    {"SubmitDocument_0602Result holds EX_SUBRC 2 times, where the contract has it once"}},
        VerdictCase{"AnUnknownMember", inlineAnswer(Members + "<LGORT>1000</LGORT>"), 200, Asks::Answer,
                    Verdict::Failed, {"SubmitDocument_0602Result holds LGORT, which the contract does not have"}},
        VerdictCase{"ADanglingReference",
                    envelope("<tns:SubmitDocument_0602Response><SubmitDocument_0602Result href=\"#nope\"/>"
                             "</tns:SubmitDocument_0602Response><r id=\"id1\">" + Members + "</r>"),
                    200, Asks::Answer, Verdict::Failed,
                    {"SubmitDocument_0602Result refers to #nope: no element has id \"nope\""}},
        VerdictCase{"AMemberReferringToNothing",
                    envelope("<tns:SubmitDocument_0602Response><SubmitDocument_0602Result><EX_SUBRC href=\"#c\"/>"
                             "<BTSSTATUS>ok</BTSSTATUS></SubmitDocument_0602Result></tns:SubmitDocument_0602Response>"),
                    200, Asks::Answer, Verdict::Failed, {"EX_SUBRC refers to #c: no element has id \"c\""}},
        // The object the result refers to is held against the contract, not the first one in the Body.
        VerdictCase{"TwoObjectsAndTheOneReferenced",
                    envelope("<tns:SubmitDocument_0602Response><SubmitDocument_0602Result href=\"#id2\"/>"
                             "</tns:SubmitDocument_0602Response><r id=\"id1\"><LGORT/></r>"
                             "<r id=\"id2\" xsi:type=\"tns:TALUN_0602_Resp\">" + Members + "</r>"),
                    200, Asks::Answer, Verdict::Passed, {}},
        VerdictCase{"ANilMember", inlineAnswer("<EX_SUBRC>0</EX_SUBRC><BTSSTATUS xsi:nil=\"true\"/>"), 200,
                    Asks::Answer, Verdict::Passed, {}},
        VerdictCase{"AMemberTypedInt", inlineAnswer("<EX_SUBRC xsi:type=\"xsd:int\">0</EX_SUBRC><BTSSTATUS/>"),
                    200, Asks::Answer, Verdict::Failed,
                    {"EX_SUBRC is typed \"xsd:int\" ({http://www.w3.org/2001/XMLSchema}int), where the contract has "
                     "xsd:string"}},
        VerdictCase{"AMemberTypedToken", inlineAnswer("<EX_SUBRC xsi:type=\"xsd:token\">0</EX_SUBRC><BTSSTATUS/>"),
                    200, Asks::Answer, Verdict::Passed, {}},
        VerdictCase{"AResultOfAnotherType", inlineAnswer(Members, "tns:SubmitDocument_0602Response",
                                                         " xsi:type=\"tns:TALUN_0601_Resp\""),
                    200, Asks::Answer, Verdict::Failed,
                    {"SubmitDocument_0602Result is typed \"tns:TALUN_0601_Resp\" ({" + ns() +
                     "}TALUN_0601_Resp), where the contract has {" + ns() + "}TALUN_0602_Resp"}},
        VerdictCase{"ATypeOfAnUndeclaredPrefix",
                    inlineAnswer("<EX_SUBRC xsi:type=\"s:string\">0</EX_SUBRC><BTSSTATUS/>"), 200, Asks::Answer,
                    Verdict::Failed,
                    {"EX_SUBRC is typed \"s:string\", whose prefix \"s\" no namespace declaration there binds"}},
        VerdictCase{"AMemberHoldingElements", inlineAnswer("<EX_SUBRC>0</EX_SUBRC><BTSSTATUS><b>ok</b></BTSSTATUS>"),
                    200, Asks::Answer, Verdict::Failed, {"BTSSTATUS holds elements, where the contract has text"}},
        VerdictCase{"NoResultElement",
                    envelope("<tns:SubmitDocument_0602Response><a/><b/></tns:SubmitDocument_0602Response>"), 200,
                    Asks::Answer, Verdict::Failed, {"SubmitDocument_0602Response holds no result element"}},
        VerdictCase{"AnEmptyBody", envelope(""), 200, Asks::Answer, Verdict::Failed,
                    {"The Body holds no element, where the contract has " + Wrapper}},
        // CDATA and comments conform; the verdict says why the field reads as it does.
        VerdictCase{"ACDataMember", inlineAnswer("<EX_SUBRC><![CDATA[0]]></EX_SUBRC><BTSSTATUS/>"), 200,
                    Asks::Answer, Verdict::Failed, {},
                    {"EX_SUBRC arrived as a CDATA section; the client reads its markup"}},
        VerdictCase{"AMemberWithAComment", inlineAnswer("<EX_SUBRC>0</EX_SUBRC><BTSSTATUS>ok<!-- x --></BTSSTATUS>"),
                    200, Asks::Answer, Verdict::Passed, {},
                    {"BTSSTATUS holds a comment; the client reads its markup"}}));

TEST(Verdicts, JudgedLenientlyTheDifferencesAreNotesAndFailNothing)
{
    // Two differences at once, the status and the type of EX_SUBRC, each of which fails a strict
    // run in the table above.
    const RecordResult result =
        judged(inlineAnswer("<EX_SUBRC xsi:type=\"xsd:int\">0</EX_SUBRC><BTSSTATUS/>"), 500, Asks::Answer, true);
    EXPECT_EQ(result.verdict, Verdict::Passed);
    EXPECT_TRUE(result.contract.empty());
    // The inner parentheses keep the commas of the braced list from being read as further macro
    // arguments.
    EXPECT_EQ(result.notes,
              (std::vector<std::string>{
                  "not held against the verdict (lenient contract): the answer came with HTTP status 500, where an "
                  "answer that is no fault comes with 200",
                  "not held against the verdict (lenient contract): EX_SUBRC is typed \"xsd:int\" "
                  "({http://www.w3.org/2001/XMLSchema}int), where the contract has xsd:string"}));
}

TEST(Verdicts, AFaultIsAFaultWhateverItsFaultstring)
{
    // The row expects an answer and the 500 fits a fault, so the verdict is Error, not Failed, and
    // rests on the fault itself although there is no faultstring.
    const RecordResult result =
        judged(envelope("<soap:Fault><faultcode>soap:Server</faultcode></soap:Fault>"), 500, Asks::Answer);
    EXPECT_EQ(result.verdict, Verdict::Error);
    EXPECT_TRUE(result.faulted);
    EXPECT_EQ(result.ending.outcome, "fault");
    EXPECT_EQ(result.ending.faultCode, "soap:Server");
    EXPECT_NE(result.outcome().find("error"), std::string::npos) << result.outcome();
}

// Hostile answers: the list stays short and each name is said once, however many members come.
TEST(Verdicts, AnAnswerOfManyMembersGivesAShortList)
{
    std::string distinct, repeated;
    for (int i = 0; i < 100000; ++i) {
        distinct += "<U" + std::to_string(i) + "/>";
        repeated += "<EX_SUBRC>0</EX_SUBRC>";
    }
    // Members is included so that nothing is missing and the 100000 unknown names are the sole
    // differences.
    const RecordResult many = judged(inlineAnswer(Members + distinct), 200, Asks::Answer);
    // An assertion that stops the test, because front() and back() on an empty list are undefined.
    // The one extra entry is the closing count: 100000 differences less the 99980 left over means
    // 20 are written out.
    ASSERT_EQ(many.contract.size(), soap::AnswerFindings::MaxDifferences + 1);
    EXPECT_EQ(many.contract.front(), "SubmitDocument_0602Result holds U0, which the contract does not have");
    EXPECT_EQ(many.contract.back(), "and 99980 more differences");

    // Repeats of one name make one difference carrying the count. The BTSSTATUS is there so that
    // its absence does not add a second.
    const RecordResult again = judged(inlineAnswer(repeated + "<BTSSTATUS/>"), 200, Asks::Answer);
    EXPECT_EQ(again.contract, std::vector<std::string>{
                                  "SubmitDocument_0602Result holds EX_SUBRC 100000 times, where the contract has it once"});
}

// In WSDL mode the wrapper's namespace is the one the output's body names, not the request's.
TEST(Verdicts, InWsdlModeTheOutputsBodyNamesTheNamespace)
{
    const std::string answerNs = "urn:weigh/out";
    // Declared before the service, whose handler holds references to both strings, so they outlive
    // it. The WSDL can be written only once the service has a URL to put in it.
    std::string wsdl;
    std::string answeredIn;   // the namespace the service answers in, set before each call
    LoopbackServer service([&](const httplib::Request& request, httplib::Response& response) {
        if (request.method == "GET")
            return response.set_content(wsdl, "text/xml");
        // The result element is called "return" here, not SubmitDocument_0602Result, and the first
        // call below still conforms.
        response.set_content(envelope("<o:SubmitDocument_0602Response xmlns:o=\"" + answeredIn + "\"><return>" +
                                      Members + "</return></o:SubmitDocument_0602Response>"),
                             "text/xml");
    });
    const std::string output = "<wsdl:output><soap:body use=\"encoded\"/>";
    std::string binding = wsdltext::soapBinding("B");
    // The text sought must match the binding's output exactly; if it is not found, replace throws
    // std::out_of_range and the test fails here instead of running with an unchanged WSDL.
    binding.replace(binding.find(output), output.size(),
                    "<wsdl:output><soap:body use=\"encoded\" namespace=\"" + answerNs + "\"/>");
    wsdl = wsdltext::definitions(binding + wsdltext::service("TALUN_0602", wsdltext::port("TALUN_0602Soap", "tns:B", service.url())));

    auto port = GetTALUN_0602Soap(true, service.url() + "?wsdl", nullptr);
    // The handler reads this string without a lock, so it is changed only between calls.
    answeredIn = answerNs;
    const RecordResult conforming = submitRecord(*port, testRecordRow());
    EXPECT_EQ(conforming.verdict, Verdict::Passed) << conforming.outcome();
    EXPECT_TRUE(conforming.contract.empty());

    // The port is the same as before, so the answer's namespace is all that differs between the
    // two verdicts.
    answeredIn = "urn:weigh/body";   // the input's namespace, which the request went in
    const RecordResult inRequestNs = submitRecord(*port, testRecordRow());
    EXPECT_EQ(inRequestNs.verdict, Verdict::Failed);
    EXPECT_EQ(inRequestNs.contract,
              std::vector<std::string>{"The Body holds {urn:weigh/body}SubmitDocument_0602Response, where the "
                                       "contract has {urn:weigh/out}SubmitDocument_0602Response"});
}

} // namespace

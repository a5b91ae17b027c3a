// Answers as the service may give them, served by a loopback server, and
// what the call on the port makes of each: a record, no record, or an error
// with its exact message.
#include "service/TALUN_0602.h"

#include "soap/Converter.h"
#include "soap/Errors.h"
#include "soap/Text.h"
#include "internal/XmlParser.h"
#include "reference/AnswerOutcome.h"
#include "reference/TreeAnswerReader.h"
#include "soap/InvocationRegistry.h"
#include "support/ExpectError.h"
#include "support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <optional>

using namespace soap;

namespace {

// Answers are judged here along two paths. Most are served by a loopback server to a real port,
// whose result or exception is folded into one Outcome value that can be compared and printed; the
// others are handed straight to a converter or to the XML parser, without HTTP. The rows of one
// table take both paths, first against a written expectation and then against the reference
// reader. The single tests after it cover what an Outcome cannot hold: all parts of a fault, the
// caller's own records, large answers, and the excerpt a parse error shows.
const std::string Open = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                         "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:tns=\"urn:weigh\">";
const std::string Close = "</soap:Envelope>";
// The message for the two rows whose DOCTYPE declares an entity, one external and one internal. It
// is a conversion error, raised although the text itself is well-formed.
const std::string DocumentType = "The message holds a document type declaration, which a SOAP message must not have";

// The result begins with Open unchanged, so an offset found in Open also holds in it. Rows that
// need a DOCTYPE rely on this: they cut the XML declaration off at Open.find("?>") + 2 and put the
// DOCTYPE in its place, since a declaration may stand only at the very start of a text.
std::string body(const std::string& content) { return Open + "<soap:Body>" + content + "</soap:Body>" + Close; }

// The answer of a call: the two fields of the record, or no record, or an error.
struct Outcome {
    // Tells a record with two empty fields from no record at all. A dangling href gives the first,
    // a nil or empty return element the second.
    bool record = false;
    std::u16string exSubrc;
    std::u16string btsStatus;
    // Empty means that no error was raised. The message cannot serve as that sign, because a fault
    // without a faultstring is an error whose message is empty.
    std::string errorKind;
    std::string message;
    // Compares all five members, so an expected error also demands that no record was set and both
    // fields are empty.
    friend bool operator==(const Outcome&, const Outcome&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Outcome& o)
    {
        // Errors are tested first because they too have record == false and would otherwise be
        // printed as "no record".
        if (!o.errorKind.empty())
            return out << o.errorKind << " \"" << o.message << "\"";
        if (!o.record)
            return out << "no record";
        return out << "record {" << toUtf8(o.exSubrc) << ", " << toUtf8(o.btsStatus) << "}";
    }
};

// These helpers fill Outcome by position. Its two fields share one type, as do kind and message,
// so swapping the members in the struct would still compile and exchange their values unnoticed.
Outcome record(std::u16string ex, std::u16string bts) { return {true, std::move(ex), std::move(bts), {}, {}}; }
Outcome noRecord() { return {}; }
Outcome error(std::string kind, std::string message) { return {false, {}, {}, std::move(kind), std::move(message)}; }

// Content type and status are parameters because they can decide the outcome before the text is
// read: the same kind of HTML page ends as a transport error under plain text/html, but as a
// conversion error under text/html with a charset.
Outcome call(const std::string& answer, const std::string& contentType = "text/xml; charset=utf-8", int status = 200)
{
    // Declared before the port, so it is destroyed after it and is still listening during the
    // call.
    LoopbackServer service(answerWith(answer, contentType, status));
    auto port = GetTALUN_0602Soap(false, service.url(), nullptr);
    TALUN_0602_Req request;
    // Each kind of error gets its own word, so a row fixes the exception type as well as the text.
    // An exception of any other type leaves this function and fails the test.
    try {
        const auto result = port->SubmitDocument_0602(&request);
        // A null result is a regular outcome here, not an error.
        return result ? record(result->EX_SUBRC, result->BTSSTATUS) : noRecord();
    } catch (const RemoteError& e) {
        return error("remote", e.what());
    } catch (const ConversionError& e) {
        return error("conversion", e.what());
    } catch (const XmlParseError& e) {
        return error("parse", e.what());
    } catch (const TransportError& e) {
        return error("transport", e.what());
    }
}

struct AnswerCase {
    // Becomes the last part of the test's name, so gtest requires it to be unique in the table and
    // made of letters, digits and underscores only.
    const char* name;
    std::string answer;
    Outcome expected;
    // The defaulted members stand last, so a row for an ordinary answer gives three values and
    // only rows about HTTP give four or five.
    std::string contentType = "text/xml; charset=utf-8";
    int status = 200;
    // Test names, not byte dumps, in gtest's messages.
    friend void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }
};

// Nine levels of ten references each: a billion copies if anything expanded it.
const std::string Bomb = [] {
    // The innermost entity has 3 characters. Level 1 refers to it ten times and would expand to
    // 30, level 2 to 300, and level 9 to 3,000,000,000, while the declarations themselves stay
    // below a kilobyte or so.
    std::string doctype = "<!DOCTYPE soap:Envelope [<!ENTITY l0 \"lol\">";
    for (int level = 1; level <= 9; ++level) {
        doctype += "<!ENTITY l" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i)
            doctype += "&l" + std::to_string(level - 1) + ";";
        doctype += "\">";
    }
    return doctype + "]>";
}();

// Field names are matched by local name and with their case: the row with prefixed fields is read
// in full, while ex_subrc leaves EX_SUBRC empty. Order does not matter, and of a repeated field
// the first value counts.
const std::string Fields = "<EX_SUBRC>0</EX_SUBRC><BTSSTATUS>S</BTSSTATUS>";
// Rows append what was found as namespace, colon and name. An element without a namespace leaves
// nothing before the colon, hence ":html found".
const std::string WrongEnvelope = "DocumentElement http://schemas.xmlsoap.org/soap/envelope/:Envelope expected, ";

} // namespace

// Holds no state. Both TEST_P bodies on this fixture run for each row, so a new row must satisfy
// its written outcome and also agree with the reference reader.
class Answers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(Answers, EndInARecordNoRecordOrOneError)
{
    const AnswerCase& c = GetParam();
    EXPECT_EQ(call(c.answer, c.contentType, c.status), c.expected);
}

namespace {

// Must stay below the strings it uses: namespace-scope objects of one file are initialized from
// top to bottom, and a table placed higher would read strings not yet constructed. The rows also
// fix how the result element is chosen. An only child of the response counts whatever its name;
// among several, the one called return in any case is taken; two children with neither so named
// give no record. Only an unprefixed mustUnderstand makes a header entry refuse the answer.
const AnswerCase AnswerTable[] = {
        AnswerCase{"MultiReference",
                   body("<tns:SubmitDocument_0602Response><SubmitDocument_0602Result href=\"#1\"/>"
                        "</tns:SubmitDocument_0602Response><tns:TALUN_0602_Resp id=\"1\" "
                        "xsi:type=\"tns:TALUN_0602_Resp\">" + Fields + "</tns:TALUN_0602_Resp>"),
                   record(u"0", u"S")},
        AnswerCase{"Inline", body("<r><return>" + Fields + "</return></r>"), record(u"0", u"S")},
        AnswerCase{"SingleChildOfAnyName", body("<r><TALUN_0602_Resp>" + Fields + "</TALUN_0602_Resp></r>"),
                   record(u"0", u"S")},
        AnswerCase{"ReturnAmongTwo",
                   body("<r><other><EX_SUBRC>x</EX_SUBRC></other><RETURN>" + Fields + "</RETURN></r>"),
                   record(u"0", u"S")},
        AnswerCase{"TwoWithoutReturn", body("<r><a>" + Fields + "</a><b>" + Fields + "</b></r>"), noRecord()},
        AnswerCase{"NilReturn", body("<r><return xsi:nil=\"true\"/></r>"), noRecord()},
        AnswerCase{"EmptyReturn", body("<r><return/></r>"), noRecord()},
        AnswerCase{"DanglingReference", body("<r><return href=\"#9\"/></r>"), record(u"", u"")},
        AnswerCase{"Reversed", body("<r><return><BTSSTATUS>S</BTSSTATUS><EX_SUBRC>0</EX_SUBRC></return></r>"),
                   record(u"0", u"S")},
        AnswerCase{"Repeated", body("<r><return><EX_SUBRC>0</EX_SUBRC><EX_SUBRC>1</EX_SUBRC><X>y</X></return></r>"),
                   record(u"0", u"")},
        AnswerCase{"AnyNamespace",
                   body("<r><return><a:EX_SUBRC xmlns:a=\"urn:a\">0</a:EX_SUBRC><tns:BTSSTATUS>S</tns:BTSSTATUS>"
                        "</return></r>"),
                   record(u"0", u"S")},
        AnswerCase{"WrongCase", body("<r><return><ex_subrc>0</ex_subrc><BTSSTATUS>S</BTSSTATUS></return></r>"),
                   record(u"", u"S")},
        AnswerCase{"CdataAndMarkup",
                   body("<r><return><EX_SUBRC><![CDATA[a<b]]></EX_SUBRC><BTSSTATUS>a<b>c</b></BTSSTATUS>"
                        "</return></r>"),
                   record(u"<![CDATA[a<b]]>", u"a<b>c</b>")},
        AnswerCase{"NilField", body("<r><return><EX_SUBRC xsi:nil=\"true\"/><BTSSTATUS>S</BTSSTATUS></return></r>"),
                   record(u"", u"S")},
        AnswerCase{"Fault",
                   body("<soap:Fault><faultcode>soap:Server</faultcode><faultstring>Weighing refused: closed"
                        "</faultstring></soap:Fault>"),
                   error("remote", "Weighing refused: closed"), "text/xml", 500},
        AnswerCase{"FaultWithoutString", body("<soap:Fault><faultcode>soap:Server</faultcode></soap:Fault>"),
                   error("remote", ""), "text/xml", 500},
        AnswerCase{"FaultStringWithMarkup", body("<soap:Fault><faultstring>a<b/></faultstring></soap:Fault>"),
                   error("parse", "Element does not contain a single text node"), "text/xml", 500},
        AnswerCase{"FaultNotFirst", body("<r><return>" + Fields + "</return></r><soap:Fault/>"), record(u"0", u"S")},
        AnswerCase{"MustUnderstandOne",
                   Open + "<soap:Header><tns:Auth mustUnderstand=\"1\"/></soap:Header><soap:Body/>" + Close,
                   error("remote", "Soap header Auth with attribute 'mustUnderstand' set to true was not handled")},
        AnswerCase{"MustUnderstandTrue",
                   Open + "<soap:Header><Auth mustUnderstand=\"TRUE\"/></soap:Header><soap:Body/>" + Close,
                   error("remote", "Soap header Auth with attribute 'mustUnderstand' set to true was not handled")},
        AnswerCase{"MustUnderstandZero",
                   Open + "<soap:Header><Auth mustUnderstand=\"0\"/></soap:Header>" +
                       "<soap:Body><r><return>" + Fields + "</return></r></soap:Body>" + Close,
                   record(u"0", u"S")},
        AnswerCase{"MustUnderstandPrefixed",
                   Open + "<soap:Header><Auth soap:mustUnderstand=\"1\"/></soap:Header>" +
                       "<soap:Body><r><return>" + Fields + "</return></r></soap:Body>" + Close,
                   record(u"0", u"S")},
        AnswerCase{"Soap12",
                   "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\"><env:Body/></env:Envelope>",
                   error("conversion", WrongEnvelope + "http://www.w3.org/2003/05/soap-envelope:Envelope found")},
        AnswerCase{"SecondBody", Open + "<soap:Body/><soap:Body/>" + Close,
                   error("conversion", "Invalid SOAP response")},
        AnswerCase{"SecondHeader", Open + "<soap:Header/><soap:Header/><soap:Body/>" + Close,
                   error("conversion", "Invalid SOAP response")},
        AnswerCase{"EnvelopeWithoutChildren", Open + Close, error("conversion", "Invalid SOAP request")},
        AnswerCase{"EnvelopeWithoutBody", Open + "<soap:Header/>" + Close, noRecord()},
        AnswerCase{"BodyWithoutElements", body("text only"), noRecord()},
        AnswerCase{"ResponseWithoutChildren", body("<r/>"), noRecord()},
        AnswerCase{"EmptyAnswer", "", error("conversion", "Invalid SOAP Response")},
        AnswerCase{"NotWellFormed", "<a>\n<b>text</c>\n</a>",
                   error("parse", "Opening and ending tag mismatch: b line 2 and c\r\nLine: 2\r\n<b>text</c>")},
        AnswerCase{"HtmlPage", "<html><body>Server Error</body></html>",
                   error("transport",
                         "Received content of invalid Content-Type setting: text/html - SOAP expects \"text/xml\""),
                   "text/html", 500},
        AnswerCase{"HtmlPageWithCharset", "<html><body>Server Error</body></html>",
                   error("conversion", WrongEnvelope + ":html found"), "text/html; charset=utf-8", 500},
        AnswerCase{"Latin1",
                   "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                   "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><r><return>"
                   "<EX_SUBRC>W\xE4gung</EX_SUBRC><BTSSTATUS>\xC4</BTSSTATUS></return></r></soap:Body></soap:Envelope>",
                   record(u"W\u00E4gung", u"\u00C4"), "text/xml; charset=ISO-8859-1"},
        AnswerCase{"ExternalEntityNotLoaded",
                   "<!DOCTYPE soap:Envelope [<!ENTITY secret SYSTEM \"file:///etc/hostname\">]>" +
                       body("<r><return><EX_SUBRC>&secret;</EX_SUBRC></return></r>").substr(Open.find("?>") + 2),
                   error("conversion", DocumentType)},
        AnswerCase{"InternalEntityInMustUnderstand",
                   "<!DOCTYPE soap:Envelope [<!ENTITY one \"1\">]>" +
                       (Open + "<soap:Header><Auth mustUnderstand=\"&one;\"/></soap:Header><soap:Body/>" + Close)
                           .substr(Open.find("?>") + 2),
                   error("conversion", DocumentType)},
        // A prefixed href is no reference, for the null test as for resolving.
        AnswerCase{"PrefixedHrefIsNoReference",
                   body("<r><return x:href=\"#1\" xmlns:x=\"urn:x\"/></r><tns:TALUN_0602_Resp id=\"1\">" + Fields +
                        "</tns:TALUN_0602_Resp>"),
                   noRecord()},
        AnswerCase{"HrefToItsOwnElement", body("<r><return id=\"1\" href=\"#1\"/></r>"), record(u"", u"")},
        AnswerCase{"HrefCycleOfTwo",
                   body("<r><return href=\"#a\"/></r><x id=\"a\" href=\"#b\"/><x id=\"b\" href=\"#a\"/>"),
                   record(u"", u"")},
        AnswerCase{"SameIdTwiceTakesTheFirst",
                   body("<r><return href=\"#1\"/></r><x id=\"1\"><EX_SUBRC>first</EX_SUBRC></x>"
                        "<x id=\"1\"><EX_SUBRC>second</EX_SUBRC></x>"),
                   record(u"first", u"")},
};

} // namespace

// The lambda replaces gtest's running numbers with the row names, giving for example
// Table/Answers.EndInARecordNoRecordOrOneError/Inline. A failing row can then be run alone by
// name.
INSTANTIATE_TEST_SUITE_P(Table, Answers, ::testing::ValuesIn(AnswerTable),
                         [](const auto& info) { return info.param.name; });

// The reader on its compact tree decides every answer of the table as the
// reader on libxml2's tree did, to the last character of each error.
TEST_P(Answers, ReadAsTheTreeReaderDid)
{
    // Content type and status are left out, as no HTTP takes place. The HTML rows therefore reach
    // both readers as text here, and the Latin-1 row is decoded by its XML declaration alone.
    const std::string& answer = GetParam().answer;
    SoapConverter converter;
    EXPECT_EQ(converterOutcome(converter, answer), treeReaderOutcome(answer));
}

TEST(AnswerReader, RefusesAnEntityExpansionBomb)
{
    const auto outcome =
        call(Bomb + body("<r><return><EX_SUBRC>&l9;</EX_SUBRC></return></r>").substr(Open.find("?>") + 2));
    // The kind sets this apart from the small entity rows of the table: those parse and are then
    // refused for their document type, whereas here the parser itself stops, before the converter
    // has a tree to look at.
    EXPECT_EQ(outcome.errorKind, "parse");
    // Only the start is compared, since a line number and an excerpt of the text follow it.
    EXPECT_TRUE(outcome.message.starts_with("Detected an entity reference loop\r\nLine: ")) << outcome.message;
}

TEST(AnswerReader, ReadsAllPartsOfAFault)
{
    // Does not use call(), because an Outcome keeps only the message of a RemoteError and drops
    // its code, actor and detail.
    LoopbackServer service(answerWith(
        body("<soap:Fault><faultcode>soap:Client</faultcode><faultstring>Bad vehicle</faultstring>"
             "<faultactor>urn:weigh/gate</faultactor><detail><code xsi:type=\"xsd:int\">42</code></detail>"
             "</soap:Fault>"),
        "text/xml", 500));
    auto port = GetTALUN_0602Soap(false, service.url(), nullptr);
    TALUN_0602_Req request;
    const auto e = errorOf<RemoteError>([&] { port->SubmitDocument_0602(&request); });
    // Must be an ASSERT: the lines below dereference e.
    ASSERT_TRUE(e);
    EXPECT_STREQ(e->what(), "Bad vehicle");
    EXPECT_EQ(e->faultCode(), u"soap:Client");
    EXPECT_EQ(e->faultActor(), u"urn:weigh/gate");
    // The detail is kept as markup, its own tags and the xsi:type attribute included. The prefix
    // xsd is not declared in the envelope, which is allowed because it stands only inside an
    // attribute's value.
    EXPECT_EQ(e->faultDetail(), u"<detail><code xsi:type=\"xsd:int\">42</code></detail>");
}

TEST(AnswerReader, UpdatesTheRequestArgumentInPlace)
{
    // The answer holds two TALUN_0602_Req elements. The first reaches its record through an href
    // to an element beside the response, the second carries one inline; the value of the first
    // must win.
    LoopbackServer service(answerWith(body(
        "<r><return>" + Fields + "</return><TALUN_0602_Req><IM_CARWGHT href=\"#c\"/></TALUN_0602_Req>"
        "<TALUN_0602_Req><IM_CARWGHT><SHNUMBER>ignored</SHNUMBER></IM_CARWGHT></TALUN_0602_Req></r>"
        "<tns:IM_CARWGHT id=\"c\"><SHNUMBER>'1000000500'</SHNUMBER></tns:IM_CARWGHT>")));
    auto port = GetTALUN_0602Soap(false, service.url(), nullptr);
    TALUN_0602_Req request;
    request.IM_CARWGHT = new IM_CARWGHT();
    IM_CARWGHT* const sent = request.IM_CARWGHT;
    // The answer says nothing of this field, so it shows whether values not mentioned survive the
    // update.
    sent->MNGST = u"'I'";
    const auto answer = port->SubmitDocument_0602(&request);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->EX_SUBRC, u"0");
    // The caller's record is filled where it stands, never replaced.
    EXPECT_EQ(request.IM_CARWGHT, sent);
    EXPECT_EQ(sent->SHNUMBER, u"'1000000500'");
    EXPECT_EQ(sent->MNGST, u"'I'");
}

TEST(AnswerReader, LeavesTheCallersRecordsAloneWhenTheAnswerFailsLater)
{
    // The request argument is filled in place, then a header after the Body refuses the whole answer.
    const std::string inPlace = "<r><return>" + Fields + "</return><TALUN_0602_Req><IM_CARWGHT>"
                                "<SHNUMBER>changed</SHNUMBER></IM_CARWGHT></TALUN_0602_Req></r>";
    TALUN_0602_Req request;
    request.IM_CARWGHT = new IM_CARWGHT();
    request.IM_CARWGHT->SHNUMBER = u"'1000000499'";
    // The invocation carries the address of the request, so both reads below work on this one
    // object, and it must outlive them. Calling readAnswer with it needs neither a port nor a
    // server.
    const TInvocation call{&TALUN_0602Soap::TypeInfo(), 0, {static_cast<TRemotable*>(&request)}};

    // The Header stands after the Body on purpose. A reader going through the text in order has
    // met the new SHNUMBER before it meets the entry that refuses the answer.
    const std::string failing = Open + "<soap:Body>" + inPlace + "</soap:Body>"
                                "<soap:Header><Auth mustUnderstand=\"1\"/></soap:Header>" + Close;
    EXPECT_THROW(SoapConverter().readAnswer(failing, call), RemoteError);
    EXPECT_EQ(request.IM_CARWGHT->SHNUMBER, u"'1000000499'");

    // The same Body and invocation without the refusing header. This shows that the value above
    // stayed because of the failure, and not because this content would never be taken over.
    EXPECT_TRUE(SoapConverter().readAnswer(body(inPlace), call));
    EXPECT_EQ(request.IM_CARWGHT->SHNUMBER, u"changed");
}

TEST(AnswerReader, ResolvesManyReferencesInLinearTime)
{
    // 20,000 header entries, each referring to one of 20,000 elements beside
    // the Body: about 1 MB, and every reference resolved through one index.
    std::string header = "<soap:Header>";
    std::string values;
    for (int i = 0; i < 20000; ++i) {
        // The entry itself has no mustUnderstand. The attribute sits on the element it refers to,
        // so the reader has to follow each href to decide whether the entry refuses the answer.
        header += "<h href=\"#h" + std::to_string(i) + "\"/>";
        values += "<v id=\"h" + std::to_string(i) + "\" mustUnderstand=\"0\"/>";
    }
    header += "</soap:Header>";
    // The values are siblings of the Body and come after it, so each reference in the header
    // points forward in the text.
    const std::string answer = Open + header + "<soap:Body><r><return>" + Fields + "</return></r></soap:Body>" +
                               values + Close;
    // Keeps the load from shrinking unnoticed. Each pair takes 44 fixed characters and its number
    // twice; the numbers 0 to 19999 have 88,890 digits, which makes 880,000 + 177,780 = 1,057,780
    // bytes. Searching all values for each reference could cost up to 20,000 × 20,000 = 400
    // million comparisons.
    ASSERT_GT(answer.size(), 1000000u);
    TALUN_0602_Req request;
    const TInvocation call{&TALUN_0602Soap::TypeInfo(), 0, {static_cast<TRemotable*>(&request)}};
    const auto result = SoapConverter().readAnswer(answer, call);
    ASSERT_TRUE(result);
    EXPECT_EQ(static_cast<TALUN_0602_Resp&>(*result).EX_SUBRC, u"0");

    // The last value insists: found through its reference, it refuses the answer.
    const std::string refused = Open + header + "<soap:Body/>" +
                                values.substr(0, values.rfind("<v ")) + "<v id=\"h19999\" mustUnderstand=\"1\"/>" + Close;
    EXPECT_THROW(SoapConverter().readAnswer(refused, call), RemoteError);
}

TEST(AnswerReader, ARecordUnderAnIdOfAnotherClassIsNotTakenForTheResult)
{
    // The return element points to an id already read as a weighing record.
    const auto outcome = call(body(
        "<r><TALUN_0602_Req><IM_CARWGHT href=\"#1\"/></TALUN_0602_Req><return href=\"#1\"/></r>"
        "<tns:IM_CARWGHT id=\"1\"><EX_SUBRC>0</EX_SUBRC></tns:IM_CARWGHT>"));
    // The request comes first in the response, so the element is first met as an IM_CARWGHT. The
    // "0" shows that it was read again as a response record; BTSSTATUS is empty because the
    // element has none.
    EXPECT_EQ(outcome, record(u"0", u""));
}

namespace {

// A text in UTF-16, little or big endian, with its byte order mark.
std::string utf16(std::u16string_view text, bool bigEndian)
{
    std::string bytes;
    // The mark goes through the same split as the text, so it comes out as FF FE in little endian
    // and FE FF in big endian.
    for (char16_t c : std::u16string(u"\uFEFF") + std::u16string(text)) {
        // For U+00E4 the high byte is 00 and the low byte E4, written as E4 00 in little endian
        // and 00 E4 in big endian. The zero bytes are why the result is a std::string and not a C
        // string.
        const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

struct ExcerptCase {
    const char* name;
    std::string bytes;
    // The excerpt is expected in UTF-8 whatever the encoding of the bytes. The default serves the
    // rows whose second element holds the same word; the others give their own line.
    std::string line = "<b>W\u00E4gung</c>";
    friend void PrintTo(const ExcerptCase& c, std::ostream* out) { *out << c.name; }
};

class ParseErrorExcerpt : public ::testing::TestWithParam<ExcerptCase> {};

TEST_P(ParseErrorExcerpt, ShowsTheOffendingLineAsText)
{
    const auto e = errorOf<XmlParseError>([&] { parseXml(GetParam().bytes); });
    ASSERT_TRUE(e);
    const std::string message = e->what();
    // The comparison stops before the number, which is 2 for the texts without an XML declaration
    // and 3 for those with one on a line of its own.
    EXPECT_TRUE(message.starts_with("Opening and ending tag mismatch: b line ")) << message;
    // The excerpt is what follows the last CR LF of the message. The texts themselves break lines
    // with LF alone, so this pair cannot come from the excerpt.
    EXPECT_EQ(message.substr(message.rfind("\r\n") + 2), GetParam().line) << message;
}

// A hex escape runs on while hex digits follow. It ends after E4 in "\xE4gung" because g is none;
// a letter from a to f there would need the literal split in two.
INSTANTIATE_TEST_SUITE_P(
    Encodings, ParseErrorExcerpt,
    ::testing::Values(ExcerptCase{"Utf8", "<a>\n<b>W\xC3\xA4gung</c>\n</a>"},
                      ExcerptCase{"Utf16LittleEndian", utf16(u"<a>\n<b>W\u00E4gung</c>\n</a>", false)},
                      ExcerptCase{"Utf16BigEndian", utf16(u"<a>\n<b>W\u00E4gung</c>\n</a>", true)},
                      ExcerptCase{"Latin1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a>\n<b>W\xE4gung</c>\n</a>"},
                      // Code pages libxml2 reads only through the system's converters.
                      ExcerptCase{"Windows1252",
                                  "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<a>\n<b>\x80 W\xE4gung</c>\n</a>",
                                  "<b>\u20AC W\u00E4gung</c>"},
                      ExcerptCase{"ShiftJis", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<a>\n<b>\x8F\x64\x97\xCA</c>\n</a>",
                                  "<b>\u91CD\u91CF</c>"}),
    [](const auto& info) { return info.param.name; });

} // namespace

TEST(XmlParser, AKeptContextStartsEachTextAfresh)
{
    XmlParser parser;
    EXPECT_THROW(parser.parse("<a>\n<b>text</c>\n</a>"), XmlParseError);
    EXPECT_TRUE(parser.parse("<a><b/></a>"));
    EXPECT_TRUE(raises<XmlParseError>([&] { parser.parse("<x>\n\n<y></z></x>"); },
                                      "Opening and ending tag mismatch: y line 3 and z\r\nLine: 3\r\n<y></z></x>"));
    // Texts full of new names: the kept context is replaced before its names pile up.
    for (int text = 0; text < 20; ++text) {
        std::string names = "<r>";
        // The text's number is part of each name, so no name repeats between texts: 20 texts bring
        // 20,000 different names to the one parser.
        for (int i = 0; i < 1000; ++i)
            names += "<n" + std::to_string(text) + "_" + std::to_string(i) + "/>";
        EXPECT_TRUE(parser.parse(names + "</r>"));
    }
}

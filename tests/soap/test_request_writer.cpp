// The request message, byte for byte, and the rules behind it.
#include "service/TALUN_0602.h"
#include "service/TestRecord.h"

#include "soap/Errors.h"
#include "soap/InvocationRegistry.h"
#include "soap/RequestWriter.h"
#include "soap/Text.h"
#include "internal/XmlParser.h"
#include "internal/XmlTree.h"

#include "reference/TreeRequestWriter.h"
#include "support/Answers.h"
#include "support/ExpectError.h"
#include "support/GoldenRequest.h"
#include "support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

using namespace soap;

namespace {

// The search resumes behind the text just inserted, so a replacement that contains the pattern is
// not replaced again. The pattern must not be empty: an empty one matches at each position and the
// loop would not end.
std::string replaceAll(std::string text, const std::string& what, const std::string& with)
{
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}


// Wraps the request as the single argument of operation 0 of the service's port type and returns
// the whole message as bytes. A null request is allowed and becomes a nil argument. With the
// default empty encoding the XML declaration names none, as the nil argument test spells out.
std::string write(TRemotable* request, TSOAPConvertOptions options = defaultConvertOptions(),
                  const std::string& encoding = {})
{
    const TInvocation call{&TALUN_0602Soap::TypeInfo(), 0, {request}};
    return writeRequestMessage(call, TALUN_0602::ServiceNamespace(), options, encoding, RemotableTypeRegistry());
}

// A request whose weighing record is the test record.
struct TestRequest {
    // release() gives up the smart pointer's ownership, so from here on the request's raw pointer
    // is the one handle to the record. Tests change fields through it before they write.
    TestRequest() { request.IM_CARWGHT = TALUN_0602::testWeighingRecord().release(); }
    TALUN_0602_Req request;
};

} // namespace

TEST(RequestWriter, WritesTheTestSubmissionByteForByte)
{
    TestRequest r;
    EXPECT_EQ(write(&r.request), goldenRequest());
    // Nothing of one message carries over to the next: prefixes and ids start afresh.
    EXPECT_EQ(write(&r.request), goldenRequest());
}

// Checks the message by structure instead of by bytes: the parsed tree must resolve prefixes and
// references as a receiver would. The Body is expected to hold the operation first, then the
// wrapper it refers to, then the record the wrapper refers to, all three as siblings.
TEST(RequestWriter, GoldenTextReadsBackAsTheRightNamespacesAndReferences)
{
    TestRequest r;
    const std::string bytes = write(&r.request);
    const XmlDocument doc = parseXml(bytes);
    // The node pointers below belong to doc and stay valid as long as it lives, so doc is kept in
    // a named variable for the whole test.
    xmlNodePtr envelope = xmlDocGetRootElement(doc.get());
    EXPECT_EQ(namespaceOf(envelope), "http://schemas.xmlsoap.org/soap/envelope/");
    xmlNodePtr body = firstElementChild(envelope);
    EXPECT_EQ(localName(body), "Body");
    EXPECT_EQ(namespaceOf(body), "http://schemas.xmlsoap.org/soap/envelope/");

    xmlNodePtr operation = firstElementChild(body);
    EXPECT_EQ(localName(operation), "SubmitDocument_0602");
    EXPECT_EQ(namespaceOf(operation), TALUN_0602::ServiceNamespace());
    xmlNodePtr argument = firstElementChild(operation);
    // The operation is qualified but its argument is not: the argument element carries no prefix,
    // and no default namespace is in force that it could inherit.
    EXPECT_EQ(namespaceOf(argument), "");

    // Values sent by reference follow the operation inside the Body in the order of their ids, so
    // stepping over siblings finds the wrapper (id 1) and then the record (id 2).
    xmlNodePtr wrapper = nextElementSibling(operation);
    xmlNodePtr record = nextElementSibling(wrapper);
    for (xmlNodePtr multiRef : {wrapper, record}) {
        EXPECT_EQ(namespaceOf(multiRef), TALUN_0602::ServiceNamespace());
        // xsi:type names a type in the service namespace.
        std::string type;
        ASSERT_TRUE(namespacedAttribute(multiRef, "http://www.w3.org/2001/XMLSchema-instance", "type", type));
        // The value of xsi:type is plain text to the parser, which resolves prefixes of element
        // and attribute names but not inside values. The prefix is therefore cut out by hand, NS2
        // from "NS2:TALUN_0602_Req", and looked up among the declarations in scope at that
        // element.
        const std::string prefix = type.substr(0, type.find(':'));
        xmlNsPtr declared = xmlSearchNs(doc.get(), multiRef, reinterpret_cast<const xmlChar*>(prefix.c_str()));
        // This has to be an ASSERT: the next check dereferences the declaration, which is null
        // when the prefix is not declared.
        ASSERT_NE(declared, nullptr);
        EXPECT_EQ(reinterpret_cast<const char*>(declared->href), TALUN_0602::ServiceNamespace());
        EXPECT_EQ(type.substr(type.find(':') + 1), localName(multiRef));
    }

    // Every href points at the id of a sibling of the Body.
    std::string href, id;
    ASSERT_TRUE(attribute(argument, "href", href));
    ASSERT_TRUE(attribute(wrapper, "id", id));
    EXPECT_EQ(href, "#" + id);
    // href is reused for the second hop. The first pair of checks follows argument to wrapper,
    // this one follows the wrapper's only field to the record.
    ASSERT_TRUE(attribute(firstElementChild(wrapper), "href", href));
    ASSERT_TRUE(attribute(record, "id", id));
    EXPECT_EQ(href, "#" + id);

    xmlNodePtr field = firstElementChild(record);
    EXPECT_EQ(localName(field), "SHNUMBER");
    // The apostrophes belong to the stored text of the test record and must arrive with it; they
    // are not quoting added by the writer.
    EXPECT_EQ(contentOf(field), "'1000000499'");
    std::string fieldType;
    namespacedAttribute(field, "http://www.w3.org/2001/XMLSchema-instance", "type", fieldType);
    EXPECT_EQ(fieldType, "xsd:string");
}

TEST(RequestWriter, AWrapperWithoutRecordSendsANilField)
{
    // A freshly made request has no record. The field is then written as nil without an xsi:type,
    // and as nothing is referred to, no second multi-reference value follows the wrapper.
    TALUN_0602_Req empty;
    const std::string bytes = write(&empty);
    EXPECT_NE(bytes.find("<NS2:TALUN_0602_Req id=\"1\" xsi:type=\"NS2:TALUN_0602_Req\">"
                         "<IM_CARWGHT xsi:nil=\"true\"/></NS2:TALUN_0602_Req></SOAP-ENV:Body>"),
              std::string::npos)
        << bytes;
    // Ids are counted from 1 per message, so the absence of id 2 shows that the wrapper is the
    // only value that took one.
    EXPECT_EQ(bytes.find("id=\"2\""), std::string::npos);
}

TEST(RequestWriter, NoRequestAtAllSendsANilArgument)
{
    const std::string ns = TALUN_0602::ServiceNamespace();
    // Without an object there is no multi-reference value, and the Body declares no NS2 either:
    // that prefix appears only when a type from the service namespace has to be named. The
    // argument element still appears, named after the parameter, because a missing argument and a
    // nil one are different messages.
    EXPECT_EQ(write(nullptr),
              "<?xml version=\"1.0\"?>\n"
              "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
              "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
              "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">"
              "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
              "<NS1:SubmitDocument_0602 xmlns:NS1=\"" + ns + "\"><TALUN_0602_Req xsi:nil=\"true\"/>"
              "</NS1:SubmitDocument_0602></SOAP-ENV:Body></SOAP-ENV:Envelope>\n");
}

// One field text and its expected form. The value is UTF-16 as the record stores it; the written
// text is the exact UTF-8 byte sequence between the tags, with escapes in place.
struct FieldTextCase {
    const char* name;
    std::u16string value;
    std::string written;
    // Test names, not byte dumps, in gtest's messages.
    friend void PrintTo(const FieldTextCase& c, std::ostream* out) { *out << c.name; }
};

// Carries no state of its own; each parameter builds a fresh request, so the cases do not
// influence one another.
class RequestFieldText : public ::testing::TestWithParam<FieldTextCase> {};

TEST_P(RequestFieldText, TravelsAsStoredAndEscapedAsXmlRequires)
{
    TestRequest r;
    // MNGST is the second field of the record, which is why the reading half below steps one
    // sibling past the first field.
    r.request.IM_CARWGHT->MNGST = GetParam().value;
    const std::string bytes = write(&r.request);
    EXPECT_NE(bytes.find("<MNGST xsi:type=\"xsd:string\">" + GetParam().written + "</MNGST>"), std::string::npos)
        << bytes;

    // What a reader of the message sees is exactly the stored text.
    const XmlDocument doc = parseXml(bytes);
    // From the inside out: envelope, Body, operation, then two siblings on, past the wrapper to
    // the record.
    xmlNodePtr record = nextElementSibling(nextElementSibling(firstElementChild(firstElementChild(
        xmlDocGetRootElement(doc.get())))));
    // The round trip catches what the byte comparison cannot explain: a raw carriage return would
    // be turned into a line feed by any conforming XML parser, so it only survives as the
    // reference &#13;.
    EXPECT_EQ(fromUtf8(contentOf(nextElementSibling(firstElementChild(record)))), GetParam().value);
}

// In element text the writer escapes the ampersand, both angle brackets and the carriage return,
// while quotes, tabs and line feeds stay as they are. An empty value gives a start and an end tag,
// not a nil element. U+1F69A is stored as the surrogate pair D83D DE9A but must be written as the
// single four-byte sequence F0 9F 9A 9A. The last case takes the first character after the
// surrogates, the last one before the excluded U+FFFE, and the highest code point there is.
INSTANTIATE_TEST_SUITE_P(
    Values, RequestFieldText,
    ::testing::Values(FieldTextCase{"Empty", u"", ""},
                      FieldTextCase{"Markup", u"a & b < c > d", "a &amp; b &lt; c &gt; d"},
                      FieldTextCase{"QuotesAndSpaces", u" '0042' \"x\" ", " '0042' \"x\" "},
                      FieldTextCase{"NonAscii", u"\u00C4\uD55C\U0001F69A", "\xC3\x84\xED\x95\x9C\xF0\x9F\x9A\x9A"},
                      FieldTextCase{"CarriageReturn", u"a\r\nb", "a&#13;\nb"},
                      FieldTextCase{"Tab", u"a\tb", "a\tb"},
                      FieldTextCase{"EdgesOfTheXmlRange", u"\uE000\uFFFD\U0010FFFF", "\xEE\x80\x80\xEF\xBF\xBD\xF4\x8F\xBF\xBF"}),
    [](const auto& info) { return info.param.name; });

// A text that cannot be put into XML 1.0, with the offending character in the U+ notation the
// error message uses.
struct UnwritableTextCase {
    const char* name;
    std::u16string value;
    const char* character;
    friend void PrintTo(const UnwritableTextCase& c, std::ostream* out) { *out << c.name; }
};

class UnwritableFieldText : public ::testing::TestWithParam<UnwritableTextCase> {};

// Goes through the real port rather than the writer alone, because the point is the order of work:
// the message must be built completely, and fail, before a byte reaches the network.
TEST_P(UnwritableFieldText, FailsTheCallNamingTheFieldAndSendsNothing)
{
    LoopbackServer service(answerWith(UsualAnswer));
    auto port = GetTALUN_0602Soap(false, service.url(), nullptr);
    TestRequest r;
    // SHNUMBER sits inside the record, so the error has to give the path from the request's field
    // down to it: IM_CARWGHT.SHNUMBER.
    r.request.IM_CARWGHT->SHNUMBER = GetParam().value;
    EXPECT_TRUE(raises<ConversionError>([&] { port->SubmitDocument_0602(&r.request); },
                                        std::string("IM_CARWGHT.SHNUMBER holds the character ") + GetParam().character +
                                            ", which an XML 1.0 message cannot carry"));
    // The server would have answered a request normally, so an empty list means that the call
    // stopped before sending.
    EXPECT_TRUE(service.requests().empty());
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Values, UnwritableFieldText,
    ::testing::Values(UnwritableTextCase{"Nul", u"ab\0cd"s, "U+0000"},
                      UnwritableTextCase{"ControlCharacter", u"a\u0001", "U+0001"},
                      UnwritableTextCase{"NonCharacter", u"\uFFFE", "U+FFFE"},
                      UnwritableTextCase{"LoneHighSurrogate", std::u16string(1, char16_t(0xD83D)) + u"x", "U+D83D"},
                      UnwritableTextCase{"LoneLowSurrogate", std::u16string(1, char16_t(0xDE9A)), "U+DE9A"}),
    [](const auto& info) { return info.param.name; });

namespace {

// Records of the tests: a pair whose two fields may share one instance, and
// a record registered under the service namespace written in capitals.
class Pair : public TRemotable {
public:
    // The description is a function-local static: it is made once, on first use, and its address
    // stays the same for the rest of the run. The property names double as element names in the
    // message, in the order given here.
    static const TRemotableClass& ClassInfo()
    {
        static const TRemotableClass info = describeClass<Pair>(
            "Pair", "writer_test", {recordProperty("First", &Pair::First), recordProperty("Second", &Pair::Second)});
        return info;
    }
    // Being virtual, this reports the class of the actual object, not that of the pointer it is
    // held by. The writer's xsi:type depends on that when a FlatWeighing is stored in an
    // IM_CARWGHT field.
    const TRemotableClass& ClassType() const override { return ClassInfo(); }
    IM_CARWGHT* First = nullptr;   // not owned
    IM_CARWGHT* Second = nullptr;  // not owned
};

// A record that can point at its own kind, which is what a cycle needs. Unlike the other records
// here it is left out of the registration below on purpose of the test that writes an unregistered
// class.
class Chain : public TRemotable {
public:
    static const TRemotableClass& ClassInfo()
    {
        static const TRemotableClass info =
            describeClass<Chain>("Chain", "writer_test", {recordProperty("Next", &Chain::Next)});
        return info;
    }
    const TRemotableClass& ClassType() const override { return ClassInfo(); }
    Chain* Next = nullptr;  // not owned
};

// Registered below under a capitalised copy of the service namespace, to show that both spellings
// share one prefix.
class Shouting : public TRemotable {
public:
    static const TRemotableClass& ClassInfo()
    {
        static const TRemotableClass info =
            describeClass<Shouting>("Shouting", "writer_test", {textProperty("Text", &Shouting::Text)});
        return info;
    }
    const TRemotableClass& ClassType() const override { return ClassInfo(); }
    std::u16string Text;
};

// A made-up port type whose operations are addressed by index: 0 is Mixed, 1 is Loop, 2 is Bad.
// Arguments are matched to parameters by position, so reordering either list changes the meaning
// of the writeCall lines below. The trailing true marks Ignored as out-only; callers pass six
// values for the seven parameters of Mixed.
const TPortTypeInfo& testPortType()
{
    static const TPortTypeInfo info{
        "WriterPort", "writer_test", "{00000000-0000-0000-0000-0000000000A1}",
        {{"Mixed",
          {{"Pair", TTypeKind::Class, [] { return &Pair::ClassInfo(); }},
           {"Loud", TTypeKind::Class, [] { return &Shouting::ClassInfo(); }},
           {"Count", TTypeKind::Integer, nullptr},
           {"Flag", TTypeKind::Boolean, nullptr},
           {"Label", TTypeKind::WString, nullptr},
           {"Ratio", TTypeKind::Float, nullptr},
           {"Ignored", TTypeKind::WString, nullptr, true}},
          TTypeKind::Class, nullptr},
         {"Loop", {{"Chain", TTypeKind::Class, [] { return &Chain::ClassInfo(); }}}, TTypeKind::Class, nullptr},
         {"Bad", {{"Flags", TTypeKind::Set, nullptr}}, TTypeKind::Class, nullptr}},
        nullptr};
    return info;
}

// The initialiser runs when the program starts, before the tests, and the variable exists only to
// trigger it. Pair has to be registered before its first use, or the writer would register it
// itself under a namespace made from its unit name, as it does with Chain, and the expected NS2
// elements would not match.
const bool writerTypesRegistered = [] {
    RemotableTypeRegistry().RegisterXSClass(Pair::ClassInfo(), TALUN_0602::ServiceNamespace(), "Pair");
    std::string loud = TALUN_0602::ServiceNamespace();
    // toupper is undefined for negative values other than EOF, and char may be signed, hence the
    // detour through unsigned char.
    for (char& c : loud)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    RemotableTypeRegistry().RegisterXSClass(Shouting::ClassInfo(), loud, "Shouting");
    return true;
}();

// The operation's namespace, urn:writer, differs from the one the record classes are registered
// under. That is why the expected texts use NS1 for the operation and NS2 for the records.
std::string writeCall(int operation, std::vector<TArgValue> args, TSOAPConvertOptions options = defaultConvertOptions())
{
    const TInvocation call{&testPortType(), operation, std::move(args)};
    return writeRequestMessage(call, "urn:writer", options, {}, RemotableTypeRegistry());
}

} // namespace

// Identity is the address of the object, not its content. The pair takes id 1, the shared record 2
// and the last record 3, since the fields of the first argument are numbered before the second
// argument. The shared record is named after the field that reached it first.
TEST(RequestWriter, WritesAnInstanceReferredToTwiceOnce)
{
    IM_CARWGHT shared;
    Pair pair;
    pair.First = &shared;
    pair.Second = &shared;
    Shouting loud;
    // The C++ type of each value has to fit its parameter's kind, so the integer is spelled as
    // int32_t and the text as a u16string.
    const std::string bytes = writeCall(0, {&pair, &loud, std::int32_t{-7}, true, std::u16string(u"x<y"), 0.5});
    EXPECT_NE(bytes.find("<NS2:Pair id=\"1\" xsi:type=\"NS2:Pair\"><First href=\"#2\"/><Second href=\"#2\"/>"
                         "</NS2:Pair><NS2:First id=\"2\" xsi:type=\"NS2:IM_CARWGHT\">"),
              std::string::npos)
        << bytes;
    EXPECT_EQ(bytes.find("id=\"3\" xsi:type=\"NS2:IM_CARWGHT\""), std::string::npos);
    // The namespace that differs only in letter case reuses the Body's prefix.
    EXPECT_NE(bytes.find("<NS2:Shouting id=\"3\" xsi:type=\"NS2:Shouting\">"), std::string::npos) << bytes;
    EXPECT_EQ(bytes.find("xmlns:NS3"), std::string::npos);
    // Scalar arguments: typed elements in no namespace; out-only arguments are not sent.
    EXPECT_NE(bytes.find("<Pair href=\"#1\"/><Loud href=\"#3\"/><Count xsi:type=\"xsd:int\">-7</Count>"
                         "<Flag xsi:type=\"xsd:boolean\">true</Flag><Label xsi:type=\"xsd:string\">x&lt;y</Label>"
                         "<Ratio xsi:type=\"xsd:double\">0.5</Ratio></NS1:Mixed>"),
              std::string::npos)
        << bytes;
    EXPECT_EQ(bytes.find("Ignored"), std::string::npos);
}

TEST(RequestWriter, RegistersAnUnknownRecordClassOnTheSpot)
{
    // Chain has no entry made in advance. The expected namespace is "urn:" followed by the unit
    // name from its class description, and Next is null, so it appears as nil.
    Chain chain;
    const std::string bytes = writeCall(1, {&chain});
    EXPECT_NE(bytes.find("xmlns:NS2=\"urn:writer_test\""), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("<NS2:Chain id=\"1\" xsi:type=\"NS2:Chain\"><Next xsi:nil=\"true\"/></NS2:Chain>"),
              std::string::npos)
        << bytes;
}

TEST(RequestWriter, ACycleTravelsByReferenceButNotInPlace)
{
    // The first record already has id 1 when the second refers back to it, so the walk writes href
    // #1 and stops instead of descending again.
    Chain a, b;
    a.Next = &b;
    b.Next = &a;
    const std::string bytes = writeCall(1, {&a});
    EXPECT_NE(bytes.find("<NS2:Chain id=\"1\" xsi:type=\"NS2:Chain\"><Next href=\"#2\"/></NS2:Chain>"
                         "<NS2:Next id=\"2\" xsi:type=\"NS2:Chain\"><Next href=\"#1\"/></NS2:Next>"),
              std::string::npos)
        << bytes;

    // Nesting records in place leaves no id to refer back to, and a cycle would nest without end.
    // The writer must raise an error naming the class.
    TSOAPConvertOptions inPlace = defaultConvertOptions();
    inPlace.exclude(TSOAPConvertOption::soSendMultiRefObj);
    EXPECT_TRUE(raises<ConversionError>(
        [&] { writeCall(1, {&a}, inPlace); },
        "Must enable multiref output for objects when serializing a graph of objects - (Chain)"));
}

// Operation 2 declares a parameter of kind Set. The value passed is empty, as the refusal rests on
// the declared kind and not on a value.
TEST(RequestWriter, RefusesArgumentsThatCannotTravel)
{
    EXPECT_TRUE(raises<ConversionError>([&] { writeCall(2, {std::monostate{}}); },
                                        "Datatype of TypeKind: Set not supported as argument for remote invocation"));
}

// The default options with some added and some removed, and the expected text from the Body's
// start tag up to the JWGHT field, where the comparison stops.
struct OptionCase {
    const char* name;
    std::vector<TSOAPConvertOption> add;
    std::vector<TSOAPConvertOption> remove;
    std::string body;   // everything inside the Body element, with the Body's own start tag
    // Test names, not byte dumps, in gtest's messages.
    friend void PrintTo(const OptionCase& c, std::ostream* out) { *out << c.name; }
};

class RequestOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(RequestOptions, ChangeTheMessageAsDescribed)
{
    TSOAPConvertOptions options = defaultConvertOptions();
    // Additions come first, so an option named in both lists would end up off.
    for (auto o : GetParam().add)
        options.include(o);
    for (auto o : GetParam().remove)
        options.exclude(o);
    TestRequest r;
    // Two fields are emptied so that the table can tell an empty element from an omitted one:
    // DropEmpty leaves out VWGHT and MWGHT, the other cases write them as empty pairs of tags.
    r.request.IM_CARWGHT->VWGHT.clear();
    r.request.IM_CARWGHT->MWGHT.clear();
    std::string bytes = write(&r.request, options);
    const auto from = bytes.find("<SOAP-ENV:Body");
    // Cutting before JWGHT keeps the table short; the ten fields ahead of it are enough to show
    // what each option does.
    const auto to = bytes.find("<JWGHT");
    ASSERT_NE(from, std::string::npos);
    // The service namespace is replaced by a short mark so that the table does not depend on its
    // spelling.
    EXPECT_EQ(replaceAll(bytes.substr(from, to - from), TALUN_0602::ServiceNamespace(), "@NS@"), GetParam().body);
}

using enum TSOAPConvertOption;
// Untyped drops xsi:type but keeps ids and references. InPlace and NeverMultiRef reach the same
// nested body by different options. Document nests too, drops types and encodingStyle, and puts a
// default namespace on the operation. Literal has no operation element, so NS1 is free for the
// record types and is declared on the Body.
INSTANTIATE_TEST_SUITE_P(
    Table, RequestOptions,
    ::testing::Values(
        OptionCase{"Untyped", {soSendUntyped}, {},
                   "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\" "
                   "xmlns:NS2=\"@NS@\"><NS1:SubmitDocument_0602 xmlns:NS1=\"@NS@\"><TALUN_0602_Req href=\"#1\"/>"
                   "</NS1:SubmitDocument_0602><NS2:TALUN_0602_Req id=\"1\"><IM_CARWGHT href=\"#2\"/>"
                   "</NS2:TALUN_0602_Req><NS2:IM_CARWGHT id=\"2\"><SHNUMBER>'1000000499'</SHNUMBER><MNGST>'I'</MNGST>"
                   "<STSFD>'1'</STSFD><VEHICLE>'0001000473'</VEHICLE><VWGHT></VWGHT><VWGDT>'20061031'</VWGDT>"
                   "<VWGTM>'114449'</VWGTM><MWGHT></MWGHT><MWGDT>'20061031'</MWGDT><MWGTM>'114608'</MWGTM>"},
        OptionCase{"InPlace", {}, {soSendMultiRefObj},
                   "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\" "
                   "xmlns:NS2=\"@NS@\"><NS1:SubmitDocument_0602 xmlns:NS1=\"@NS@\">"
                   "<TALUN_0602_Req xsi:type=\"NS2:TALUN_0602_Req\"><IM_CARWGHT xsi:type=\"NS2:IM_CARWGHT\">"
                   "<SHNUMBER xsi:type=\"xsd:string\">'1000000499'</SHNUMBER><MNGST xsi:type=\"xsd:string\">'I'</MNGST>"
                   "<STSFD xsi:type=\"xsd:string\">'1'</STSFD><VEHICLE xsi:type=\"xsd:string\">'0001000473'</VEHICLE>"
                   "<VWGHT xsi:type=\"xsd:string\"></VWGHT><VWGDT xsi:type=\"xsd:string\">'20061031'</VWGDT>"
                   "<VWGTM xsi:type=\"xsd:string\">'114449'</VWGTM><MWGHT xsi:type=\"xsd:string\"></MWGHT>"
                   "<MWGDT xsi:type=\"xsd:string\">'20061031'</MWGDT><MWGTM xsi:type=\"xsd:string\">'114608'</MWGTM>"},
        OptionCase{"NeverMultiRef", {soXXXXHdr}, {},
                   "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\" "
                   "xmlns:NS2=\"@NS@\"><NS1:SubmitDocument_0602 xmlns:NS1=\"@NS@\">"
                   "<TALUN_0602_Req xsi:type=\"NS2:TALUN_0602_Req\"><IM_CARWGHT xsi:type=\"NS2:IM_CARWGHT\">"
                   "<SHNUMBER xsi:type=\"xsd:string\">'1000000499'</SHNUMBER><MNGST xsi:type=\"xsd:string\">'I'</MNGST>"
                   "<STSFD xsi:type=\"xsd:string\">'1'</STSFD><VEHICLE xsi:type=\"xsd:string\">'0001000473'</VEHICLE>"
                   "<VWGHT xsi:type=\"xsd:string\"></VWGHT><VWGDT xsi:type=\"xsd:string\">'20061031'</VWGDT>"
                   "<VWGTM xsi:type=\"xsd:string\">'114449'</VWGTM><MWGHT xsi:type=\"xsd:string\"></MWGHT>"
                   "<MWGDT xsi:type=\"xsd:string\">'20061031'</MWGDT><MWGTM xsi:type=\"xsd:string\">'114608'</MWGTM>"},
        OptionCase{"DropEmpty", {soDontSendEmptyNodes}, {},
                   "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\" "
                   "xmlns:NS2=\"@NS@\"><NS1:SubmitDocument_0602 xmlns:NS1=\"@NS@\"><TALUN_0602_Req href=\"#1\"/>"
                   "</NS1:SubmitDocument_0602><NS2:TALUN_0602_Req id=\"1\" xsi:type=\"NS2:TALUN_0602_Req\">"
                   "<IM_CARWGHT href=\"#2\"/></NS2:TALUN_0602_Req><NS2:IM_CARWGHT id=\"2\" xsi:type=\"NS2:IM_CARWGHT\">"
                   "<SHNUMBER xsi:type=\"xsd:string\">'1000000499'</SHNUMBER><MNGST xsi:type=\"xsd:string\">'I'</MNGST>"
                   "<STSFD xsi:type=\"xsd:string\">'1'</STSFD><VEHICLE xsi:type=\"xsd:string\">'0001000473'</VEHICLE>"
                   "<VWGDT xsi:type=\"xsd:string\">'20061031'</VWGDT><VWGTM xsi:type=\"xsd:string\">'114449'</VWGTM>"
                   "<MWGDT xsi:type=\"xsd:string\">'20061031'</MWGDT><MWGTM xsi:type=\"xsd:string\">'114608'</MWGTM>"},
        OptionCase{"Document", {soDocument}, {},
                   "<SOAP-ENV:Body><SubmitDocument_0602 xmlns=\"@NS@\"><TALUN_0602_Req><IM_CARWGHT>"
                   "<SHNUMBER>'1000000499'</SHNUMBER><MNGST>'I'</MNGST><STSFD>'1'</STSFD>"
                   "<VEHICLE>'0001000473'</VEHICLE><VWGHT></VWGHT><VWGDT>'20061031'</VWGDT><VWGTM>'114449'</VWGTM>"
                   "<MWGHT></MWGHT><MWGDT>'20061031'</MWGDT><MWGTM>'114608'</MWGTM>"},
        OptionCase{"Literal", {soLiteralParams}, {},
                   // The reference follows the value it refers to, both being children of the Body.
                   "<SOAP-ENV:Body xmlns:NS1=\"@NS@\">"
                   "<NS1:TALUN_0602_Req id=\"1\" xsi:type=\"NS1:TALUN_0602_Req\"><IM_CARWGHT href=\"#2\"/>"
                   "</NS1:TALUN_0602_Req><NS1:IM_CARWGHT id=\"2\" xsi:type=\"NS1:IM_CARWGHT\">"
                   "<SHNUMBER xsi:type=\"xsd:string\">'1000000499'</SHNUMBER><MNGST xsi:type=\"xsd:string\">'I'</MNGST>"
                   "<STSFD xsi:type=\"xsd:string\">'1'</STSFD><VEHICLE xsi:type=\"xsd:string\">'0001000473'</VEHICLE>"
                   "<VWGHT xsi:type=\"xsd:string\"></VWGHT><VWGDT xsi:type=\"xsd:string\">'20061031'</VWGDT>"
                   "<VWGTM xsi:type=\"xsd:string\">'114449'</VWGTM><MWGHT xsi:type=\"xsd:string\"></MWGHT>"
                   "<MWGDT xsi:type=\"xsd:string\">'20061031'</MWGDT><MWGTM xsi:type=\"xsd:string\">'114608'</MWGTM>"}),
    [](const auto& info) { return info.param.name; });

// U+00C4 is the single byte C4 in ISO-8859-1 and the two bytes C3 84 in UTF-8, so the byte in
// front of the end tag tells which encoding was really used. Naming an encoding is not enough:
// soUTF8EncodeXML, part of the defaults, has to be switched off as well.
TEST(RequestWriter, DeclaresAnEncodingAndWritesItUnlessUtf8IsForced)
{
    TestRequest r;
    r.request.IM_CARWGHT->MNGST = u"\u00C4";
    TSOAPConvertOptions latin = defaultConvertOptions();
    latin.exclude(soUTF8EncodeXML);
    const std::string declared = write(&r.request, latin, "ISO-8859-1");
    EXPECT_TRUE(declared.starts_with("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n")) << declared;
    EXPECT_NE(declared.find(">\xC4</MNGST>"), std::string::npos);

    const std::string forced = write(&r.request, defaultConvertOptions(), "ISO-8859-1");
    EXPECT_NE(forced.find(">\xC3\x84</MNGST>"), std::string::npos);
}

TEST(RequestWriter, RefusesScalarArgumentsThatXmlCannotCarry)
{
    EXPECT_TRUE(raises<ConversionError>(
        [&] {
            // The null objects are legal and go out as nil, which leaves Label as the only
            // argument to object to. The casts give them the object type the parameters expect. A
            // scalar argument is reported by its parameter name alone, with no path in front.
            writeCall(0, {static_cast<TRemotable*>(nullptr), static_cast<TRemotable*>(nullptr), std::int32_t{0}, false,
                          std::u16string(u"a\u0008"), 0.0});
        },
        "Label holds the character U+0008, which an XML 1.0 message cannot carry"));
}

namespace {

// A weighing record whose class is never sent as a multi-reference value.
class FlatWeighing : public IM_CARWGHT {
public:
    static const TRemotableClass& ClassInfo()
    {
        // The description starts without properties of its own, then takes the parent link and a
        // copy of the base class's properties. The writer therefore sees the same fields as in
        // IM_CARWGHT under another type name.
        static const TRemotableClass info = [] {
            TRemotableClass c = describeClass<FlatWeighing>("FlatWeighing", "writer_test", {});
            c.Parent = &IM_CARWGHT::ClassInfo();
            c.Properties = IM_CARWGHT::ClassInfo().Properties;
            return c;
        }();
        return info;
    }
    const TRemotableClass& ClassType() const override { return ClassInfo(); }
};

// TMultiRefChoice::Never holds for this class alone: its records are nested even while the options
// ask for references elsewhere in the same message.
const bool flatRegistered = [] {
    RemotableTypeRegistry().RegisterXSClass(FlatWeighing::ClassInfo(), TALUN_0602::ServiceNamespace(), "FlatWeighing",
                                            false, TMultiRefChoice::Never);
    return true;
}();

} // namespace

// What the XML library decides for the writer today, pinned byte for byte so
// that a writer of another make must decide the same.
TEST(RequestWriterPinned, EscapesANamespaceValueAsAnAttribute)
{
    TestRequest r;
    const TInvocation call{&TALUN_0602Soap::TypeInfo(), 0, {static_cast<TRemotable*>(&r.request)}};
    // Calls the writer directly because the helper above fixes the namespace. Unlike in element
    // text, the quote, tab and line feed are escaped here too: the quote would end the attribute,
    // and a parser turns raw white space in attribute values into spaces.
    const std::string bytes =
        writeRequestMessage(call, "urn:a&b\"c<d>e\tf\r\ng", defaultConvertOptions(), {}, RemotableTypeRegistry());
    EXPECT_NE(bytes.find("<NS1:SubmitDocument_0602 xmlns:NS1=\"urn:a&amp;b&quot;c&lt;d&gt;e&#9;f&#13;&#10;g\">"),
              std::string::npos)
        << bytes;
}

TEST(RequestWriterPinned, WritesCharactersOutsideADeclared8BitEncodingAsReferences)
{
    TestRequest r;
    // U+0152 does not exist in ISO-8859-1 and becomes the decimal reference &#338; (hexadecimal
    // 152), while U+00C4 does and stays the single byte C4. The tab is left alone.
    r.request.IM_CARWGHT->MNGST = u"\u0152\u00C4\t";
    TSOAPConvertOptions latin = defaultConvertOptions();
    latin.exclude(soUTF8EncodeXML);
    const std::string bytes = write(&r.request, latin, "ISO-8859-1");
    EXPECT_NE(bytes.find("<MNGST xsi:type=\"xsd:string\">&#338;\xC4\t</MNGST>"), std::string::npos) << bytes;
}

// One pair holds a record of each kind: First is nested because of its class, Second goes by
// reference. The nested element carries the NS2 prefix, unlike nested fields under the InPlace
// option, which have none.
TEST(RequestWriterPinned, CountsAnIdForARecordWrittenInPlace)
{
    FlatWeighing flat;
    IM_CARWGHT shared;
    Pair pair;
    pair.First = &flat;
    pair.Second = &shared;
    Shouting loud;
    const std::string bytes = writeCall(0, {&pair, &loud, std::int32_t{0}, false, std::u16string(), 0.0});
    EXPECT_NE(bytes.find("<NS2:Pair id=\"1\" xsi:type=\"NS2:Pair\"><NS2:First xsi:type=\"NS2:FlatWeighing\">"),
              std::string::npos)
        << bytes;
    // The record in place took id 2 without writing it: the next value is 3.
    EXPECT_NE(bytes.find("<Second href=\"#3\"/></NS2:Pair><NS2:Second id=\"3\" xsi:type=\"NS2:IM_CARWGHT\">"),
              std::string::npos)
        << bytes;
}

// The string writer against the tree writer it replaced: every combination of
// the options that change the message, on records with difficult text, under
// several namespaces and declared encodings, must give the same bytes.
TEST(RequestWriterDifferential, WritesWhatTheTreeWriterWrote)
{
    using enum TSOAPConvertOption;
    // Each entry is one bit of the mask below, so seven options give 128 combinations. Adding one
    // doubles the run and changes the count checked at the end.
    const std::vector<TSOAPConvertOption> varied{soSendUntyped, soSendMultiRefObj, soDocument, soDontSendEmptyNodes,
                                                 soLiteralParams, soUTF8EncodeXML, soXXXXHdr};
    TestRequest plain;
    TestRequest difficult;
    // Between them these texts cover escapes, white space, a character in ISO-8859-1, one that
    // windows-1252 has but ISO-8859-1 lacks, one in neither, one outside the basic plane, and an
    // empty field for the option that drops empty nodes.
    difficult.request.IM_CARWGHT->SHNUMBER = u"a&b<c>d\"e'f\r\ng\th";
    difficult.request.IM_CARWGHT->MNGST = u"\u00C4\u0152\uD55C\U0001F69A";
    difficult.request.IM_CARWGHT->STSFD = u"";
    TALUN_0602_Req empty;
    FlatWeighing flat;
    IM_CARWGHT shared;
    Pair pair;
    pair.First = &flat;
    pair.Second = &shared;
    Shouting loud;
    loud.Text = u"x > y";

    int compared = 0;
    for (unsigned mask = 0; mask < (1u << varied.size()); ++mask) {
        TSOAPConvertOptions options = defaultConvertOptions();
        // Every varied option is set or cleared explicitly, so its default does not matter. Mask
        // 5, for example, turns on soSendUntyped and soDocument and turns the other five off.
        for (std::size_t bit = 0; bit < varied.size(); ++bit)
            options.set(varied[bit], mask & (1u << bit));
        // Besides usual encodings the list has an empty name and an unknown one. The namespaces
        // include an empty one, one that needs escaping, and one the envelope already declares for
        // xsi.
        for (const std::string encoding : {"", "ISO-8859-1", "UTF-8", "windows-1252", "no-such-encoding"})
            for (const std::string& ns : {TALUN_0602::ServiceNamespace(), std::string(), std::string("urn:a&b\"\u00E4\tc"),
                                         std::string("http://www.w3.org/2001/XMLSchema-instance")}) {
                for (TALUN_0602_Req* request : {&plain.request, &difficult.request, &empty}) {
                    const TInvocation call{&TALUN_0602Soap::TypeInfo(), 0, {static_cast<TRemotable*>(request)}};
                    // ASSERT ends the test at the first difference, and the message gives the
                    // mask, encoding and namespace needed to repeat that single case.
                    ASSERT_EQ(outcomeOf([&] { return writeRequestMessage(call, ns, options, encoding, RemotableTypeRegistry()); }),
                              outcomeOf([&] {
                                  return writeRequestMessageWithTree(call, ns, options, encoding, RemotableTypeRegistry());
                              }))
                        << "options " << mask << ", encoding '" << encoding << "', namespace '" << ns << "'";
                    ++compared;
                }
                // The mixed call adds what the service request lacks: scalars, a record nested by
                // its class beside one sent by reference, and an operation with several arguments.
                const TInvocation mixed{&testPortType(), 0,
                                        {&pair, &loud, std::int32_t{-7}, true, std::u16string(u"x<y\u00E9"), 0.5}};
                ASSERT_EQ(outcomeOf([&] { return writeRequestMessage(mixed, ns, options, encoding, RemotableTypeRegistry()); }),
                          outcomeOf([&] {
                              return writeRequestMessageWithTree(mixed, ns, options, encoding, RemotableTypeRegistry());
                          }))
                    << "options " << mask << ", encoding '" << encoding << "', namespace '" << ns << "'";
                ++compared;
            }
    }
    // 128 option masks, 5 encodings, 4 namespaces and 4 messages (three requests and the mixed
    // call) make 10240 comparisons. The count guards against a loop that silently covers less; it
    // must be adjusted when a list changes.
    EXPECT_EQ(compared, 128 * 5 * 4 * 4);
}

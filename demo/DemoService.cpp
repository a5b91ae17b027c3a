/*
 * Turns SOAP 1.1 weighing requests into replies, working on strings alone. submit leads a request
 * through read, which decodes the body into a record, outcomeOf, which settles on a fault or a
 * verdict, and replyOf, which writes the envelope and the HTTP status. ClientFault, thrown while
 * decoding, ends in read as a fault text; Refusal, thrown by the weighing rules, ends in verdictOn
 * as an EX_SUBRC code. A refused record is therefore still answered with 200, an undecodable
 * request with 500. wsdlDocument describes the same operation from the class information that
 * decode fills the record by.
 */
#include "DemoService.h"

#include "service/TALUN_0602.h"
#include "soap/Errors.h"
#include "soap/MessageText.h"
#include "soap/Namespaces.h"
#include "soap/Text.h"
#include "internal/Envelope.h"

#include <charconv>
#include <memory>
#include <stdexcept>

namespace demo {

namespace {

// Compared with the root's namespace only, so that a SOAP 1.2 client gets a fault naming the
// version instead of a general one.
constexpr const char* Soap12Envelope = "http://www.w3.org/2003/05/soap-envelope";

// A request the service cannot use; the text goes to the fault's faultstring.
struct ClientFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Serves element text as well as attribute values: text escaped for an attribute reads back the
// same as content.
std::string escaped(const std::string& text)
{
    std::string out;
    soap::appendEscapedAttribute(out, text);
    return out;
}

// Both arguments go in as markup, unescaped, so callers escape their values first. bodyAttributes
// has to begin with a space, because it directly follows the Body's tag name. The prefixes
// declared here (soap, xsd, xsi, tns) are the ones the bodies may use.
std::string envelope(const std::string& body, const std::string& bodyAttributes = {})
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:tns=\"" + escaped(TALUN_0602::ServiceNamespace()) + "\"><soap:Body" + bodyAttributes + ">" + body +
           "</soap:Body></soap:Envelope>";
}


// The elements of a request, references followed to the multi-reference
// values they point to by the client's own rule.
class Request {
public:
    explicit Request(xmlNodePtr operation) : operation_(operation) {}

    // The child of `parent` named `name`, with a reference followed to its
    // value; null when there is none or it is marked nil.
    xmlNodePtr child(xmlNodePtr parent, const std::string& name)
    {
        // Names are compared without their namespace, and the first match wins: a second element
        // of the same name is not looked at.
        for (xmlNodePtr c = soap::firstElementChild(parent); c; c = soap::nextElementSibling(c))
            if (soap::localName(c) == name)
                return valueOf(c);
        return nullptr;
    }

private:
    xmlNodePtr valueOf(xmlNodePtr element)
    {
        std::string id;
        // The whole operation is handed over with each reference, however deep the element lies.
        // The id is an argument of the call that nothing here reads afterwards.
        xmlNodePtr value = references_.resolve(element, operation_, id);
        // A reference left unresolved, or one that leads to another reference, names no value.
        if (soap::referenceOf(value))
            throw ClientFault("The reference '" + *soap::referenceOf(element) + "' " +
                              (value == element ? "points to no element" : "points to another reference"));
        // Nil is tested on the value, after the reference is followed, so a reference to a nil
        // value gives null just as a nil element does.
        return soap::markedNil(value) ? nullptr : value;
    }

    // Not owned: it points into the parsed document, which has to outlive this object.
    xmlNodePtr operation_;
    soap::MultiRefIndex references_;
};

// The Body element of a SOAP 1.1 envelope, never null: each way of not finding one throws
// ClientFault. The node belongs to doc and is valid only as long as doc is.
xmlNodePtr bodyOf(const soap::XmlDocument& doc)
{
    xmlNodePtr root = xmlDocGetRootElement(doc.get());
    // Tested before envelopeOf, whose ConversionError would give the less exact message below.
    if (root && soap::namespaceOf(root) == Soap12Envelope)
        throw ClientFault("The request is a SOAP 1.2 envelope; this service speaks SOAP 1.1");
    xmlNodePtr body = nullptr;
    try {
        soap::forEachEnvelopePart(soap::envelopeOf(doc), [](xmlNodePtr) {}, [&](xmlNodePtr part) { body = part; });
    } catch (const soap::ConversionError& e) {
        throw ClientFault(std::string("The request is not a SOAP 1.1 message: ") + e.what());
    }
    if (!body)
        throw ClientFault("The envelope has no Body");
    return body;
}

// Takes off one pair of apostrophes: '0042' gives 0042, and a pair with nothing between gives an
// empty text. A lone apostrophe is shorter than the pair and stays, as does one at a single end.
std::string withoutApostrophes(const std::u16string& value)
{
    std::string text = soap::toUtf8(value);
    // The client sends its values in apostrophes.
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'')
        return text.substr(1, text.size() - 2);
    return text;
}

// The service's refusal of a record it could read: EX_SUBRC and the reason.
struct Refusal {
    // Points to one of the Refused constants, which live as long as the program. The type has no
    // base class, so a handler for std::exception would not catch it; verdictOn does by its own
    // type.
    const char* code;
    std::string reason;
};

// A weight in whole kilograms, 0 or more: the difference of two never overflows.
long long weight(const std::u16string& value, const char* field)
{
    const std::string text = withoutApostrophes(value);
    long long number = 0;
    // from_chars stops at the first character that does not fit, so comparing end with the text's
    // end is what refuses 12.5 (it stops at the point). A number too large for long long comes
    // back as an error, not as a wrapped value.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || number < 0)
        throw Refusal{RefusedWeight, std::string("the weight ") + field + " is not a whole number of kilograms: '" +
                                         soap::toUtf8(value) + "'"};
    return number;
}

// `text` as a number of exactly `digits` digits, or -1.
int digitsOf(std::string_view text, std::size_t digits)
{
    int number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The length is tested as well as the parse: 7 for two digits gives -1, while 07 gives 7.
    // Callers can use -1 as a failure because the ranges they accept begin at 0 or 1.
    return text.size() == digits && error == std::errc() && end == text.data() + text.size() ? number : -1;
}

// A date as YYYYMMDD that the calendar has.
void requireDate(const std::u16string& value, const char* field)
{
    const std::string text = withoutApostrophes(value);
    // substr from 0 is valid on a text of any length, even an empty one. The month and day below
    // start further in, where substr throws on a shorter text, so they ask for the length of 8
    // first.
    const int year = digitsOf(std::string_view(text).substr(0, 4), 4);
    const int month = text.size() == 8 ? digitsOf(std::string_view(text).substr(4, 2), 2) : -1;
    const int day = text.size() == 8 ? digitsOf(std::string_view(text).substr(6, 2), 2) : -1;
    // 2024 and 2000 are leap years, 1900 is not: it divides by 100 but not by 400.
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    constexpr int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The order matters: the month is known to be 1 to 12 before it indexes Days. 20240229 passes,
    // as 29 is not above 28 + 1; 20230229 is refused, as 29 is above 28 + 0.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > Days[month - 1] + (month == 2 && leap ? 1 : 0))
        throw Refusal{RefusedDateOrTime, std::string("the date ") + field + " does not exist (YYYYMMDD): '" +
                                             soap::toUtf8(value) + "'"};
}

// A time of day as HHMMSS.
void requireTime(const std::u16string& value, const char* field)
{
    const std::string text = withoutApostrophes(value);
    // The length is tested before substr, which throws when its start lies beyond the end. A text
    // of another length leaves all three parts at -1 and is refused below.
    const int hours = text.size() == 6 ? digitsOf(std::string_view(text).substr(0, 2), 2) : -1;
    const int minutes = text.size() == 6 ? digitsOf(std::string_view(text).substr(2, 2), 2) : -1;
    const int seconds = text.size() == 6 ? digitsOf(std::string_view(text).substr(4, 2), 2) : -1;
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59)
        throw Refusal{RefusedDateOrTime, std::string("the time ") + field + " does not exist (HHMMSS): '" +
                                             soap::toUtf8(value) + "'"};
}

// The weighing rules; the net weight of a record they take.
long long netWeightOf(const IM_CARWGHT& record)
{
    // The order of the checks decides which code a record with several faults gets, since the
    // first one throws: shipment, weights, dates, times, net weight. A bad date beside a negative
    // net weight is thus refused with RefusedDateOrTime.
    if (withoutApostrophes(record.SHNUMBER).empty())
        throw Refusal{RefusedShipment, "the shipment number is empty"};
    const long long v = weight(record.VWGHT, "VWGHT");
    const long long m = weight(record.MWGHT, "MWGHT");
    // Called for its check alone: JWGHT has to be a valid weight but takes no part in the sum.
    weight(record.JWGHT, "JWGHT");
    requireDate(record.VWGDT, "VWGDT");
    requireDate(record.MWGDT, "MWGDT");
    requireDate(record.JWGDT, "JWGDT");
    requireTime(record.VWGTM, "VWGTM");
    requireTime(record.MWGTM, "MWGTM");
    requireTime(record.JWGTM, "JWGTM");
    if (m < v)
        throw Refusal{RefusedNetWeight, "the net weight is below zero: MWGHT " + std::to_string(m) + " kg less VWGHT " +
                                            std::to_string(v) + " kg"};
    // Not negative after the check above: MWGHT 30000 less VWGHT 12000 gives 18000, and equal
    // weights give 0.
    return m - v;
}

// The record in a request's body; throws ClientFault at the first thing that does not fit, going
// from the XML inwards to the fields. The document is freed on return, so no node may leave this
// function.
std::unique_ptr<IM_CARWGHT> decode(const std::string& body)
{
    soap::XmlDocument doc;
    try {
        doc = soap::parseXml(body);
    } catch (const soap::XmlParseError& e) {
        throw ClientFault(std::string("The request is not well-formed XML: ") + e.what());
    }
    xmlNodePtr operation = soap::firstElementChild(bodyOf(doc));
    if (!operation)
        throw ClientFault("The Body is empty");
    // The name is tested before the namespace, so that a right name in a wrong namespace gets the
    // fault that shows both namespaces.
    if (soap::localName(operation) != "SubmitDocument_0602")
        throw ClientFault("The Body holds " + std::string(soap::localName(operation)) + ", not the operation SubmitDocument_0602");
    if (soap::namespaceOf(operation) != TALUN_0602::ServiceNamespace())
        throw ClientFault("The operation SubmitDocument_0602 is in the namespace '" + std::string(soap::namespaceOf(operation)) +
                          "', not in '" + TALUN_0602::ServiceNamespace() + "'");
    Request request(operation);
    xmlNodePtr argument = request.child(operation, "TALUN_0602_Req");
    if (!argument)
        throw ClientFault("The operation has no argument TALUN_0602_Req");
    xmlNodePtr element = request.child(argument, "IM_CARWGHT");
    if (!element)
        throw ClientFault("The request holds no weighing record IM_CARWGHT");

    auto record = std::make_unique<IM_CARWGHT>();
    // Fields are looked up by name, so their order in the request is free and unknown elements are
    // passed over. A nil field gives null from child and so is refused like a missing one.
    for (const auto& field : IM_CARWGHT::ClassInfo().Properties) {
        xmlNodePtr value = request.child(element, field.Name);
        if (!value)
            throw ClientFault("The weighing record has no field " + field.Name);
        field.SetText(*record, soap::fromUtf8(soap::contentOf(value)));
    }
    return record;
}

Verdict verdictOn(const IM_CARWGHT& record)
{
    // Starts as accepted, with the words both endings share; the catch below replaces the code.
    Verdict verdict{Accepted, "Shipment " + withoutApostrophes(record.SHNUMBER) + " of vehicle " +
                                  withoutApostrophes(record.VEHICLE)};
    try {
        // netWeightOf runs before anything is appended, so when it throws, status still holds only
        // the shared beginning. An accepted record ends like this: accepted: net weight 18000 kg.
        verdict.status += " accepted: net weight " + std::to_string(netWeightOf(record)) + " kg";
    } catch (const Refusal& refusal) {
        verdict.code = refusal.code;
        verdict.status += " refused: " + refusal.reason;
    }
    return verdict;
}

// Takes off one pair of double quotes, so a SOAPAction is accepted with or without them. The size
// test keeps a lone quote whole and front and back off an empty string.
std::string unquoted(std::string value)
{
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return value.substr(1, value.size() - 2);
    return value;
}

std::string schemaType(const soap::TRemotableClass& record)
{
    std::string elements;
    for (const auto& field : record.Properties) {
        // A class field only names its type under tns, so that class needs a schemaType of its own
        // in the same schema. Fields of other kinds are declared as strings.
        const std::string type = field.Kind == soap::TTypeKind::Class ? "tns:" + field.Class()->ClassName : "s:string";
        elements += "<s:element name=\"" + field.Name + "\" type=\"" + type + "\"/>";
    }
    return "<s:complexType name=\"" + record.ClassName + "\"><s:all>" + elements + "</s:all></s:complexType>";
}

} // namespace

// The parts refer to each other by name: port to binding, binding to portType, portType to
// messages, messages to the schema's types. Renaming one means changing each place that refers to
// it.
std::string wsdlDocument(const std::string& endpoint)
{
    const std::string ns = escaped(TALUN_0602::ServiceNamespace());
    const std::string encoded = "use=\"encoded\" namespace=\"" + ns +
                                "\" encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"";
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<wsdl:definitions xmlns:wsdl=\"http://schemas.xmlsoap.org/wsdl/\" "
           "xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\" xmlns:s=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\" xmlns:tns=\"" + ns +
           "\" targetNamespace=\"" + ns + "\">\n"
           "<wsdl:types><s:schema targetNamespace=\"" + ns + "\">" + schemaType(IM_CARWGHT::ClassInfo()) +
           schemaType(TALUN_0602_Req::ClassInfo()) + schemaType(TALUN_0602_Resp::ClassInfo()) +
           "</s:schema></wsdl:types>\n"
           "<wsdl:message name=\"SubmitDocument_0602SoapIn\"><wsdl:part name=\"TALUN_0602_Req\" "
           "type=\"tns:TALUN_0602_Req\"/></wsdl:message>\n"
           "<wsdl:message name=\"SubmitDocument_0602SoapOut\"><wsdl:part name=\"SubmitDocument_0602Result\" "
           "type=\"tns:TALUN_0602_Resp\"/></wsdl:message>\n"
           "<wsdl:portType name=\"TALUN_0602Soap\"><wsdl:operation name=\"SubmitDocument_0602\">"
           "<wsdl:input message=\"tns:SubmitDocument_0602SoapIn\"/>"
           "<wsdl:output message=\"tns:SubmitDocument_0602SoapOut\"/></wsdl:operation></wsdl:portType>\n"
           "<wsdl:binding name=\"TALUN_0602Soap\" type=\"tns:TALUN_0602Soap\">"
           "<soap:binding transport=\"http://schemas.xmlsoap.org/soap/http\" style=\"rpc\"/>"
           "<wsdl:operation name=\"SubmitDocument_0602\"><soap:operation soapAction=\"" +
           escaped(TALUN_0602::DefaultSoapAction()) + "\" style=\"rpc\"/>"
           "<wsdl:input><soap:body " + encoded + "/></wsdl:input>"
           "<wsdl:output><soap:body " + encoded + "/></wsdl:output></wsdl:operation></wsdl:binding>\n"
           "<wsdl:service name=\"TALUN_0602\"><wsdl:port name=\"TALUN_0602Soap\" binding=\"tns:TALUN_0602Soap\">"
           "<soap:address location=\"" + escaped(endpoint) + "\"/></wsdl:port></wsdl:service>\n"
           "</wsdl:definitions>\n";
}

// The result element holds only a reference to id1; the record itself follows as a second child of
// the Body, in the multi-reference form of the SOAP encoding. The href and the id have to stay the
// same.
std::string responseEnvelope(const std::string& code, const std::string& status)
{
    return envelope("<tns:SubmitDocument_0602Response><SubmitDocument_0602Result href=\"#id1\"/>"
                    "</tns:SubmitDocument_0602Response>"
                    "<tns:TALUN_0602_Resp id=\"id1\" xsi:type=\"tns:TALUN_0602_Resp\">"
                    "<EX_SUBRC xsi:type=\"xsd:string\">" + escaped(code) + "</EX_SUBRC>"
                    "<BTSSTATUS xsi:type=\"xsd:string\">" + escaped(status) + "</BTSSTATUS>"
                    "</tns:TALUN_0602_Resp>",
                    " soap:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"");
}

// faultcode is a qualified name such as soap:Client, so its prefix has to be one that envelope
// declares.
std::string faultEnvelope(const std::string& faultcode, const std::string& faultstring)
{
    return envelope("<soap:Fault><faultcode>" + escaped(faultcode) + "</faultcode><faultstring>" +
                    escaped(faultstring) + "</faultstring></soap:Fault>");
}

Submission read(const std::string& soapAction, bool hasSoapAction, const std::string& body)
{
    Submission submission{soapAction, hasSoapAction, nullptr, {}};
    try {
        // Only ClientFault becomes part of the submission; any other exception goes on to the
        // caller. After a fault, record stays null, which is how outcomeOf recognises it.
        submission.record = decode(body);
    } catch (const ClientFault& e) {
        submission.unreadable = e.what();
    }
    return submission;
}

Outcome outcomeOf(const Submission& submission)
{
    // A missing header is told apart from an empty one, which goes on to the comparison below and
    // is shown there as received.
    if (!submission.hasSoapAction)
        return {std::nullopt, "The request has no SOAPAction header; expected \"" + TALUN_0602::DefaultSoapAction() +
                                  "\""};
    if (unquoted(submission.soapAction) != TALUN_0602::DefaultSoapAction())
        return {std::nullopt, "The SOAPAction is '" + submission.soapAction + "'; expected \"" +
                                  TALUN_0602::DefaultSoapAction() + "\""};
    if (!submission.record)
        return {std::nullopt, submission.unreadable};
    return {verdictOn(*submission.record), {}};
}

Reply replyOf(const Outcome& outcome)
{
    // SOAP 1.1 over HTTP sends a fault with status 500, even when the client is at fault. The text
    // may quote the request, its SOAPAction for one, so it passes through printableText before it
    // is escaped.
    if (!outcome.verdict)
        return {500, faultEnvelope("soap:Client", soap::printableText(outcome.fault))};
    return {200, responseEnvelope(outcome.verdict->code, outcome.verdict->status)};
}

Reply submit(const std::string& soapAction, bool hasSoapAction, const std::string& body)
{
    // Spares decoding a body whose answer the SOAPAction already settles. The condition has to
    // agree with the first two tests of outcomeOf; otherwise a submission that was never decoded
    // would be answered as unreadable, with an empty reason.
    if (!hasSoapAction || unquoted(soapAction) != TALUN_0602::DefaultSoapAction())
        return replyOf(outcomeOf(Submission{soapAction, hasSoapAction, nullptr, {}}));
    return replyOf(outcomeOf(read(soapAction, hasSoapAction, body)));
}

} // namespace demo

/*
 * Builds the WSDL document and turns the text of one SOAP 1.1 request into an HTTP status and a
 * reply body, without touching a socket. submit() checks the SOAPAction, decode() parses the XML
 * and fills a record, and answer() works out the net weight and writes the response. What these
 * steps find wrong with a request is thrown as ClientFault, which submit() catches and turns into
 * a fault envelope. Nothing is kept between calls: each request gets its own document, reference
 * lookup and record.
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

// Compared with the root's namespace in bodyOf(), so that a SOAP 1.2 client is told about the
// version.
constexpr const char* Soap12Envelope = "http://www.w3.org/2003/05/soap-envelope";

// A request the service cannot use; the text goes to the fault's faultstring.
struct ClientFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string escaped(const std::string& text)
{
    std::string out;
    soap::appendEscapedAttribute(out, text);
    return out;
}

// Both arguments go in as they are, so callers escape values first. `bodyAttributes` directly
// follows the tag name and must begin with a space.
std::string envelope(const std::string& body, const std::string& bodyAttributes = {})
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:tns=\"" + escaped(TALUN_0602::ServiceNamespace()) + "\"><soap:Body" + bodyAttributes + ">" + body +
           "</soap:Body></soap:Envelope>";
}

// `text` as XML 1.0 can carry it: what a request quotes may hold any bytes.
// Invalid UTF-8 becomes U+FFFD, a control character "\xNN".
std::string printable(const std::string& text)
{
    std::u16string shown;
    // Goes by UTF-16 units: both halves of a surrogate pair reach the else branch and are copied
    // in order.
    for (const char16_t c : soap::fromUtf8(text)) {
        if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') {
            constexpr const char16_t* Hex = u"0123456789ABCDEF";
            shown += u"\\x";
            // With c below 0x20, c >> 4 is 0 or 1: for 0x1B the digits are 1 and 11, written as
            // \x1B.
            shown += Hex[c >> 4];
            shown += Hex[c & 0xF];
        } else {
            // U+FFFE and U+FFFF can be encoded in UTF-8 but are not allowed in XML 1.0, so they
            // are replaced too.
            shown += c == 0xFFFE || c == 0xFFFF ? char16_t{0xFFFD} : c;
        }
    }
    return soap::toUtf8(shown);
}

// `text` may quote the request and is made printable, then escaped; `code` is inserted unescaped
// and must be a plain fault code.
std::string fault(const std::string& code, const std::string& text)
{
    return envelope("<soap:Fault><faultcode>soap:" + code + "</faultcode><faultstring>" + escaped(printable(text)) +
                    "</faultstring></soap:Fault>");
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
        // Only the local name counts, not the namespace. The first match decides: if it is nil the
        // result is null, even when a later sibling has the same name.
        for (xmlNodePtr c = soap::firstElementChild(parent); c; c = soap::nextElementSibling(c))
            if (soap::localName(c) == name)
                return valueOf(c);
        return nullptr;
    }

private:
    xmlNodePtr valueOf(xmlNodePtr element)
    {
        std::string id;
        // When the target is not found, value is still the element itself, which is how the
        // message below tells a dangling reference from a chain of two.
        xmlNodePtr value = references_.resolve(element, operation_, id);
        // A reference left unresolved, or one that leads to another reference, names no value.
        if (soap::referenceOf(value))
            throw ClientFault("The reference '" + *soap::referenceOf(element) + "' " +
                              (value == element ? "points to no element" : "points to another reference"));
        // The nil mark is read on the value reached, so a reference to a nil element counts as nil
        // too.
        return soap::markedNil(value) ? nullptr : value;
    }

    xmlNodePtr operation_;
    soap::MultiRefIndex references_;
};

// The node returned belongs to `doc` and is valid only as long as `doc` lives.
xmlNodePtr bodyOf(const soap::XmlDocument& doc)
{
    xmlNodePtr root = xmlDocGetRootElement(doc.get());
    if (root && soap::namespaceOf(root) == Soap12Envelope)
        throw ClientFault("The request is a SOAP 1.2 envelope; this service speaks SOAP 1.1");
    xmlNodePtr body = nullptr;
    try {
        soap::forEachEnvelopePart(soap::envelopeOf(doc), [](xmlNodePtr) {}, [&](xmlNodePtr part) { body = part; });
    } catch (const soap::ConversionError& e) {
        // Rethrown as ClientFault because submit() catches no other type.
        throw ClientFault(std::string("The request is not a SOAP 1.1 message: ") + e.what());
    }
    if (!body)
        throw ClientFault("The envelope has no Body");
    return body;
}

// Removes one enclosing pair at most; a lone apostrophe, or one at a single end, stays.
std::string withoutApostrophes(const std::u16string& value)
{
    std::string text = soap::toUtf8(value);
    // The client sends its values in apostrophes.
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'')
        return text.substr(1, text.size() - 2);
    return text;
}

// A weight in whole kilograms, 0 or more: the difference of two never overflows.
long long weight(const std::u16string& value, const char* field)
{
    const std::string text = withoutApostrophes(value);
    long long number = 0;
    // from_chars takes no leading space or plus sign and stops at the first character that does
    // not fit: for 12.5 it reads 12 and leaves end at the point, which the next test refuses. A
    // number too large for long long sets error.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        throw ClientFault(std::string("The weight ") + field + " is not a whole number: '" + soap::toUtf8(value) + "'");
    if (number < 0)
        throw ClientFault(std::string("The weight ") + field + " is negative: '" + soap::toUtf8(value) + "'");
    return number;
}

// The checks go from the outside in, each relying on the one before, and the first that fails is
// the one reported.
std::unique_ptr<IM_CARWGHT> decode(const std::string& body)
{
    soap::XmlDocument doc;
    try {
        doc = soap::parseXml(body);
    } catch (const soap::XmlParseError& e) {
        throw ClientFault(std::string("The request is not well-formed XML: ") + e.what());
    }
    // The nodes point into doc, which therefore has to live until the record is filled.
    xmlNodePtr operation = soap::firstElementChild(bodyOf(doc));
    if (!operation)
        throw ClientFault("The Body is empty");
    if (soap::localName(operation) != "SubmitDocument_0602")
        throw ClientFault("The Body holds " + std::string(soap::localName(operation)) + ", not the operation SubmitDocument_0602");
    if (soap::namespaceOf(operation) != TALUN_0602::ServiceNamespace())
        throw ClientFault("The operation SubmitDocument_0602 is in the namespace '" + std::string(soap::namespaceOf(operation)) +
                          "', not in '" + TALUN_0602::ServiceNamespace() + "'");
    // Lookups go through `request` from here on, so the argument, the record and each field may
    // stand in place or be reached by a reference.
    Request request(operation);
    xmlNodePtr argument = request.child(operation, "TALUN_0602_Req");
    if (!argument)
        throw ClientFault("The operation has no argument TALUN_0602_Req");
    xmlNodePtr element = request.child(argument, "IM_CARWGHT");
    if (!element)
        throw ClientFault("The request holds no weighing record IM_CARWGHT");

    auto record = std::make_unique<IM_CARWGHT>();
    // The record's own property list drives the loop: a field that is absent or nil is refused,
    // and elements the list does not name are ignored. The weights are not checked as numbers
    // until answer().
    for (const auto& field : IM_CARWGHT::ClassInfo().Properties) {
        xmlNodePtr value = request.child(element, field.Name);
        if (!value)
            throw ClientFault("The weighing record has no field " + field.Name);
        field.SetText(*record, soap::fromUtf8(soap::contentOf(value)));
    }
    return record;
}

std::string answer(const IM_CARWGHT& record)
{
    // weight() can throw ClientFault, so answer() has to run inside the try block of submit().
    // 15000 in MWGHT and 12000 in VWGHT give 3000.
    const long long net = weight(record.MWGHT, "MWGHT") - weight(record.VWGHT, "VWGHT");
    const std::string status = "Shipment " + withoutApostrophes(record.SHNUMBER) + " of vehicle " +
                               withoutApostrophes(record.VEHICLE) + " accepted: net weight " + std::to_string(net) +
                               " kg";
    // The result element holds only a reference to the record that follows under id1, the same
    // form that Request follows when reading. The status quotes the request and so is escaped.
    return envelope("<tns:SubmitDocument_0602Response><SubmitDocument_0602Result href=\"#id1\"/>"
                    "</tns:SubmitDocument_0602Response>"
                    "<tns:TALUN_0602_Resp id=\"id1\" xsi:type=\"tns:TALUN_0602_Resp\">"
                    "<EX_SUBRC xsi:type=\"xsd:string\">0</EX_SUBRC>"
                    "<BTSSTATUS xsi:type=\"xsd:string\">" + escaped(status) + "</BTSSTATUS>"
                    "</tns:TALUN_0602_Resp>",
                    " soap:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"");
}

// Lets submit() accept the SOAPAction with or without its enclosing quotes.
std::string unquoted(std::string value)
{
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return value.substr(1, value.size() - 2);
    return value;
}

// Uses the prefixes s and tns, which wsdlDocument() declares. A field of kind Class names another
// complexType, which needs a schemaType() call of its own; other kinds are described as strings.
std::string schemaType(const soap::TRemotableClass& record)
{
    std::string elements;
    for (const auto& field : record.Properties) {
        const std::string type = field.Kind == soap::TTypeKind::Class ? "tns:" + field.Class()->ClassName : "s:string";
        elements += "<s:element name=\"" + field.Name + "\" type=\"" + type + "\"/>";
    }
    return "<s:complexType name=\"" + record.ClassName + "\"><s:all>" + elements + "</s:all></s:complexType>";
}

} // namespace

std::string wsdlDocument(const std::string& endpoint)
{
    const std::string ns = escaped(TALUN_0602::ServiceNamespace());
    const std::string encoded = "use=\"encoded\" namespace=\"" + ns +
                                "\" encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"";
    // The prefix soap stands for the WSDL binding namespace here, whereas in envelope() it stands
    // for the message envelope.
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

Reply submit(const std::string& soapAction, bool hasSoapAction, const std::string& body)
{
    try {
        // The flag tells a missing header from an empty one, since `soapAction` is empty for both.
        if (!hasSoapAction)
            throw ClientFault("The request has no SOAPAction header; expected \"" + TALUN_0602::DefaultSoapAction() +
                              "\"");
        if (unquoted(soapAction) != TALUN_0602::DefaultSoapAction())
            throw ClientFault("The SOAPAction is '" + soapAction + "'; expected \"" + TALUN_0602::DefaultSoapAction() +
                              "\"");
        return {200, answer(*decode(body))};
    } catch (const ClientFault& e) {
        // SOAP 1.1 over HTTP sends a fault with status 500, even when the client caused it.
        return {500, fault("Client", e.what())};
    }
}

} // namespace demo

// Small WSDL 1.1 documents for the tests, built from parts so that a case
// shows only what it changes.
#pragma once

#include <string>

namespace wsdltext {

inline const std::string Namespaces =
    "xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\" "
    "xmlns:soap12=\"http://schemas.xmlsoap.org/wsdl/soap12/\" "
    "xmlns:http=\"http://schemas.xmlsoap.org/wsdl/http/\" "
    "xmlns:tns=\"urn:weigh\" targetNamespace=\"urn:weigh\"";

// A document with every WSDL element behind the prefix "wsdl".
inline std::string definitions(const std::string& content, const std::string& namespaces = Namespaces)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<wsdl:definitions xmlns:wsdl=\"http://schemas.xmlsoap.org/wsdl/\" " +
           namespaces + ">" + content + "</wsdl:definitions>";
}

// A SOAP 1.1 RPC binding with the one operation, its action and input namespace.
inline std::string soapBinding(const std::string& name, const std::string& action = "urn:weigh/Submit",
                               const std::string& bodyNamespace = "urn:weigh/body")
{
    return "<wsdl:binding name=\"" + name + "\" type=\"tns:TALUN_0602Soap\">"
           "<soap:binding transport=\"http://schemas.xmlsoap.org/soap/http\" style=\"rpc\"/>"
           "<wsdl:operation name=\"SubmitDocument_0602\">"
           "<soap:operation soapAction=\"" + action + "\" style=\"rpc\"/>"
           "<wsdl:input><soap:body use=\"encoded\" namespace=\"" + bodyNamespace + "\" "
           "encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"/></wsdl:input>"
           "<wsdl:output><soap:body use=\"encoded\"/></wsdl:output>"
           "</wsdl:operation></wsdl:binding>";
}

inline std::string soap12Binding(const std::string& name)
{
    return "<wsdl:binding name=\"" + name + "\" type=\"tns:TALUN_0602Soap\">"
           "<soap12:binding transport=\"http://schemas.xmlsoap.org/soap/http\"/>"
           "<wsdl:operation name=\"SubmitDocument_0602\"><soap12:operation soapAction=\"urn:12\"/></wsdl:operation>"
           "</wsdl:binding>";
}

inline std::string httpBinding(const std::string& name, const std::string& verb)
{
    return "<wsdl:binding name=\"" + name + "\" type=\"tns:X\"><http:binding verb=\"" + verb + "\"/></wsdl:binding>";
}

// A port with an address element; `addressPrefix` picks SOAP 1.1 ("soap"), SOAP 1.2 or HTTP.
inline std::string port(const std::string& name, const std::string& binding, const std::string& location,
                        const std::string& addressPrefix = "soap")
{
    return "<wsdl:port name=\"" + name + "\" binding=\"" + binding + "\"><" + addressPrefix + ":address location=\"" +
           location + "\"/></wsdl:port>";
}

inline std::string service(const std::string& name, const std::string& ports)
{
    return "<wsdl:service name=\"" + name + "\">" + ports + "</wsdl:service>";
}

inline std::string import(const std::string& location)
{
    return "<wsdl:import namespace=\"urn:weigh\" location=\"" + location + "\"/>";
}

// The weighing service with its one SOAP 1.1 port at `endpoint`.
inline std::string weighingService(const std::string& endpoint, const std::string& action = "urn:weigh/Submit",
                                   const std::string& bodyNamespace = "urn:weigh/body")
{
    return definitions(soapBinding("TALUN_0602Soap", action, bodyNamespace) +
                       service("TALUN_0602", port("TALUN_0602Soap", "tns:TALUN_0602Soap", endpoint)));
}

} // namespace wsdltext

namespace wsdltext {

// A service description as toolkits generate it for a large interface:
// `operations` operations, each with its messages, port-type entry, schema
// type and binding operation, the weighing operation among them; one SOAP
// 1.1 and two HTTP ports in the service "TALUN_0602", and a SOAP 1.2 binding
// that no port uses.
inline std::string largeService(int operations, const std::string& endpoint)
{
    std::string types, messages, portType, binding, binding12;
    for (int i = 0; i < operations; ++i) {
        const std::string op = i == operations / 2 ? std::string("SubmitDocument_0602") : "Operation" + std::to_string(i);
        types += "<xs:complexType name=\"" + op + "Record\"><xs:sequence>"
                 "<xs:element name=\"FIELD_A\" type=\"xs:string\"/><xs:element name=\"FIELD_B\" type=\"xs:string\"/>"
                 "<xs:element name=\"FIELD_C\" type=\"xs:string\"/></xs:sequence></xs:complexType>\n";
        messages += "<wsdl:message name=\"" + op + "In\"><wsdl:part name=\"request\" type=\"tns:" + op +
                    "Record\"/></wsdl:message>\n<wsdl:message name=\"" + op +
                    "Out\"><wsdl:part name=\"result\" type=\"tns:" + op + "Record\"/></wsdl:message>\n";
        portType += "<wsdl:operation name=\"" + op + "\"><wsdl:input message=\"tns:" + op +
                    "In\"/><wsdl:output message=\"tns:" + op + "Out\"/></wsdl:operation>\n";
        binding += "<wsdl:operation name=\"" + op + "\"><soap:operation soapAction=\"urn:weigh/" + op +
                   "\" style=\"rpc\"/><wsdl:input><soap:body use=\"encoded\" namespace=\"urn:weigh/body\" "
                   "encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"/></wsdl:input><wsdl:output>"
                   "<soap:body use=\"encoded\" namespace=\"urn:weigh/body\"/></wsdl:output></wsdl:operation>\n";
        binding12 += "<wsdl:operation name=\"" + op + "\"><soap12:operation soapAction=\"urn:weigh/" + op +
                     "\"/></wsdl:operation>\n";
    }
    return definitions(
        "<wsdl:types><xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"urn:weigh\">" + types +
        "</xs:schema></wsdl:types>" + messages + "<wsdl:portType name=\"TALUN_0602Soap\">" + portType +
        "</wsdl:portType><wsdl:binding name=\"TALUN_0602Soap\" type=\"tns:TALUN_0602Soap\"><soap:binding "
        "transport=\"http://schemas.xmlsoap.org/soap/http\" style=\"rpc\"/>" + binding +
        "</wsdl:binding><wsdl:binding name=\"TALUN_0602Soap12\" type=\"tns:TALUN_0602Soap\">" + binding12 +
        "</wsdl:binding>" + httpBinding("TALUN_0602HttpGet", "GET") + httpBinding("TALUN_0602HttpPost", "POST") +
        service("TALUN_0602", port("TALUN_0602Soap", "tns:TALUN_0602Soap", endpoint) +
                                  port("TALUN_0602HttpGet", "tns:TALUN_0602HttpGet", endpoint, "http") +
                                  port("TALUN_0602HttpPost", "tns:TALUN_0602HttpPost", endpoint, "http")));
}

} // namespace wsdltext

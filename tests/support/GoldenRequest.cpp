/*
 * Builds the expected request from a fixed template, into which the service namespace of the build
 * is filled, and lists the headers that go with it. The text is compared as bytes, so attribute
 * order, the quotes inside the values and the line ends all count.
 */
#include "GoldenRequest.h"

#include "service/TALUN_0602.h"

namespace {

// @NS@ stands for the service namespace.
const char* const Template =
    "<?xml version=\"1.0\"?>\n"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">"
    "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\" xmlns:NS2=\"@NS@\">"
    "<NS1:SubmitDocument_0602 xmlns:NS1=\"@NS@\"><TALUN_0602_Req href=\"#1\"/></NS1:SubmitDocument_0602>"
    "<NS2:TALUN_0602_Req id=\"1\" xsi:type=\"NS2:TALUN_0602_Req\"><IM_CARWGHT href=\"#2\"/></NS2:TALUN_0602_Req>"
    "<NS2:IM_CARWGHT id=\"2\" xsi:type=\"NS2:IM_CARWGHT\">"
    "<SHNUMBER xsi:type=\"xsd:string\">'1000000499'</SHNUMBER>"
    "<MNGST xsi:type=\"xsd:string\">'I'</MNGST>"
    "<STSFD xsi:type=\"xsd:string\">'1'</STSFD>"
    "<VEHICLE xsi:type=\"xsd:string\">'0001000473'</VEHICLE>"
    "<VWGHT xsi:type=\"xsd:string\">'5600'</VWGHT>"
    "<VWGDT xsi:type=\"xsd:string\">'20061031'</VWGDT>"
    "<VWGTM xsi:type=\"xsd:string\">'114449'</VWGTM>"
    "<MWGHT xsi:type=\"xsd:string\">'23000'</MWGHT>"
    "<MWGDT xsi:type=\"xsd:string\">'20061031'</MWGDT>"
    "<MWGTM xsi:type=\"xsd:string\">'114608'</MWGTM>"
    "<JWGHT xsi:type=\"xsd:string\">'17400'</JWGHT>"
    "<JWGDT xsi:type=\"xsd:string\">'20061031'</JWGDT>"
    "<JWGTM xsi:type=\"xsd:string\">'114608'</JWGTM>"
    "</NS2:IM_CARWGHT></SOAP-ENV:Body></SOAP-ENV:Envelope>\n";


} // namespace

std::string goldenRequest()
{
    std::string text = Template;
    const std::string ns = TALUN_0602::ServiceNamespace();
    // The marker is four characters long and occurs twice, for NS2 on the Body and NS1 on the
    // operation. The search goes on behind the inserted text, so a namespace containing the marker
    // would not be expanded again.
    for (auto at = text.find("@NS@"); at != std::string::npos; at = text.find("@NS@", at + ns.size()))
        text.replace(at, 4, ns);
    return text;
}

std::vector<std::pair<std::string, std::string>> goldenRequestHeaders()
{
    // The double quotes around the action are part of the header's value.
    return {{"User-Agent", "SOAP Client 1.2"},
            {"SOAPAction", "\"" + TALUN_0602::DefaultSoapAction() + "\""},
            {"Content-Type", "text/xml"}};
}

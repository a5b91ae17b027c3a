#include "Answers.h"

#include "service/TALUN_0602.h"

const std::string UsualAnswer =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\" xmlns:tns=\"" +
    TALUN_0602::ServiceNamespace() +
    "\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
    "<soap:Body soap:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
    "<tns:SubmitDocument_0602Response><SubmitDocument_0602Result href=\"#id1\"/></tns:SubmitDocument_0602Response>"
    "<tns:TALUN_0602_Resp id=\"id1\" xsi:type=\"tns:TALUN_0602_Resp\">"
    "<EX_SUBRC xsi:type=\"xsd:string\">0</EX_SUBRC><BTSSTATUS xsi:type=\"xsd:string\">S \xED\x95\x9C</BTSSTATUS>"
    "</tns:TALUN_0602_Resp></soap:Body></soap:Envelope>";

// The numbers match SHNUMBER, VEHICLE and JWGHT of the golden request, there in single quotes.
const std::string DemoAcceptsTestRecord = "Shipment 1000000499 of vehicle 0001000473 accepted: net weight 17400 kg";

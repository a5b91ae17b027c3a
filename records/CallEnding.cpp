/*
 * Sorts a failed call into one of four outcomes and reports it as JSON fields or a type name. of()
 * decides by the exception's dynamic type and the HTTP status, the first match winning. addTo()
 * and junitType() compare the outcome strings set there, so these must change together.
 */
#include "records/CallEnding.h"

#include "soap/Errors.h"
#include "soap/Text.h"

CallEnding CallEnding::of(const std::exception& error, int answerStatus)
{
    CallEnding ending;
    ending.httpStatus = answerStatus;
    if (const auto* fault = dynamic_cast<const soap::RemoteError*>(&error)) {
        ending.outcome = "fault";
        ending.faultCode = soap::toUtf8(fault->faultCode());
        ending.faultString = fault->what();
        ending.faultActor = soap::toUtf8(fault->faultActor());
        ending.detail = soap::toUtf8(fault->faultDetail());
    } else if (const auto* transport = dynamic_cast<const soap::TransportError*>(&error);
               transport && transport->statusCode() != 0) {
        // A TransportError with status 503 ends here, and 503 replaces answerStatus. With its own
        // status 0 it falls through: answerStatus 200 makes it "unreadable-answer", 0 makes it
        // "transport".
        ending.outcome = "http-error";
        ending.httpStatus = transport->statusCode();
    } else if (answerStatus != 0 || dynamic_cast<const soap::XmlParseError*>(&error) ||
               dynamic_cast<const soap::ConversionError*>(&error)) {
        // An answer came, and could not be read as one.
        ending.outcome = "unreadable-answer";
    } else {
        ending.outcome = "transport";
    }
    return ending;
}

void CallEnding::addTo(nlohmann::ordered_json& object) const
{
    object["outcome"] = outcome;
    if (httpStatus)
        object["httpStatus"] = httpStatus;
    // A fault's four fields are written even when empty; the other outcomes never have them.
    if (outcome == "fault") {
        object["faultcode"] = faultCode;
        object["faultstring"] = faultString;
        object["faultactor"] = faultActor;
        object["detail"] = detail;
    }
}

std::string CallEnding::junitType() const
{
    return outcome == "fault"        ? "SoapFault"
           : outcome == "http-error" ? "HttpError"
           : outcome == "transport"  ? "TransportError"
                                     : "UnreadableAnswer";
}

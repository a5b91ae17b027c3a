#include "records/ResultLine.h"

nlohmann::ordered_json resultJson(const RecordResult& r, bool insecure)
{
    static constexpr const char* Verdicts[] = {"passed", "failed", "error", "skipped"};
    nlohmann::ordered_json j{{"line", r.line},
                             {"name", r.name},
                             {"SHNUMBER", r.shipment},
                             {"result", Verdicts[static_cast<int>(r.verdict)]}};
    if (r.verdict == RecordResult::Verdict::Error) {
        j["error"] = r.error;
    } else if (r.verdict == RecordResult::Verdict::Skipped) {
        j["reason"] = r.reason;
    } else if (r.faulted) {
        j["fault"] = r.fault;
    } else if (r.answered) {
        j["EX_SUBRC"] = r.code;
        j["BTSSTATUS"] = r.status;
    } else {
        j["EX_SUBRC"] = nullptr;
        j["BTSSTATUS"] = nullptr;
    }
    if (!r.expectedFault.empty())
        j["expected"] = {{"fault", r.expectedFault}};
    else
        j["expected"] = {{"EX_SUBRC", r.expectedCode}, {"BTSSTATUS", r.expectedStatus}};
    if (r.expectedHttp)
        j["expected"]["http"] = *r.expectedHttp;
    if (r.sent && r.verdict != RecordResult::Verdict::Skipped)
        r.ending.addTo(j);
    if (!r.contract.empty())
        j["contract"] = r.contract;
    if (!r.notes.empty())
        j["notes"] = r.notes;
    j["seconds"] = r.seconds;
    if (insecure)
        j["insecure"] = true;
    return j;
}

std::string jsonLine(const nlohmann::ordered_json& object)
{
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

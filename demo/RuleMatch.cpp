/*
 * Turns a submission into the text that rules are matched against, finds the rule that takes it
 * and builds the reply. The calls go in that order, seenAs, firstMatch, answerOf, and a null rule
 * from firstMatch is a valid input to answerOf. Nothing is kept between calls, but a SeenRequest
 * only refers to its submission, which must outlive it.
 */
#include "RuleMatch.h"

#include "records/GeneratedValues.h"
#include "records/RecordRow.h"
#include "soap/MessageText.h"
#include "soap/Text.h"

namespace demo {

namespace {

constexpr const char* XmlContent = "text/xml; charset=utf-8";

bool takes(const Rule& rule, const SeenRequest& request)
{
    // Also guards the indexing below: an unreadable body leaves request.fields empty, so any index
    // would be out of range.
    if (!rule.fields.empty() && request.fields.empty())
        return false;
    for (const auto& [index, pattern] : rule.fields)
        if (!pattern.foundIn(request.fields[index]))
            return false;
    // A missing SOAPAction fails the rule even where its pattern would be found in empty text.
    if (rule.soapAction &&
        (!request.submission.hasSoapAction || !rule.soapAction->foundIn(request.submission.soapAction)))
        return false;
    if (rule.header) {
        const std::optional<std::string> value = request.header(rule.headerName);
        if (!value || !rule.header->foundIn(*value))
            return false;
    }
    return true;
}

MockReply ownAnswer(const Outcome& own)
{
    MockReply answer{{}, replyOf(own), XmlContent, {}, false, own.verdict, std::nullopt};
    if (!own.verdict)
        answer.faultstring = soap::printableText(own.fault);
    return answer;
}

} // namespace

SeenRequest seenAs(const Submission& submission, HeaderLookup header)
{
    SeenRequest request{submission, {}, std::move(header)};
    // Filled in recordFields() order, the order in which a rule's field indexes are counted.
    if (submission.record)
        for (const auto& field : recordFields())
            request.fields.push_back(soap::toUtf8(field.GetText(*submission.record)));
    return request;
}

const Rule* firstMatch(const Rules& rules, const SeenRequest& request)
{
    for (const Rule& rule : rules)
        if (takes(rule, request))
            return &rule;
    return nullptr;
}

// The branches run from the part that replaces most to the part that replaces least, starting from
// the demo's own answer, so a rule of only a delay changes nothing else.
MockReply answerOf(const Rule* rule, const SeenRequest& request, const Outcome& own, long seq)
{
    if (!rule)
        return ownAnswer(own);
    const RuleAnswer& a = rule->answer;
    // {{field:NAME}} is the request's field, empty when the body could not be read.
    const generated::FieldText field = [&](const std::string& name) {
        const auto& fields = recordFields();
        for (std::size_t i = 0; i < fields.size() && !request.fields.empty(); ++i)
            if (fields[i].Name == name)
                return request.fields[i];
        return std::string();
    };
    const auto made = [&](const std::string& value) { return generated::expand(value, seq, field); };

    MockReply answer = ownAnswer(own);
    answer.rule = rule->name;
    answer.delay = a.delay;
    if (!a.contentType.empty())
        answer.contentType = a.contentType;
    if (a.close) {
        // The whole reply is replaced, so the rule's name and delay are given again.
        answer = MockReply{rule->name, {200, {}}, {}, a.delay, true, std::nullopt, std::nullopt};
    } else if (a.body) {
        answer.reply = {a.http.value_or(200), *a.body};
        answer.verdict.reset();
        answer.faultstring.reset();
    } else if (a.faultcode) {
        answer.faultstring = made(a.faultstring);
        // The faultstring is expanded once and used for both envelope and reply, so the log
        // expects the very text sent.
        answer.reply = {a.http.value_or(500), faultEnvelope(made(*a.faultcode), *answer.faultstring)};
        answer.verdict.reset();
    } else if (a.code || a.status) {
        // A rule giving only a status keeps the demo's own code; where the demo would answer with
        // a fault, the part not given is that of a default Verdict.
        Verdict verdict = own.verdict.value_or(Verdict{});
        if (a.code)
            verdict.code = made(*a.code);
        if (a.status)
            verdict.status = made(*a.status);
        answer.reply = {a.http.value_or(200), responseEnvelope(verdict.code, verdict.status)};
        answer.verdict = std::move(verdict);
        answer.faultstring.reset();
    } else if (a.http) {
        // Only the status changes: with answer_http 503, the demo's own body is sent with 503.
        answer.reply.status = *a.http;
    }
    return answer;
}

} // namespace demo

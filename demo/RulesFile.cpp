/*
 * Reads a rules file into memory within fixed limits, splits it into rows and turns each row into
 * a checked Rule. Any fault throws, so a caller gets the complete list or none of it. One
 * RuleReader serves all rows of a file, because it remembers the names used and the body files
 * loaded so far. Each cell is checked as it is taken, and the parts of an answer are checked
 * against each other once the row is complete.
 */
#include "RulesFile.h"

#include "MockMessages.h"

#include "records/FieldFile.h"
#include "records/GeneratedValues.h"
#include "records/RecordRow.h"
#include "soap/Errors.h"
#include "soap/MessageText.h"
#include "soap/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace demo {

namespace {

constexpr const char* NameColumn = "name";
constexpr const char* MatchSoapAction = "match_SOAPAction";
constexpr const char* MatchHeader = "match_header";
constexpr const char* AnswerCode = "answer_EX_SUBRC";
constexpr const char* AnswerStatus = "answer_BTSSTATUS";
constexpr const char* AnswerFaultcode = "answer_faultcode";
constexpr const char* AnswerFaultstring = "answer_faultstring";
constexpr const char* AnswerHttp = "answer_http";
constexpr const char* AnswerDelay = "answer_delay_ms";
constexpr const char* AnswerBody = "answer_body";
constexpr const char* AnswerContentType = "answer_content_type";
constexpr const char* AnswerClose = "answer_close";

// The place found here is later used to index SeenRequest::fields, which seenAs fills in the same
// recordFields() order.
std::optional<std::size_t> fieldIndex(const std::string& name)
{
    const auto& fields = recordFields();
    const auto field = std::find_if(fields.begin(), fields.end(), [&](const auto& p) { return p.Name == name; });
    if (field == fields.end())
        return std::nullopt;
    return static_cast<std::size_t>(field - fields.begin());
}

bool isRuleColumn(const std::string& name)
{
    // A column handled in take() must be listed here as well, or its name is refused before take()
    // sees it.
    static const char* const Columns[] = {NameColumn,        MatchSoapAction, MatchHeader, AnswerCode,
                                          AnswerStatus,      AnswerFaultcode, AnswerFaultstring,
                                          AnswerHttp,        AnswerDelay,     AnswerBody,  AnswerContentType,
                                          AnswerClose};
    return name.starts_with('#') || fieldIndex(name) ||
           std::any_of(std::begin(Columns), std::end(Columns), [&](const char* c) { return name == c; });
}

std::vector<std::string> recordFieldNames()
{
    std::vector<std::string> names;
    for (const auto& field : recordFields())
        names.push_back(field.Name);
    return names;
}

// Reads `in` to its end into `out`; false once it holds more than `most` bytes.
bool readAtMost(std::istream& in, std::size_t most, std::string& out)
{
    char buffer[65536];
    // The last, short read fails but still leaves its bytes in gcount(). A file of 70000 bytes
    // gives 65536, then 4464 with the stream failed, then 0, which ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        out.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (out.size() > most)
            return false;
    }
    return true;
}

// The whole file, at most MaxRulesBytes, so that what is read later takes bounded memory.
std::string contentOf(const std::string& path)
{
    std::error_code error;
    // Lets a regular file be refused with its size before it is opened. The bounded read below is
    // still needed for a pipe, or a file that grows meanwhile; there the size is unknown and given
    // as 0.
    if (std::filesystem::is_regular_file(path, error)) {
        const auto size = std::filesystem::file_size(path, error);
        if (!error && size > MaxRulesBytes)
            throw std::runtime_error(msg::rulesTooLarge(path, size, MaxRulesBytes));
    }
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(msg::unreadableRules(path, std::strerror(errno)));
    std::string text;
    if (!readAtMost(in, MaxRulesBytes, text))
        throw std::runtime_error(msg::rulesTooLarge(path, 0, MaxRulesBytes));
    // readAtMost returns true at the end of the file and after a read error alike; bad() tells
    // them apart.
    if (in.bad())
        throw std::runtime_error(msg::unreadableRules(path, std::strerror(errno)));
    return text;
}

// Makes rules from the rows of one file. Its state spans the rows: names must be unique in the
// file, and a body file is shared by the rules that name it.
class RuleReader {
public:
    explicit RuleReader(std::string path)
        : path_(std::move(path)), folder_(std::filesystem::path(path_).parent_path()), fieldNames_(recordFieldNames())
    {
    }

    Rule ruleOf(const FieldRow& row)
    {
        Rule rule;
        rule.line = row.line;
        for (const auto& [name, value] : row.fields) {
            // Checked before notes are skipped, so a cell of a # column must also be valid UTF-8
            // and within the length limit.
            if (!validUtf8(value))
                fail(row.line, name, "is not valid UTF-8");
            if (value.size() > MaxFieldBytes)
                fail(row.line, name, tooLong(MaxFieldBytes, "a request can carry"));
            if (!isRuleColumn(name))
                fail(row.line, name, msg::NotARuleColumn);
            // An empty cell is a column not given.
            if (value.empty() || name.starts_with('#'))
                continue;
            take(rule, name, value);
        }
        if (rule.name.empty())
            fail(row.line, NameColumn, msg::NoName);
        // try_emplace leaves an existing entry alone, so on a repeated name named->second is the
        // line of its first use.
        if (const auto [named, fresh] = names_.try_emplace(rule.name, rule.line); !fresh)
            fail(row.line, NameColumn, msg::nameTwice(named->second));
        // Only after the loop, as the columns may come in any order.
        checkParts(rule);
        return rule;
    }

private:
    [[noreturn]] void fail(long line, const std::string& field, const std::string& what) const
    {
        throw RecordFileError(path_, line, field, what);
    }

    // A pattern that does not compile is reported with the line and column it stands in.
    FieldPattern patternOf(long line, const std::string& field, const std::string& text) const
    {
        try {
            return FieldPattern(text);
        } catch (const std::invalid_argument& e) {
            fail(line, field, e.what());
        }
    }

    // An answer's text: XML 1.0 can carry it, and its generated values are known.
    std::string answerText(long line, const std::string& field, const std::string& text) const
    {
        try {
            // The result is dropped: the call is made for the exception it raises on text XML
            // cannot carry. The text is returned unexpanded, since answerOf makes its generated
            // values for each answer.
            soap::xmlText(text, field);
            generated::check(text, fieldNames_);
        } catch (const soap::ConversionError& e) {
            fail(line, {}, e.what());
        } catch (const std::invalid_argument& e) {
            fail(line, field, e.what());
        }
        return text;
    }

    // ruleOf has already skipped empty cells and refused unknown columns, so an optional set here
    // means the cell was given, and the chain needs no final else.
    void take(Rule& rule, const std::string& name, const std::string& value)
    {
        const long line = rule.line;
        RuleAnswer& answer = rule.answer;
        if (name == NameColumn) {
            rule.name = value;
        } else if (const auto index = fieldIndex(name)) {
            rule.fields.emplace_back(*index, patternOf(line, name, value));
        } else if (name == MatchSoapAction) {
            rule.soapAction = patternOf(line, name, value);
        } else if (name == MatchHeader) {
            const auto colon = value.find(':');
            rule.headerName = value.substr(0, std::min(colon, value.size()));
            // "X-Id: 7" gives the name X-Id and the pattern 7, while "X-Id : 7" is refused for the
            // space in the name. A missing colon must fail here, as colon + 1 below would wrap to
            // 0.
            if (colon == std::string::npos || rule.headerName.empty() ||
                rule.headerName.find_first_of(" \t\r\n") != std::string::npos)
                fail(line, name, msg::NotAHeaderPattern);
            // "Name:" alone asks only that the header be there.
            const std::size_t pattern = value.find_first_not_of(" \t", colon + 1);
            rule.header = patternOf(line, name, pattern == std::string::npos ? std::string() : value.substr(pattern));
        } else if (name == AnswerCode) {
            answer.code = answerText(line, name, value);
        } else if (name == AnswerStatus) {
            answer.status = answerText(line, name, value);
        } else if (name == AnswerFaultcode) {
            answer.faultcode = answerText(line, name, value);
        } else if (name == AnswerFaultstring) {
            answer.faultstring = answerText(line, name, value);
        } else if (name == AnswerHttp) {
            // Three digits are made sure of first, so that stoi can neither throw nor overflow.
            // Statuses of 1xx are refused, as they are not final answers.
            const bool digits = value.size() == 3 && value.find_first_not_of("0123456789") == std::string::npos;
            if (!digits || std::stoi(value) < 200 || std::stoi(value) > 599)
                fail(line, name, msg::NotAnHttpStatus);
            answer.http = std::stoi(value);
        } else if (name == AnswerDelay) {
            // The order of the tests matters: stol runs only on at most six digits, enough for the
            // limit of 600000 and too few to overflow.
            if (value.size() > 6 || value.find_first_not_of("0123456789") != std::string::npos ||
                std::stol(value) > MaxDelayMs)
                fail(line, name, msg::NotADelay);
            answer.delay = std::chrono::milliseconds(std::stol(value));
        } else if (name == AnswerBody) {
            answer.bodyPath = value;
            // The bytes are loaded now, so a missing body file fails the reading of the rules and
            // not a later request.
            answer.body = bodyOf(line, value);
        } else if (name == AnswerContentType) {
            // Only printable ASCII, which keeps line breaks out of the header this value is sent
            // in.
            if (!std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
                fail(line, name, msg::NotAMediaType);
            answer.contentType = value;
        } else if (name == AnswerClose) {
            const std::string& v = value;
            // A false value is accepted and leaves close at its default, the same as an empty
            // cell.
            if (soap::equalsIgnoringCase(v, "true") || soap::equalsIgnoringCase(v, "yes") || v == "1")
                answer.close = true;
            else if (!soap::equalsIgnoringCase(v, "false") && !soap::equalsIgnoringCase(v, "no") && v != "0")
                fail(line, name, msg::NotTrueOrFalse);
        }
    }

    // The parts of an answer that go together.
    void checkParts(const Rule& rule) const
    {
        // answerOf takes the first kind of answer that applies and ignores the others, so
        // combinations in which a given part would be silently dropped are refused here. A delay
        // goes with all of them, even with a close.
        const RuleAnswer& a = rule.answer;
        if (!a.faultstring.empty() && !a.faultcode)
            fail(rule.line, AnswerFaultstring, msg::FaultWithoutCode);
        if (a.faultcode && (a.code || a.status))
            fail(rule.line, AnswerFaultcode, msg::FaultAndRecord);
        if (a.body && (a.code || a.status || a.faultcode))
            fail(rule.line, AnswerBody, msg::BodyAndParts);
        if (a.close && (a.code || a.status || a.faultcode || a.body || a.http || !a.contentType.empty()))
            fail(rule.line, AnswerClose, msg::CloseAndParts);
    }

    // A body file's bytes, read once however many rules send it.
    std::shared_ptr<const std::string> bodyOf(long line, const std::string& name)
    {
        // An absolute name stays as it is.
        const std::filesystem::path path = folder_ / name;
        // The key is the path as joined, not normalized: "a.xml" and "./a.xml" are read, and
        // counted, twice.
        if (const auto known = bodies_.find(path.string()); known != bodies_.end())
            return known->second;
        std::ifstream in(path, std::ios::binary);
        if (!in)
            fail(line, AnswerBody, msg::unreadableBody(name, std::strerror(errno)));
        std::string bytes;
        if (!readAtMost(in, MaxBodyBytes, bytes))
            fail(line, AnswerBody, msg::bodyTooLarge(name, MaxBodyBytes));
        if (in.bad())
            fail(line, AnswerBody, msg::unreadableBody(name, std::strerror(errno)));
        // Each body counts once, when it is loaded. Four bodies of the full 16 MiB reach 64 MiB
        // exactly and pass; one more byte in a fifth is refused.
        if ((bodiesBytes_ += bytes.size()) > MaxBodiesBytes)
            fail(line, AnswerBody, msg::bodiesTooLarge(MaxBodiesBytes));
        // Appending can leave spare capacity, which would be held as long as the rules are.
        bytes.shrink_to_fit();
        // The rules share ownership of the bytes, so these outlive the reader and its map.
        return bodies_[path.string()] = std::make_shared<const std::string>(std::move(bytes));
    }

    std::string path_;
    std::filesystem::path folder_;
    std::vector<std::string> fieldNames_;
    std::map<std::string, long> names_;   // each rule's name and its line
    std::map<std::string, std::shared_ptr<const std::string>> bodies_;
    std::size_t bodiesBytes_ = 0;
};

} // namespace

Rules readRules(const std::string& path)
{
    RecordFormat format;
    try {
        // The format is settled from the name first, so a file of an unknown kind is refused
        // without being opened here.
        format = recordFormatOf(path, {});
    } catch (const std::runtime_error&) {
        throw std::runtime_error(msg::unknownFormat(path));
    }
    std::istringstream in(contentOf(path));
    FieldFile file(in, path, format, ColumnNames{isRuleColumn, msg::NotARuleColumn, {NameColumn}});
    RuleReader reader(path);
    Rules rules;
    while (std::optional<FieldRow> row = file.next()) {
        // Tested before the row is read as a rule: exactly MaxRules rows pass, and the next one is
        // reported at its own line.
        if (rules.size() == MaxRules)
            throw RecordFileError(path, row->line, {}, msg::tooManyRules(MaxRules));
        rules.push_back(reader.ruleOf(*row));
    }
    return rules;
}

} // namespace demo

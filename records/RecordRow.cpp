#include "records/RecordRow.h"

#include "records/GeneratedValues.h"

#include "service/TestRecord.h"
#include "soap/Errors.h"
#include "soap/MessageText.h"
#include "soap/Text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

constexpr const char* ExpectCode = "expect_EX_SUBRC";
constexpr const char* ExpectStatus = "expect_BTSSTATUS";
constexpr const char* ExpectFault = "expect_fault";
constexpr const char* ExpectMaxMs = "expect_max_ms";
constexpr const char* ExpectHttp = "expect_http";
constexpr const char* NameColumn = "name";

bool isExpectation(const std::string& column)
{
    return column == ExpectCode || column == ExpectStatus || column == ExpectFault || column == ExpectMaxMs ||
           column == ExpectHttp;
}

// The place of the field `name` in the record, or nothing when the record has none of that name.
std::optional<std::size_t> fieldIndex(const std::string& name)
{
    const auto field = std::find_if(recordFields().begin(), recordFields().end(),
                                    [&](const soap::TPropInfo& p) { return p.Name == name; });
    if (field == recordFields().end())
        return std::nullopt;
    return static_cast<std::size_t>(field - recordFields().begin());
}

// Printable ASCII, tab, LF and CR: what almost every value is, and valid without a closer look.
bool plainAscii(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r';
    });
}

// The first control character other than tab, LF and CR in `value`, as
// "U+0001"; empty when there is none. No answer can carry one, so an
// expectation holding one could never be met.
std::string controlCharacterIn(const std::string& value)
{
    for (const char c : value)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            char code[8];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(static_cast<unsigned char>(c)));
            return code;
        }
    return {};
}

// A pattern's repetition counts ("{n}", "{n,m}") are at most this: a higher
// one would make the compiled expression huge (and libstdc++ overflows on
// counts of 19 digits), while no field of a record is that long anyway.
constexpr long MaxRepetition = 1000;

// Whether every repetition count in the ECMAScript pattern `text` is at most MaxRepetition.
bool repetitionsBounded(const std::string& text)
{
    bool inClass = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            ++i;
        } else if (inClass) {
            inClass = c != ']';
        } else if (c == '[') {
            inClass = true;
        } else if (c == '{') {
            // Both counts of "{n,m}".
            for (std::size_t j = i + 1; j < text.size() && (std::isdigit(static_cast<unsigned char>(text[j])) || text[j] == ',');) {
                long count = 0;
                for (; j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])); ++j)
                    if ((count = count * 10 + (text[j] - '0')) > MaxRepetition)
                        return false;
                if (j < text.size() && text[j] == ',')
                    ++j;
            }
        }
    }
    return true;
}

// Whether the ECMAScript pattern `text` repeats a repetition ("a**", "a+{2}"):
// the standard library's matcher takes time exponential in such stacks,
// however short the text it matches. A lazy mark ("a*?") is no repetition.
bool repeatsARepetition(const std::string& text)
{
    bool inClass = false;
    bool afterRepetition = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inClass) {
            if (c == '\\')
                ++i;
            else
                inClass = c != ']';
            continue;
        }
        const bool repetition = c == '*' || c == '+' || c == '{' || (c == '?' && !afterRepetition);
        if (repetition && afterRepetition)
            return true;
        if (c == '{')
            i = std::min(text.find('}', i), text.size());
        else if (c == '\\')
            ++i;
        else if (c == '[')
            inClass = true;
        // "*?" makes the repetition lazy; what follows it still follows a repetition.
        afterRepetition = repetition || (c == '?' && afterRepetition);
    }
    return false;
}

} // namespace

std::shared_ptr<const std::regex> compiledPattern(const std::string& text)
{
    if (!repetitionsBounded(text))
        throw std::invalid_argument("is not a valid regular expression: a repetition count is above " +
                                    std::to_string(MaxRepetition));
    if (repeatsARepetition(text))
        throw std::invalid_argument(
            "is not a valid regular expression: a repetition repeats another (write a group for that)");
    try {
        return std::make_shared<const std::regex>(text, std::regex::ECMAScript);
    } catch (const std::regex_error& e) {
        throw std::invalid_argument(std::string("is not a valid regular expression: ") + e.what());
    }
}

const std::vector<soap::TPropInfo>& recordFields()
{
    return IM_CARWGHT::ClassInfo().Properties;
}

bool validUtf8(const std::string& text)
{
    return plainAscii(text) || soap::toUtf8(soap::fromUtf8(text)) == text;
}

std::string tooLong(std::size_t limit, const char* what)
{
    return "is longer than " + std::to_string(limit) + " bytes, more than " + what;
}

bool isRecordColumn(const std::string& name)
{
    // A column whose name starts with "#" is the tester's note: read and kept, never sent.
    return isExpectation(name) || name == NameColumn || name.starts_with('#') || fieldIndex(name);
}

RecordFileError::RecordFileError(const std::string& file, long line, const std::string& field, const std::string& what)
    : std::runtime_error(file + ":" + std::to_string(line) + ": " + (field.empty() ? "" : field + ": ") + what)
{
}

std::unique_ptr<TALUN_0602_Req> RecordRow::request() const
{
    auto request = std::make_unique<TALUN_0602_Req>();
    request->IM_CARWGHT = new IM_CARWGHT();
    for (std::size_t i = 0; i < values.size(); ++i)
        recordFields()[i].SetText(*request->IM_CARWGHT, soap::fromUtf8(values[i]));
    return request;
}

RecordRow RecordRow::sentAs(long seq) const
{
    if (!generated)
        return *this;
    RecordRow sent = *this;
    for (std::size_t i = 0; i < sent.values.size(); ++i)
        sent.values[i] = generated::expand(values[i], seq);
    return sent;
}

bool RecordRow::expects(const std::string& code, const std::string& status) const
{
    return !faultPattern && code == expectedCode && (!statusPattern || std::regex_search(status, *statusPattern));
}

bool RecordRow::expectsFault(const std::string& faultString) const
{
    return faultPattern && std::regex_search(faultString, *faultPattern);
}

std::string recordTemplate()
{
    const auto record = TALUN_0602::testWeighingRecord();
    std::string header, row;
    for (const auto& field : recordFields()) {
        header += (header.empty() ? "" : ",") + field.Name;
        row += (row.empty() ? "" : ",") + soap::toUtf8(field.GetText(*record));
    }
    return header + "," + ExpectCode + "," + ExpectStatus + "," + NameColumn + "\n" + row + ",0,accepted,test record\n";
}

RecordRow testRecordRow()
{
    const auto record = TALUN_0602::testWeighingRecord();
    RecordRow row;
    for (const auto& field : recordFields())
        row.values.push_back(soap::toUtf8(field.GetText(*record)));
    row.name = row.values.front();
    return row;
}

long NameCounter::count(const std::string& name)
{
    // 0 marks an empty slot: a name hashing to it takes 1 instead.
    const std::uint64_t hash = std::max<std::uint64_t>(std::hash<std::string>{}(name), 1);
    if ((used_ + 1) * 2 > slots_.size())
        grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        if (slots_[at] == 0) {
            slots_[at] = hash;
            ++used_;
            return 1;
        }
        if (slots_[at] == hash)
            return ++repeats_.try_emplace(hash, 1).first->second;
    }
}

void NameCounter::grow()
{
    std::vector<std::uint64_t> old(std::max<std::size_t>(slots_.size() * 2, 1024), 0);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const std::uint64_t hash : old)
        if (hash != 0) {
            std::size_t at = hash & mask;
            while (slots_[at] != 0)
                at = (at + 1) & mask;
            slots_[at] = hash;
        }
}

RecordChecker::RecordChecker(std::string file) : file_(std::move(file))
{
}

void RecordChecker::fail(long line, const std::string& field, const std::string& what) const
{
    throw RecordFileError(file_, line, field, what);
}

std::shared_ptr<const std::regex> RecordChecker::patternOf(long line, const std::string& field, const std::string& text)
{
    // A file's rows mostly repeat their patterns, and compiling one costs more than a row.
    if (lastPattern_ && text == lastPatternText_)
        return lastPattern_;
    try {
        lastPattern_ = compiledPattern(text);
    } catch (const std::invalid_argument& e) {
        fail(line, field, e.what());
    }
    lastPatternText_ = text;
    return lastPattern_;
}

void RecordChecker::name(RecordRow& row, std::string given)
{
    if (given.empty())
        given = row.values.front();
    // The second of a name is "#2", and so on; a name that another row's
    // numbering already made ("A", "A", "A #2") is numbered on, so that every name is unique.
    long seen = names_.count(given);
    std::string name = seen == 1 ? given : given + " #" + std::to_string(seen);
    while (made_.count(name) > 1)
        name = given + " #" + std::to_string(++seen);
    row.name = std::move(name);
}

RecordRow RecordChecker::rowOf(long line, std::vector<std::pair<std::string, std::string>> fields)
{
    RecordRow row;
    row.line = line;
    row.values.resize(recordFields().size());
    std::vector<bool> given(recordFields().size());
    std::string givenName;
    for (const auto& [name, value] : fields) {
        if (!validUtf8(value))
            fail(line, name, "is not valid UTF-8");
        if (value.size() > MaxFieldBytes)
            fail(line, name, tooLong(MaxFieldBytes, "a request can carry"));
        if (isExpectation(name))
            if (const std::string control = controlCharacterIn(value); !control.empty())
                fail(line, name, "holds the character " + control + ", which no answer can carry");
        if (name == ExpectCode) {
            row.expectedCode = value;
            continue;
        }
        if (name == ExpectStatus || name == ExpectFault) {
            (name == ExpectStatus ? row.expectedStatus : row.expectedFault) = value;
            if (!value.empty())
                (name == ExpectStatus ? row.statusPattern : row.faultPattern) = patternOf(line, name, value);
            continue;
        }
        if (name == ExpectMaxMs) {
            if (!value.empty()) {
                char* end = nullptr;
                const double ms = std::strtod(value.c_str(), &end);
                if (end != value.c_str() + value.size() || !(ms > 0) || ms > 86400000)
                    fail(line, name, "is not a number of milliseconds above 0 and at most 86400000");
                row.expectedMaxMs = ms;
            }
            continue;
        }
        if (name == ExpectHttp) {
            if (!value.empty()) {
                const bool digits = value.size() == 3 && std::all_of(value.begin(), value.end(), [](char c) {
                    return c >= '0' && c <= '9';
                });
                const int status = digits ? std::stoi(value) : 0;
                if (status < 100 || status > 599)
                    fail(line, name, "is not an HTTP status from 100 to 599");
                row.expectedHttp = status;
            }
            continue;
        }
        if (name == NameColumn) {
            givenName = value;
            continue;
        }
        if (name.starts_with('#'))
            continue;
        const std::optional<std::size_t> index = fieldIndex(name);
        if (!index)
            fail(line, name, "is not a field of IM_CARWGHT");
        try {
            // Refused here, before anything is sent, as the writer would refuse it.
            if (!plainAscii(value))
                soap::xmlText(soap::fromUtf8(value), name, "IM_CARWGHT");
            if (generated::check(value)) {
                // Made once here and checked as any value: only digits, dates and a variable's value
                // (which stays the same for the run) can be made, so every making can be sent.
                row.generated = true;
                const std::string made = generated::expand(value, 1);
                if (!validUtf8(made))
                    fail(line, name, "is made into text that is not valid UTF-8");
                if (!plainAscii(made))
                    soap::xmlText(soap::fromUtf8(made), name, "IM_CARWGHT");
            }
        } catch (const soap::ConversionError& e) {
            fail(line, name, e.what());
        } catch (const std::invalid_argument& e) {
            fail(line, name, e.what());
        }
        row.values[*index] = value;
        given[*index] = true;
    }
    for (std::size_t i = 0; i < given.size(); ++i)
        if (!given[i])
            fail(line, recordFields()[i].Name, "is missing");
    name(row, std::move(givenName));
    row.fields = std::move(fields);
    return row;
}

#include "records/RecordFile.h"

#include "service/TestRecord.h"
#include "soap/Errors.h"
#include "soap/MessageText.h"
#include "soap/Text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>

namespace {

constexpr const char* ExpectCode = "expect_EX_SUBRC";
constexpr const char* ExpectStatus = "expect_BTSSTATUS";
constexpr const char* ExpectFault = "expect_fault";
constexpr const char* NameColumn = "name";

bool isExpectation(const std::string& column)
{
    return column == ExpectCode || column == ExpectStatus || column == ExpectFault;
}

const std::vector<soap::TPropInfo>& recordFields()
{
    return IM_CARWGHT::ClassInfo().Properties;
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

bool validUtf8(const std::string& text)
{
    return plainAscii(text) || soap::toUtf8(soap::fromUtf8(text)) == text;
}

// Appends the rest of the current line of `in` to `text`, its line break
// included, but at most `most` bytes; false at the end of the input when
// nothing was left. A huge line is so read in bounded pieces.
bool appendLinePiece(std::istream& in, std::string& text, std::size_t most)
{
    std::streambuf& buffer = *in.rdbuf();
    for (std::size_t taken = 0; taken < most; ++taken) {
        const auto c = buffer.sbumpc();
        if (c == std::char_traits<char>::eof()) {
            in.setstate(std::ios::eofbit);
            return taken > 0;
        }
        text.push_back(static_cast<char>(c));
        if (c == '\n')
            break;
    }
    return true;
}

std::string tooLong(std::size_t limit, const char* what)
{
    return "is longer than " + std::to_string(limit) + " bytes, more than " + what;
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

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && soap::equalsIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

// One record object as a SAX parser reads it: its fields in order, each
// value a string or a number taken as the text it is written with (12.50
// stays "12.50"). Anything else ends the parse with the fault noted.
struct FlatObject : nlohmann::json_sax<nlohmann::json> {
    enum Fault { None, NotAnObject, Nested, GivenTwice };
    std::vector<std::pair<std::string, std::string>> fields;
    std::set<std::string> keys;
    std::string currentKey;
    Fault fault = None;
    int depth = 0;

    bool refuse(Fault f)
    {
        fault = f;
        return false;
    }
    // Values other than strings and numbers, and anything outside the one object.
    bool refuseHere() { return refuse(depth == 0 ? NotAnObject : Nested); }
    bool value(std::string text)
    {
        if (depth != 1)
            return refuseHere();
        fields.emplace_back(currentKey, std::move(text));
        return true;
    }

    bool null() override { return refuseHere(); }
    bool boolean(bool) override { return refuseHere(); }
    bool number_integer(number_integer_t n) override { return value(std::to_string(n)); }
    bool number_unsigned(number_unsigned_t n) override { return value(std::to_string(n)); }
    bool number_float(number_float_t, const string_t& text) override { return value(text); }
    bool string(string_t& text) override { return value(std::move(text)); }
    bool binary(binary_t&) override { return refuseHere(); }
    bool start_object(std::size_t) override
    {
        if (depth != 0)
            return refuse(Nested);
        depth = 1;
        return true;
    }
    bool key(string_t& name) override
    {
        currentKey = name;
        return keys.insert(name).second || refuse(GivenTwice);
    }
    bool end_object() override
    {
        --depth;
        return true;
    }
    bool start_array(std::size_t) override { return refuseHere(); }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

} // namespace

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

bool RecordRow::expects(const std::string& code, const std::string& status) const
{
    return !faultPattern && code == expectedCode && (!statusPattern || std::regex_search(status, *statusPattern));
}

bool RecordRow::expectsFault(const std::string& faultString) const
{
    return faultPattern && std::regex_search(faultString, *faultPattern);
}

RecordFormat recordFormatOf(const std::string& path, const std::string& given)
{
    if (given == "csv")
        return RecordFormat::Csv;
    if (given == "jsonl")
        return RecordFormat::JsonLines;
    if (given == "json")
        return RecordFormat::JsonArray;
    if (endsWith(path, ".jsonl") || endsWith(path, ".ndjson"))
        return RecordFormat::JsonLines;
    if (endsWith(path, ".json"))
        return RecordFormat::JsonArray;
    if (endsWith(path, ".csv"))
        return RecordFormat::Csv;
    throw std::runtime_error("Cannot tell the format of '" + path +
                             "' from its name: give --format csv, --format jsonl or --format json");
}

std::string recordTemplate()
{
    const auto record = TALUN_0602::testWeighingRecord();
    std::string header, row;
    for (const auto& field : recordFields()) {
        header += (header.empty() ? "" : ",") + field.Name;
        row += (row.empty() ? "" : ",") + soap::toUtf8(field.GetText(*record));
    }
    return header + "," + ExpectCode + "," + ExpectStatus + "\n" + row + ",0,accepted\n";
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

RecordFile::RecordFile(std::istream& in, std::string name, RecordFormat format, char delimiter)
    : in_(in), name_(std::move(name)), format_(format), delimiter_(delimiter)
{
    // Strict quoting; nothing around a field is taken for blanks to drop.
    csv_init(&csv_, CSV_STRICT | CSV_STRICT_FINI);
    // The parser grows its field buffer by this much at a time: by its own
    // 128 bytes, a field of a megabyte took 8,000 copies of itself.
    csv_set_blk_size(&csv_, 64 * 1024);
    csv_set_space_func(&csv_, [](unsigned char) { return 0; });
    if (delimiter_)
        csv_set_delim(&csv_, static_cast<unsigned char>(delimiter_));
}

RecordFile::~RecordFile()
{
    csv_free(&csv_);
}

void RecordFile::fail(long line, const std::string& field, const std::string& what) const
{
    throw RecordFileError(name_, line, field, what);
}

std::optional<RecordRow> RecordFile::next()
{
    switch (format_) {
    case RecordFormat::Csv:
        return nextCsv();
    case RecordFormat::JsonLines:
        return nextJson();
    case RecordFormat::JsonArray:
        return nextJsonInArray();
    }
    return std::nullopt;
}

std::shared_ptr<const std::regex> RecordFile::patternOf(long line, const std::string& field, const std::string& text)
{
    // A file's rows mostly repeat their patterns, and compiling one costs more than a row.
    if (lastPattern_ && text == lastPatternText_)
        return lastPattern_;
    if (!repetitionsBounded(text))
        fail(line, field, "is not a valid regular expression: a repetition count is above " +
                              std::to_string(MaxRepetition));
    try {
        lastPattern_ = std::make_shared<const std::regex>(text, std::regex::ECMAScript);
    } catch (const std::regex_error& e) {
        fail(line, field, std::string("is not a valid regular expression: ") + e.what());
    }
    lastPatternText_ = text;
    return lastPattern_;
}

void RecordFile::name(RecordRow& row, std::string given)
{
    if (given.empty())
        given = row.values.front();
    const long seen = names_.count(given);
    row.name = seen == 1 ? given : given + " #" + std::to_string(seen);
}

RecordRow RecordFile::rowOf(long line, std::vector<std::pair<std::string, std::string>> fields)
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
        if (name == NameColumn) {
            givenName = value;
            continue;
        }
        const std::optional<std::size_t> index = fieldIndex(name);
        if (!index)
            fail(line, name, "is not a field of IM_CARWGHT");
        try {
            // Refused here, before anything is sent, as the writer would refuse it.
            if (!plainAscii(value))
                soap::xmlText(soap::fromUtf8(value), name, "IM_CARWGHT");
        } catch (const soap::ConversionError& e) {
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

std::optional<RecordRow> RecordFile::nextJson()
{
    std::string text;
    while (appendLinePiece(in_, text, MaxJsonLineBytes + 1)) {
        ++line_;
        if (text.size() > MaxJsonLineBytes)
            fail(line_, {}, tooLong(MaxJsonLineBytes, "a record can hold"));
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        if (line_ == 1 && text.starts_with("\xEF\xBB\xBF"))
            text.erase(0, 3);
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        if (text.find_first_not_of(" \t") == std::string::npos) {
            text.clear();
            continue;
        }
        return rowOfJson(line_, text);
    }
    return std::nullopt;
}

RecordRow RecordFile::rowOfJson(long line, const std::string& text)
{
    if (!validUtf8(text))
        fail(line, {}, "is not valid UTF-8");
    FlatObject object;
    if (!nlohmann::json::sax_parse(text, &object)) {
        if (object.fault == FlatObject::Nested)
            fail(line, object.currentKey, "is not a string or a number");
        if (object.fault == FlatObject::GivenTwice)
            fail(line, object.currentKey, "is given twice");
        fail(line, {}, "is not a JSON object");
    }
    return rowOf(line, std::move(object.fields));
}

std::optional<RecordRow> RecordFile::nextJsonInArray()
{
    std::streambuf& buffer = *in_.rdbuf();
    const auto eof = std::char_traits<char>::eof();
    if (line_ == 0)
        line_ = 1;
    // The next character that is not white space, counting lines; eof at the end.
    const auto nextMark = [&]() {
        for (;;) {
            const auto c = buffer.sbumpc();
            if (c == '\n')
                ++line_;
            else if (c != ' ' && c != '\t' && c != '\r')
                return c;
        }
    };
    const auto notAnArray = [&] { fail(line_, {}, "is not a JSON array of record objects"); };
    if (arrayEnded_)
        return std::nullopt;
    auto c = nextMark();
    if (!arrayOpened_) {
        // A byte order mark before the array.
        if (c == 0xEF && buffer.sbumpc() == 0xBB && buffer.sbumpc() == 0xBF)
            c = nextMark();
        if (c != '[')
            notAnArray();
        arrayOpened_ = true;
        c = nextMark();
    } else if (c == ',') {
        c = nextMark();
        if (c != '{')
            notAnArray();
    } else if (c != ']') {
        notAnArray();
    }
    if (c == ']') {
        arrayEnded_ = true;
        if (nextMark() != eof)
            fail(line_, {}, "holds more after the end of the array");
        return std::nullopt;
    }
    if (c != '{')
        notAnArray();
    // The object's text, to its matching brace; strings may hold braces.
    const long start = line_;
    std::string text(1, '{');
    int depth = 1;
    bool inString = false, escaped = false;
    while (depth > 0) {
        c = buffer.sbumpc();
        if (c == eof)
            fail(start, {}, "the record's object is not closed");
        if (text.size() >= MaxJsonLineBytes)
            fail(start, {}, tooLong(MaxJsonLineBytes, "a record can hold"));
        const char ch = static_cast<char>(c);
        text.push_back(ch);
        if (ch == '\n')
            ++line_;
        if (escaped)
            escaped = false;
        else if (inString && ch == '\\')
            escaped = true;
        else if (ch == '"')
            inString = !inString;
        else if (!inString && (ch == '{' || ch == '['))
            ++depth;
        else if (!inString && (ch == '}' || ch == ']'))
            --depth;
    }
    return rowOfJson(start, text);
}

void RecordFile::onField(void* data, std::size_t size, void* self)
{
    auto& file = *static_cast<RecordFile*>(self);
    if (file.fields_.size() == MaxCsvFields)
        file.tooManyFields_ = true;
    else
        file.fields_.emplace_back(static_cast<const char*>(data), size);
}

void RecordFile::onRowEnd(int, void* self)
{
    auto& file = *static_cast<RecordFile*>(self);
    file.rows_.emplace_back(file.rowStart_, std::move(file.fields_));
    file.fields_.clear();
    file.rowPending_ = true;
}

bool RecordFile::feedCsvPiece()
{
    // Lines are fed in pieces, so that a huge field is refused once it
    // passes the limit rather than read whole first.
    constexpr std::size_t PieceBytes = 64 * 1024;
    std::string text;
    if (!appendLinePiece(in_, text, PieceBytes)) {
        if (!ended_ && csv_fini(&csv_, onField, onRowEnd, this) != 0)
            fail(rowStart_, {}, "a quoted field is not closed");
        ended_ = true;
        return false;
    }
    if (atLineStart_) {
        ++line_;
        if (line_ == 1 && text.starts_with("\xEF\xBB\xBF"))
            text.erase(0, 3);
        // A byte order mark and nothing after it.
        if (text.empty())
            return true;
        // The header's field names hold neither separator: the one it uses is the file's.
        if (!delimiter_ && text.find_first_not_of("\r\n") != std::string::npos) {
            const auto commas = std::count(text.begin(), text.end(), ',');
            delimiter_ = std::count(text.begin(), text.end(), ';') > commas ? ';' : ',';
            csv_set_delim(&csv_, static_cast<unsigned char>(delimiter_));
        }
        // The row that ended before starts on the next line with content (the parser skips empty ones).
        if (rowPending_ && text != "\n" && text != "\r\n" && text != "" && text != "\r") {
            rowStart_ = line_;
            rowPending_ = false;
        }
    }
    atLineStart_ = text.back() == '\n';
    if (csv_parse(&csv_, text.data(), text.size(), onField, onRowEnd, this) != text.size())
        fail(line_, {},
             std::string("is not valid CSV: ") + csv_strerror(csv_error(&csv_)) + " (a quote inside an unquoted "
             "field, or text after a closing quote)");
    if (tooManyFields_)
        fail(line_, {}, "the row has more than " + std::to_string(MaxCsvFields) + " fields");
    if (csv_.entry_pos > MaxFieldBytes) {
        const std::size_t column = fields_.size();
        fail(line_, column < columns_.size() ? columns_[column] : std::string(),
             tooLong(MaxFieldBytes, "a request can carry"));
    }
    return true;
}

void RecordFile::takeHeader(const std::vector<std::string>& names)
{
    std::set<std::string> seen;
    for (const std::string& name : names) {
        if (!validUtf8(name))
            fail(rowStart_, {}, "the header holds a name that is not valid UTF-8");
        if (!isExpectation(name) && name != NameColumn && !fieldIndex(name))
            fail(rowStart_, name, "is not a field of IM_CARWGHT");
        if (!seen.insert(name).second)
            fail(rowStart_, name, "is named twice in the header");
    }
    for (const auto& field : recordFields())
        if (!seen.count(field.Name))
            fail(rowStart_, field.Name, "is missing from the header");
    columns_ = names;
}

std::optional<RecordRow> RecordFile::nextCsv()
{
    for (;;) {
        while (rows_.empty())
            if (!feedCsvPiece() && rows_.empty()) {
                if (columns_.empty())
                    fail(1, {}, "has no header row of field names: the file is empty");
                return std::nullopt;
            }
        auto [line, fields] = std::move(rows_.front());
        rows_.pop_front();
        if (columns_.empty()) {
            takeHeader(fields);
            continue;
        }
        if (fields.size() != columns_.size())
            fail(line, {}, "the row has " + std::to_string(fields.size()) + " fields, the header " +
                               std::to_string(columns_.size()));
        std::vector<std::pair<std::string, std::string>> named;
        for (std::size_t i = 0; i < fields.size(); ++i)
            named.emplace_back(columns_[i], std::move(fields[i]));
        return rowOf(line, std::move(named));
    }
}

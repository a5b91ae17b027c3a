#include "records/FieldFile.h"

#include "soap/Text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <set>

namespace {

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

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && soap::equalsIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

// One row's object as a SAX parser reads it: its fields in order, each
// value a string or a number taken as the text it is written with (12.50
// stays "12.50"). Anything else ends the parse with the fault noted.
// The numbers of a JSON text as written, in order: the tokens outside its
// strings that start with a digit or a minus.
std::vector<std::string_view> numberTexts(std::string_view text)
{
    std::vector<std::string_view> numbers;
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        if (c == '"') {
            for (++at; at < text.size() && text[at] != '"'; ++at)
                if (text[at] == '\\')
                    ++at;
            ++at;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            const std::size_t start = at;
            while (at < text.size() && (std::isdigit(static_cast<unsigned char>(text[at])) || text[at] == '-' ||
                                        text[at] == '+' || text[at] == '.' || text[at] == 'e' || text[at] == 'E'))
                ++at;
            numbers.push_back(text.substr(start, at - start));
        } else {
            ++at;
        }
    }
    return numbers;
}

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

    // The text of each number of the object, in order: the parser gives a
    // whole number's value only, and "-0" would come back as "0".
    std::vector<std::string_view> numbers;
    std::size_t nextNumber = 0;
    bool number() { return value(nextNumber < numbers.size() ? std::string(numbers[nextNumber++]) : std::string()); }

    bool null() override { return refuseHere(); }
    bool boolean(bool) override { return refuseHere(); }
    bool number_integer(number_integer_t) override { return number(); }
    bool number_unsigned(number_unsigned_t) override { return number(); }
    bool number_float(number_float_t, const string_t&) override { return number(); }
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

FieldFile::FieldFile(std::istream& in, std::string name, RecordFormat format, ColumnNames columns, char delimiter)
    : in_(in), name_(std::move(name)), format_(format), columnNames_(std::move(columns)), delimiter_(delimiter)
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

FieldFile::~FieldFile()
{
    csv_free(&csv_);
}

void FieldFile::fail(long line, const std::string& field, const std::string& what) const
{
    throw RecordFileError(name_, line, field, what);
}

std::optional<FieldRow> FieldFile::next()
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

std::optional<FieldRow> FieldFile::nextJson()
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

FieldRow FieldFile::rowOfJson(long line, const std::string& text)
{
    if (!validUtf8(text))
        fail(line, {}, "is not valid UTF-8");
    FlatObject object;
    object.numbers = numberTexts(text);
    if (!nlohmann::json::sax_parse(text, &object)) {
        if (object.fault == FlatObject::Nested)
            fail(line, object.currentKey, "is not a string or a number");
        if (object.fault == FlatObject::GivenTwice)
            fail(line, object.currentKey, "is given twice");
        fail(line, {}, "is not a JSON object");
    }
    return {line, std::move(object.fields)};
}

std::optional<FieldRow> FieldFile::nextJsonInArray()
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

void FieldFile::onField(void* data, std::size_t size, void* self)
{
    auto& file = *static_cast<FieldFile*>(self);
    if (file.fields_.size() == MaxCsvFields)
        file.tooManyFields_ = true;
    else
        file.fields_.emplace_back(static_cast<const char*>(data), size);
}

void FieldFile::onRowEnd(int, void* self)
{
    auto& file = *static_cast<FieldFile*>(self);
    file.rows_.emplace_back(file.rowStart_, std::move(file.fields_));
    file.fields_.clear();
    file.rowPending_ = true;
}

bool FieldFile::feedCsvPiece()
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

bool FieldFile::readsOnAfterAnError() const
{
    switch (format_) {
    case RecordFormat::Csv: return !columns_.empty();
    case RecordFormat::JsonArray: return false;
    default: return true;
    }
}

void FieldFile::takeHeader(const std::vector<std::string>& names)
{
    std::set<std::string> seen;
    for (const std::string& name : names) {
        if (!validUtf8(name))
            fail(rowStart_, {}, "the header holds a name that is not valid UTF-8");
        if (!columnNames_.known(name))
            fail(rowStart_, name, columnNames_.unknown);
        if (!seen.insert(name).second)
            fail(rowStart_, name, "is named twice in the header");
    }
    for (const std::string& required : columnNames_.required)
        if (!seen.count(required))
            fail(rowStart_, required, "is missing from the header");
    columns_ = names;
}

std::optional<FieldRow> FieldFile::nextCsv()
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
        return FieldRow{line, std::move(named)};
    }
}

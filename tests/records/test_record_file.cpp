// Record files of weighing-cli check: CSV and JSON Lines as testers write
// them, and every fault of a file reported with its line and field.
#include "records/GeneratedValues.h"
#include "records/RecordFile.h"

#include "service/TestRecord.h"
#include "soap/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <sstream>

namespace {

// Runs record texts through RecordFile and compares what comes out as one string. Each row of the
// three tables carries a format, a text and the expected string; readAll builds the actual string
// by calling next() until it gives nothing or throws. Header, Values and Row2 make up the CSV
// texts, jsonRecord and withNumber the JSON ones, so that a case departs from a good record just
// where it means to. The later tests cover record names, separators, expectations, the template,
// format names and a very long stream, and the last one the generated values a field may hold.
const std::string Header = "SHNUMBER,MNGST,STSFD,VEHICLE,VWGHT,VWGDT,VWGTM,MWGHT,MWGDT,MWGTM,JWGHT,JWGDT,JWGTM";
// The cases cut this string by position: substr(1) starts at the comma after SHNUMBER, substr(2)
// at MNGST, and substr(7) at the comma after VEHICLE. Changing the length of one of the first four
// values shifts those cuts and breaks the rows built from them.
const std::string Values = "1,I,1,V,5600,20061031,114449,23000,20061031,114608,17400,20061031,114608";

// What a file gives: each record's line and SHNUMBER, or the error.
std::string readAll(const std::string& text, RecordFormat format)
{
    std::istringstream in(text);
    // The constructor stands outside the try, so a fault of the header has to come from the first
    // next() to end up in the result; thrown here, it would escape and fail the test.
    RecordFile file(in, "records", format);
    std::string out;
    try {
        // values[0] is SHNUMBER wherever its column stands: the case with expect_BTSSTATUS and
        // JWGTM in front still gives "2:1;". The values therefore follow the order of the record's
        // fields, not that of the file.
        while (const auto row = file.next())
            out += std::to_string(row->line) + ":" + row->values[0] + ";";
    } catch (const RecordFileError& e) {
        out += e.what();
    }
    return out;
}

// A file's text. The largest, of megabytes, are made when their test runs rather than when a
// test program of the suite starts: CTest starts one for every test, and under Wine making
// them took two seconds each time.
struct FileText {
    // The text moves into the closure, and each call of make returns a copy of it, so make may be
    // called more than once.
    FileText(std::string text) : make([text = std::move(text)] { return text; }) {}
    // A literal in a FileCase needs this overload: going from const char* to std::string to
    // FileText would be two user-defined conversions, and the language applies just one
    // implicitly.
    FileText(const char* text) : FileText(std::string(text)) {}
    explicit FileText(std::function<std::string()> made) : make(std::move(made)) {}
    // Must hold a callable before the test runs, since an empty std::function throws
    // std::bad_function_call when called.
    std::function<std::string()> make;
};

struct FileCase {
    const char* name;
    RecordFormat format;
    FileText text;
    std::string read;   // "line:SHNUMBER;" per record, then the error if any
    // GoogleTest finds this by argument lookup and prints the case's name for the parameter;
    // without it, it would fall back to dumping the object's bytes.
    friend void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }
};

// Holds no state of its own. It exists so that the three tables below, for CSV, JSON Lines and
// JSON arrays, can share one test body.
class RecordFiles : public ::testing::TestWithParam<FileCase> {};

TEST_P(RecordFiles, GiveTheirRecordsOrTheFaultWithLineAndField)
{
    // make() is called here, in the body, so a megabyte text is built just for the test that needs
    // it.
    EXPECT_EQ(readAll(GetParam().text.make(), GetParam().format), GetParam().read);
}

// The good record again with SHNUMBER 2, so that two rows can be told apart in the result. It has
// to stay below Values: constants of one source file are initialised in the order they are
// written.
const std::string Row2 = "2," + Values.substr(2);

INSTANTIATE_TEST_SUITE_P(
    Csv, RecordFiles,
    ::testing::Values(
        FileCase{"Plain", RecordFormat::Csv, Header + "\n" + Values + "\n" + Row2 + "\n", "2:1;3:2;"},
        FileCase{"NoLastLineBreak", RecordFormat::Csv, Header + "\n" + Values, "2:1;"},
        FileCase{"CrLf", RecordFormat::Csv, Header + "\r\n" + Values + "\r\n" + Row2 + "\r\n", "2:1;3:2;"},
        FileCase{"ByteOrderMark", RecordFormat::Csv, "\xEF\xBB\xBF" + Header + "\n" + Values + "\n", "2:1;"},
        FileCase{"HugeRepetitionInAPattern", RecordFormat::Csv,
                 Header + ",expect_BTSSTATUS\n" + Values + ",\"a{2}[{]x{3,1001}\"\n",
                 "records:2: expect_BTSSTATUS: is not a valid regular expression: a repetition count is above 1000"},
        FileCase{"OverflowingRepetitionInAPattern", RecordFormat::Csv,
                 Header + ",expect_fault\n" + Values + ",a{33333333333333333333}\n",
                 "records:2: expect_fault: is not a valid regular expression: a repetition count is above 1000"},
        FileCase{"StackedRepetitionsInAPattern", RecordFormat::Csv,
                 Header + ",expect_BTSSTATUS\n" + Values + ",accept**********ed\n" + Row2 + ",lazy*?\n",
                 "records:2: expect_BTSSTATUS: is not a valid regular expression: a repetition repeats another (write "
                 "a group for that)"},
        FileCase{"LazyRepetitionInAPattern", RecordFormat::Csv, Header + ",expect_BTSSTATUS\n" + Values + ",a+?b*?[*+]{2}\n",
                 "2:1;"},
        FileCase{"ByteOrderMarkOnly", RecordFormat::Csv, "\xEF\xBB\xBF",
                 "records:1: has no header row of field names: the file is empty"},
        FileCase{"EmptyLinesBetweenAndAtTheEnd", RecordFormat::Csv, Header + "\n\n" + Values + "\n\n\n" + Row2 + "\n\n",
                 "3:1;6:2;"},
        FileCase{"QuotedCommaQuoteAndLineBreak", RecordFormat::Csv,
                 Header + "\n\"a,\"\"b\"\"\nc\"" + Values.substr(1) + "\n" + Row2 + "\n", "2:a,\"b\"\nc;4:2;"},
        FileCase{"BlanksKept", RecordFormat::Csv, Header + "\n  1 " + Values.substr(1) + "\n", "2:  1 ;"},
        // A tester's note: read, never sent.
        FileCase{"CommentColumn", RecordFormat::Csv, "#ticket," + Header + "\nWEIGH-12," + Values + "\n", "2:1;"},
        FileCase{"MaxMilliseconds", RecordFormat::Csv, Header + ",expect_max_ms\n" + Values + ",250.5\n" + Row2 + ",\n",
                 "2:1;3:2;"},
        FileCase{"MaxMillisecondsNotANumber", RecordFormat::Csv, Header + ",expect_max_ms\n" + Values + ",fast\n",
                 "records:2: expect_max_ms: is not a number of milliseconds above 0 and at most 86400000"},
        FileCase{"MaxMillisecondsZero", RecordFormat::Csv, Header + ",expect_max_ms\n" + Values + ",0\n",
                 "records:2: expect_max_ms: is not a number of milliseconds above 0 and at most 86400000"},
        FileCase{"ColumnsInAnyOrderWithExpectations", RecordFormat::Csv,
                 "expect_BTSSTATUS,JWGTM," + Header.substr(0, Header.rfind(',')) + ",expect_EX_SUBRC\nx,114608," +
                     Values.substr(0, Values.rfind(',')) + ",4\n",
                 "2:1;"},
        FileCase{"UnknownField", RecordFormat::Csv, Header + ",WEIGHT\n" + Values + ",1\n",
                 "records:1: WEIGHT: is not a field of IM_CARWGHT"},
        FileCase{"MissingField", RecordFormat::Csv, Header.substr(0, Header.rfind(',')) + "\n" + Values + "\n",
                 "records:1: JWGTM: is missing from the header"},
        FileCase{"FieldTwice", RecordFormat::Csv, Header + ",SHNUMBER\n" + Values + ",1\n",
                 "records:1: SHNUMBER: is named twice in the header"},
        FileCase{"RaggedRow", RecordFormat::Csv, Header + "\n" + Values + "\n" + Row2 + ",extra\n",
                 "2:1;records:3: the row has 14 fields, the header 13"},
        FileCase{"QuoteInsideAField", RecordFormat::Csv, Header + "\n" + Values + "\n2\"x," + Values.substr(2) + "\n",
                 "2:1;records:3: is not valid CSV: error parsing data while strict checking enabled (a quote inside "
                 "an unquoted field, or text after a closing quote)"},
        FileCase{"UnclosedQuote", RecordFormat::Csv, Header + "\n" + Values + "\n\"2," + Values.substr(2) + "\n",
                 "2:1;records:3: a quoted field is not closed"},
        FileCase{"InvalidUtf8", RecordFormat::Csv, Header + "\n\xC3(" + Values.substr(1) + "\n",
                 "records:2: SHNUMBER: is not valid UTF-8"},
        FileCase{"CharacterXmlCannotCarry", RecordFormat::Csv, Header + "\n\x01" + Values.substr(1) + "\n",
                 "records:2: SHNUMBER: IM_CARWGHT.SHNUMBER holds the character U+0001, which an XML 1.0 message "
                 "cannot carry"},
        FileCase{"InvalidPattern", RecordFormat::Csv, Header + ",expect_BTSSTATUS\n" + Values + ",(\n",
                 "records:2: expect_BTSSTATUS: is not a valid regular expression: "
                 "Mismatched '(' and ')' in regular expression"},
        FileCase{"Empty", RecordFormat::Csv, "", "records:1: has no header row of field names: the file is empty"},
        FileCase{"EmptyLinesOnly", RecordFormat::Csv, "\n\r\n\n",
                 "records:1: has no header row of field names: the file is empty"},
        FileCase{"HeaderAlone", RecordFormat::Csv, Header + "\n", ""},
        FileCase{"ControlCharacterInAnExpectation", RecordFormat::Csv,
                 Header + ",expect_EX_SUBRC\n" + Values + ",0\x01\n",
                 "records:2: expect_EX_SUBRC: holds the character U+0001, which no answer can carry"},
        FileCase{"FieldLongerThanARequestCarries", RecordFormat::Csv,
                 FileText([] {
                     return Header + "\n" + Values + "\n2,I,1,\"" + std::string(MaxFieldBytes, 'V') + "\n\"" +
                            Values.substr(7) + "\n";
                 }),
                 "2:1;records:3: VEHICLE: is longer than 1048576 bytes, more than a request can carry"},
        FileCase{"EndlessRow", RecordFormat::Csv, Header + "\n" + std::string(100000, ','),
                 "records:2: the row has more than 1000 fields"}),
    [](const auto& info) { return info.param.name; });

std::string jsonRecord(const std::string& shipment, const std::string& extra = {})
{
    std::string fields = "{\"SHNUMBER\":\"" + shipment + "\"";
    const auto record = TALUN_0602::testWeighingRecord();
    // The fields come from the class description, so the JSON keeps up with the record type by
    // itself. SHNUMBER is left out here because it is already written above; a second one would be
    // refused as "is given twice".
    for (const auto& field : IM_CARWGHT::ClassInfo().Properties)
        if (field.Name != "SHNUMBER")
            fields += ",\"" + field.Name + "\":\"" + soap::toUtf8(field.GetText(*record)) + "\"";
    return fields + extra + "}";
}

// `record` with its SHNUMBER written as the JSON number `number`.
std::string withNumber(std::string record, const std::string& number)
{
    // Works on a record made with the shipment "x": SHNUMBER comes first, so the first match is
    // its value, and the three characters replaced include both quotes. Without a match, find
    // gives npos and replace throws std::out_of_range.
    record.replace(record.find("\"x\""), 3, number);
    return record;
}

INSTANTIATE_TEST_SUITE_P(
    JsonLines, RecordFiles,
    ::testing::Values(
        FileCase{"Plain", RecordFormat::JsonLines, jsonRecord("1") + "\n" + jsonRecord("2") + "\n", "1:1;2:2;"},
        FileCase{"CrLfBomAndEmptyLines", RecordFormat::JsonLines,
                 "\xEF\xBB\xBF" + jsonRecord("1") + "\r\n\r\n" + jsonRecord("2\\n\\u00e4") + "\r\n\n", "1:1;3:2\n\xC3\xA4;"},
        FileCase{"Expectations", RecordFormat::JsonLines,
                 jsonRecord("1", ",\"expect_EX_SUBRC\":\"4\",\"expect_BTSSTATUS\":\"refused\"") + "\n", "1:1;"},
        FileCase{"NotJson", RecordFormat::JsonLines, jsonRecord("1") + "\n{\"SHNUMBER\":\n",
                 "1:1;records:2: is not a JSON object"},
        FileCase{"NotAnObject", RecordFormat::JsonLines, "[\"1\"]\n", "records:1: is not a JSON object"},
        FileCase{"NeitherStringNorNumber", RecordFormat::JsonLines, "{\"SHNUMBER\":true}\n",
                 "records:1: SHNUMBER: is not a string or a number"},
        FileCase{"Nested", RecordFormat::JsonLines, "{\"SHNUMBER\":{\"a\":\"1\"}}\n",
                 "records:1: SHNUMBER: is not a string or a number"},
        FileCase{"UnknownField", RecordFormat::JsonLines, jsonRecord("1", ",\"WEIGHT\":\"1\"") + "\n",
                 "records:1: WEIGHT: is not a field of IM_CARWGHT"},
        FileCase{"MissingField", RecordFormat::JsonLines, "{\"SHNUMBER\":\"1\"}\n", "records:1: MNGST: is missing"},
        FileCase{"InvalidUtf8", RecordFormat::JsonLines, jsonRecord("\xFF") + "\n", "records:1: is not valid UTF-8"},
        FileCase{"EmptyLinesOnly", RecordFormat::JsonLines, "\n \r\n\t\n", ""},
        FileCase{"FieldTwice", RecordFormat::JsonLines, jsonRecord("1", ",\"SHNUMBER\":\"2\"") + "\n",
                 "records:1: SHNUMBER: is given twice"},
        FileCase{"ControlCharacterInAnExpectation", RecordFormat::JsonLines,
                 jsonRecord("1", ",\"expect_BTSSTATUS\":\"ok\\u001b\"") + "\n",
                 "records:1: expect_BTSSTATUS: holds the character U+001B, which no answer can carry"},
        FileCase{"FieldLongerThanARequestCarries", RecordFormat::JsonLines,
                 FileText([] { return jsonRecord(std::string(MaxFieldBytes + 1, '1')) + "\n"; }),
                 "records:1: SHNUMBER: is longer than 1048576 bytes, more than a request can carry"},
        FileCase{"LineLongerThanARecordHolds", RecordFormat::JsonLines,
                 FileText([] { return jsonRecord("1") + "\n" + jsonRecord(std::string(MaxJsonLineBytes, '1')) + "\n"; }),
                 "1:1;records:2: is longer than 16777216 bytes, more than a record can hold"},
        FileCase{"NumbersAsWritten", RecordFormat::JsonLines,
                 withNumber(jsonRecord("x"), "12.50") + "\n" + withNumber(jsonRecord("x"), "1000000499") + "\n" +
                     withNumber(jsonRecord("x"), "-5E+2") + "\n" + withNumber(jsonRecord("x"), "-0") + "\n" +
                     withNumber(jsonRecord("x"), "18446744073709551616") + "\n",
                 "1:12.50;2:1000000499;3:-5E+2;4:-0;5:18446744073709551616;"}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    JsonArray, RecordFiles,
    ::testing::Values(
        FileCase{"Plain", RecordFormat::JsonArray, "[\n  " + jsonRecord("1") + ",\n  " + jsonRecord("2") + "\n]\n",
                 "2:1;3:2;"},
        FileCase{"OneLineWithBom", RecordFormat::JsonArray, "\xEF\xBB\xBF[" + jsonRecord("1") + "," + jsonRecord("2") + "]",
                 "1:1;1:2;"},
        FileCase{"Empty", RecordFormat::JsonArray, " [ ]\n", ""},
        FileCase{"BracesAndLineBreaksInStrings", RecordFormat::JsonArray,
                 "[" + jsonRecord("a}\\\"{[") + ",\n" + jsonRecord("2", ",\n\"name\":\"x\"") + "]",
                 "1:a}\"{[;2:2;"},
        FileCase{"NotAnArray", RecordFormat::JsonArray, jsonRecord("1"), "records:1: is not a JSON array of record objects"},
        FileCase{"NotObjects", RecordFormat::JsonArray, "[\n\"1\"]", "records:2: is not a JSON array of record objects"},
        FileCase{"MissingComma", RecordFormat::JsonArray, "[" + jsonRecord("1") + "\n" + jsonRecord("2") + "]",
                 "1:1;records:2: is not a JSON array of record objects"},
        FileCase{"MoreAfterTheArray", RecordFormat::JsonArray, "[" + jsonRecord("1") + "]\n[]",
                 "1:1;records:2: holds more after the end of the array"},
        FileCase{"ObjectNotClosed", RecordFormat::JsonArray, "[\n" + jsonRecord("1").substr(1) + "{",
                 "records:2: is not a JSON array of record objects"},
        FileCase{"DeepNesting", RecordFormat::JsonArray, "[{\"SHNUMBER\":" + std::string(100000, '[') + "]",
                 "records:1: the record's object is not closed"},
        FileCase{"NestedValue", RecordFormat::JsonArray, "[" + jsonRecord("1", ",\"x\":[1]") + "]",
                 "records:1: x: is not a string or a number"},
        FileCase{"HugeObject", RecordFormat::JsonArray,
                 FileText([] { return "[" + jsonRecord(std::string(MaxJsonLineBytes, '1')) + "]"; }),
                 "records:1: is longer than 16777216 bytes, more than a record can hold"}),
    [](const auto& info) { return info.param.name; });

// The names a file gives its records, as the reports show them.
std::string namesOf(const std::string& text)
{
    std::istringstream in(text);
    RecordFile file(in, "records", RecordFormat::Csv);
    std::string names;
    // There is no try here, unlike in readAll: the texts are meant to be good, and a fault fails
    // the test as an uncaught exception.
    while (const auto row = file.next())
        names += row->name + ";";
    return names;
}

// A row without a name takes its SHNUMBER, and a name already used gets a number. With A, A, "A
// #2", A, the second row becomes "A #2", the third finds its own name taken and becomes "A #2 #2",
// and the fourth, the third to ask for A, becomes "A #3".
TEST(RecordFile, NamesStayTheSameWhenRowsAreInserted)
{
    // Two rows give the name "first", and the two between them leave it empty with the same
    // SHNUMBER 1, so both sources of a name meet a duplicate.
    const std::string named = Header + ",name\n" + Values + ",first\n" + Values + ",\n" + Values + ",\n" +
                              "2" + Values.substr(1) + ",first\n";
    EXPECT_EQ(namesOf(named), "first;1;1 #2;first #2;");
    // A row inserted before them changes no name but its own.
    EXPECT_EQ(namesOf(Header + ",name\n" + "7" + Values.substr(1) + ",\n" + named.substr(named.find('\n') + 1)),
              "7;first;1;1 #2;first #2;");
    // A name a row gives itself that another's numbering made is numbered on: every name is unique.
    EXPECT_EQ(namesOf(Header + ",name\n" + Values + ",A\n" + Values + ",A\n" + Values + ",A #2\n" + Values + ",A\n"),
              "A;A #2;A #2 #2;A #3;");
}

TEST(RecordFile, TakesTheCsvSeparatorFromTheHeaderRow)
{
    // Replaces every comma, also one inside a value, which is why the tests add the field 1,5 by
    // hand between the converted pieces.
    const auto semicolons = [](std::string text) {
        std::replace(text.begin(), text.end(), ',', ';');
        return text;
    };
    // As a spreadsheet saves it where the comma is the decimal separator.
    EXPECT_EQ(readAll(semicolons(Header) + "\n\"1,5\";" + semicolons(Values.substr(2)) + "\n", RecordFormat::Csv),
              "2:1,5;");
    EXPECT_EQ(readAll("\n" + semicolons(Header) + "\n1,5;" + semicolons(Values.substr(2)) + "\n", RecordFormat::Csv),
              "3:1,5;");
    std::istringstream given(Header + "\n" + Values + "\n");
    // A separator that is given wins over the one the header shows. Split at semicolons, this
    // comma header is a single column that names no field, so reading fails.
    EXPECT_THROW(RecordFile(given, "records", RecordFormat::Csv, ';').next(), RecordFileError);
}

TEST(RecordFile, AFaultMayBeTheExpectedAnswer)
{
    // The pattern is searched for inside the fault's text, so it need not cover the beginning, but
    // its $ ties it to the end: "Shipment 1 is closed" fits, and the same text followed by "for
    // now" does not.
    std::istringstream in(Header + ",expect_fault\n" + Values + ",is closed$\n");
    RecordFile file(in, "records", RecordFormat::Csv);
    const auto row = file.next();
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->expectsFault("Shipment 1 is closed"));
    EXPECT_FALSE(row->expectsFault("Shipment 1 is closed for now"));
    // A record that expects a fault is not met by an ordinary answer, not even by a good one.
    EXPECT_FALSE(row->expects("0", "accepted"));
}

TEST(RecordFile, TheTemplateHoldsTheTestRecordAsTheWindowSendsIt)
{
    std::istringstream in(recordTemplate());
    RecordFile file(in, "template.csv", RecordFormat::Csv);
    const auto row = file.next();
    // ASSERT_TRUE leaves the test here if there is no record, before row is dereferenced below.
    ASSERT_TRUE(row);
    const auto record = TALUN_0602::testWeighingRecord();
    const auto request = row->request();
    // Compares field by field through the class description, so a failure names the field that
    // differs and a field added to the type is compared too.
    for (const auto& field : IM_CARWGHT::ClassInfo().Properties)
        EXPECT_EQ(field.GetText(*request->IM_CARWGHT), field.GetText(*record)) << field.Name;
    // The template's own expectations are tried from three sides: a good answer passes, another
    // text with the same code fails, and another code with the good text fails.
    EXPECT_TRUE(row->expects("0", "Shipment 1 accepted"));
    EXPECT_FALSE(row->expects("0", "Shipment 1 refused"));
    EXPECT_FALSE(row->expects("4", "accepted"));
    EXPECT_FALSE(file.next());
}

// The extension counts regardless of capitals, as a.CSV shows, and a format given by name wins
// over it. An unknown extension with no format given is an error rather than a guess.
TEST(RecordFile, TellsTheFormatByTheNameUnlessGiven)
{
    EXPECT_EQ(recordFormatOf("a.CSV", ""), RecordFormat::Csv);
    EXPECT_EQ(recordFormatOf("a.jsonl", ""), RecordFormat::JsonLines);
    EXPECT_EQ(recordFormatOf("a.ndjson", ""), RecordFormat::JsonLines);
    EXPECT_EQ(recordFormatOf("a.json", ""), RecordFormat::JsonArray);
    EXPECT_EQ(recordFormatOf("a.txt", "jsonl"), RecordFormat::JsonLines);
    EXPECT_THROW(recordFormatOf("a.txt", ""), std::runtime_error);
}

TEST(RecordFile, ReadsAHugeFileOneRecordAtATime)
{
    // A stream that makes its rows as it is read, without ever holding them.
    class Rows : public std::streambuf {
    public:
        // Called when the buffer has been read to its end, so the previous line is spent and may
        // be overwritten.
        int_type underflow() override
        {
            // The first call makes the header and leaves made_ at 1; the next 100000 calls make
            // rows and leave it at 100001, where the stream ends.
            if (made_ > 100000)
                return traits_type::eof();
            // made_ is already incremented when the row's text is built, so the first row gets
            // SHNUMBER 2 and the last 100001, the same as their line numbers.
            line_ = made_++ == 0 ? Header + "\n" : std::to_string(made_) + Values.substr(1) + "\n";
            // The stream reads straight from line_, which therefore has to be a member that lives
            // on between calls and stays unchanged until the next one.
            setg(line_.data(), line_.data(), line_.data() + line_.size());
            return traits_type::to_int_type(line_[0]);
        }

    private:
        long made_ = 0;
        std::string line_;
    } rows;
    std::istream in(&rows);
    RecordFile file(in, "huge.csv", RecordFormat::Csv);
    long count = 0, lastLine = 0;
    while (const auto row = file.next())
        ++count, lastLine = row->line;
    EXPECT_EQ(count, 100000);
    EXPECT_EQ(lastLine, 100001);
}

} // namespace

namespace {

// One value and its outcome. `made` also decides which outcome is tested: when it is empty, the
// value must be refused and `fault` is compared; otherwise `fault` is not looked at.
struct MadeCase {
    const char* value;
    std::string made;    // a regular expression the made value matches; empty: refused
    std::string fault;   // what the refusal says
};

} // namespace

// Generated values: each name, inside a value, with its escape; a bad one
// refused saying what is wrong.
TEST(GeneratedValues, AreMadeAsEachRecordIsSentOrRefusedBeforehand)
{
#ifdef _WIN32
    _putenv_s("WEIGHING_TEST_VALUE", "from the environment");
#else
    // The variable has to be set before the loop, since a name that is not set is already refused
    // by check. The last argument replaces a value that the environment may hold.
    setenv("WEIGHING_TEST_VALUE", "from the environment", 1);
#endif
    // Patterns stand in for fixed results because the date, the time and random digits change from
    // run to run. Four opening braces stand for two literal ones, so "{{{{seq}}" becomes "{{seq}}"
    // and no number is put in, and closing braces without an opening pair are plain text.
    for (const MadeCase& c : std::vector<MadeCase>{
             {"'10{{seq}}'", "'107'", ""},
             {"{{{{seq}}", "\\{\\{seq\\}\\}", ""},
             {"{{today}}", "20[0-9]{6}", ""},
             {"'{{now}}'", "'[0-9]{6}'", ""},
             {"10{{random:8}}", "10[0-9]{8}", ""},
             {"{{env:WEIGHING_TEST_VALUE}}", "from the environment", ""},
             {"plain }} and { braces", "plain \\}\\} and \\{ braces", ""},
             {"{{nope}}", "", "holds {{nope}}, which is no generated value: write {{seq}}, {{today}}, {{now}}, "
                              "{{random:N}} or {{env:NAME}}"},
             {"{{random:0}}", "", "holds {{random:0}}: the digits of random are 1 to 18"},
             {"{{random:19}}", "", "holds {{random:19}}: the digits of random are 1 to 18"},
             {"{{env:WEIGHING_NOT_SET_ANYWHERE}}", "",
              "holds {{env:WEIGHING_NOT_SET_ANYWHERE}}, but the variable WEIGHING_NOT_SET_ANYWHERE is not set"},
             {"'{{seq'", "", "opens {{ without closing it with }} (write {{{{ for a {{ of its own)"}}) {
        // The whole table runs in a single test, so a failure has to say which value it belongs
        // to.
        SCOPED_TRACE(c.value);
        if (c.made.empty()) {
            try {
                generated::check(c.value);
                // Reached when check returns instead of throwing, which means a bad value was
                // accepted.
                ADD_FAILURE() << "taken";
            } catch (const std::invalid_argument& e) {
                EXPECT_EQ(std::string(e.what()), c.fault);
            }
            continue;
        }
        // check tells whether the value has to be expanded. That is true for the escape as well,
        // since its four braces must become two, but false for "plain }} and { braces", which has
        // no opening pair.
        EXPECT_EQ(generated::check(c.value), std::string(c.value).find("{{") != std::string::npos);
        // 7 is the record's number that {{seq}} is replaced with, so '10{{seq}}' becomes '107'.
        const std::string made = generated::expand(c.value, 7);
        // regex_match has to cover the whole value, so the text around a generated part is checked
        // too and nothing may be left over.
        EXPECT_TRUE(std::regex_match(made, std::regex(c.made))) << made;
    }
    // Read from a file, a bad one names its line and field, before anything is sent.
    EXPECT_EQ(readAll(Header + "\n" + Values + "\n{{nope}}," + Values.substr(2) + "\n", RecordFormat::Csv),
              "2:1;records:3: SHNUMBER: holds {{nope}}, which is no generated value: write {{seq}}, {{today}}, "
              "{{now}}, {{random:N}} or {{env:NAME}}");
}

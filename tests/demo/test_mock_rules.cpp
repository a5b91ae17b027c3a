// The mock's rules read from texts: what a rules file may say, each fault
// with its file, line and field, the bounds on hostile files, and the
// patterns found in a request's texts.
#include "FieldPattern.h"
#include "MockMessages.h"
#include "RulesFile.h"

#include "support/ExpectError.h"
#include "support/TempFile.h"

#include "records/RecordRow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using demo::FieldPattern;

// The rules of `text`, written to a file named `name` beside an answer body "cdata.xml".
struct RulesOnDisk {
    // The TempFile is a temporary that ends with this initializer. Only its path is taken, and the
    // body makes a folder at that place.
    RulesOnDisk(const std::string& name, const std::string& text)
        : folder(std::filesystem::path(TempFile("rules").path)), path((folder / name).string())
    {
        std::filesystem::create_directories(folder);
        // Binary mode keeps the bytes of a case as they are, such as \r\n or \xFF. The stream is a
        // temporary closed at the end of its statement, so the whole text is on disk before
        // readRules opens it.
        std::ofstream(path, std::ios::binary) << text;
        std::ofstream(folder / "cdata.xml", std::ios::binary) << "<![CDATA[0]]>";
    }
    // Takes the whole folder, so files a test adds later, such as rules.jsonl or big.xml, go with
    // it.
    ~RulesOnDisk() { std::filesystem::remove_all(folder); }
    // Must stay declared before path: members are initialized in the order of declaration, and
    // path is built from folder.
    std::filesystem::path folder;
    std::string path;
};

// What reading `text` as `name` raises, with the path made "rules" again; empty when it reads.
std::string faultOf(const std::string& name, const std::string& text)
{
    const RulesOnDisk file(name, text);
    try {
        // Only a std::runtime_error counts as a fault of the file. An exception of another type
        // leaves the function and fails the test.
        demo::readRules(file.path);
    } catch (const std::runtime_error& e) {
        std::string what = e.what();
        // The folder is a temporary one, so a fault's text can be compared only once its path is
        // replaced. Each search starts at the front again and ends because the short name put in
        // does not contain the path.
        for (auto at = what.find(file.path); at != std::string::npos; at = what.find(file.path))
            what.replace(at, file.path.size(), name);
        return what;
    }
    return {};
}

TEST(MockRules, ReadsEveryColumnOfARule)
{
    // The rows hold eleven cells, as the header does. "#why" is read without a fault although it
    // sets nothing in a rule, while a column such as answer_colour is refused in the table of
    // faults below.
    const RulesOnDisk file("rules.csv",
                           "name,VEHICLE,SHNUMBER,match_SOAPAction,match_header,answer_EX_SUBRC,answer_BTSSTATUS,"
                           "answer_http,answer_delay_ms,answer_content_type,#why\n"
                           "late,^'V1'$,,urn,X-Client: ^scale-[0-9]$,7,seen {{field:VEHICLE}} as {{seq}},503,250,"
                           "text/plain,for the time-out\n"
                           "body,,,,,,,,,,\n"
                           "fault,,,,,,,,,,\n");
    // The same columns as keys, one rule to a line, where a key left out stands for an empty cell.
    // "yes" is read as true, and a close may stand beside a delay, though not beside an answer's
    // EX_SUBRC.
    std::ofstream(file.folder / "rules.jsonl") << R"({"name":"cdata","answer_body":"cdata.xml"})" "\n"
                                               << R"({"name":"gone","answer_close":"yes","answer_delay_ms":"5"})" "\n"
                                               << R"({"name":"fault","answer_faultcode":"soap:Server","answer_faultstring":""})" "\n";
    const demo::Rules rules = demo::readRules(file.path);
    // An ASSERT, since the lines below index the rules and must not run on a shorter list.
    ASSERT_EQ(rules.size(), 3u);
    const demo::Rule& late = rules[0];
    EXPECT_EQ(late.name, "late");
    EXPECT_EQ(late.line, 2);
    ASSERT_EQ(late.fields.size(), 1u);
    EXPECT_EQ(late.fields[0].first, 3u);   // VEHICLE, the fourth field; the empty SHNUMBER matches anything
    // The quotes are part of the text matched: the pattern ^'V1'$ takes the value with its quotes
    // around it.
    EXPECT_TRUE(late.fields[0].second.foundIn("'V1'"));
    // A pattern without anchors is found anywhere in the text, here "urn" inside the quoted
    // action.
    EXPECT_TRUE(late.soapAction && late.soapAction->foundIn("\"urn:x\""));
    EXPECT_EQ(late.headerName, "X-Client");
    // The cell is split at the colon, and the blank after it is no part of the pattern: with a
    // blank before ^, "scale-7" could not be found.
    EXPECT_TRUE(late.header && late.header->foundIn("scale-7") && !late.header->foundIn("scale-x"));
    EXPECT_EQ(late.answer.code, "7");
    // Reading checks the placeholders but leaves them in the text, since their values depend on
    // the request answered.
    EXPECT_EQ(late.answer.status, "seen {{field:VEHICLE}} as {{seq}}");
    EXPECT_EQ(late.answer.http, 503);
    EXPECT_EQ(late.answer.delay, std::chrono::milliseconds(250));
    EXPECT_EQ(late.answer.contentType, "text/plain");
    // A rule of empty cells takes every request and answers as the demo does.
    EXPECT_TRUE(rules[1].fields.empty() && !rules[1].soapAction && !rules[1].header && !rules[1].answer.code &&
                !rules[1].answer.http && !rules[1].answer.body);

    const demo::Rules json = demo::readRules((file.folder / "rules.jsonl").string());
    ASSERT_EQ(json.size(), 3u);
    ASSERT_TRUE(json[0].answer.body);
    EXPECT_EQ(*json[0].answer.body, "<![CDATA[0]]>");
    EXPECT_TRUE(json[1].answer.close);
    EXPECT_EQ(json[2].answer.faultcode, "soap:Server");
    // An empty faultstring is accepted where a faultcode stands beside it.
    EXPECT_EQ(json[2].answer.faultstring, "");
}

// One file and the exact text of its fault. The ending of `file` chooses the format, and `text` is
// the file's content byte for byte.
struct FaultCase {
    // Also the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    std::string file;
    std::string text;
    std::string fault;
    // GoogleTest finds this by the argument's type and prints the case by its name, not by its
    // members, one of which is 100,000 brackets long.
    friend void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }
};

class RulesFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(RulesFault, IsNamedWithFileLineAndField)
{
    // The whole text is compared, so a change in the wording, the line or the field's name shows
    // here.
    EXPECT_EQ(faultOf(GetParam().file, GetParam().text), GetParam().fault);
}

const std::string Csv = "rules.csv";

INSTANTIATE_TEST_SUITE_P(
    Table, RulesFault,
    ::testing::Values(
        FaultCase{"UnknownColumn", Csv, "name,answer_colour\nx,red\n", "rules.csv:1: answer_colour: " +
                                                                           std::string(demo::msg::NotARuleColumn)},
        FaultCase{"UnknownKey", "rules.jsonl", R"({"name":"x","match_VEHICLE":"1"})" "\n",
                  "rules.jsonl:1: match_VEHICLE: " + std::string(demo::msg::NotARuleColumn)},
        FaultCase{"NoNameColumn", Csv, "VEHICLE\n1\n", "rules.csv:1: name: is missing from the header"},
        FaultCase{"EmptyName", Csv, "name,VEHICLE\n,1\n", "rules.csv:2: name: " + std::string(demo::msg::NoName)},
        FaultCase{"NameTwice", Csv, "name\na\nb\na\n", "rules.csv:4: name: is the name of the rule on line 2 too"},
        FaultCase{"RepeatedRepetition", Csv, "name,VEHICLE\nx,^1+*$\n",
                  "rules.csv:2: VEHICLE: is not a valid regular expression: a repetition repeats another (write a "
                  "group for that)"},
        FaultCase{"HugeRepetitionCount", Csv, "name,SHNUMBER\nx,a{1001}\n",
                  "rules.csv:2: SHNUMBER: is not a valid regular expression: a repetition count is above 1000"},
        FaultCase{"BrokenPatternOnTheAction", Csv, "name,match_SOAPAction\nx,(urn\n",
                  "rules.csv:2: match_SOAPAction: " +
                      std::string(errorOf<std::invalid_argument>([] { compiledPattern("(urn"); })->what())},
        FaultCase{"HeaderWithoutColon", Csv, "name,match_header\nx,X-Client\n",
                  "rules.csv:2: match_header: " + std::string(demo::msg::NotAHeaderPattern)},
        FaultCase{"HeaderNameWithBlank", Csv, "name,match_header\nx,X Client: 1\n",
                  "rules.csv:2: match_header: " + std::string(demo::msg::NotAHeaderPattern)},
        FaultCase{"StatusBelow200", Csv, "name,answer_http\nx,199\n",
                  "rules.csv:2: answer_http: " + std::string(demo::msg::NotAnHttpStatus)},
        FaultCase{"StatusNotANumber", Csv, "name,answer_http\nx,5xx\n",
                  "rules.csv:2: answer_http: " + std::string(demo::msg::NotAnHttpStatus)},
        FaultCase{"DelayBeyondTenMinutes", Csv, "name,answer_delay_ms\nx,600001\n",
                  "rules.csv:2: answer_delay_ms: " + std::string(demo::msg::NotADelay)},
        FaultCase{"DelayNegative", Csv, "name,answer_delay_ms\nx,-1\n",
                  "rules.csv:2: answer_delay_ms: " + std::string(demo::msg::NotADelay)},
        FaultCase{"CloseNeitherTrueNorFalse", Csv, "name,answer_close\nx,maybe\n",
                  "rules.csv:2: answer_close: " + std::string(demo::msg::NotTrueOrFalse)},
        FaultCase{"CloseBesideAnAnswer", Csv, "name,answer_close,answer_EX_SUBRC\nx,true,0\n",
                  "rules.csv:2: answer_close: " + std::string(demo::msg::CloseAndParts)},
        FaultCase{"FaultstringWithoutCode", Csv, "name,answer_faultstring\nx,no\n",
                  "rules.csv:2: answer_faultstring: " + std::string(demo::msg::FaultWithoutCode)},
        FaultCase{"FaultBesideARecord", Csv, "name,answer_faultcode,answer_EX_SUBRC\nx,soap:Server,0\n",
                  "rules.csv:2: answer_faultcode: " + std::string(demo::msg::FaultAndRecord)},
        FaultCase{"BodyBesideARecord", Csv, "name,answer_body,answer_BTSSTATUS\nx,cdata.xml,ok\n",
                  "rules.csv:2: answer_body: " + std::string(demo::msg::BodyAndParts)},
        FaultCase{"MissingBody", Csv, "name,answer_body\nx,gone.xml\n",
                  "rules.csv:2: answer_body: cannot read the file 'gone.xml': No such file or directory"},
        FaultCase{"UnknownGeneratedValue", Csv, "name,answer_BTSSTATUS\nx,{{weight}}\n",
                  "rules.csv:2: answer_BTSSTATUS: holds {{weight}}, which is no generated value: write {{seq}}, "
                  "{{today}}, {{now}}, {{random:N}} or {{env:NAME}}"},
        FaultCase{"UnknownFieldOfTheRequest", Csv, "name,answer_BTSSTATUS\nx,{{field:COLOUR}}\n",
                  "rules.csv:2: answer_BTSSTATUS: holds {{field:COLOUR}}, but the request has no field COLOUR"},
        FaultCase{"ControlCharacterInAnAnswer", Csv, "name,answer_BTSSTATUS\nx,a\x01z\n",
                  "rules.csv:2: answer_BTSSTATUS holds the character U+0001, which an XML 1.0 message cannot carry"},
        FaultCase{"MediaTypeOnTwoLines", Csv, "name,answer_content_type\nx,\"text/xml\r\nX: y\"\n",
                  "rules.csv:2: answer_content_type: " + std::string(demo::msg::NotAMediaType)},
        FaultCase{"NotUtf8", Csv, "name,VEHICLE\nx,\xFF\n", "rules.csv:2: VEHICLE: is not valid UTF-8"},
        FaultCase{"NestedJson", "rules.jsonl", R"({"name":{"deep":{"deeper":[1]}}})" "\n",
                  "rules.jsonl:1: name: is not a string or a number"},
        FaultCase{"DeepJson", "rules.jsonl", std::string(100000, '[') + "\n", "rules.jsonl:1: is not a JSON object"},
        FaultCase{"RaggedRow", Csv, "name,VEHICLE\nx\n", "rules.csv:2: the row has 1 fields, the header 2"},
        FaultCase{"UnknownFormat", "rules.txt", "name\nx\n", demo::msg::unknownFormat("rules.txt")},
        FaultCase{"Empty", Csv, "", "rules.csv:1: has no header row of field names: the file is empty"}),
    [](const auto& info) { return info.param.name; });

TEST(MockRules, AHeaderOnlyFileHoldsNoRule)
{
    // A header without rows gives an empty list and no fault, unlike a file without any bytes,
    // which the case Empty above refuses.
    EXPECT_EQ(faultOf(Csv, "name,VEHICLE\n"), "");
}

TEST(MockRules, AMillionRulesAreRefusedAtTheFirstBeyondTheBound)
{
    // The names are the numbers themselves, so none repeats and the fault for a name used twice
    // cannot come before the one for the bound.
    std::string text = "name\n";
    for (int i = 0; i < 1000000; ++i)
        text += std::to_string(i) + "\n";
    // Rule n stands on line n + 1 below the header. The first one too many is rule MaxRules + 1,
    // hence line MaxRules + 2.
    EXPECT_EQ(faultOf(Csv, text), "rules.csv:" + std::to_string(demo::MaxRules + 2) + ": " +
                                      demo::msg::tooManyRules(demo::MaxRules));
}

TEST(MockRules, AFileOfAHundredMegabytesIsRefusedWithItsSizeUnread)
{
    const RulesOnDisk file(Csv, "name\n");
    // Growing the file this way fills it with zero bytes without writing 100 MB from here. The
    // product, 104,857,600, fits an unsigned int of 32 bits.
    std::filesystem::resize_file(file.path, 100u * 1024 * 1024);
    // The expected fault is about the size and states it, not about the zero bytes a reader would
    // meet after the header.
    EXPECT_TRUE(raises<std::runtime_error>([&] { demo::readRules(file.path); },
                                           demo::msg::rulesTooLarge(file.path, 100u * 1024 * 1024, demo::MaxRulesBytes)));
}

TEST(MockRules, BodiesAreBoundedAndReadOnceEach)
{
    const RulesOnDisk file(Csv, "name,answer_body\na,cdata.xml\nb,cdata.xml\nc,big.xml\n");
    // resize_file needs a file that exists, so an empty one is made and closed first.
    std::ofstream(file.folder / "big.xml").close();
    // One byte more than the bound, the smallest size that must be refused.
    std::filesystem::resize_file(file.folder / "big.xml", demo::MaxBodyBytes + 1);
    EXPECT_TRUE(raises<std::runtime_error>([&] { demo::readRules(file.path); },
                                           file.path + ":4: answer_body: " +
                                               demo::msg::bodyTooLarge("big.xml", demo::MaxBodyBytes)));
    // With the third body small again the same rules file reads, so the bound was its only fault.
    std::filesystem::resize_file(file.folder / "big.xml", 10);
    const demo::Rules rules = demo::readRules(file.path);
    EXPECT_EQ(rules[0].answer.body, rules[1].answer.body);   // the same bytes, held once
}

// A pattern, a text, and whether the pattern is to be found in it.
struct PatternCase {
    std::string pattern;
    std::string text;
    bool found;
};

TEST(FieldPattern, IsFoundAsAnExpectationsPatternIs)
{
    // Literal patterns take a shortcut; each must find what the expression finds.
    for (const auto& [pattern, text, found] : std::vector<PatternCase>{
             {"^'V1'$", "'V1'", true},     {"^'V1'$", "'V10'", false},  {"^'V1", "'V10'", true},
             {"1'$", "'V1'", true},        {"1'$", "'1' ", false},      {"V1", "x'V1'x", true},
             {"^$", "", true},             {"^$", "x", false},          {"$", "x", true},
             {"^", "", true},              {"^'V[0-9]+'$", "'V42'", true}, {"^'V[0-9]+'$", "'Vx'", false},
             {"a.c", "abc", true},         {"a\\.c", "abc", false},     {"(?:ab)+$", "xabab", true},
             {"^a$", "a\n", false},        {"B", "b", false}}) {
        // The rows share the two checks below, so a failure needs the pattern and text to tell
        // which row it was.
        SCOPED_TRACE(pattern + " in " + text);
        // Both ways must give the table's result, so a shortcut that differs from the expression
        // fails here. "$" stands for the very end of the text: "1'$" is not found before a
        // trailing blank, nor "^a$" before a newline.
        EXPECT_EQ(FieldPattern(pattern).foundIn(text), found);
        EXPECT_EQ(std::regex_search(text, *compiledPattern(pattern)), found);
    }
}

TEST(FieldPattern, ATextBeyondTheBoundMatchesNoPattern)
{
    // ".*x" on 100,000 bytes would overflow the matcher's stack.
    const std::string hostile(100000, 'a');
    // The text holds no x, so the result would be false in either case. What counts is that the
    // call returns.
    EXPECT_FALSE(FieldPattern(".*x").foundIn(hostile));
    // Here the text does begin with the pattern, so only the bound can make this false. It holds
    // for literal patterns too.
    EXPECT_FALSE(FieldPattern("a").foundIn(hostile));
    // The bound is inclusive: a text of exactly MaxMatchedBytes is still searched.
    EXPECT_TRUE(FieldPattern("a").foundIn(std::string(demo::MaxMatchedBytes, 'a')));
}

} // namespace

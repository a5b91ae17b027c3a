// The demo service as a mock back end, as a process on a free port: a table
// of rules against loopback calls, the rules read again while connections
// stay open, and the log of requests read back as a record file and checked
// again by weighing-cli.
#include "MockMessages.h"
#include "RequestLog.h"

#include "support/Answers.h"
#include "support/DemoProcess.h"
#include "support/GoldenRequest.h"
#include "support/LoopbackSocket.h"
#include "support/RunProgram.h"
#include "support/SpecialFiles.h"
#include "support/TempFile.h"

#include "records/OwnerFile.h"
#include "records/RecordFile.h"
#include "service/TALUN_0602.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

const std::string Path = "/TALUN_0602/TALUN_0602.asmx";
// The quotes belong to the header's value, and rules match the value with them: the rule
// other-action below looks for "urn:other" in its quotes.
const std::string Action = "\"" + TALUN_0602::DefaultSoapAction() + "\"";

// The golden request of the test record with another VEHICLE.
std::string requestFor(const std::string& vehicle)
{
    // The quotes around the number are part of the field's value, so they are kept around the new
    // one. The vehicle is put into the XML unescaped and must hold no character such as < or &. If
    // the golden request lost this number, find would give npos and replace would throw.
    std::string body = goldenRequest();
    const std::string from = "'0001000473'";
    return body.replace(body.find(from), from.size(), "'" + vehicle + "'");
}

// The whole element as the demo writes it. Searching for it with both tags keeps a "7" from being
// found in another number or field.
std::string code(const std::string& value)
{
    return "<EX_SUBRC xsi:type=\"xsd:string\">" + value + "</EX_SUBRC>";
}
std::string status(const std::string& value)
{
    return "<BTSSTATUS xsi:type=\"xsd:string\">" + value + "</BTSSTATUS>";
}

// A rules file and the body file one of its rules sends, in a folder of the test's.
struct RulesFolder {
    // folder is declared before path, which is built from it. The body file is written before the
    // rules that name it.
    explicit RulesFolder(const std::string& rules) : folder(TempFile("mock").path), path((folder / "rules.csv").string())
    {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "cdata.xml", std::ios::binary) << CdataAnswer;
        write(rules);
    }
    // The service reads the rules again while it runs, so it must have stopped before the folder
    // goes.
    ~RulesFolder() { std::filesystem::remove_all(folder); }
    // Written beside and moved over, as an editor saves: the service never reads half a file.
    void write(const std::string& rules) const
    {
        // In the same folder, so the rename stays within one file system and replaces the old file
        // in one step. The stream below is a temporary and is closed before the move.
        const auto next = folder / "rules.next";
        std::ofstream(next, std::ios::binary) << rules;
        std::filesystem::rename(next, path);
    }
    // A body the demo would not write itself: its code is in a CDATA section and has no xsi:type.
    // Finding it unchanged in the answer shows that the file is sent as it stands.
    static constexpr const char* CdataAnswer =
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
        "<EX_SUBRC><![CDATA[0]]></EX_SUBRC></soap:Body></soap:Envelope>";
    std::filesystem::path folder;
    std::string path;
};

// Thirteen columns, so a row below needs twelve commas outside quotes. A row with another number
// of fields is a fault of the file, and the service would not start.
const std::string Header = "name,VEHICLE,match_SOAPAction,match_header,answer_EX_SUBRC,answer_BTSSTATUS,"
                           "answer_faultcode,answer_faultstring,answer_http,answer_delay_ms,answer_body,"
                           "answer_content_type,answer_close\n";
// The order matters, as the first rule that takes a request answers it: "second" has the pattern
// of "first" and must never be used. The last two rules name no vehicle and take a request by its
// action or header alone, so their cases use V9, which no rule above them takes. In other-action
// the doubled quotes are CSV's way to write one, so its pattern reads ^"urn:other"$.
const std::string TableRules = Header +
    "first,^'V1'$,,,7,first {{field:SHNUMBER}} call {{seq}},,,,,,,\n"
    "second,^'V1'$,,,8,never,,,,,,,\n"
    "fault,^'V2'$,,,,,soap:Server,no vehicle {{field:VEHICLE}},,,,,\n"
    "fault-418,^'V3'$,,,,,soap:Client,teapot,418,,,,\n"
    "status-only,^'V4'$,,,,,,,503,,,,\n"
    "slow,^'V5'$,,,,,,,,400,,,\n"
    "cdata,^'V6'$,,,,,,,,,cdata.xml,application/soap+xml,\n"
    "closed,^'V7'$,,,,,,,,,,,true\n"
    "code-only,^'V8'$,,,4,,,,,,,,\n"
    "other-action,,\"^\"\"urn:other\"\"$\",,5,action seen,,,,,,,\n"
    "scale-header,,,X-Scale: ^7$,6,header seen,,,,,,,\n";

// One call and what must come back. The defaults at the end serve the cases that expect the usual
// media type and no delay.
struct CallCase {
    const char* name;
    std::string body;
    std::string action;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;           // 0: the connection closed without an answer
    std::vector<std::string> parts;   // each in the answer's body
    std::string contentType = "text/xml; charset=utf-8";
    // A lower bound only: a busy machine may answer later than the rule's delay, but not sooner.
    std::chrono::milliseconds atLeast{0};
    friend void PrintTo(const CallCase& c, std::ostream* out) { *out << c.name; }
};

// One folder and one service serve the whole table. The cases therefore share the service's count
// of requests, and none may rely on the number {{seq}} gives it.
class MockAnswers : public ::testing::TestWithParam<CallCase> {
protected:
    static void SetUpTestSuite()
    {
        // The rules must be on disk before the process starts, as the service reads them before it
        // listens.
        rules_ = new RulesFolder(TableRules);
        demo_ = new DemoProcess({"--rules", rules_->path});
    }
    static void TearDownTestSuite()
    {
        // The service has to end by itself with 0 when told to stop, after all the cases it
        // served.
        EXPECT_EQ(demo_->stop(), 0);
        // The process goes before the folder its rules are in.
        delete demo_;
        delete rules_;
    }
    static RulesFolder* rules_;
    static DemoProcess* demo_;
};
RulesFolder* MockAnswers::rules_ = nullptr;
DemoProcess* MockAnswers::demo_ = nullptr;

TEST_P(MockAnswers, AnswerAsTheFirstRuleThatTakesTheRequestSays)
{
    const CallCase& c = GetParam();
    httplib::Client client("127.0.0.1", demo_->port());
    httplib::Headers headers{{"SOAPAction", c.action}};
    // Added beside SOAPAction, since httplib's Headers may hold several entries.
    for (const auto& header : c.headers)
        headers.insert(header);
    // Taken before the call, so the time measured includes the whole delay.
    const auto start = Clock::now();
    const auto answer = client.Post(Path.c_str(), headers, c.body, "text/xml; charset=utf-8");
    // httplib's result is false when no answer came, which is what a closed connection must give.
    // There is then no status or body to look at.
    if (c.status == 0) {
        EXPECT_FALSE(answer);
        return;
    }
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
    EXPECT_GE(Clock::now() - start, c.atLeast);
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(answer->get_header_value("Content-Type"), c.contentType);
    // Parts, not the whole body, so that a case states only what its rule decides.
    for (const std::string& part : c.parts)
        EXPECT_NE(answer->body.find(part), std::string::npos) << part << " in " << answer->body;
}

// A fault is sent with status 500 unless the rule gives its own, as fault-418 does. The expected
// text of FirstMatchWithGeneratedValues stops after "call " because the number depends on the
// cases that ran before. The value of {{field:...}} comes with its quotes, as in 'V2', whereas the
// demo's own status text writes V4 without them.
INSTANTIATE_TEST_SUITE_P(
    Table, MockAnswers,
    ::testing::Values(
        // The first of two rules that take it, with the request's field and the request's number made.
        CallCase{"FirstMatchWithGeneratedValues", requestFor("V1"), Action, {}, 200,
                 {code("7"), "<BTSSTATUS xsi:type=\"xsd:string\">first '1000000499' call "}},
        CallCase{"Fault", requestFor("V2"), Action, {}, 500,
                 {"<faultcode>soap:Server</faultcode><faultstring>no vehicle 'V2'</faultstring>"}},
        CallCase{"FaultWithItsOwnStatus", requestFor("V3"), Action, {}, 418, {"<faultstring>teapot</faultstring>"}},
        // A status alone: the demo's own answer with it.
        CallCase{"StatusOnly", requestFor("V4"), Action, {}, 503,
                 {code("0"), status("Shipment 1000000499 of vehicle V4 accepted: net weight 17400 kg")}},
        CallCase{"Delay", requestFor("V5"), Action, {}, 200, {code("0")}, "text/xml; charset=utf-8",
                 std::chrono::milliseconds(400)},
        CallCase{"BodyAsWrittenWithItsMediaType", requestFor("V6"), Action, {}, 200, {RulesFolder::CdataAnswer},
                 "application/soap+xml"},
        CallCase{"ClosedWithoutAnswer", requestFor("V7"), Action, {}, 0, {}},
        CallCase{"CodeOnlyKeepsTheDemosStatus", requestFor("V8"), Action, {}, 200,
                 {code("4"), status("Shipment 1000000499 of vehicle V8 accepted: net weight 17400 kg")}},
        // The demo would fault another SOAPAction; the rule takes it.
        CallCase{"SoapAction", requestFor("V9"), "\"urn:other\"", {}, 200, {code("5"), status("action seen")}},
        CallCase{"HeaderInAnyCase", requestFor("V9"), Action, {{"x-scale", "7"}}, 200,
                 {code("6"), status("header seen")}},
        CallCase{"HeaderNotMatched", requestFor("V9"), Action, {{"X-Scale", "77"}}, 200, {code("0")}},
        // No rule takes it: the demo's weighing rules answer.
        CallCase{"FallThroughToTheWeighingRules", goldenRequest(), Action, {}, 200,
                 {code("0"), status(DemoAcceptsTestRecord)}},
        // A rule with field patterns takes no request that does not decode; the demo's fault answers it.
        CallCase{"UndecodableFallsThrough", "<weigh", Action, {}, 500,
                 {"<faultstring>The request is not well-formed XML: "}},
        // A rule of a header alone takes it all the same.
        CallCase{"UndecodableTakenByAHeaderRule", "<weigh", Action, {{"X-Scale", "7"}}, 200,
                 {code("6"), status("header seen")}}),
    [](const auto& info) { return info.param.name; });

TEST(MockService, TheWsdlNamesItsOwnAddress)
{
    const RulesFolder rules(TableRules);
    DemoProcess demo({"--rules", rules.path});
    httplib::Client client("127.0.0.1", demo.port());
    const auto wsdl = client.Get((Path + "?wsdl").c_str());
    ASSERT_TRUE(wsdl);
    // The port is known only once the process runs, so the address in the WSDL has to be made from
    // it and cannot be a fixed text.
    EXPECT_NE(wsdl->body.find("<soap:address location=\"" + demo.endpoint() + "\"/>"), std::string::npos);
    EXPECT_EQ(demo.stop(), 0);
}

TEST(MockService, ABadRulesFileIsRefusedBeforeTheServiceListens)
{
    // The eleventh cell is answer_body. The folder holds cdata.xml but no missing.xml.
    const RulesFolder rules(Header + "x,,,,,,,,,,missing.xml,,\n");
    // runProgram returns the exit code, so the service has to end by itself here.
    const ProgramRun run = runProgram({DEMO_SERVICE, "--rules", rules.path, "0"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "weighing-demo-service: " + rules.path +
                           ":2: answer_body: cannot read the file 'missing.xml': No such file or directory\n");
}

// One HTTP answer read off `socket`, by its Content-Length.
std::string answerOn(const LoopbackSocket& socket)
{
    // The connection stays open after an answer, so its end must be found by counting. With the
    // blank line at 100 and a length of 50 the answer is complete at 100 + 4 + 50 = 154 bytes. If
    // the peer closes or nothing more arrives, the part read so far is returned and the caller's
    // search fails.
    std::string text;
    char buffer[4096];
    while (socket.readable(5000)) {
        const long got = socket.receive(buffer, sizeof buffer);
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
        const auto head = text.find("\r\n\r\n");
        const auto length = text.find("Content-Length: ");
        // The length is converted only when the head is complete, so its digits cannot be cut off
        // in the middle. 16 is the length of "Content-Length: ", and stoul stops at the \r after
        // the digits.
        if (head != std::string::npos && length != std::string::npos &&
            text.size() >= head + 4 + std::stoul(text.substr(length + 16)))
            break;
    }
    return text;
}

std::string postOf(const std::string& body)
{
    std::string request = "POST " + Path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // The golden length fits the golden body only: with V1 for 0001000473 the body is 8 bytes
    // shorter, and the service would wait for bytes that never come. The length is therefore
    // counted anew below.
    for (const auto& [name, value] : goldenRequestHeaders())
        if (name != "Content-Length")
            request += name + ": " + value + "\r\n";
    return request + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Waits until the file at `path` holds `text`, at most 5 s.
bool waitForText(const std::string& path, const std::string& text)
{
    // Looks first and sleeps 20 ms after each miss. The file is read from its start each time, so
    // a text written earlier is found too, and a caller must wait for one that was not there
    // before.
    for (const auto until = Clock::now() + std::chrono::seconds(5); Clock::now() < until;
         std::this_thread::sleep_for(std::chrono::milliseconds(20)))
        if (readFile(path).find(text) != std::string::npos)
            return true;
    return false;
}

TEST(MockService, ReadsAChangedFileAgainAndKeepsItsRulesForABadOne)
{
    const RulesFolder rules(Header + "v1,^'V1'$,,,7,,,,,,,,\n");
    // Receives what the service writes to its error output, the only sign here that a reading has
    // taken place.
    const TempFile errors("errors");
    DemoProcess demo({"--rules", rules.path}, errors.path);
    // One connection, kept open across both readings.
    const LoopbackSocket client = LoopbackSocket::connect(demo.port());
    client.send(postOf(requestFor("V1")));
    EXPECT_NE(answerOn(client).find(code("7")), std::string::npos);

    rules.write(Header + "v1,^'V1'$,,,9,,,,,,,,\nv2,^'V2'$,,,2,,,,,,,,\n");
    // No request is sent while waiting, so the service must notice the change unasked. Without the
    // wait the next request could still meet the old rules. The 2 is the number of rules read.
    ASSERT_TRUE(waitForText(errors.path, demo::msg::rulesReadAgain(rules.path, 2)));
    client.send(postOf(requestFor("V1")));
    EXPECT_NE(answerOn(client).find(code("9")), std::string::npos);

    // 600 is no HTTP status, so the file is refused as a whole: its code 1 for V1 must not appear
    // either.
    rules.write(Header + "v1,^'V1'$,,,1,,,,600,,,,\n");
    ASSERT_TRUE(waitForText(errors.path, demo::msg::rulesKept(
                                             2, rules.path + ":2: answer_http: " + demo::msg::NotAnHttpStatus)));
    client.send(postOf(requestFor("V1")));
    EXPECT_NE(answerOn(client).find(code("9")), std::string::npos);
    // V2 is missing from the bad file. That it still gets 2 shows that both rules were kept, not
    // only the one the files share.
    client.send(postOf(requestFor("V2")));
    EXPECT_NE(answerOn(client).find(code("2")), std::string::npos);
    EXPECT_EQ(demo.stop(), 0);
}

// Written apart from the service's encoder, to check it. Each digit adds 6 bits, and a byte is
// taken from the top once 8 are there: in "Zm8=" the digits 25 and 38 make 12 bits, which give 'f'
// and leave 4, and with 60 there are 10, which give 'o' and leave 2 that are dropped at the '='.
// The text may hold only base64 digits and padding.
std::string base64Decoded(const std::string& text)
{
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned group = 0;
    int bits = 0;
    for (const char c : text) {
        if (c == '=')
            break;
        group = group << 6 | static_cast<unsigned>(digits.find(c));
        if ((bits += 6) >= 8)
            out += static_cast<char>(group >> (bits -= 8) & 0xFF);
    }
    return out;
}

TEST(RequestLog, Base64AsRfc4648)
{
    // Lengths 0 to 6 cover each remainder by three, and so no, one and two padding signs.
    for (const std::string text : {"", "f", "fo", "foo", "foob", "fooba", "foobar"})
        EXPECT_EQ(base64Decoded(demo::base64(text)), text);
    EXPECT_EQ(demo::base64("foobar"), "Zm9vYmFy");
    EXPECT_EQ(demo::base64("fo"), "Zm8=");
    // The length is given because the text holds a zero byte. The bits of FF 00 80 make the digits
    // 63, 48, 2 and 0, which tests the end of the alphabet.
    EXPECT_EQ(demo::base64(std::string("\xFF\x00\x80", 3)), "/wCA");
}

TEST(MockService, LogsEachRequestAsARecordOfWhatItWasAnswered)
{
    const RulesFolder rules(TableRules);
    const TempFile log("requests.jsonl");
    DemoProcess demo({"--rules", rules.path, "--log", log.path});
    httplib::Client client("127.0.0.1", demo.port());
    const httplib::Headers headers{{"SOAPAction", Action}};
    // Special characters of a pattern in what was answered are escaped in its expectation.
    for (const std::string& vehicle : {std::string("0001000473"), std::string("V1"), std::string("V2"),
                                       std::string("V3"), std::string("a.b*(c)[d]{2}$^|?+\\")})
        ASSERT_TRUE(client.Post(Path.c_str(), headers, requestFor(vehicle), "text/xml"));
    // The byte FF occurs in no valid UTF-8, so these bytes could not stand in a JSON string as
    // they are.
    const std::string broken = std::string("<weigh \xFF\x00", 8);
    ASSERT_TRUE(client.Post(Path.c_str(), headers, broken, "text/xml"));
    // The log is read only after the process has ended, when nothing more can be added to it.
    EXPECT_EQ(demo.stop(), 0);
    EXPECT_FALSE(ownerfile::readableByOthers(log.path));

    std::istringstream lines(readFile(log.path));
    std::string records, unreadable;
    // Sorts the lines by the quoted key, since the record reader is to get only requests that
    // decoded. A single line is expected in `unreadable`, as it is parsed below as one JSON value.
    for (std::string line; std::getline(lines, line);)
        (line.find("\"#unreadable\"") == std::string::npos ? records : unreadable) += line + "\n";
    std::istringstream in(records);
    RecordFile file(in, "requests.jsonl", RecordFormat::JsonLines);
    std::vector<RecordRow> rows;
    while (auto row = file.next())
        rows.push_back(std::move(*row));
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_TRUE(rows[0].name.starts_with("received 20"));
    EXPECT_EQ(rows[0].values, testRecordRow().values);
    EXPECT_TRUE(rows[0].expects("0", DemoAcceptsTestRecord));
    // One character more must not match: the logged expectation covers the status to its end.
    EXPECT_FALSE(rows[0].expects("0", DemoAcceptsTestRecord + "!"));
    // V1 was the second request to this process, which serves only this test, so the number is
    // certain here.
    EXPECT_TRUE(rows[1].expects("7", "first '1000000499' call 2"));
    EXPECT_TRUE(rows[2].expectsFault("no vehicle 'V2'"));
    // A fault with its usual status logs no HTTP expectation. The 418 of the next row came from a
    // rule and is logged.
    EXPECT_FALSE(rows[2].expectedHttp);
    EXPECT_EQ(rows[3].expectedHttp, 418);
    // Unescaped, characters such as * ( and { would act as operators, and the pattern would not
    // find the very text it was made from.
    EXPECT_TRUE(rows[4].expects("0", "Shipment 1000000499 of vehicle a.b*(c)[d]{2}$^|?+\\ accepted: net weight 17400 kg"));
    // Collects the fields whose names begin with '#', which describe the request and are no part
    // of its values. A note that is absent reads as an empty text through operator[].
    const auto notes = [](const RecordRow& row) {
        std::map<std::string, std::string> found;
        for (const auto& [name, value] : row.fields)
            if (name.starts_with('#'))
                found[name] = value;
        return found;
    };
    EXPECT_EQ(notes(rows[0])["#rule"], "");
    EXPECT_EQ(notes(rows[1])["#rule"], "first");
    EXPECT_TRUE(notes(rows[1])["#from"].starts_with("127.0.0.1:"));
    // Requests of one millisecond are numbered apart by the reader.
    EXPECT_TRUE(rows[1].name.starts_with("received " + notes(rows[1])["#received_at"]));

    // The request that did not decode: the reader's error and its bytes, and no record.
    const auto line = nlohmann::json::parse(unreadable);
    EXPECT_TRUE(line["#unreadable"].get<std::string>().starts_with("The request is not well-formed XML: "));
    EXPECT_EQ(base64Decoded(line["#request_base64"].get<std::string>()), broken);
    // No field of a record may stand here, or the line could be taken for a request to send again.
    EXPECT_FALSE(line.contains("SHNUMBER"));
}

TEST(MockService, ALogOfLoadsRequestsIsCheckedAgainstTheDemo)
{
    // The header and row of the template, then the same row once more with a weight that is no
    // number and the refusal it must get, so the load meets both kinds of answer.
    const TempFile records("records.csv", recordTemplate() + [] {
        std::string refused = recordTemplate().substr(recordTemplate().find('\n') + 1);
        // The second find runs after the first replace, as C++17 orders such a chain. That is
        // needed because 'heavy' is one character longer than '5600' and moves what follows. The 6
        // and 11 are the lengths of the texts replaced.
        return refused.replace(refused.find("'5600'"), 6, "'heavy'").replace(refused.find(",0,accepted"), 11,
                                                                               ",2,not a whole number");
    }());
    const TempFile log("load.jsonl");
    {
        DemoProcess demo({"--log", log.path});
        const ProgramRun load = cli({"load", "--records", records.path, "--calls", "20", "--endpoint", demo.endpoint()});
        EXPECT_EQ(load.exitCode, 0) << load.out << load.err;
        // Stopping the first service completes the log before it is used as a record file.
        EXPECT_EQ(demo.stop(), 0);
    }
    // A new process without a log, so the check's own requests are not added to the file it reads.
    DemoProcess demo;
    const ProgramRun check = cli({"check", log.path, "--endpoint", demo.endpoint()});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    // The 20 calls of the load must have left 20 records, each with an expectation that the same
    // request meets again.
    EXPECT_NE(check.out.find("records: 20 of 20  passed: 20  failed: 0  errors: 0"), std::string::npos) << check.out;
    EXPECT_EQ(demo.stop(), 0);
}

TEST(MockService, AFullDiskIsSaidOnceAndTheRequestsAreAnswered)
{
    // Depends on the system: the test needs a device on which writing fails for lack of space.
    if (!fullDevice())
        GTEST_SKIP() << "no device here fails as a full disk does";
    const TempFile errors("errors");
    DemoProcess demo({"--log", fullDevice()}, errors.path);
    httplib::Client client("127.0.0.1", demo.port());
    // More than one call, as a note repeated for each request would show only then.
    for (int call = 0; call < 3; ++call) {
        const auto answer = client.Post(Path.c_str(), {{"SOAPAction", Action}}, goldenRequest(), "text/xml");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
    }
    EXPECT_EQ(demo.stop(), 0);
    const std::string said = readFile(errors.path);
    const std::string note = demo::msg::logUnwritten(fullDevice(), "No space left on device");
    EXPECT_NE(said.find(note), std::string::npos) << said;
    // The first and the last place are the same, so the note stands there once. The check above is
    // needed with it, since a note that is missing gives npos for both.
    EXPECT_EQ(said.find(note), said.rfind(note));
}

} // namespace

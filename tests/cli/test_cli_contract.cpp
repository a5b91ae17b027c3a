// check and load judge the HTTP status and the contract as well as a
// record's own expectations: every report names a difference, and
// --lenient-contract turns the differences into notes.
#include "support/Answers.h"
#include "support/LoopbackServer.h"
#include "support/RunProgram.h"
#include "support/TempFile.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace {

// Runs the check and load commands against a loopback service that gives the usual answer under
// HTTP status 500. The fixture supplies the service, a two-record CSV file and a report path, and
// the tests search console, JUnit, JSON and HTML output for the one sentence in StatusDiffers.
// Exit codes separate the outcomes: 0 for a pass, 1 for a broken contract, 2 for a records file
// that is refused.
const std::string Header = "SHNUMBER,MNGST,STSFD,VEHICLE,VWGHT,VWGDT,VWGTM,MWGHT,MWGDT,MWGTM,JWGHT,JWGDT,JWGTM,"
                           "expect_EX_SUBRC,name,expect_http";
// Fills the first 13 columns of Header; each record appends its own last three, so ",0,plain,"
// leaves expect_http empty.
const std::string Values = "1000000499,I,1,0001000473,5600,20061031,114449,23000,20061031,114608,17400,20061031,114608";

std::string readFile(const std::string& path)
{
    // Binary mode keeps line endings as written. A file that cannot be opened yields an empty
    // string, so the searches in the callers fail.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Has no character that XML, HTML or JSON must escape, so the same text can be looked for in each
// report.
const std::string StatusDiffers =
    "the answer came with HTTP status 500, where an answer that is no fault comes with 200";

// A service that answers every record with the usual answer, but with 500.
class ContractOf500 : public ::testing::Test {
protected:
    LoopbackServer service{answerWith(UsualAnswer, "text/xml; charset=utf-8", 500)};
    TempFile records{"contract.csv", Header + "\n" + Values + ",0,plain,\n" + Values + ",0,asks for 500,500\n"};
    TempFile junit{"contract.xml"};
};

TEST_F(ContractOf500, CheckFailsTheAnswerThatComesWith500InEveryReport)
{
    const ProgramRun run = cli({"check", records.path, "--endpoint", service.url(), "--junit", junit.path});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    // Expected and received EX_SUBRC are both 0, so the contract alone fails this record.
    EXPECT_NE(run.out.find("line 2 \"plain\" (SHNUMBER 1000000499): expected EX_SUBRC \"0\", got EX_SUBRC \"0\", "
                           "BTSSTATUS \"S \xED\x95\x9C\"; by the contract: " + StatusDiffers),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("passed: 1  failed: 1"), std::string::npos) << run.out;
    const std::string report = readFile(junit.path);
    EXPECT_NE(report.find("type=\"ContractViolation\""), std::string::npos) << report;

    const ProgramRun json = cli({"check", records.path, "--endpoint", service.url(), "--json"});
    std::istringstream lines(json.out);
    std::string first, second;
    std::getline(lines, first);
    std::getline(lines, second);
    // Each record is one JSON object on its own line, in file order. A missing line leaves an
    // empty string, which makes parse throw and the test fail.
    const auto plain = nlohmann::json::parse(first), asks = nlohmann::json::parse(second);
    EXPECT_EQ(plain["result"], "failed");
    // Comparing the whole array also rules out a second difference.
    EXPECT_EQ(plain["contract"], nlohmann::json::array({StatusDiffers}));
    EXPECT_EQ(asks["result"], "passed");
    EXPECT_EQ(asks["expected"]["http"], 500);
    EXPECT_FALSE(asks.contains("contract"));
}

TEST_F(ContractOf500, LenientlyTheDifferenceIsANote)
{
    const ProgramRun run = cli({"check", records.path, "--endpoint", service.url(), "--json", "--lenient-contract"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    // Takes the first line only, the "plain" record, because the whole output is not one JSON
    // document.
    const auto plain = nlohmann::json::parse(run.out.substr(0, run.out.find('\n')));
    EXPECT_EQ(plain["result"], "passed");
    EXPECT_EQ(plain["notes"], nlohmann::json::array({"not held against the verdict (lenient contract): " + StatusDiffers}));
}

TEST_F(ContractOf500, LoadCountsTheAnswersThatComeWith500AsNotExpected)
{
    TempFile html("contract.html");
    const ProgramRun run = cli({"load", "--calls", "6", "--endpoint", service.url(), "--html", html.path});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("not as expected: 6"), std::string::npos) << run.out;
    // Why, once for all the answers that broke it alike.
    EXPECT_NE(run.out.find("by the contract \"" + StatusDiffers + "\": 6\n"), std::string::npos) << run.out;
    const std::string report = readFile(html.path);
    EXPECT_NE(report.find("<h2>Answers that broke the contract</h2>"), std::string::npos);
    EXPECT_NE(report.find("<td>" + StatusDiffers + "</td><td>6</td>"), std::string::npos);

    const ProgramRun lenient = cli({"load", "--calls", "6", "--endpoint", service.url(), "--lenient-contract"});
    EXPECT_EQ(lenient.exitCode, 0) << lenient.out << lenient.err;
    EXPECT_NE(lenient.out.find("as expected: 6"), std::string::npos) << lenient.out;
}

TEST(CliContract, ARecordAskingForNoHttpStatusIsRefused)
{
    // 600 is the first value above the accepted range.
    TempFile file("status.csv", Header + "\n" + Values + ",0,x,600\n");
    const ProgramRun run = cli({"check", file.path, "--endpoint", "http://127.0.0.1:9/"});
    EXPECT_EQ(run.exitCode, 2);
    // The 2 after the colon is the line in the file, counting the header as 1.
    EXPECT_NE(run.err.find(":2: expect_http: is not an HTTP status from 100 to 599"), std::string::npos) << run.err;
}

} // namespace

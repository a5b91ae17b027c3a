// The reader on its compact tree against the reader on libxml2's tree it
// replaced: over generated answers that mix white space, references,
// comments, instructions, CDATA and xml:space in the places where the tree
// parser drops or keeps text and where markup is written out again (a field
// of mixed content, a fault's detail, an unexpected response), and over the
// fuzz corpus. Each must end alike to the last character.
#include "reference/AnswerOutcome.h"

#include "internal/AnswerTree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace soap;

namespace {

std::string withCompactTree(const std::string& answer)
{
    SoapConverter converter;
    return converterOutcome(converter, answer);
}

const std::string Envelope = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                             "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";

// Pieces of content where the tree parser decides on blanks, joins text,
// keeps markup or resolves references.
const char* const Pieces[] = {
    "",
    " ",
    "\n  ",
    "\r\n\t",
    "x",
    "&#32;",
    "&#x9;",
    "&#59;",
    ";",
    "&lt;&amp;",
    "<!--c-->",
    "<?p d?>",
    "<?p?>",
    "<![CDATA[ ]]>",
    "<![CDATA[a]]]]><![CDATA[>b]]>",
    "<b/>",
    " <b a=\"1&#10;&amp;\xC3\xA9\"> </b> ",
    "<b xml:space=\"preserve\"> <c/> </b>",
    "\xC3\xA9 ",
    "\r",
};

// Where the pieces go: a field of the result, a fault's detail, the
// response itself (not a result, so it is written out in the error), and
// under xml:space on the Body.
std::string placed(int place, const std::string& content, bool declared)
{
    const std::string head = declared ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" : "";
    switch (place) {
    case 0:
        return head + Envelope + "<s:Body><r><return><EX_SUBRC>" + content +
               "</EX_SUBRC><BTSSTATUS>S</BTSSTATUS></return></r></s:Body></s:Envelope>";
    case 1:
        return head + Envelope + "<s:Body><s:Fault><faultcode>s:Server</faultcode><faultstring>f</faultstring>"
                                 "<detail xmlns:d=\"urn:'d\">" +
               content + "<d:e x=\"\xC3\xA9\">" + content + "</d:e></detail></s:Fault></s:Body></s:Envelope>";
    case 2:
        return head + Envelope + "<s:Body><r>" + content + "</r></s:Body></s:Envelope>";
    default:
        return head + Envelope + "<s:Body xml:space=\"default\"><r><return>" + content + "<EX_SUBRC>" + content +
               "</EX_SUBRC>" + content + "</return>" + content + "</r></s:Body></s:Envelope>";
    }
}

} // namespace

TEST(CompactAnswerTree, DecidesEveryMixOfContentAsTheTreeReaderDid)
{
    int compared = 0;
    for (int place = 0; place < 4; ++place)
        for (const char* first : Pieces)
            for (const char* second : Pieces)
                for (const char* third : {"", " ", "<!--c-->", "y", "<b/>"}) {
                    const std::string answer =
                        placed(place, std::string(first) + second + third, (place + compared) % 2 == 0);
                    ASSERT_EQ(withCompactTree(answer), treeReaderOutcome(answer)) << answer;
                    ++compared;
                }
}

TEST(CompactAnswerTree, ReadsTheFuzzCorpusAsTheTreeReaderDid)
{
    int compared = 0;
    for (const char* folder : {ANSWER_CORPUS, ANSWER_REGRESSIONS})
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::ifstream file(entry.path(), std::ios::binary);
            std::stringstream bytes;
            bytes << file.rdbuf();
            EXPECT_EQ(withCompactTree(bytes.str()), treeReaderOutcome(bytes.str())) << entry.path();
            ++compared;
        }
    EXPECT_GT(compared, 4);
}

// Text the parser hands on in pieces (past its 300-byte buffer, around
// references) is one text, however long.
TEST(CompactAnswerTree, JoinsTextGivenInPieces)
{
    std::string long1;
    for (int i = 0; i < 20000; ++i)
        long1 += i % 7 == 0 ? "&amp;\xC3\xA9" : "ab ";
    const std::string answer = placed(0, long1, true);
    const std::string outcome = withCompactTree(answer);
    EXPECT_EQ(outcome, treeReaderOutcome(answer));
    EXPECT_NE(outcome.find("EX_SUBRC=\"&\xC3\xA9" "ab ab ab ab ab ab &\xC3\xA9" "ab "), std::string::npos)
        << outcome.substr(0, 200);
}

// The tree of an answer is bounded by nodes, not only by bytes: a few
// bytes per element would otherwise take over a hundred each.
TEST(CompactAnswerTree, RefusesAnAnswerOfMoreNodesThanItMayHold)
{
    std::string many;
    many.reserve(4 * AnswerTree::MaxNodes);
    for (std::size_t i = 0; i < AnswerTree::MaxNodes; ++i)
        many += "<x/>";
    const auto answer = [&](std::size_t elements) {
        return Envelope + "<s:Body><r><return><EX_SUBRC>0</EX_SUBRC><BTSSTATUS>" + many.substr(0, 4 * elements) +
               "</BTSSTATUS></return></r></s:Body></s:Envelope>";
    };
    // Besides the elements of BTSSTATUS the answer holds seven nodes: the Envelope, the Body,
    // r, return, EX_SUBRC with its text, and BTSSTATUS.
    const std::size_t frame = 7;
    const std::string over = withCompactTree(answer(AnswerTree::MaxNodes - frame + 1));
    EXPECT_NE(over.find(": The answer holds more than 1000000 elements, texts, comments and instructions"),
              std::string::npos)
        << over.substr(0, 200);
    // At the bound the same shape is read.
    const std::string at = withCompactTree(answer(AnswerTree::MaxNodes - frame));
    EXPECT_TRUE(at.starts_with("result ")) << at.substr(0, 200);
    // And below it as the tree reader reads it.
    EXPECT_EQ(withCompactTree(answer(1000)), treeReaderOutcome(answer(1000)));
}

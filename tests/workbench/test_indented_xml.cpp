// The indented view adds line breaks and indentation and nothing else: with
// the layout between markup taken out of both, it is the bytes, for the golden
// request and for answers of each shape, and blank or mixed text, markup
// inside values and comments stay as they are.
#include "IndentedXml.h"

#include "support/Answers.h"
#include "support/GoldenRequest.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace {

// A text without the layout between markup, the blank text the view replaces
// with its own: what stays must be the same in the view and in the bytes.
std::string withoutLayout(QString text)
{
    return text.replace(QRegularExpression(">[ \t\r\n]+<"), "><").toStdString();
}

struct ViewCase {
    const char* name;
    std::string body;
    // A line the view must hold, whole.
    QString line;
    friend void PrintTo(const ViewCase& c, std::ostream* out) { *out << c.name; }
};

class IndentedView : public ::testing::TestWithParam<ViewCase> {};

TEST_P(IndentedView, IsTheBytesWithLineBreaksAndIndentationAdded)
{
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n";
    const QString view = indentedMessage(head + GetParam().body);
    ASSERT_TRUE(view.startsWith(QString::fromStdString(head))) << view.toStdString();
    const QString body = view.mid(static_cast<qsizetype>(head.size()));
    EXPECT_EQ(withoutLayout(body), withoutLayout(QString::fromStdString(GetParam().body)));
    EXPECT_TRUE(body.split('\n').contains(GetParam().line)) << body.toStdString();
}

const std::string Soap = "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">";

INSTANTIATE_TEST_SUITE_P(
    Table, IndentedView,
    ::testing::Values(
        ViewCase{"GoldenRequest", goldenRequest(), "      <SHNUMBER xsi:type=\"xsd:string\">'1000000499'</SHNUMBER>"},
        ViewCase{"MultiReferenceAnswer", UsualAnswer, "      <EX_SUBRC xsi:type=\"xsd:string\">0</EX_SUBRC>"},
        ViewCase{"DefaultNamespace",
                 "<Envelope xmlns=\"http://schemas.xmlsoap.org/soap/envelope/\"><Body><r xmlns=\"urn:r\"><a>1</a></r>"
                 "</Body></Envelope>",
                 "    <r xmlns=\"urn:r\">"},
        ViewCase{"BlankTextOfAFieldStays", Soap + "<soap:Body><r><BTSSTATUS>   </BTSSTATUS><e></e></r></soap:Body></soap:Envelope>",
                 "      <BTSSTATUS>   </BTSSTATUS>"},
        ViewCase{"MixedTextStays", Soap + "<soap:Body><p>one <b>two</b> three</p></soap:Body></soap:Envelope>",
                 "    <p>one <b>two</b> three</p>"},
        ViewCase{"MarkupInValuesCommentsAndCData",
                 Soap + "<soap:Body a='x>y' b=\"&lt;&amp;\"><!-- <not/> --><![CDATA[<raw>]]><?pi a>b?></soap:Body>"
                        "</soap:Envelope>",
                 "    <!-- <not/> -->"}),
    [](const auto& info) { return info.param.name; });

// Blank text between elements is the layout the view replaces: taken out
// of both, the view and the bytes are the same.
TEST(IndentedView, ReplacesTheLayoutBetweenElements)
{
    const std::string body = Soap + "\n  <soap:Body>\n\t<r/>\n  </soap:Body>\n</soap:Envelope>\n";
    const QString view = indentedMessage(body);
    EXPECT_EQ(view.toStdString(), Soap + "\n  <soap:Body>\n    <r/>\n  </soap:Body>\n</soap:Envelope>\n");
}

// What is not well-formed XML is shown as it came.
TEST(IndentedView, LeavesWhatIsNotXmlAsItCame)
{
    for (const std::string body : {"not xml", "<a><b></a>", ""}) {
        const std::string message = "HTTP/1.1 500 Internal Server Error\r\n\r\n" + body;
        EXPECT_EQ(indentedMessage(message).toStdString(), message);
    }
}

} // namespace

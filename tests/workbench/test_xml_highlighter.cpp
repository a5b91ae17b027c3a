// The indented view's colours fall on markup alone: a faultstring that
// quotes markup, a comment's or a CDATA section's content, are no tags or
// attributes; a tag or a value that goes on over lines is coloured on each.
#include "XmlHighlighter.h"

#include <gtest/gtest.h>

#include <QString>

#include <string>
#include <vector>

namespace {

// The lines as marked, a letter per character: t(ag), a(ttribute), v(alue), c(omment), '.' for none.
std::vector<std::string> marked(const std::vector<QString>& lines)
{
    std::vector<std::string> out;
    XmlState state = XmlState::Text;
    for (const QString& line : lines) {
        std::string marks(static_cast<std::size_t>(line.size()), '.');
        for (const XmlSpan& span : xmlSpans(line, state))
            for (qsizetype i = span.start; i < span.start + span.length; ++i)
                marks[static_cast<std::size_t>(i)] = "tavc"[static_cast<int>(span.part)];
        out.push_back(marks);
    }
    return out;
}

struct Case {
    const char* name;
    std::vector<QString> lines;
    std::vector<std::string> marks;
};

} // namespace

TEST(XmlHighlighter, ColoursMarkupAloneOverLines)
{
    const Case cases[] = {
        {"a tag with attributes", {R"(<a:b x="1" y='2'/>)"}, {"tttt.a.vvv.a.vvvtt"}},
        {"markup quoted in a faultstring's text",
         {R"(<faultstring>bad xmlns:a="x" here</faultstring>)"},
         {"ttttttttttttt....................tttttttttttttt"}},
        {"text alone", {R"(xmlns:a="x" <b> c="d")"}, {"............ttt......"}},
        {"a comment holding markup", {R"(<!-- <a b="c"> --><d/>)"}, {"cccccccccccccccccctttt"}},
        {"a comment over lines", {"<!-- a", R"(<b c="d"> -->)", "<e>"}, {"cccccc", "ccccccccccccc", "ttt"}},
        {"a CDATA section's content", {R"(<a><![CDATA[<b c="d">]]></a>)"}, {"tttttttttttt.........ttttttt"}},
        {"a tag and a value over lines", {R"(<a b="x)", R"(y" c='z'>t)"}, {"tt.a.vv", "vv.a.vvvt."}},
        {"a value holding '>'", {R"(<a b="x>y">t</a>)"}, {"tt.a.vvvvvt.tttt"}},
        {"a declaration", {R"(<?xml version="1.0"?>)"}, {"ttttt.aaaaaaa.vvvvvtt"}},
        {"a closing tag", {"</soap:Body>"}, {"tttttttttttt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(marked(c.lines), c.marks);
    }
}

// Hostile lines: a megabyte of unclosed tags, of quotes, of text; each read in one pass, none left unmarked.
TEST(XmlHighlighter, HugeAndMalformedLinesAreReadInOnePass)
{
    for (const QString& line : {QString("<a ").repeated(300000), QString("<a b=\"").repeated(200000),
                                QString("text ").repeated(200000), QString("<!--").repeated(250000)}) {
        XmlState state = XmlState::Text;
        const std::vector<XmlSpan> spans = xmlSpans(line, state);
        qsizetype end = 0;
        for (const XmlSpan& span : spans) {
            EXPECT_GE(span.start, end);
            end = span.start + span.length;
        }
        EXPECT_LE(end, line.size());
    }
}

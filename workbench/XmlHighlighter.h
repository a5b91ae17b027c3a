// Colours of the indented XML view: tag names, attribute names, quoted
// values and comments, on markup alone. The text of an element (a
// faultstring that quotes `xmlns:a="…"`, say), a CDATA section's content and
// the HTTP head above the body stay as they are.
#pragma once

#include <QStringView>
#include <QSyntaxHighlighter>

#include <vector>

enum class XmlPart { Tag, Attribute, Value, Comment };

// Where a line of XML leaves off: in text, or inside a piece of markup that goes on in the next line.
enum class XmlState { Text, InTag, InDoubleQuoted, InSingleQuoted, InComment, InCdata };

struct XmlSpan {
    qsizetype start;
    qsizetype length;
    XmlPart part;
};

// The markup of `line`, which begins in `state` (where the line before left
// off); `state` is left where this line leaves off. One pass over the line.
std::vector<XmlSpan> xmlSpans(QStringView line, XmlState& state);

class XmlHighlighter : public QSyntaxHighlighter {
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

    void setEnabled(bool enabled);

protected:
    void highlightBlock(const QString& text) override;

private:
    bool enabled_ = false;
};

#include "XmlHighlighter.h"

namespace {

bool isSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// A character of a tag's or an attribute's name (prefixes included).
bool isNameChar(QChar c)
{
    return !isSpace(c) && c != u'>' && c != u'/' && c != u'=' && c != u'"' && c != u'\'' && c != u'<' && c != u'?';
}

// The block states the highlighter keeps: the HTTP head, or one of the body's.
constexpr int InHead = 0;
int blockStateOf(XmlState state)
{
    return 1 + static_cast<int>(state);
}

} // namespace

std::vector<XmlSpan> xmlSpans(QStringView line, XmlState& state)
{
    std::vector<XmlSpan> spans;
    const qsizetype size = line.size();
    qsizetype at = 0;
    while (at < size) {
        switch (state) {
        case XmlState::Text: {
            const qsizetype open = line.indexOf(u'<', at);
            if (open < 0)
                return spans;
            const QStringView rest = line.mid(open);
            if (rest.startsWith(u"<!--")) {
                state = XmlState::InComment;
                at = open;
            } else if (rest.startsWith(u"<![CDATA[")) {
                spans.push_back({open, 9, XmlPart::Tag});
                state = XmlState::InCdata;
                at = open + 9;
            } else {
                // A tag, a closing tag, a processing instruction or a declaration: its name.
                qsizetype end = open + 1;
                if (end < size && (line[end] == u'/' || line[end] == u'?' || line[end] == u'!'))
                    ++end;
                while (end < size && isNameChar(line[end]))
                    ++end;
                spans.push_back({open, end - open, XmlPart::Tag});
                state = XmlState::InTag;
                at = end;
            }
            break;
        }
        case XmlState::InComment: {
            // A comment goes on to its end, or past the line's.
            const qsizetype close = line.indexOf(u"-->", at);
            const qsizetype end = close < 0 ? size : close + 3;
            spans.push_back({at, end - at, XmlPart::Comment});
            if (close >= 0)
                state = XmlState::Text;
            at = end;
            break;
        }
        case XmlState::InCdata: {
            const qsizetype close = line.indexOf(u"]]>", at);
            if (close < 0)
                return spans;
            spans.push_back({close, 3, XmlPart::Tag});
            state = XmlState::Text;
            at = close + 3;
            break;
        }
        case XmlState::InDoubleQuoted:
        case XmlState::InSingleQuoted: {
            const QChar quote = state == XmlState::InDoubleQuoted ? u'"' : u'\'';
            const qsizetype close = line.indexOf(quote, at);
            const qsizetype end = close < 0 ? size : close + 1;
            spans.push_back({at, end - at, XmlPart::Value});
            if (close >= 0)
                state = XmlState::InTag;
            at = end;
            break;
        }
        case XmlState::InTag: {
            const QChar c = line[at];
            if (isSpace(c) || c == u'=') {
                ++at;
            } else if (c == u'>' || ((c == u'/' || c == u'?') && at + 1 < size && line[at + 1] == u'>')) {
                const qsizetype length = c == u'>' ? 1 : 2;
                spans.push_back({at, length, XmlPart::Tag});
                state = XmlState::Text;
                at += length;
            } else if (c == u'"' || c == u'\'') {
                state = c == u'"' ? XmlState::InDoubleQuoted : XmlState::InSingleQuoted;
                // The opening quote is the value's; the rest follows in its state.
                spans.push_back({at, 1, XmlPart::Value});
                ++at;
            } else if (isNameChar(c)) {
                qsizetype end = at;
                while (end < size && isNameChar(line[end]))
                    ++end;
                spans.push_back({at, end - at, XmlPart::Attribute});
                at = end;
            } else {
                // A stray character ('<', a lone '/' or '?') is no markup of its own.
                ++at;
            }
            break;
        }
        }
    }
    return spans;
}

void XmlHighlighter::setEnabled(bool enabled)
{
    enabled_ = enabled;
    rehighlight();
}

void XmlHighlighter::highlightBlock(const QString& text)
{
    if (!enabled_)
        return;
    // The HTTP head is no XML: colours begin after the blank line that ends it.
    const int before = previousBlockState();
    if (before <= InHead && !(before == -1 && text.startsWith(u'<'))) {
        setCurrentBlockState(text.trimmed().isEmpty() ? blockStateOf(XmlState::Text) : InHead);
        return;
    }
    XmlState state = before <= InHead ? XmlState::Text : static_cast<XmlState>(before - 1);
    for (const XmlSpan& span : xmlSpans(text, state)) {
        QTextCharFormat format;
        switch (span.part) {
        case XmlPart::Tag:
            format.setForeground(QColor(0x1f, 0x4e, 0x9c));
            break;
        case XmlPart::Attribute:
            format.setForeground(QColor(0x8a, 0x4b, 0x08));
            break;
        case XmlPart::Value:
            format.setForeground(QColor(0x1b, 0x6e, 0x2a));
            break;
        case XmlPart::Comment:
            format.setForeground(QColor(0x70, 0x70, 0x70));
            break;
        }
        setFormat(static_cast<int>(span.start), static_cast<int>(span.length), format);
    }
    setCurrentBlockState(blockStateOf(state));
}

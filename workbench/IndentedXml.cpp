/*
 * Lays XML out for reading by cutting it into pieces of markup and text and writing them back with
 * line breaks and indentation. indentedMessage() splits off the HTTP head, checks that the body is
 * well-formed and hands it to indentedXml(); there markupEnd() finds where a piece ends, kindOf()
 * sorts it and a depth counter sets its indentation. The pieces are views into the string given,
 * which has to stay unchanged until the result is built.
 */
#include "IndentedXml.h"

#include <QXmlStreamReader>

namespace {

// One piece of markup or the text between two.
struct Piece {
    enum class Kind { Open, Close, Empty, Other, Text };
    Kind kind;
    QStringView text;
};

// Where the piece of markup starting at `start` ('<') ends, one past its '>'.
qsizetype markupEnd(const QString& xml, qsizetype start)
{
    // Markup that is never closed runs to the end of the text, so the cutting still moves on and
    // ends.
    const auto after = [&](const char* close) {
        const qsizetype at = xml.indexOf(QLatin1String(close), start);
        return at < 0 ? xml.size() : at + qsizetype(qstrlen(close));
    };
    const QStringView rest = QStringView(xml).mid(start);
    if (rest.startsWith(u"<!--"))
        return after("-->");
    if (rest.startsWith(u"<![CDATA["))
        return after("]]>");
    if (rest.startsWith(u"<?"))
        return after("?>");
    // A tag or a declaration: '>' inside quotes, or inside a document
    // type's internal subset, does not end it.
    QChar quote;
    int brackets = 0;
    // An attribute b="x>y" does not end its tag early, because quote is set when the '>' comes; an
    // apostrophe inside double quotes does not end them either.
    for (qsizetype i = start + 1; i < xml.size(); ++i) {
        const QChar c = xml[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'[') {
            ++brackets;
        } else if (c == u']') {
            --brackets;
        } else if (c == u'>' && brackets <= 0) {
            return i + 1;
        }
    }
    return xml.size();
}

Piece::Kind kindOf(QStringView markup)
{
    if (markup.startsWith(u"</"))
        return Piece::Kind::Close;
    if (markup.startsWith(u"<!") || markup.startsWith(u"<?"))
        return Piece::Kind::Other;
    return markup.endsWith(u"/>") ? Piece::Kind::Empty : Piece::Kind::Open;
}

bool isBlank(QStringView text)
{
    // Only XML's own four white-space characters count, so a no-break space is text and is kept.
    for (const QChar c : text)
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
            return false;
    return true;
}

} // namespace

QString indentedXml(const QString& xml)
{
    std::vector<Piece> pieces;
    for (qsizetype at = 0; at < xml.size();) {
        const qsizetype tag = xml.indexOf(u'<', at);
        if (tag != at) {
            const qsizetype end = tag < 0 ? xml.size() : tag;
            pieces.push_back({Piece::Kind::Text, QStringView(xml).mid(at, end - at)});
            at = end;
            continue;
        }
        const qsizetype end = markupEnd(xml, at);
        const QStringView markup = QStringView(xml).mid(at, end - at);
        pieces.push_back({kindOf(markup), markup});
        at = end;
    }

    QString out;
    out.reserve(xml.size() + xml.size() / 4);
    int depth = 0;
    const auto lineAt = [&](int level) {
        if (!out.isEmpty())
            out += u'\n';
        // The depth goes below zero when closing tags outnumber opening ones; such a line gets no
        // indentation.
        out += QString(2 * std::max(level, 0), u' ');
    };
    // Whether the last thing written was text of the document: markup after
    // it goes on without a break, which would change that text.
    bool afterText = false;
    // For an element a that holds b with the text 1 and then an empty c, a stands at depth 0, b
    // and c on lines of their own at depth 1, and the closing a again at 0.
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        const Piece::Kind before = i > 0 ? pieces[i - 1].kind : Piece::Kind::Other;
        const Piece::Kind next = i + 1 < pieces.size() ? pieces[i + 1].kind : Piece::Kind::Other;
        switch (piece.kind) {
        case Piece::Kind::Text: {
            // Blank text between markup is the layout this replaces; the
            // text of an element that holds nothing else, and any other, stays.
            const bool between = i > 0 && i + 1 < pieces.size();
            // Blank text alone in an element may be its value, so two spaces between an opening
            // tag and its closing one stay.
            const bool alone = before == Piece::Kind::Open && next == Piece::Kind::Close;
            if (!isBlank(piece.text) || !between || alone) {
                out += piece.text;
                afterText = true;
            }
            break;
        }
        case Piece::Kind::Close:
            --depth;
            // An element with nothing in it, or only text, keeps its closing tag on the same line.
            if (!afterText && before != Piece::Kind::Open)
                lineAt(depth);
            out += piece.text;
            afterText = false;
            break;
        default:
            if (!afterText)
                lineAt(depth);
            out += piece.text;
            afterText = false;
            if (piece.kind == Piece::Kind::Open)
                ++depth;
            break;
        }
    }
    return out;
}

QString indentedMessage(const std::string& message)
{
    std::size_t headEnd = message.find("\r\n\r\n");
    std::size_t bodyStart = headEnd == std::string::npos ? std::string::npos : headEnd + 4;
    // A bare double line feed ends the head only where the message starts as an HTTP answer;
    // elsewhere it may be a blank line within the body.
    if (headEnd == std::string::npos && message.starts_with("HTTP/")) {
        headEnd = message.find("\n\n");
        bodyStart = headEnd == std::string::npos ? std::string::npos : headEnd + 2;
    }
    const std::string head = bodyStart == std::string::npos ? std::string() : message.substr(0, bodyStart);
    const QByteArray body = QByteArray::fromStdString(bodyStart == std::string::npos ? message : message.substr(bodyStart));
    const QString shownHead = QString::fromUtf8(head.data(), static_cast<qsizetype>(head.size()));
    // The whole body is read through first, since the cutting relies on well-formed markup.
    // atEnd() is true after an error too, so the loop ends there.
    QXmlStreamReader reader(body);
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError() || body.isEmpty())
        return shownHead + QString::fromUtf8(body);
    return shownHead + indentedXml(QString::fromUtf8(body));
}

/*
 * Shows one HTTP exchange in two text views and copies or saves its messages. show() keeps a copy
 * in exchange_, and render() fills both views from it, again whenever the XML choice is toggled.
 * Copying and saving start from exchange_ and not from the views, so the indentation of the XML
 * view never reaches the clipboard or a file. Two free functions take a message apart as text:
 * bodyOf(), which save() uses, finds what follows the HTTP head, and soapActionOf() reads one
 * header field.
 */
#include "ExchangePage.h"

#include "IndentedXml.h"
#include "SavedFile.h"
#include "XmlHighlighter.h"

#include "soap/Text.h"

#include "ui_ExchangePage.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>

#include <stdexcept>

ExchangePage::ExchangePage(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::ExchangePage>())
{
    ui_->setupUi(this);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (QPlainTextEdit* view : {ui_->request, ui_->answer}) {
        view->setFont(fixed);
        // A one-line envelope wraps at the window's width, inside its long names too.
        view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    }
    requestColours_ = new XmlHighlighter(ui_->request->document());
    answerColours_ = new XmlHighlighter(ui_->answer->document());
    connect(ui_->asXml, &QRadioButton::toggled, this, &ExchangePage::render);
    connect(ui_->copyRequest, &QPushButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(QString::fromStdString(exchange_.request));
        emit wrote(tr("Copied the request (%n byte(s)) to the clipboard", nullptr, static_cast<int>(exchange_.request.size())));
    });
    connect(ui_->copyAnswer, &QPushButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(QString::fromStdString(exchange_.answer));
        emit wrote(tr("Copied the answer (%n byte(s)) to the clipboard", nullptr, static_cast<int>(exchange_.answer.size())));
    });
    connect(ui_->saveRequest, &QPushButton::clicked, this, [this] { save(exchange_.request, true); });
    connect(ui_->saveAnswer, &QPushButton::clicked, this, [this] { save(exchange_.answer, false); });
}

// Defined here because the header only declares Ui::ExchangePage, and unique_ptr needs the
// complete type to delete it.
ExchangePage::~ExchangePage() = default;

void ExchangePage::show(const RawExchange& exchange)
{
    exchange_ = exchange;
    render();
}

// The highlighters are switched along with the text, so bytes shown as they are stay uncoloured.
void ExchangePage::render()
{
    const bool xml = ui_->asXml->isChecked();
    const auto shown = [&](const std::string& bytes) {
        return xml ? indentedMessage(bytes) : QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    };
    ui_->request->setPlainText(shown(exchange_.request));
    ui_->answer->setPlainText(shown(exchange_.answer));
    requestColours_->setEnabled(xml);
    answerColours_->setEnabled(xml);
}

void ExchangePage::saveBytes(const QString& path, const std::string& bytes)
{
    // The length is given explicitly, so a zero byte inside the message does not end the write
    // early.
    saveWhole(path, [&](QIODevice& file) { file.write(bytes.data(), static_cast<qint64>(bytes.size())); });
}

// Steps over interim answers until the head of the final message is passed. With a "100 Continue"
// head before a "200 OK" head, the first round moves `start` to the second head and the second
// round returns what follows that. The status code's first digit stands at offset 9, after
// "HTTP/1.1 "; a request begins with its method, so it is not taken for an interim answer. A
// message without a blank line comes back whole.
std::string bodyOf(const std::string& message)
{
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = message.find("\r\n\r\n", start);
        if (end == std::string::npos)
            return message.substr(start);
        // An interim answer ("HTTP/1.1 100 Continue") has a head alone.
        const bool interim = message.compare(start, 5, "HTTP/") == 0 && message.size() > start + 9 &&
                             message[start + 9] == '1';
        start = end + 4;
        if (!interim)
            return message.substr(start);
    }
}

std::string soapActionOf(const std::string& request)
{
    // The search is limited to the head, so the same words in the body cannot match.
    const std::string head = request.substr(0, request.find("\r\n\r\n"));
    for (std::size_t line = 0; line < head.size();) {
        // The last field has no line end left, as the head was cut before it: min() turns npos
        // into the head's size, and stepping past that ends the loop.
        const std::size_t end = std::min(head.find("\r\n", line), head.size());
        const std::string_view field(head.data() + line, end - line);
        constexpr std::string_view Name = "soapaction:";
        if (field.size() >= Name.size() && soap::equalsIgnoringCase(field.substr(0, Name.size()), Name)) {
            std::string_view value = field.substr(Name.size());
            while (!value.empty() && value.front() == ' ')
                value.remove_prefix(1);
            // A quoted action loses its quotes; an empty quoted one stays "" so that it is sent as it was.
            if (value.size() > 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            // `value` only points into `head`, which goes at the return, so the text is copied
            // out. A field holding "urn:go" in quotes gives urn:go.
            return std::string(value);
        }
        line = end + 2;
    }
    return {};
}

void ExchangePage::save(const std::string& message, bool request)
{
    // The body alone can be posted again as it is; the whole message keeps its HTTP head.
    const QString bodyOnly = tr("The XML body alone (*.xml)");
    // Goes in as the filter selected first and comes back as the one the user picked. That filter,
    // not the ending of the file's name, decides between body and whole message.
    QString chosen = bodyOnly;
    const QString path = QFileDialog::getSaveFileName(this, tr("Save the bytes"), {},
                                                      bodyOnly + ";;" + tr("The whole message with its HTTP head (*)"),
                                                      &chosen);
    if (path.isEmpty())
        return;
    const bool body = chosen == bodyOnly;
    const std::string bytes = body ? bodyOf(message) : message;
    saveBytes(path, bytes);
    const int size = static_cast<int>(bytes.size());
    const QString said = request ? (body ? tr("Saved the request's body (%n byte(s)) to %1", nullptr, size)
                                         : tr("Saved the whole request with its HTTP head (%n byte(s)) to %1", nullptr, size))
                                 : (body ? tr("Saved the answer's body (%n byte(s)) to %1", nullptr, size)
                                         : tr("Saved the whole answer with its HTTP head (%n byte(s)) to %1", nullptr, size));
    // Reached only when the bytes were written, since saveBytes() raises otherwise.
    emit wrote(said.arg(path));
}

#include "ExchangePage.h"

#include "IndentedXml.h"
#include "SavedFile.h"

#include "soap/Text.h"

#include "ui_ExchangePage.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSyntaxHighlighter>

#include <stdexcept>

// Tags, attribute names, quoted values and comments in colours of their own.
class XmlHighlighter : public QSyntaxHighlighter {
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

    void setEnabled(bool enabled)
    {
        enabled_ = enabled;
        rehighlight();
    }

protected:
    void highlightBlock(const QString& text) override
    {
        if (!enabled_)
            return;
        // The HTTP head is no XML: colours begin after the blank line that ends it.
        const int before = previousBlockState();
        if (before != InBody && !(before == -1 && text.startsWith(u'<'))) {
            setCurrentBlockState(text.trimmed().isEmpty() ? InBody : InHead);
            return;
        }
        setCurrentBlockState(InBody);
        static const QRegularExpression tag(R"(</?[\w:.-]+|/?>|<\?[\w:.-]+|\?>)");
        static const QRegularExpression attribute(R"(\s([\w:.-]+)=)");
        static const QRegularExpression value(R"("[^"]*"|'[^']*')");
        static const QRegularExpression comment(R"(<!--.*-->)");
        const auto paint = [&](const QRegularExpression& pattern, const QColor& colour, int group = 0) {
            QTextCharFormat format;
            format.setForeground(colour);
            for (auto match = pattern.globalMatch(text); match.hasNext();) {
                const auto m = match.next();
                setFormat(static_cast<int>(m.capturedStart(group)), static_cast<int>(m.capturedLength(group)), format);
            }
        };
        paint(tag, QColor(0x1f, 0x4e, 0x9c));
        paint(attribute, QColor(0x8a, 0x4b, 0x08), 1);
        paint(value, QColor(0x1b, 0x6e, 0x2a));
        paint(comment, QColor(0x70, 0x70, 0x70));
    }

private:
    enum BlockState { InHead, InBody };
    bool enabled_ = false;
};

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
    connect(ui_->copyRequest, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(QString::fromStdString(exchange_.request)); });
    connect(ui_->copyAnswer, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(QString::fromStdString(exchange_.answer)); });
    connect(ui_->saveRequest, &QPushButton::clicked, this, [this] { save(exchange_.request); });
    connect(ui_->saveAnswer, &QPushButton::clicked, this, [this] { save(exchange_.answer); });
}

ExchangePage::~ExchangePage() = default;

void ExchangePage::show(const RawExchange& exchange)
{
    exchange_ = exchange;
    render();
}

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
    saveWhole(path, [&](QIODevice& file) { file.write(bytes.data(), static_cast<qint64>(bytes.size())); });
}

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
    const std::string head = request.substr(0, request.find("\r\n\r\n"));
    for (std::size_t line = 0; line < head.size();) {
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
            return std::string(value);
        }
        line = end + 2;
    }
    return {};
}

void ExchangePage::save(const std::string& message)
{
    // The body alone can be posted again as it is; the whole message keeps its HTTP head.
    const QString bodyOnly = tr("The XML body alone (*.xml)");
    QString chosen = bodyOnly;
    const QString path = QFileDialog::getSaveFileName(this, tr("Save the bytes"), {},
                                                      bodyOnly + ";;" + tr("The whole message with its HTTP head (*)"),
                                                      &chosen);
    if (!path.isEmpty())
        saveBytes(path, chosen == bodyOnly ? bodyOf(message) : message);
}

#include "ExchangePage.h"

#include "SavedFile.h"

#include "ui_ExchangePage.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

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
    bool enabled_ = false;
};

QString indentedMessage(const std::string& message)
{
    std::size_t headEnd = message.find("\r\n\r\n");
    std::size_t bodyStart = headEnd == std::string::npos ? std::string::npos : headEnd + 4;
    if (headEnd == std::string::npos && message.starts_with("HTTP/")) {
        headEnd = message.find("\n\n");
        bodyStart = headEnd == std::string::npos ? std::string::npos : headEnd + 2;
    }
    const std::string head = bodyStart == std::string::npos ? std::string() : message.substr(0, bodyStart);
    const QByteArray body = QByteArray::fromStdString(bodyStart == std::string::npos ? message : message.substr(bodyStart));

    QString indented;
    QXmlStreamReader reader(body);
    QXmlStreamWriter writer(&indented);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(2);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.tokenType() == QXmlStreamReader::Characters && reader.isWhitespace())
            continue;
        if (reader.tokenType() != QXmlStreamReader::Invalid)
            writer.writeCurrentToken(reader);
    }
    QString shown = QString::fromUtf8(head.data(), static_cast<qsizetype>(head.size()));
    return shown + (reader.hasError() || body.isEmpty() ? QString::fromUtf8(body) : indented);
}

ExchangePage::ExchangePage(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::ExchangePage>())
{
    ui_->setupUi(this);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    ui_->request->setFont(fixed);
    ui_->answer->setFont(fixed);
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

void ExchangePage::save(const std::string& bytes)
{
    const QString path = QFileDialog::getSaveFileName(this, tr("Save the bytes"));
    if (!path.isEmpty())
        saveBytes(path, bytes);
}

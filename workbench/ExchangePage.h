// The raw exchange: the request and the answer with their HTTP heads, as
// the exact bytes or as indented, highlighted XML (a view only: copying
// and saving always take the bytes as they went over the wire).
#pragma once

#include "records/Trace.h"

#include <QWidget>

#include <memory>

namespace Ui {
class ExchangePage;
}
class XmlHighlighter;

class ExchangePage : public QWidget {
    Q_OBJECT
public:
    explicit ExchangePage(QWidget* parent = nullptr);
    ~ExchangePage() override;

    void show(const RawExchange& exchange);
    const RawExchange& exchange() const { return exchange_; }

    // Writes `bytes` to `path` exactly; raises std::runtime_error when it cannot.
    static void saveBytes(const QString& path, const std::string& bytes);

private:
    void render();
    void save(const std::string& bytes);

    std::unique_ptr<Ui::ExchangePage> ui_;
    RawExchange exchange_;
    XmlHighlighter* requestColours_;
    XmlHighlighter* answerColours_;
};

// A message with its head as it reads best: the head as it came, then the
// body's XML indented; a body that is not well-formed XML stays as it came.
QString indentedMessage(const std::string& message);

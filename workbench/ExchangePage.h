// The raw exchange: the request and the answer with their HTTP heads, as
// the exact bytes or as indented, highlighted XML (a view only: copying
// and saving always take the bytes as they went over the wire, the body
// alone or the whole message).
#pragma once

#include "records/Trace.h"

#include <QWidget>

#include <memory>

namespace Ui {
class ExchangePage;
}
class XmlHighlighter;

// The body of an HTTP message as it went over the wire: what follows its head.
std::string bodyOf(const std::string& message);
// The SOAPAction a request's head names, without its quotes; empty when none.
std::string soapActionOf(const std::string& request);

class ExchangePage : public QWidget {
    Q_OBJECT
public:
    explicit ExchangePage(QWidget* parent = nullptr);
    ~ExchangePage() override;

    void show(const RawExchange& exchange);
    const RawExchange& exchange() const { return exchange_; }

    // Writes `bytes` to `path` exactly; raises std::runtime_error when it cannot.
    static void saveBytes(const QString& path, const std::string& bytes);

signals:
    // A message was saved or copied: what, and where.
    void wrote(const QString& message);

private:
    void render();
    // Asks where, and whether the body alone or the whole message; `request` tells which of the two it is.
    void save(const std::string& message, bool request);

    std::unique_ptr<Ui::ExchangePage> ui_;
    RawExchange exchange_;
    XmlHighlighter* requestColours_;
    XmlHighlighter* answerColours_;
};

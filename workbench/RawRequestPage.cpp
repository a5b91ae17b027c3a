/*
 * Lets a request body and SOAP action be edited by hand, posts them and shows what came back.
 * Filling the editor from the record and sending share one background task and one cancel flag, so
 * neither starts while the other is under way. Both gather their input on the calling thread and
 * hand it to the worker as copies. A second function then takes the worker's result, ends the busy
 * state and updates the widgets.
 */
#include "RawRequestPage.h"

#include "ExchangePage.h"

#include "ui_RawRequestPage.h"

#include "soap/UriReference.h"

#include <QFontDatabase>

RawRequestPage::RawRequestPage(SettingsSource settings, RecordSource record, History& history, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::RawRequestPage>()), settings_(std::move(settings)),
      record_(std::move(record)), history_(history)
{
    ui_->setupUi(this);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    ui_->body->setFont(fixed);
    ui_->outcome->setFont(fixed);
    connect(ui_->send, &QPushButton::clicked, this, [this] { send(); });
    connect(ui_->cancel, &QPushButton::clicked, this, &RawRequestPage::cancel);
    connect(ui_->fromRecord, &QPushButton::clicked, this, &RawRequestPage::startFromRecord);
    ui_->action->setPlaceholderText(tr("the operation's own; \"\" sends an empty one"));
}

void RawRequestPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // While a call is under way, the target line and the outcome speak of it, so showing the page
    // again leaves both alone.
    if (busy())
        return;
    const ConnectionSettings settings = settings_();
    const QString address = QString::fromStdString(soap::maskedPasswords(settings.address()));
    ui_->target->setText(settings.byWsdl ? tr("Sends to the endpoint the WSDL %1 names").arg(address)
                                         : tr("Sends to %1").arg(address));
    // The first look shows the bytes the record would send, to start from.
    if (ui_->body->document()->isEmpty())
        startFromRecord();
}

RawRequestPage::~RawRequestPage()
{
    // The flag goes up first so that the worker can stop early. The join has to happen here, while
    // history_, cancel_ and whatever else the worker reaches through this still exist.
    cancel_ = true;
    task_.join();
}

std::string RawRequestPage::body() const
{
    return ui_->body->toPlainText().toStdString();
}

void RawRequestPage::setRequest(const std::string& body, const std::string& action)
{
    ui_->body->setPlainText(QString::fromStdString(body));
    ui_->action->setText(QString::fromStdString(action));
}

void RawRequestPage::setBusy(bool busy)
{
    waiting_ = busy;
    ui_->send->setEnabled(!busy);
    ui_->fromRecord->setEnabled(!busy);
    ui_->cancel->setEnabled(busy);
}

void RawRequestPage::startFromRecord()
{
    if (busy())
        return;
    // An earlier cancel leaves the flag up; unless it is lowered here, the new task would begin as
    // cancelled.
    cancel_ = false;
    setBusy(true);
    ui_->outcome->setPlainText(tr("Making the record's request …"));
    struct Made {
        std::pair<std::string, std::string> request;
        std::string error;
    };
    // settings_() and record_() are called as the captures are made, before the worker starts, so
    // the worker itself asks neither source.
    task_.start<Made>(
        this,
        [this, settings = settings_(), values = record_()] {
            Made made;
            try {
                made.request = submissionOf(settings, values, cancel_);
            } catch (const std::exception& e) {
                made.error = e.what();
            }
            return made;
        },
        [this](Made made) {
            // The busy state ends before the error is thrown, so the buttons work again after a
            // failure. The throw also skips setRequest, and the editor keeps the text it held.
            setBusy(false);
            ui_->outcome->clear();
            if (!made.error.empty())
                throw std::runtime_error(made.error);
            setRequest(made.request.first, made.request.second);
        });
}

bool RawRequestPage::send()
{
    if (busy())
        return false;
    cancel_ = false;
    setBusy(true);
    const ConnectionSettings settings = settings_();
    ui_->target->setText(tr("Sent to %1").arg(QString::fromStdString(soap::maskedPasswords(settings.address()))));
    ui_->outcome->setPlainText(tr("Sending as written …"));
    // An empty SOAPAction field leaves the call's own; "" (two quotes) sends an empty one.
    const QString action = ui_->action->text();
    WrittenRequest request{body(), action.isEmpty() ? std::nullopt : std::optional(action.toStdString()),
                           ui_->contentType->currentIndex() == 1};
    task_.start<KeptSubmission>(
        this,
        [this, settings, request = std::move(request)] {
            return keptIn(history_, submitWritten(settings, request, cancel_));
        },
        [this](KeptSubmission sent) {
            // The outcome is shown and announced before a history error is thrown, so failing to
            // keep the call does not hide its answer.
            setBusy(false);
            showOutcome(sent.submission);
            emit submitted(sent.submission);
            if (!sent.historyError.empty())
                throw std::runtime_error(sent.historyError);
        });
    return true;
}

void RawRequestPage::cancel()
{
    cancel_ = true;
}

void RawRequestPage::showOutcome(const Submission& s)
{
    using Outcome = HistoryEntry::Outcome;
    // The arg calls with several arguments fill all places in one pass, so a "%2" inside a
    // server's fault text stays as it came instead of being taken for a place.
    const HistoryEntry& e = s.entry;
    QString text;
    if (e.outcome == Outcome::Answer)
        text = tr("EX_SUBRC: %1\nBTSSTATUS: %2").arg(QString::fromStdString(e.code), QString::fromStdString(e.status));
    else if (e.outcome == Outcome::Fault)
        text = tr("Fault\ncode: %1\nstring: %2\nactor: %3\ndetail: %4")
                   .arg(QString::fromStdString(e.faultCode), QString::fromStdString(e.faultString),
                        QString::fromStdString(e.faultActor), QString::fromStdString(e.faultDetail));
    else
        text = tr("Error: %1").arg(QString::fromStdString(e.error));
    // Parts that are missing are left out, a status of 0 among them. With status 200 and 0.0123
    // seconds the line begins "HTTP 200, 12.3 ms".
    QStringList details;
    if (e.httpStatus)
        details << tr("HTTP %1").arg(e.httpStatus);
    details << tr("%1 ms").arg(e.seconds * 1000, 0, 'f', 1);
    if (!s.raw.answer.empty())
        details << tr("%n byte(s) of answer", nullptr, static_cast<int>(bodyOf(s.raw.answer).size()));
    if (!e.address.empty())
        details << tr("to %1").arg(QString::fromStdString(e.address));
    ui_->target->setText(details.join(QStringLiteral(", ")));
    // Where the answer could not be read, its bytes show beside the reader's error.
    if (e.outcome == Outcome::Error && !s.raw.answer.empty())
        text += tr("\n\nThe answer as it came:\n") + QString::fromUtf8(s.raw.answer.data(), static_cast<qsizetype>(s.raw.answer.size()));
    if (const std::string verdict = contractText(s); !verdict.empty())
        text += QStringLiteral("\n\n") + QString::fromStdString(verdict);
    ui_->outcome->setPlainText(text);
}

/*
 * Builds a form with one editor per field of IM_CARWGHT, submits its values on a background task
 * and shows the answer, fault or error. The editors are kept in contract order, and values travel
 * in and out by position alone. A send copies the settings and values before the worker starts;
 * the function that takes the result releases the form, shows the outcome and emits submitted.
 */
#include "RecordPage.h"

#include "ExchangePage.h"

#include "ui_RecordPage.h"

#include "records/RecordFile.h"

#include "Target.h"


RecordPage::RecordPage(SettingsSource settings, History& history, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::RecordPage>()), settings_(std::move(settings)), history_(history)
{
    ui_->setupUi(this);
    // One editor per field of the record, as the contract describes the record.
    for (const soap::TPropInfo& field : IM_CARWGHT::ClassInfo().Properties) {
        auto* edit = new QLineEdit(ui_->recordBox);
        const QString name = QString::fromStdString(field.Name);
        edit->setObjectName(name);
        edit->setAccessibleName(name);
        ui_->fields->addRow(name, edit);
        // The position in fields_ is what ties a value to its field in values() and setValues(),
        // so this order must stay that of the contract's properties.
        fields_.push_back(edit);
    }
    setValues(testRecordRow().values);
    showTarget(settings_());
    // The tab order follows the form, then the buttons.
    QWidget* previous = fields_.back();
    for (QWidget* next : {static_cast<QWidget*>(ui_->send), static_cast<QWidget*>(ui_->cancel),
                          static_cast<QWidget*>(ui_->reset)}) {
        setTabOrder(previous, next);
        previous = next;
    }

    // The lambda drops the bool that clicked carries and lets send use its default, the empty
    // endpoint.
    connect(ui_->send, &QPushButton::clicked, this, [this] { send(); });
    connect(ui_->cancel, &QPushButton::clicked, this, &RecordPage::cancel);
    connect(ui_->reset, &QPushButton::clicked, this, [this] { setValues(testRecordRow().values); });
}

RecordPage::~RecordPage()
{
    // Raised before the join so that a running call can end early; the worker uses history_ and
    // cancel_ through this, so it must be finished before the members go.
    cancel_ = true;
    task_.join();
}

std::vector<std::string> RecordPage::values() const
{
    std::vector<std::string> values;
    for (const QLineEdit* field : fields_)
        values.push_back(field->text().toStdString());
    return values;
}

void RecordPage::setValues(const std::vector<std::string>& values)
{
    // The shorter of the two lists sets the end: three values change the first three fields and
    // leave the others as they are, and surplus values are ignored.
    for (std::size_t i = 0; i < fields_.size() && i < values.size(); ++i)
        fields_[i]->setText(QString::fromStdString(values[i]));
}

void RecordPage::showTarget(const ConnectionSettings& settings)
{
    if (!sending())
        ui_->target->setText(tr("Sends to %1").arg(targetOf(settings)));
}

bool RecordPage::send(const std::string& endpoint)
{
    if (sending())
        return false;
    ConnectionSettings settings = settings_();
    if (!endpoint.empty()) {
        // Only this call's copy of the settings changes. byWsdl is switched off so that the given
        // endpoint counts, not the one a WSDL names.
        settings.byWsdl = false;
        settings.endpoint = endpoint;
    }
    cancel_ = false;
    waiting_ = true;
    ui_->send->setEnabled(false);
    ui_->cancel->setEnabled(true);
    ui_->code->clear();
    ui_->status->clear();
    ui_->details->clear();
    ui_->problem->setPlainText(tr("Sending to %1 …").arg(targetOf(settings)));
    const bool lenient = ui_->lenientContract->isChecked();
    task_.start<KeptSubmission>(
        this,
        [this, settings, values = values(), lenient] {
            return keptIn(history_, submit(settings, values, cancel_, lenient));
        },
        [this](KeptSubmission sent) {
            // This has to come before showTarget, which does nothing while sending() is true.
            waiting_ = false;
            showTarget(settings_());
            ui_->send->setEnabled(true);
            ui_->cancel->setEnabled(false);
            showOutcome(sent.submission);
            emit submitted(sent.submission);
            // Thrown last, when the form is usable again and the outcome is on screen, so a
            // history that could not be written costs neither.
            if (!sent.historyError.empty())
                throw std::runtime_error(sent.historyError);
        });
    return true;
}

void RecordPage::cancel()
{
    cancel_ = true;
}

void RecordPage::showOutcome(const Submission& s)
{
    using Outcome = HistoryEntry::Outcome;
    const HistoryEntry& entry = s.entry;
    const std::size_t answerBytes = bodyOf(s.raw.answer).size();
    ui_->code->setText(QString::fromStdString(entry.code));
    ui_->status->setPlainText(QString::fromStdString(entry.status));
    QStringList details;
    if (entry.httpStatus)
        details << tr("HTTP %1").arg(entry.httpStatus);
    // A time of zero counts as none and is left out, as are a missing status, an empty answer and
    // an empty address.
    if (entry.seconds > 0)
        details << tr("%1 ms").arg(entry.seconds * 1000, 0, 'f', 1);
    if (answerBytes > 0)
        details << tr("%n byte(s) of answer", nullptr, static_cast<int>(answerBytes));
    if (!entry.address.empty())
        details << tr("to %1").arg(QString::fromStdString(entry.address));
    ui_->details->setText(details.join(QStringLiteral(", ")));
    // For an answer this stays empty unless the contract has a verdict, which also clears the
    // "Sending to" text.
    QString problem;
    if (entry.outcome == Outcome::Fault)
        problem = tr("Fault\ncode: %1\nstring: %2\nactor: %3\ndetail: %4")
                      .arg(QString::fromStdString(entry.faultCode), QString::fromStdString(entry.faultString),
                           QString::fromStdString(entry.faultActor), QString::fromStdString(entry.faultDetail));
    else if (entry.outcome == Outcome::Error)
        problem = tr("Error: %1").arg(QString::fromStdString(entry.error));
    // What the contract says of the answer comes last, so that an answer and its verdict read together.
    if (const std::string verdict = contractText(s); !verdict.empty())
        problem += (problem.isEmpty() ? QString() : QStringLiteral("\n\n")) + QString::fromStdString(verdict);
    ui_->problem->setPlainText(problem);
}

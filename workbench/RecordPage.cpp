#include "RecordPage.h"

#include "ui_RecordPage.h"

#include "records/RecordFile.h"

#include <QShortcut>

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
        fields_.push_back(edit);
    }
    setValues(testRecordRow().values);
    // The tab order follows the form, then the buttons.
    QWidget* previous = fields_.back();
    for (QWidget* next : {static_cast<QWidget*>(ui_->send), static_cast<QWidget*>(ui_->cancel),
                          static_cast<QWidget*>(ui_->reset)}) {
        setTabOrder(previous, next);
        previous = next;
    }

    connect(ui_->send, &QPushButton::clicked, this, &RecordPage::send);
    connect(ui_->cancel, &QPushButton::clicked, this, &RecordPage::cancel);
    connect(ui_->reset, &QPushButton::clicked, this, [this] { setValues(testRecordRow().values); });
    for (const auto key : {Qt::CTRL | Qt::Key_Return, Qt::CTRL | Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &RecordPage::send);
    }
}

RecordPage::~RecordPage()
{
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
    for (std::size_t i = 0; i < fields_.size() && i < values.size(); ++i)
        fields_[i]->setText(QString::fromStdString(values[i]));
}

bool RecordPage::send()
{
    if (sending())
        return false;
    cancel_ = false;
    waiting_ = true;
    ui_->send->setEnabled(false);
    ui_->cancel->setEnabled(true);
    ui_->code->clear();
    ui_->status->clear();
    ui_->problem->setPlainText(tr("Sending …"));
    struct Sent {
        Submission submission;
        std::string historyError;
    };
    task_.start<Sent>(
        this,
        [this, settings = settings_(), values = values()] {
            Sent sent{submit(settings, values, cancel_), {}};
            // Kept before it is shown, so that a crash loses nothing that was shown.
            try {
                sent.submission.entry.id = history_.append(sent.submission.entry, sent.submission.raw);
            } catch (const std::exception& e) {
                sent.historyError = e.what();
            }
            return sent;
        },
        [this](Sent sent) {
            waiting_ = false;
            ui_->send->setEnabled(true);
            ui_->cancel->setEnabled(false);
            showOutcome(sent.submission.entry);
            emit submitted(sent.submission);
            if (!sent.historyError.empty())
                throw std::runtime_error(sent.historyError);
        });
    return true;
}

void RecordPage::cancel()
{
    cancel_ = true;
}

void RecordPage::showOutcome(const HistoryEntry& entry)
{
    using Outcome = HistoryEntry::Outcome;
    ui_->code->setText(QString::fromStdString(entry.code));
    ui_->status->setText(QString::fromStdString(entry.status));
    QString problem;
    if (entry.outcome == Outcome::Fault)
        problem = tr("Fault\ncode: %1\nstring: %2\nactor: %3\ndetail: %4")
                      .arg(QString::fromStdString(entry.faultCode), QString::fromStdString(entry.faultString),
                           QString::fromStdString(entry.faultActor), QString::fromStdString(entry.faultDetail));
    else if (entry.outcome == Outcome::Error)
        problem = tr("Error: %1").arg(QString::fromStdString(entry.error));
    ui_->problem->setPlainText(problem);
}

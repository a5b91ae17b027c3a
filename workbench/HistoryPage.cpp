/*
 * Shows the kept exchanges and record-file runs in one table and passes on what the user picks.
 * HistoryPage::read() fetches both lists from the History, and HistoryModel::show() filters and
 * merges copies of them into shown_, from which data() answers the view cell by cell. A changed
 * filter reads again at once, while refresh() on a hidden page only marks it stale and showEvent()
 * catches up.
 */
#include "HistoryPage.h"

#include "ui_HistoryPage.h"

#include <QHeaderView>
#include <QUrl>

namespace {

// The order is that of Titles in headerData(), and Columns is their number. Summary has to stay
// the last real column: the constructor fits those before it to their contents and lets the last
// one stretch.
enum Column { Time, Shipment, Profile, Address, Path, Outcome, Status, Duration, Summary, Columns };

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// "host:port" of an address, its port named even where the scheme implies it.
QString hostAndPort(const std::string& address)
{
    const QUrl url(qs(address));
    if (!url.isValid() || url.host().isEmpty())
        return qs(address);
    const int port = url.port(url.scheme() == "https" ? 443 : 80);
    return url.host() + ":" + QString::number(port);
}

// The path of an address (and its query, as a WSDL's "?wsdl"); all of it where it is no URL.
QString pathOf(const std::string& address)
{
    const QUrl url(qs(address));
    // What does not parse as an address with a host leaves this cell empty; hostAndPort() shows
    // the whole text in the column beside it.
    if (!url.isValid() || url.host().isEmpty())
        return {};
    return url.path(QUrl::FullyEncoded) + (url.hasQuery() ? "?" + url.query(QUrl::FullyEncoded) : QString());
}

} // namespace

// Both lists have to come oldest first, as they are walked from their ends. An empty shipment or
// day and a negative outcome filter nothing. The reset drops the view's selection, and pointers
// that entry() or run() gave before are no longer valid.
void HistoryModel::show(const std::vector<HistoryEntry>& all, const std::vector<HistoryRun>& runs,
                        const QString& shipment, int outcome, const QString& day)
{
    beginResetModel();
    shown_.clear();
    const std::string wanted = shipment.toStdString();
    const std::string wantedDay = day.toStdString();
    auto e = all.rbegin();
    auto r = runs.rbegin();
    // A run has no one SHNUMBER or outcome to match, so either filter leaves the runs out.
    const bool withRuns = wanted.empty() && outcome < 0;
    // Newest first, the two merged by their time (UTC, so the texts sort as the times do).
    while (e != all.rend() || (withRuns && r != runs.rend())) {
        // With entries at 05:40 and 05:50 and a run at 05:45 the rows are 05:50, the run, 05:40.
        // At equal times the entry goes first.
        if (withRuns && r != runs.rend() && (e == all.rend() || r->time > e->time)) {
            if (wantedDay.empty() || r->time.starts_with(wantedDay))
                shown_.emplace_back(*r);
            ++r;
            continue;
        }
        // The SHNUMBER matches on any part of it, so 12 finds 0123; the day has to match the start
        // of the time.
        if ((wanted.empty() || e->shipment().find(wanted) != std::string::npos) &&
            (outcome < 0 || static_cast<int>(e->outcome) == outcome) &&
            (wantedDay.empty() || e->time.starts_with(wantedDay)))
            shown_.emplace_back(*e);
        ++e;
    }
    endResetModel();
}

int HistoryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int HistoryModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Columns;
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const bool tip = role == Qt::ToolTipRole;
    if (const HistoryRun* r = run(index.row())) {
        switch (index.column()) {
        case Time:
            // Skips the date and its T, eleven characters: 2026-12-18T05:40:12.345Z shows as
            // 05:40:12.345Z. The minimum keeps substr() from throwing on a shorter text.
            return tip ? qs(r->time) : qs(r->time.substr(std::min<std::size_t>(r->time.size(), 11)));
        case Shipment:
            return QStringLiteral("(record-file run)");
        case Profile:
            return qs(r->profile);
        case Address:
            return tip ? qs(r->address) : hostAndPort(r->address);
        case Path:
            return tip ? qs(r->address) : pathOf(r->address);
        case Outcome:
            return QStringLiteral("run");
        case Duration:
            return r->seconds > 0 ? QVariant(QString::number(r->seconds * 1000, 'f', 1)) : QVariant();
        case Summary:
            // Its exchanges that did not pass are listed beside it.
            return qs(r->file) + ": " + (r->summary.empty() ? QStringLiteral("cut off before it ended") : qs(r->summary));
        default:
            return {};
        }
    }
    const HistoryEntry& e = *entry(index.row());
    switch (index.column()) {
    case Time:
        // The day is the filter's; the whole time of day shows, the whole time in the tip.
        return tip ? qs(e.time) : qs(e.time.substr(std::min<std::size_t>(e.time.size(), 11)));
    case Shipment:
        return e.written ? QStringLiteral("(written body)")
               : e.run   ? qs(e.shipment()) + QStringLiteral(" (in a run)")
                         : qs(e.shipment());
    case Profile:
        return qs(e.profile);
    case Address:
        return tip ? qs(e.address) : hostAndPort(e.address);
    case Path:
        return tip ? qs(e.address) : pathOf(e.address);
    case Outcome:
        return outcomeName(e.outcome);
    case Status:
        return e.httpStatus ? QVariant(e.httpStatus) : QVariant();
    case Duration:
        return e.seconds > 0 ? QVariant(QString::number(e.seconds * 1000, 'f', 1)) : QVariant();
    case Summary:
        return qs(e.summary());
    }
    return {};
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return {};
    static const char* const Titles[] = {"Time (UTC)", "SHNUMBER", "Profile", "Host and port", "Path", "Outcome", "HTTP",
                                         "ms", "What came"};
    return Titles[section];
}

// The model is set before the first read(), which needs the table's selection model. The day is
// set before its signal is connected, so that it starts no read of its own.
HistoryPage::HistoryPage(const History& history, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::HistoryPage>()), history_(history)
{
    ui_->setupUi(this);
    ui_->entries->setModel(&model_);
    ui_->entries->horizontalHeader()->setStretchLastSection(true);
    // Short columns as wide as what they hold: nothing of a time or an address is cut.
    for (int column = 0; column < Summary; ++column)
        ui_->entries->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    ui_->day->setDate(QDate::currentDate());
    ui_->note->setText(qs(history_.note()));
    ui_->note->setVisible(!history_.note().empty());

    connect(ui_->shipment, &QLineEdit::textChanged, this, &HistoryPage::read);
    connect(ui_->outcome, &QComboBox::currentIndexChanged, this, &HistoryPage::read);
    connect(ui_->onDay, &QCheckBox::toggled, ui_->day, &QWidget::setEnabled);
    connect(ui_->onDay, &QCheckBox::toggled, this, &HistoryPage::read);
    connect(ui_->day, &QDateEdit::dateChanged, this, &HistoryPage::read);
    // Makes a slot that emits the given signal for the selected entry and does nothing when a run
    // or no row is selected.
    const auto withSelected = [this](void (HistoryPage::*signal)(const HistoryEntry&)) {
        return [this, signal] {
            if (const HistoryEntry* entry = selected())
                emit(this->*signal)(*entry);
        };
    };
    const auto open = [this] {
        const QModelIndexList rows = ui_->entries->selectionModel()->selectedRows();
        if (rows.isEmpty())
            return;
        if (const HistoryRun* run = model_.run(rows.front().row()))
            emit runOpenRequested(*run);
        else
            emit openRequested(*model_.entry(rows.front().row()));
    };
    connect(ui_->open, &QPushButton::clicked, this, open);
    connect(ui_->entries, &QTableView::activated, this, open);
    connect(ui_->sendAgain, &QPushButton::clicked, this, withSelected(&HistoryPage::sendAgainRequested));
    read();
}

HistoryPage::~HistoryPage() = default;

void HistoryPage::refresh()
{
    stale_ = true;
    if (isVisible())
        read();
}

void HistoryPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (stale_)
        read();
}

void HistoryPage::read()
{
    stale_ = false;
    // Taken before show(), whose reset clears the selection and replaces the entries.
    const std::uint64_t selectedId = selected() ? selected()->id : 0;
    // The outcome's index 0 becomes -1 and filters nothing; index 1 becomes 0, which is Answer.
    model_.show(history_.entries(), history_.runs(), ui_->shipment->text().trimmed(), ui_->outcome->currentIndex() - 1,
                ui_->onDay->isChecked() ? ui_->day->date().toString(Qt::ISODate) : QString());
    // Selects the same entry again wherever it now stands. If no entry was selected, or a run was,
    // the first row is taken; an entry the filter now hides leaves nothing selected.
    for (int row = 0; row < model_.rowCount(); ++row)
        if ((model_.entry(row) && model_.entry(row)->id == selectedId) || (selectedId == 0 && row == 0)) {
            ui_->entries->selectRow(row);
            break;
        }
}

// Null for a run too. The pointer leads into the model's rows and holds only until the next
// read().
const HistoryEntry* HistoryPage::selected() const
{
    const QModelIndexList rows = ui_->entries->selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : model_.entry(rows.front().row());
}

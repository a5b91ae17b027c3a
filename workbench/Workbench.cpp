/*
 * Builds the main window and joins its pages, which reach one another only through the signals and
 * callbacks wired in the constructor. The sending pages fetch the connection's settings through a
 * callback at the time they need them. A submission from the Record or raw request page comes back
 * through shown() to the exchange page, the history list and the status bar. In the other
 * direction, openEntry() and sendAgain() put a history entry back into the page it belongs to.
 * Closing passes through the questions about unsaved edits before anything is stored or cancelled.
 */
#include "Workbench.h"

#include "ui_Workbench.h"

#include "ConnectionPage.h"
#include "EditActions.h"
#include "ExchangePage.h"
#include "FilePage.h"
#include "HistoryPage.h"
#include "ProfileChooser.h"
#include "RawRequestPage.h"
#include "RecordPage.h"
#include "TitledDialogs.h"

#include "soap/UriReference.h"

#include <QCloseEvent>
#include <QMenu>
#include <QStatusBar>
#include <QMessageBox>
#include <QShortcut>
#include <QPushButton>
#include <QTimer>

Workbench::Workbench(QSettings& store, History& history, std::filesystem::path profiles, QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::Workbench>()), store_(store), kept_(history)
{
    ui_->setupUi(this);
    connection_ = new ConnectionPage(store_);
    // Each request for the settings first saves the connection page, so what is sent with and what
    // is stored agree. The page is reached through the window, so the settings are those of the
    // moment of the call, not of construction.
    const auto settings = [this] {
        connection_->save();
        return connection_->settings();
    };
    record_ = new RecordPage(settings, kept_);
    exchange_ = new ExchangePage;
    history_ = new HistoryPage(kept_);
    files_ = new FilePage(settings, kept_);
    // The raw request page gets a function, not a copy, so it sees the record's values as they are
    // when it asks.
    raw_ = new RawRequestPage(settings, [this] { return record_->values(); }, kept_);
    // The pages are made without a parent; addTab() gives them to the tab widget, which deletes
    // them. The order here gives the tabs the numbers in their titles.
    ui_->pages->addTab(connection_, tr("&1 Connection"));
    ui_->pages->addTab(record_, tr("&2 Record"));
    ui_->pages->addTab(exchange_, tr("&3 Raw exchange"));
    ui_->pages->addTab(history_, tr("&4 History"));
    ui_->pages->addTab(files_, tr("&5 Record files"));
    ui_->pages->addTab(raw_, tr("&6 Raw request"));
    ui_->pages->setCurrentWidget(record_);
    // The pages that send say where to, as the connection page stands.
    connect(connection_, &ConnectionPage::changed, this, [this] {
        // Reads the settings without save(), unlike the callback above: showing a target is no
        // reason to store a half-typed edit.
        const ConnectionSettings now = connection_->settings();
        record_->showTarget(now);
        files_->showTarget(now);
    });

    ui_->saveProfile->setDefaultAction(ui_->saveProfileAction);
    ui_->revertProfile->setDefaultAction(ui_->revertProfileAction);
    // Needs the connection page to exist, and keeps to the window as its parent.
    profiles_ = new ProfileChooser(std::move(profiles), *connection_,
                                   {ui_->profile, ui_->saveProfileAction, ui_->revertProfileAction, ui_->saveProfileAs,
                                    ui_->renameProfile, ui_->removeProfile},
                                   this);
    // The window's title names the profile in use, marked while the connection's edits of it are not saved.
    const auto titled = [this] {
        // Qt shows its modified mark in place of the [*], and only while setWindowModified() is
        // on, so the title is set first.
        const std::string& name = connection_->profileName();
        setWindowTitle(name.empty() ? tr("Weighing workbench")
                                    : tr("Weighing workbench — %1[*]").arg(QString::fromStdString(name)));
        setWindowModified(connection_->profileModified());
    };
    connect(connection_, &ConnectionPage::changed, this, titled);
    // The signal tells only of later changes, so the title is set once by hand; the warning below
    // gets its first state the same way.
    titled();

    ui_->insecureWarning->setVisible(connection_->settings().acceptAnyCertificate);
    connect(connection_, &ConnectionPage::insecureChanged, ui_->insecureWarning, &QWidget::setVisible);
    connect(record_, &RecordPage::submitted, this, &Workbench::shown);
    connect(raw_, &RawRequestPage::submitted, this, &Workbench::shown);
    connect(history_, &HistoryPage::openRequested, this, &Workbench::openEntry);
    connect(history_, &HistoryPage::runOpenRequested, this, [this](const HistoryRun& run) {
        // Opening another file replaces the table, so the tester is asked about unsaved edits
        // first, and a refusal leaves everything as it is.
        if (files_->mayDropEdits())
            openRecordFile(QString::fromStdString(run.file));
    });
    connect(history_, &HistoryPage::sendAgainRequested, this, &Workbench::sendAgain);
    // A long run adds exchanges quickly: the list is read again at most twice a second.
    auto* historyRefresh = new QTimer(this);
    historyRefresh->setSingleShot(true);
    historyRefresh->setInterval(500);
    connect(historyRefresh, &QTimer::timeout, history_, &HistoryPage::refresh);
    // A running timer is not restarted, or a steady stream of signals would put the refresh off
    // until the stream paused. Signals at 0, 100 and 400 ms bring one refresh, at 500 ms.
    connect(files_, &FilePage::historyChanged, historyRefresh, [historyRefresh] {
        if (!historyRefresh->isActive())
            historyRefresh->start();
    });
    // The end of a run refreshes at once, without waiting for the timer.
    connect(files_, &FilePage::runFinished, history_, &HistoryPage::refresh);
    // Every save and export says what it wrote and where.
    const auto say = [this](const QString& message) { statusBar()->showMessage(message); };
    connect(files_, &FilePage::wrote, this, say);
    connect(exchange_, &ExchangePage::wrote, this, say);
    connect(profiles_, &ProfileChooser::wrote, this, say);
    connect(files_, &FilePage::exchangeRequested, this, [this](const RawExchange& raw) {
        exchange_->show(raw);
        ui_->pages->setCurrentWidget(exchange_);
    });

    connect(ui_->openRecordFileAction, &QAction::triggered, this, [this] {
        ui_->pages->setCurrentWidget(files_);
        files_->askToOpen();
    });
    connect(ui_->saveRecordsAction, &QAction::triggered, files_, &FilePage::askToSave);
    connect(ui_->quitAction, &QAction::triggered, this, &QWidget::close);
    connect(ui_->aboutAction, &QAction::triggered, this, [this] {
        QMessageBox::about(this, tr("About the weighing workbench"),
                           tr("Weighing workbench %1\n\nSends the tester's own weighing records to the TALUN_0602 "
                              "weighing service, shows the raw exchange and keeps a history of every exchange.")
                               .arg(QCoreApplication::applicationVersion()));
    });
    auto* edit = new EditActions({ui_->undoAction, ui_->redoAction, ui_->cutAction, ui_->copyAction, ui_->pasteAction,
                                  ui_->selectAllAction, ui_->findAction, ui_->findNextAction, ui_->findPreviousAction},
                                 *ui_->findBar, this);
    // What the tester did in the widget since the focus came shows when the menu opens.
    connect(ui_->editMenu, &QMenu::aboutToShow, edit, &EditActions::update);
    // A message too long for the bar shows whole in its tip.
    connect(statusBar(), &QStatusBar::messageChanged, statusBar(), &QWidget::setToolTip);
    // Ctrl+Return sends from anywhere in the window while the Record or the raw request page is shown.
    for (const auto key : {Qt::CTRL | Qt::Key_Return, Qt::CTRL | Qt::Key_Enter}) {
        // Return and the keypad's Enter are different keys to Qt, so each gets its own shortcut.
        // On the other pages it does nothing.
        auto* send = new QShortcut(QKeySequence(key), this);
        connect(send, &QShortcut::activated, this, [this] {
            if (ui_->pages->currentWidget() == record_)
                record_->send();
            else if (ui_->pages->currentWidget() == raw_)
                raw_->send();
        });
    }

    // On a first start the stored value is empty; restoreGeometry() then refuses it and the window
    // keeps its default size.
    restoreGeometry(store_.value("window/geometry").toByteArray());
    // The bar holds one message at a time, so the history's note goes before the profiles'. This
    // comes after the tip's connection above, so that a long note shows whole there too.
    if (!kept_.note().empty())
        statusBar()->showMessage(QString::fromStdString(kept_.note()));
    else if (!profiles_->note().empty())
        statusBar()->showMessage(QString::fromStdString(profiles_->note()));
}

// Defined here because unique_ptr can delete Ui::Workbench only where the type is complete, as it
// is with ui_Workbench.h included.
Workbench::~Workbench() = default;

// Takes a submission from either sending page. The current page stays in front; the exchange page
// is only filled.
void Workbench::shown(const Submission& s)
{
    exchange_->show(s.raw);
    history_->refresh();
    statusBar()->showMessage(QString::fromStdString(s.entry.time + "  " + s.entry.summary()));
}

void Workbench::openEntry(const HistoryEntry& entry)
{
    if (entry.written) {
        // A body as the tester wrote it opens where it was written, as it went out.
        const RawExchange raw = kept_.exchange(entry.id);
        // A written entry carries no record values, so body and action are taken back out of the
        // raw request the history kept.
        raw_->setRequest(bodyOf(raw.request), soapActionOf(raw.request));
        exchange_->show(raw);
        ui_->pages->setCurrentWidget(raw_);
        return;
    }
    const RawExchange raw = kept_.exchange(entry.id);
    record_->setValues(entry.record);
    // The history keeps the exchange, not the contract's verdict on it.
    record_->showOutcome(Submission{entry, raw, std::nullopt});
    exchange_->show(raw);
    ui_->pages->setCurrentWidget(record_);
}

void Workbench::sendAgain(const HistoryEntry& entry)
{
    // The entry is loaded into the raw request page and sent from there, without the question
    // about the address below.
    if (entry.written) {
        openEntry(entry);
        raw_->send();
        return;
    }
    // Again where it went, unless the tester chooses the connection as it is now.
    std::string to = entry.address;
    const ConnectionSettings now = connection_->settings();
    // Masked before it is compared, since submitted() keeps the address it posted to in masked
    // form; otherwise an address with a password would differ from itself.
    const std::string current = soap::maskedPasswords(now.address());
    // In WSDL mode the question is put every time, because the endpoint is known only once the
    // WSDL is read and cannot be compared here. Otherwise it is put only when the addresses
    // differ, and an entry without an address skips it.
    if (!to.empty() && (now.byWsdl || to != current)) {
        QMessageBox question(QMessageBox::Question, tr("Send again"),
                             tr("This exchange was sent to %1. The connection now points to %2.")
                                 .arg(QString::fromStdString(to),
                                      now.byWsdl ? tr("the endpoint the WSDL %1 names").arg(QString::fromStdString(current))
                                                 : QString::fromStdString(current)),
                             QMessageBox::Cancel, this);
        QPushButton* there = question.addButton(tr("Send to %1").arg(QString::fromStdString(to)), QMessageBox::AcceptRole);
        QPushButton* connectionNow = question.addButton(tr("Send to the connection"), QMessageBox::AcceptRole);
        question.setDefaultButton(there);
        fitTitle(question);
        question.exec();
        // An emptied address stands for the connection as it is now. Cancel, or closing the
        // question, returns before the Record page is touched, so the values there are kept.
        if (question.clickedButton() == connectionNow)
            to.clear();
        else if (question.clickedButton() != there)
            return;
    }
    // The values go into the page before send(), which takes no record of its own, only the
    // address.
    record_->setValues(entry.record);
    ui_->pages->setCurrentWidget(record_);
    record_->send(to);
}

void Workbench::openRecordFile(const QString& path)
{
    // Asks nothing about unsaved edits here; the history's handler calls mayDropEdits() before it
    // comes to this.
    files_->open(path);
    ui_->pages->setCurrentWidget(files_);
}

void Workbench::closeEvent(QCloseEvent* event)
{
    // The window stays unless every question lets it go: a save that fails on the way keeps it too.
    event->ignore();
    // The second question is not put when the first is refused.
    if (!files_->mayDropEdits() || !profiles_->mayLeaveProfile())
        return;
    // Reached only once both questions let the window go, so a close that is refused neither
    // stores the geometry nor stops a call or run under way.
    connection_->save();
    store_.setValue("window/geometry", saveGeometry());
    record_->cancel();
    files_->cancel();
    event->accept();
}

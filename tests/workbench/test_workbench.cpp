// The workbench driven as a tester drives it, its controls found by their
// accessible names, against the demo service and loopback servers.
#include "ConnectionPage.h"
#include "ExchangePage.h"
#include "FilePage.h"
#include "History.h"
#include "HistoryPage.h"
#include "RawRequestPage.h"
#include "RecordPage.h"
#include "Workbench.h"
#include "WorkbenchApplication.h"

#include "support/DemoProcess.h"
#include "support/HeldCalls.h"
#include "support/LoopbackServer.h"
#include "support/RawServer.h"
#include "support/RecordTexts.h"
#include "support/RunProgram.h"
#include "support/SilentServer.h"
#include "support/TempFile.h"
#include "support/Answers.h"
#include "records/Profiles.h"
#include "support/GoldenRequest.h"
#include "service/TALUN_0602.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabBar>
#include <QXmlStreamReader>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QInputDialog>
#include <QMessageBox>
#include <QUrl>
#include <QSpinBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTabWidget>
#include <QWindow>
#include <QAction>
#include <QTimer>
#include <QTest>

#include <filesystem>
#include <thread>
#include <fstream>
#include <sqlite3.h>

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <regex>

namespace {

using namespace std::chrono_literals;

WorkbenchApplication& application()
{
    return *static_cast<WorkbenchApplication*>(QCoreApplication::instance());
}

// Runs the event loop until `done` holds or `limit` passes; whether it held.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QTest::qWait(5);
    }
    return true;
}

// A history of the test's own: its database and the files SQLite keeps beside it, removed with the test.
struct HistoryFiles {
    TempFile database{"history.db"};
    ~HistoryFiles()
    {
        for (const char* part : {"-wal", "-shm", "-journal"})
            std::filesystem::remove(database.path + part);
    }
    // What is kept on disk, the write-ahead log included.
    std::string bytes() const { return readFile(database.path) + readFile(database.path + "-wal"); }
};

// A workbench with settings and history of the test's own, which a restart builds anew over the same files.
struct Bench {
    TempFile settingsFile{"workbench.ini"};
    TempFile profilesFile{"profiles.json"};
    HistoryFiles historyFiles;
    const TempFile& historyFile = historyFiles.database;
    QSettings store{QString::fromStdString(settingsFile.path), QSettings::IniFormat};
    std::unique_ptr<History> history;
    std::unique_ptr<Workbench> window;
    QStringList errors;

    Bench()
    {
        start();
        application().errorBox().setPresenter([this](const QString&, const QString& text) { errors << text; });
    }
    ~Bench()
    {
        window.reset();
        application().errorBox().setPresenter({});
    }

    void start()
    {
        history = std::make_unique<History>(historyFile.path);
        window = std::make_unique<Workbench>(store, *history, profilesFile.path);
        window->show();
        // Shortcuts reach only the active window.
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void restart()
    {
        window->close();
        window.reset();
        history.reset();
        start();
    }

    template <class Control>
    Control* control(const QString& accessibleName) const
    {
        for (Control* c : window->findChildren<Control*>())
            if (c->accessibleName() == accessibleName)
                return c;
        ADD_FAILURE() << "no control named " << accessibleName.toStdString();
        return nullptr;
    }
    void setEndpoint(const std::string& url) const
    {
        control<QLineEdit>("Endpoint address")->setText(QString::fromStdString(url));
    }
    // Sends the editor's record with Ctrl+Return and waits for the outcome.
    void sendFromKeyboard() const
    {
        QLineEdit* field = control<QLineEdit>("SHNUMBER");
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
        ASSERT_TRUE(window->record().sending());
        ASSERT_TRUE(waitUntil([&] { return !window->record().sending(); }));
    }
    // The text of a field, or of a box (BTSSTATUS, which wraps).
    QString shown(const QString& name) const
    {
        for (QLineEdit* field : window->findChildren<QLineEdit*>())
            if (field->accessibleName() == name)
                return field->text();
        return control<QPlainTextEdit>(name)->toPlainText();
    }
    // Answers the input dialog the next step opens with `text`.
    void answerNextInput(const QString& text) const
    {
        QTimer::singleShot(0, [text] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            dialog->setTextValue(text);
            dialog->accept();
        });
    }
    // Keys reach the window again once a dialog is gone.
    void activate() const
    {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // Chooses the profile `name` from the list as a tester does; "" chooses none.
    void chooseProfile(const QString& name) const
    {
        auto* list = control<QComboBox>("Connection profile");
        const int index = name.isEmpty() ? 0 : list->findData(name);
        ASSERT_GE(index, 0) << name.toStdString();
        list->setCurrentIndex(index);
        emit list->activated(index);
    }
    // The title as the window shows it, the mark of edits resolved.
    QString shownTitle() const { return window->windowHandle()->title(); }
    // Writes a profiles file of these names and endpoints and starts the window again over it.
    void startWithProfiles(const std::vector<std::pair<std::string, std::string>>& endpoints)
    {
        Profiles file(profilesFile.path);
        for (const auto& [name, endpoint] : endpoints) {
            ConnectionProfile profile;
            profile.name = name;
            profile.endpoint = endpoint;
            file.put(profile);
        }
        file.save();
        restart();
    }
    // weighing-cli run with `args` over the profiles the workbench keeps.
    ProgramRun cliWithProfiles(const std::vector<std::string>& args) const;
    // Answers the question the next step asks with the button whose text starts with `answer`.
    void answerNextQuestion(const QString& answer) const
    {
        QTimer::singleShot(0, [answer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            for (QAbstractButton* button : box->buttons())
                if (button->text().startsWith(answer))
                    return button->click();
            ADD_FAILURE() << "no button " << answer.toStdString();
        });
    }
};

} // namespace

TEST(Workbench, AnEditedFieldIsSentAsWrittenAndItsExchangeKept)
{
    DemoProcess demo;
    Bench bench;
    bench.setEndpoint(demo.endpoint());
    bench.control<QLineEdit>("VEHICLE")->setText("'0009990001'");
    bench.sendFromKeyboard();

    EXPECT_EQ(bench.shown("EX_SUBRC"), "0");
    // The demo names the vehicle it was sent in its status.
    EXPECT_TRUE(bench.shown("BTSSTATUS").contains("vehicle 0009990001 accepted")) << bench.shown("BTSSTATUS").toStdString();
    const RawExchange& raw = bench.window->exchange().exchange();
    EXPECT_NE(raw.request.find("<VEHICLE xsi:type=\"xsd:string\">'0009990001'</VEHICLE>"), std::string::npos)
        << raw.request;
    EXPECT_TRUE(raw.answer.starts_with("HTTP/1.1 200 OK\r\n")) << raw.answer.substr(0, 100);

    const auto entries = bench.history->entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].record.at(3), "'0009990001'");
    EXPECT_EQ(entries[0].address, demo.endpoint());
    EXPECT_EQ(entries[0].outcome, HistoryEntry::Outcome::Answer);
    EXPECT_EQ(bench.history->exchange(entries[0].id).request, raw.request);
    EXPECT_TRUE(bench.errors.isEmpty()) << bench.errors.join("\n").toStdString();
}

TEST(Workbench, TheRawViewHoldsTheBytesTheServerReceived)
{
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
                               std::to_string(UsualAnswer.size()) + "\r\n\r\n" + UsualAnswer;
    RawServer server(answer);
    Bench bench;
    bench.setEndpoint(server.url());
    bench.sendFromKeyboard();

    ASSERT_EQ(server.requests().size(), 1u);
    const RawExchange& raw = bench.window->exchange().exchange();
    EXPECT_EQ(raw.request, server.requests().front());
    EXPECT_EQ(raw.answer, answer);
    EXPECT_EQ(bench.shown("EX_SUBRC"), "0");

    // Shown as indented XML, the body is laid out anew; saved, it is the bytes.
    bench.control<QAbstractButton>("Show indented XML")->click();
    const QString indented = bench.control<QPlainTextEdit>("Answer")->toPlainText();
    EXPECT_TRUE(indented.startsWith("HTTP/1.1 200 OK")) << indented.toStdString();
    EXPECT_TRUE(indented.contains(QRegularExpression("\n  <[A-Za-z-]+:Body"))) << indented.toStdString();
    TempFile saved("answer.bin");
    bench.control<QAbstractButton>("Show the exact bytes")->click();
    ExchangePage::saveBytes(QString::fromStdString(saved.path), bench.window->exchange().exchange().answer);
    EXPECT_EQ(readFile(saved.path), answer);
    // The body alone, to be posted again as it is: the request's is the bytes the server read after the head.
    const std::string request = server.requests().front();
    EXPECT_EQ(bodyOf(raw.request), request.substr(request.find("\r\n\r\n") + 4));
    EXPECT_EQ(bodyOf("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nA: b\r\n\r\n<x>\r\n\r\n</x>"),
              "<x>\r\n\r\n</x>");
}

TEST(Workbench, NeitherThePasswordNorItsAuthorizationIsShownOrKept)
{
    LoopbackServer service(forWeigherOnly(answerWith(UsualAnswer, "text/xml")));
    Bench bench;
    bench.setEndpoint(service.url());
    bench.control<QLineEdit>("User name")->setText("weigher");
    bench.control<QLineEdit>("Password")->setText("s3cret");
    bench.sendFromKeyboard();
    ASSERT_EQ(bench.shown("EX_SUBRC"), "0");

    const RawExchange& raw = bench.window->exchange().exchange();
    EXPECT_NE(raw.request.find("Authorization: ***\r\n"), std::string::npos) << raw.request;
    const std::string kept = readFile(bench.historyFile.path) + readFile(bench.historyFile.path + "-wal");
    for (const std::string& shown : {raw.request, kept}) {
        EXPECT_EQ(shown.find("s3cret"), std::string::npos);
        EXPECT_EQ(shown.find("d2VpZ2hlcjpzM2NyZXQ"), std::string::npos);   // weigher:s3cret in Base64
    }
    bench.restart();
    EXPECT_TRUE(bench.control<QLineEdit>("Password")->text().isEmpty());
    EXPECT_EQ(bench.control<QLineEdit>("User name")->text(), "weigher");
    EXPECT_EQ(readFile(bench.settingsFile.path).find("s3cret"), std::string::npos);
}

// What the workbench keeps for itself is its owner's alone, and an address
// is kept and shown without the password it may hold.
TEST(Workbench, KeepsItsFilesForItsOwnerAndNoPasswordOfAnAddress)
{
    DemoProcess demo;
    Bench bench;
    const std::string endpoint = demo.endpoint();
    bench.setEndpoint("http://bob:s3cret@" + endpoint.substr(7));
    bench.sendFromKeyboard();
    ASSERT_EQ(bench.shown("EX_SUBRC"), "0");
    ASSERT_EQ(bench.history->size(), 1u);
    EXPECT_EQ(bench.history->entries()[0].address, "http://bob:***@" + endpoint.substr(7));
    for (const std::string& kept : {bench.history->entries()[0].address, readFile(bench.settingsFile.path)}) {
        EXPECT_EQ(kept.find("s3cret"), std::string::npos) << kept.substr(0, 300);
        EXPECT_NE(kept.find("bob:***@"), std::string::npos) << kept.substr(0, 300);
    }
#ifndef _WIN32
    for (const std::string& file : {bench.historyFile.path, bench.settingsFile.path})
        EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
            << file;
#endif
}

TEST(Workbench, CancelGivesUpACallTheServerNeverAnswersWithinASecond)
{
    SilentServer server;
    Bench bench;
    bench.setEndpoint(server.url());
    bench.control<QAbstractButton>("Send")->click();
    ASSERT_TRUE(bench.window->record().sending());
    // The window keeps turning its event loop while the call waits: a timer of its own fires
    // again and again, and the call is still under way.
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(1);
    ASSERT_TRUE(waitUntil([&] { return ticks >= 20; }));
    EXPECT_TRUE(bench.window->record().sending());
    const auto asked = std::chrono::steady_clock::now();
    bench.control<QAbstractButton>("Cancel the call")->click();
    ASSERT_TRUE(waitUntil([&] { return !bench.window->record().sending(); }));
    // A call is given up within about a second of Cancel; 10 s bounds that generously, under
    // ThreadSanitizer too, and stays far below the 60 s after which the binding itself would
    // give up on a silent server.
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_LT(took, 10s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_TRUE(bench.control<QPlainTextEdit>("Fault or error")->toPlainText().contains("cancelled"));
    ASSERT_EQ(bench.history->size(), 1u);
    EXPECT_EQ(bench.history->entries()[0].outcome, HistoryEntry::Outcome::Error);
}

TEST(Workbench, TheHistoryIsThereAfterARestartAndOpensInTheEditor)
{
    DemoProcess demo;
    Bench bench;
    bench.setEndpoint(demo.endpoint());
    bench.control<QLineEdit>("SHNUMBER")->setText("'7000000001'");
    bench.sendFromKeyboard();
    bench.control<QLineEdit>("SHNUMBER")->setText("'7000000002'");
    bench.sendFromKeyboard();
    const RawExchange second = bench.window->exchange().exchange();

    bench.restart();
    EXPECT_EQ(bench.control<QLineEdit>("Endpoint address")->text().toStdString(), demo.endpoint());
    ASSERT_EQ(bench.history->size(), 2u);
    QAbstractItemView* list = bench.control<QAbstractItemView>("Exchanges, newest first");
    EXPECT_EQ(list->model()->rowCount(), 2);
    bench.control<QLineEdit>("Filter by SHNUMBER")->setText("7000000001");
    EXPECT_EQ(list->model()->rowCount(), 1);
    bench.control<QLineEdit>("Filter by SHNUMBER")->clear();
    bench.control<QComboBox>("Filter by outcome")->setCurrentText("error");
    EXPECT_EQ(list->model()->rowCount(), 0);
    bench.control<QComboBox>("Filter by outcome")->setCurrentText("answer");
    EXPECT_EQ(list->model()->rowCount(), 2);

    // The newest is first and selected: it opens in the editor and the raw view.
    bench.control<QLineEdit>("SHNUMBER")->clear();
    bench.control<QAbstractButton>("Open the exchange in the editor and the raw view")->click();
    EXPECT_EQ(bench.shown("SHNUMBER"), "'7000000002'");
    EXPECT_EQ(bench.shown("EX_SUBRC"), "0");
    EXPECT_EQ(bench.window->exchange().exchange().request, second.request);
    EXPECT_EQ(bench.window->exchange().exchange().answer, second.answer);

    bench.control<QAbstractButton>("Send the record again")->click();
    ASSERT_TRUE(waitUntil([&] { return !bench.window->record().sending(); }));
    ASSERT_EQ(bench.history->size(), 3u);
    EXPECT_EQ(bench.history->entries().back().shipment(), "'7000000002'");
}

// Send again goes where the entry went, though the connection points
// elsewhere now, unless the tester chooses the connection; the History page
// shows the whole time of day and the host and port it went to.
TEST(Workbench, SendAgainGoesWhereTheEntryWentOrWhereTheTesterChooses)
{
    LoopbackServer first(answerWith(UsualAnswer, "text/xml"));
    LoopbackServer second(answerWith(UsualAnswer, "text/xml"));
    Bench bench;
    bench.startWithProfiles({{"test", first.url()}});
    bench.chooseProfile("test");
    EXPECT_TRUE(bench.control<QLabel>("Where Send posts to")->text().contains(QString::fromStdString(first.url())));
    bench.sendFromKeyboard();
    bench.setEndpoint(second.url());
    bench.window->findChild<QTabWidget*>()->setCurrentIndex(3);

    QAbstractItemView* list = bench.control<QAbstractItemView>("Exchanges, newest first");
    const auto cell = [&](const char* title, int role = Qt::DisplayRole) {
        for (int column = 0; column < list->model()->columnCount(); ++column)
            if (list->model()->headerData(column, Qt::Horizontal).toString() == title)
                return list->model()->index(0, column).data(role);
        ADD_FAILURE() << "no column " << title;
        return QVariant();
    };
    const QString time = cell("Time (UTC)").toString();
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\dZ$").match(time).hasMatch()) << time.toStdString();
    const QUrl url(QString::fromStdString(first.url()));
    // Where it went, in parts: the profile, the host and port, the path; the whole address in the tip.
    EXPECT_EQ(cell("Profile").toString(), "test");
    EXPECT_EQ(cell("Host and port").toString(), "127.0.0.1:" + QString::number(url.port()));
    EXPECT_EQ(cell("Path").toString(), "/TALUN_0602/TALUN_0602.asmx");
    EXPECT_EQ(cell("Host and port", Qt::ToolTipRole).toString().toStdString(), first.url());
    EXPECT_EQ(cell("HTTP").toInt(), 200);

    bench.answerNextQuestion("Send to " + QString::fromStdString(first.url()));
    bench.control<QAbstractButton>("Send the record again")->click();
    ASSERT_TRUE(waitUntil([&] { return !bench.window->record().sending(); }));
    EXPECT_EQ(first.requests().size(), 2u);
    EXPECT_EQ(second.requests().size(), 0u);
    EXPECT_EQ(bench.history->entries().back().address, first.url());

    bench.window->findChild<QTabWidget*>()->setCurrentIndex(3);
    bench.answerNextQuestion("Send to the connection");
    bench.control<QAbstractButton>("Send the record again")->click();
    ASSERT_TRUE(waitUntil([&] { return !bench.window->record().sending(); }));
    EXPECT_EQ(second.requests().size(), 1u);
    EXPECT_EQ(bench.history->entries().back().address, second.url());
    EXPECT_EQ(bench.history->entries().back().profile, "test (edited, not saved)");
    EXPECT_TRUE(bench.control<QLabel>("HTTP status, time and size")->text().startsWith("HTTP 200, "));
}

// The raw request page starts from the bytes the record would send, posts
// what is written exactly as written, and shows what came: the demo's fault
// for a body without Body, and the reader's error beside the raw answer for
// an answer that is no XML. Written calls are kept in the history, marked.
TEST(Workbench, ARequestAsWrittenIsPostedAsWrittenAndItsOutcomeShown)
{
    DemoProcess demo;
    Bench bench;
    bench.setEndpoint(demo.endpoint());
    RawRequestPage& raw = bench.window->rawRequest();
    bench.window->findChild<QTabWidget*>()->setCurrentWidget(&raw);
    ASSERT_TRUE(waitUntil([&] { return !raw.busy() && !raw.body().empty(); }));
    EXPECT_EQ(raw.body(), goldenRequest());
    EXPECT_EQ(bench.control<QLineEdit>("SOAPAction")->text().toStdString(), TALUN_0602::DefaultSoapAction());

    bench.control<QPlainTextEdit>("Written body")
        ->setPlainText("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Header/></s:Envelope>");
    QTest::keyClick(bench.control<QAbstractButton>("Send as written"), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !raw.busy(); }));
    EXPECT_TRUE(bench.shown("Outcome of the written call").startsWith("Fault\ncode: soap:Client\nstring: The envelope has no Body"))
        << bench.shown("Outcome of the written call").toStdString();
    ASSERT_EQ(bench.history->entries().size(), 1u);
    EXPECT_TRUE(bench.history->entries()[0].written);
    EXPECT_EQ(bodyOf(bench.window->exchange().exchange().request),
              "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Header/></s:Envelope>");

    RawServer notXml("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 7\r\n\r\nnot xml");
    bench.setEndpoint(notXml.url());
    ASSERT_TRUE(raw.send());
    ASSERT_TRUE(waitUntil([&] { return !raw.busy(); }));
    const QString outcome = bench.shown("Outcome of the written call");
    EXPECT_TRUE(outcome.startsWith("Error: ")) << outcome.toStdString();
    // The answer's lines as they came (the box shows each line end as a line break).
    EXPECT_TRUE(QString(outcome).remove('\r').endsWith(
        "The answer as it came:\nHTTP/1.1 200 OK\nContent-Type: text/xml\nContent-Length: 7\n\nnot xml"))
        << outcome.toStdString();
    ASSERT_EQ(notXml.requests().size(), 1u);
    EXPECT_EQ(bodyOf(notXml.requests()[0]),
              "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Header/></s:Envelope>");
}

// The Record page says what the contract makes of an answer: an ordinary answer with 500 breaks
// it, the demo's answer keeps it, and judged leniently the difference is a note.
TEST(Workbench, TheRecordPageShowsTheContractsVerdict)
{
    LoopbackServer service(answerWith(UsualAnswer, "text/xml; charset=utf-8", 500));
    Bench bench;
    bench.setEndpoint(service.url());
    bench.sendFromKeyboard();
    EXPECT_EQ(bench.shown("EX_SUBRC"), "0");
    const std::string difference = "the answer came with HTTP status 500, where an answer that is no fault comes with 200";
    EXPECT_EQ(bench.shown("Fault or error").toStdString(), "Breaks the contract:\n- " + difference);

    bench.control<QCheckBox>("Judge the contract leniently")->setChecked(true);
    bench.sendFromKeyboard();
    EXPECT_EQ(bench.shown("Fault or error").toStdString(),
              "By the contract.\nNote: not held against the verdict (lenient contract): " + difference);

    DemoProcess demo;
    bench.control<QCheckBox>("Judge the contract leniently")->setChecked(false);
    bench.setEndpoint(demo.endpoint());
    bench.sendFromKeyboard();
    EXPECT_EQ(bench.shown("Fault or error").toStdString(), "By the contract.");
}

// Environment variables set (or unset, without a value) while it lives, as they were after.
class Variables {
public:
    explicit Variables(std::vector<std::pair<const char*, std::optional<QByteArray>>> values)
    {
        for (const auto& [name, value] : values) {
            kept_.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
            value ? qputenv(name, *value) : qunsetenv(name);
        }
    }
    ~Variables()
    {
        for (const auto& [name, value] : kept_)
            value ? qputenv(name, *value) : qunsetenv(name);
    }

private:
    std::vector<std::pair<const char*, std::optional<QByteArray>>> kept_;
};

ProgramRun Bench::cliWithProfiles(const std::vector<std::string>& args) const
{
    const std::filesystem::path config = std::filesystem::path(profilesFile.path + "-config");
    std::filesystem::create_directories(config / "weighing-client");
    std::filesystem::copy_file(profilesFile.path, config / "weighing-client" / "profiles.json");
    ProgramRun run;
    {
        const Variables profiles({{"XDG_CONFIG_HOME", config.string().c_str()}, {"APPDATA", config.string().c_str()}});
        run = cli(args);
    }
    std::filesystem::remove_all(config);
    return run;
}

// A profile made in the workbench is chosen, named in the title and on the
// Record page, takes the connection's edits when saved, and is read by
// weighing-cli --profile; choosing no profile leaves the settings.
TEST(Workbench, AProfileMadeInTheWorkbenchIsChosenAndReadByTheCli)
{
    DemoProcess demo;
    Bench bench;
    bench.setEndpoint(demo.endpoint());
    bench.answerNextInput("demo here");
    bench.control<QAbstractButton>("Save the connection as a new profile")->click();
    bench.activate();
    EXPECT_EQ(bench.shownTitle(), "Weighing workbench — demo here");
    EXPECT_TRUE(bench.control<QLabel>("Where Send posts to")->text().endsWith("(profile demo here)"));
    bench.control<QDoubleSpinBox>("Time limit per call in seconds")->setValue(7);
    QTest::keyClick(bench.window.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    const Profiles saved(bench.profilesFile.path);
    ASSERT_EQ(saved.all().size(), 1u);
    EXPECT_EQ(saved.all()[0].endpoint, demo.endpoint());
    EXPECT_EQ(saved.all()[0].timeLimit, 7);

    const ProgramRun submitted = bench.cliWithProfiles({"submit", "--profile", "demo here"});
    EXPECT_EQ(submitted.exitCode, 0) << submitted.err;
    EXPECT_EQ(submitted.out, "0\n" + DemoAcceptsTestRecord + "\nendpoint: " + demo.endpoint() + "\n");

    bench.chooseProfile("");
    EXPECT_EQ(bench.shownTitle(), "Weighing workbench");
    EXPECT_EQ(bench.control<QLineEdit>("Endpoint address")->text().toStdString(), demo.endpoint());
}

// The tester's sequence: the profile "test" edited to production's address
// and saved as new as "production". "test" stays as it was saved, for the
// workbench and for weighing-cli --profile test alike; a Send on the way
// posts where the page points and writes no profile.
TEST(WorkbenchProfiles, SaveAsNewLeavesTheProfileItBeganFromAsSaved)
{
    LoopbackServer test(answerWith(UsualAnswer, "text/xml")), production(answerWith(UsualAnswer, "text/xml"));
    Bench bench;
    bench.startWithProfiles({{"test", test.url()}});
    bench.chooseProfile("test");
    EXPECT_EQ(bench.shownTitle(), "Weighing workbench — test");
    bench.setEndpoint(production.url());
    // Marked in the title, the list and where Send says it posts to.
    EXPECT_TRUE(bench.window->isWindowModified());
    EXPECT_EQ(bench.shownTitle(), "Weighing workbench — test*");
    EXPECT_EQ(bench.control<QComboBox>("Connection profile")->currentText(), "test *");
    EXPECT_TRUE(bench.control<QLabel>("Where Send posts to")->text().endsWith("(profile test, edited and not saved)"))
        << bench.control<QLabel>("Where Send posts to")->text().toStdString();
    bench.sendFromKeyboard();
    EXPECT_EQ(production.requests().size(), 1u);
    EXPECT_EQ(Profiles(bench.profilesFile.path).named("test").endpoint, test.url());

    bench.answerNextInput("production");
    bench.control<QAbstractButton>("Save the connection as a new profile")->click();
    const Profiles saved(bench.profilesFile.path);
    ASSERT_EQ(saved.all().size(), 2u);
    EXPECT_EQ(saved.named("test").endpoint, test.url());
    EXPECT_EQ(saved.named("production").endpoint, production.url());
    EXPECT_EQ(bench.shownTitle(), "Weighing workbench — production");
    EXPECT_FALSE(bench.window->isWindowModified());
    EXPECT_EQ(bench.window->statusBar()->currentMessage().toStdString(),
              "Saved the new profile production in " + bench.profilesFile.path);

    const ProgramRun submitted = bench.cliWithProfiles({"submit", "--profile", "test"});
    EXPECT_EQ(submitted.exitCode, 0) << submitted.err;
    EXPECT_EQ(test.requests().size(), 1u);
    EXPECT_EQ(production.requests().size(), 1u);
    // Nothing to save in "production": choosing "test" asks nothing and shows it as saved.
    bench.chooseProfile("test");
    EXPECT_EQ(bench.control<QLineEdit>("Endpoint address")->text().toStdString(), test.url());
    EXPECT_EQ(bench.shownTitle(), "Weighing workbench — test");
}

// Edits of a profile go back on Revert, into the file on Save, and when the
// tester leaves the profile or quits they are saved, dropped or kept as the
// tester answers; the file changes only on Save.
TEST(WorkbenchProfiles, EditsAreSavedRevertedOrDroppedOnlyAsTheTesterAnswers)
{
    Bench bench;
    const std::string testAddress = "http://127.0.0.1:1/test", otherAddress = "http://127.0.0.1:1/other";
    bench.startWithProfiles({{"test", testAddress}, {"other", otherAddress}});
    bench.chooseProfile("test");
    auto* timeLimit = bench.control<QDoubleSpinBox>("Time limit per call in seconds");
    auto* endpoint = bench.control<QLineEdit>("Endpoint address");
    auto* save = bench.control<QAbstractButton>("Save the profile");
    auto* revert = bench.control<QAbstractButton>("Revert the profile to its saved settings");
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(revert->isEnabled());

    timeLimit->setValue(7);
    EXPECT_TRUE(save->isEnabled());
    EXPECT_TRUE(revert->isEnabled());
    QTest::keyClick(bench.window.get(), Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(timeLimit->value(), 0);
    EXPECT_FALSE(bench.window->isWindowModified());
    EXPECT_FALSE(save->isEnabled());
    // A field edited back to its saved value is no edit.
    bench.setEndpoint("http://127.0.0.1:1/elsewhere");
    EXPECT_TRUE(bench.window->isWindowModified());
    bench.setEndpoint(testAddress);
    EXPECT_FALSE(bench.window->isWindowModified());

    struct Leaving {
        const char* answer;
        const char* stays;           // the profile in use after the answer
        std::string testInFile;      // the endpoint of "test" in the file after
    };
    for (const Leaving& c : {Leaving{"Cancel", "test", testAddress}, Leaving{"Discard", "other", testAddress},
                             Leaving{"Save", "other", "http://127.0.0.1:1/edited"}}) {
        SCOPED_TRACE(c.answer);
        bench.chooseProfile("test");
        bench.setEndpoint("http://127.0.0.1:1/edited");
        bench.answerNextQuestion(c.answer);
        bench.chooseProfile("other");
        EXPECT_EQ(bench.window->connection().profileName(), c.stays);
        EXPECT_EQ(Profiles(bench.profilesFile.path).named("test").endpoint, c.testInFile);
        EXPECT_EQ(Profiles(bench.profilesFile.path).named("other").endpoint, otherAddress);
        if (c.stays == std::string("test")) {
            EXPECT_EQ(endpoint->text().toStdString(), "http://127.0.0.1:1/edited");
            EXPECT_EQ(bench.control<QComboBox>("Connection profile")->currentText(), "test *");
            bench.window->findChild<QAction*>("revertProfileAction")->trigger();
        }
    }

    bench.chooseProfile("test");
    bench.activate();
    timeLimit->setValue(5);
    QTest::keyClick(bench.window.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Profiles(bench.profilesFile.path).named("test").timeLimit, 5);
    EXPECT_FALSE(bench.window->isWindowModified());

    // Quitting with edits asks: Cancel keeps the window, Discard ends it and leaves the file.
    bench.setEndpoint("http://127.0.0.1:1/never-saved");
    const std::string saved = readFile(bench.profilesFile.path);
    bench.answerNextQuestion("Cancel");
    bench.window->close();
    EXPECT_TRUE(bench.window->isVisible());
    bench.answerNextQuestion("Discard");
    bench.restart();
    EXPECT_EQ(readFile(bench.profilesFile.path), saved);
    // The next start shows the profile as saved.
    EXPECT_EQ(bench.control<QLineEdit>("Endpoint address")->text().toStdString(), "http://127.0.0.1:1/edited");
    EXPECT_EQ(bench.control<QDoubleSpinBox>("Time limit per call in seconds")->value(), 5);
    EXPECT_EQ(bench.shownTitle(), "Weighing workbench — test");
}

// A profile that cannot be written keeps its edits, and the window they are in.
TEST(WorkbenchProfiles, AProfileThatCannotBeSavedKeepsItsEditsAndTheWindow)
{
    Bench bench;
    bench.startWithProfiles({{"test", "http://127.0.0.1:1/test"}});
    bench.chooseProfile("test");
    bench.setEndpoint("http://127.0.0.1:1/edited");
    // In the file's place a folder, which no file replaces.
    std::filesystem::remove(bench.profilesFile.path);
    std::filesystem::create_directory(bench.profilesFile.path);
    bench.answerNextQuestion("Save");
    EXPECT_FALSE(bench.window->close());
    EXPECT_TRUE(bench.window->isVisible());
    EXPECT_TRUE(bench.window->isWindowModified());
    EXPECT_EQ(bench.errors.size(), 1) << bench.errors.join("\n").toStdString();
    std::filesystem::remove(bench.profilesFile.path);
}

// Ctrl+Return sends from anywhere on the Record page, a button's focus
// included; Ctrl+Q ends the window; --help and --version need no display.
TEST(Workbench, KeysAndCommandLineWorkAsTheySay)
{
    LoopbackServer server(answerWith(UsualAnswer, "text/xml"));
    Bench bench;
    bench.setEndpoint(server.url());
    QWidget* button = bench.control<QAbstractButton>("Start again from the test record");
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !bench.window->record().sending() && server.requests().size() == 1; }));
    QTest::keyClick(bench.window.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return !bench.window->isVisible(); }));

    ProgramRun help, version;
    {
        const Variables noDisplay({{"DISPLAY", {}}, {"WAYLAND_DISPLAY", {}}, {"QT_QPA_PLATFORM", {}}});
        help = runProgram({WEIGHING_WORKBENCH, "--help"});
        version = runProgram({WEIGHING_WORKBENCH, "--version"});
    }
    EXPECT_EQ(help.exitCode, 0) << help.err;
    EXPECT_TRUE(help.out.starts_with("usage: weighing-workbench [RECORD_FILE]\n")) << help.out;
    EXPECT_EQ(version.exitCode, 0) << version.err;
    EXPECT_TRUE(version.out.starts_with("weighing-workbench ")) << version.out;
}

HistoryEntry anEntry(const std::string& shipment)
{
    HistoryEntry entry;
    entry.time = "2026-12-18T05:40:12.345Z";
    entry.address = "http://127.0.0.1:1/x";
    entry.record = {shipment, "'I'"};
    entry.outcome = HistoryEntry::Outcome::Answer;
    entry.code = "0";
    return entry;
}

// The history as the earlier versions kept it, one framed entry after another.
std::string earlierEntry(const std::string& shipment, const std::string& request, const std::string& answer)
{
    const std::string meta = R"({"time":"2026-12-18T05:40:12.345Z","address":"http://127.0.0.1:1/x","record":[")" +
                             shipment + R"(","'I'"],"outcome":"answer","EX_SUBRC":"0","BTSSTATUS":"S"})";
    return "WH1 " + std::to_string(meta.size()) + " " + std::to_string(request.size()) + " " +
           std::to_string(answer.size()) + "\n" + meta + request + answer + "\n";
}

// An earlier version's history is read once into the store, as far as it is whole; never fatally.
TEST(History, TakesTheEarlierHistoryOnceAsFarAsItIsWhole)
{
    const std::string whole = earlierEntry("'1'", "request one", "answer one") +
                              earlierEntry("'2'", "request two", "answer two");
    const std::size_t secondStart = whole.find("WH1", 1);
    // Every cut of the last entry: in its head, its record, its bytes, before its closing line break;
    // a head of a size beyond the file; garbage in place of a head.
    std::vector<std::pair<std::string, std::string>> earlier;
    for (std::size_t cut = secondStart + 1; cut < whole.size(); cut += 7)
        earlier.emplace_back(whole.substr(0, cut), "cut short");
    earlier.emplace_back(whole.substr(0, secondStart) + "WH1 8000000000 0 0\n", "cut short");
    earlier.emplace_back(whole.substr(0, secondStart) + "not a head at all\n" + whole.substr(secondStart),
                         "damaged from byte " + std::to_string(secondStart));
    for (const auto& [text, note] : earlier) {
        HistoryFiles files;
        TempFile file("history", text);
        {
            History history(files.database.path, file.path);
            ASSERT_EQ(history.size(), 1u) << text.size();
            EXPECT_NE(history.note().find(note), std::string::npos) << history.note();
            EXPECT_EQ(history.exchange(history.entries()[0].id).answer, "answer one");
            EXPECT_EQ(history.entries()[0].status, "S");
            EXPECT_FALSE(std::filesystem::exists(file.path));
            history.append(anEntry("'3'"), {"request three", "answer three"});
        }
        // Read once: the earlier file was set aside.
        const History reopened(files.database.path, file.path);
        EXPECT_TRUE(reopened.note().empty()) << reopened.note();
        ASSERT_EQ(reopened.size(), 2u);
        EXPECT_EQ(reopened.exchange(reopened.entries()[1].id).request, "request three");
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(file.path).parent_path()))
            if (entry.path().string().starts_with(file.path + ".imported-"))
                std::filesystem::remove(entry.path());
    }
}

// A database that is damaged or another program's is set aside with a note, and a new one begun.
TEST(History, SetsADamagedOrForeignDatabaseAsideAndBeginsAnew)
{
    for (const auto& [name, make] : std::vector<std::pair<std::string, std::function<void(const std::string&)>>>{
             {"not a database", [](const std::string& path) { std::ofstream(path) << std::string(5000, 'g'); }},
             {"a damaged history",
              [](const std::string& path) {
                  {
                      History history(path);
                      for (int i = 0; i < 50; ++i)
                          history.append(anEntry(std::to_string(i)), {std::string(2000, 'q'), "a"});
                  }
                  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
                  file.seekp(4096);
                  file << std::string(8192, '\xFF');
              }},
             {"another program's",
              [](const std::string& path) {
                  sqlite3* db = nullptr;
                  sqlite3_open(path.c_str(), &db);
                  sqlite3_exec(db, "CREATE TABLE notes (text TEXT)", nullptr, nullptr, nullptr);
                  sqlite3_close(db);
              }}}) {
        SCOPED_TRACE(name);
        HistoryFiles files;
        make(files.database.path);
        History history(files.database.path);
        EXPECT_NE(history.note().find("it was set aside as "), std::string::npos) << history.note();
        EXPECT_EQ(history.size(), 0u);
        history.append(anEntry("'1'"), {"request", "answer"});
        EXPECT_EQ(history.size(), 1u);
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(files.database.path).parent_path()))
            if (entry.path().string().starts_with(files.database.path + ".damaged-"))
                std::filesystem::remove(entry.path());
    }
}

// A history of the first schema, which knew no written bodies, is read on:
// its exchanges are records, and written ones join them.
TEST(History, AHistoryOfTheFirstSchemaIsReadOnAndTakesWrittenBodies)
{
    HistoryFiles files;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(files.database.path.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, R"(
            PRAGMA application_id=1464355155; PRAGMA user_version=1;
            CREATE TABLE exchanges (id INTEGER PRIMARY KEY AUTOINCREMENT, bytes INTEGER NOT NULL, time TEXT NOT NULL,
                day TEXT NOT NULL, address TEXT NOT NULL, shipment TEXT NOT NULL, record TEXT NOT NULL,
                outcome TEXT NOT NULL, code TEXT NOT NULL, status TEXT NOT NULL, fault_code TEXT NOT NULL,
                fault_string TEXT NOT NULL, fault_actor TEXT NOT NULL, fault_detail TEXT NOT NULL, error TEXT NOT NULL,
                seconds REAL NOT NULL, http_status INTEGER NOT NULL, request BLOB NOT NULL, answer BLOB NOT NULL);
            CREATE TABLE totals (one INTEGER PRIMARY KEY CHECK (one = 1), entries INTEGER NOT NULL, bytes INTEGER NOT NULL);
            INSERT INTO totals VALUES (1, 1, 20);
            INSERT INTO exchanges (bytes, time, day, address, shipment, record, outcome, code, status, fault_code,
                fault_string, fault_actor, fault_detail, error, seconds, http_status, request, answer)
            VALUES (20, '2026-12-18T05:40:12.345Z', '2026-12-18', 'http://127.0.0.1:1/x', '1', '["1"]',
                'answer', '0', 'S', '', '', '', '', '', 0.01, 200, 'request', 'answer');)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    History history(files.database.path);
    EXPECT_EQ(history.note(), "");
    HistoryEntry written = anEntry("");
    written.record.clear();
    written.written = true;
    written.profile = "test";
    history.append(written, {"POST / HTTP/1.1\r\n\r\n<x/>", "answer"});
    const std::vector<HistoryEntry> entries = history.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].shipment(), "1");
    EXPECT_FALSE(entries[0].written);
    EXPECT_EQ(entries[0].profile, "");
    EXPECT_TRUE(entries[1].written);
    EXPECT_EQ(entries[1].shipment(), "");
    EXPECT_EQ(entries[1].profile, "test");
}

// A record-file run is kept apart from the single exchanges: however long,
// it pushes none of them out, and the oldest runs go with their exchanges.
TEST(History, RunsAreKeptApartAndPushOutNoSingleExchange)
{
    HistoryFiles files;
    History history(files.database.path);
    for (int i = 0; i < 5; ++i)
        history.append(anEntry("single " + std::to_string(i)), {"request", "answer"});
    const std::uint64_t first = history.startRun("first.csv", "http://127.0.0.1:1/x");
    std::vector<std::pair<HistoryEntry, RawExchange>> failed;
    for (std::size_t i = 0; i < History::MaxEntries + 500; ++i)
        failed.emplace_back(anEntry("failed " + std::to_string(i)), RawExchange{"request", "answer"});
    history.append(failed, first);
    history.finishRun(first, "records: 1500  passed: 0  failed: 1500", 2.5, "test (edited, not saved)");
    EXPECT_EQ(history.size(), 5 + History::MaxEntries + 500);
    // The run and its exchanges went by the profile it ended with; the single exchanges by theirs.
    EXPECT_EQ(history.runs().back().profile, "test (edited, not saved)");
    EXPECT_EQ(history.entries().back().profile, "test (edited, not saved)");
    EXPECT_EQ(history.entries().front().profile, "");
    history.append(anEntry("single after"), {"request", "answer"});
    EXPECT_EQ(history.entries().front().shipment(), "single 0");

    for (std::size_t i = 0; i < History::MaxRuns; ++i)
        history.append({{anEntry("later"), {"request", "answer"}}}, history.startRun("later.csv", "http://127.0.0.1:1/x"));
    const std::vector<HistoryRun> runs = history.runs();
    ASSERT_EQ(runs.size(), History::MaxRuns);
    EXPECT_EQ(runs.front().file, "later.csv");
    EXPECT_EQ(history.size(), 6 + History::MaxRuns);
}

// Two workbenches on one history: neither loses the other's entries.
TEST(History, TwoWorkbenchesShareOneHistory)
{
    HistoryFiles files;
    History first(files.database.path), second(files.database.path);
    std::thread other([&] {
        for (int i = 0; i < 100; ++i)
            second.append(anEntry("second " + std::to_string(i)), {"request", "answer"});
    });
    for (int i = 0; i < 100; ++i)
        first.append(anEntry("first " + std::to_string(i)), {"request", "answer"});
    other.join();
    EXPECT_EQ(first.size(), 200u);
    EXPECT_EQ(second.entries().size(), 200u);
}

TEST(History, KeepsTheNewestThousandAndTheFileStaysBounded)
{
    HistoryFiles files;
    const TempFile& file = files.database;
    HistoryEntry entry;
    entry.time = "2026-12-18T05:40:12.345Z";
    entry.address = "http://127.0.0.1:1/x";
    entry.outcome = HistoryEntry::Outcome::Error;
    entry.error = "Nothing.";
    const std::string request(2000, 'q');
    {
        History history(file.path);
        for (int i = 0; i < 2500; ++i) {
            entry.record = {std::to_string(i)};
            history.append(entry, {request, "a"});
            ASSERT_LE(history.size(), History::MaxEntries);
        }
        EXPECT_EQ(history.entries().front().shipment(), "1500");
        EXPECT_EQ(history.entries().back().shipment(), "2499");
        EXPECT_EQ(history.exchange(history.entries().front().id).request, request);
    }
    const History reopened(file.path);
    EXPECT_EQ(reopened.size(), History::MaxEntries);
    EXPECT_EQ(reopened.entries().front().shipment(), "1500");
    EXPECT_TRUE(reopened.note().empty());

    // Few large exchanges: the bytes bound the history first.
    HistoryFiles largeFiles;
    const TempFile& large = largeFiles.database;
    History history(large.path);
    const std::string huge(30 * 1024 * 1024, 'x');
    for (int i = 0; i < 5; ++i) {
        entry.record = {std::to_string(i)};
        history.append(entry, {huge, {}});
    }
    EXPECT_EQ(history.size(), 3u);
    EXPECT_EQ(history.entries().front().shipment(), "2");
    EXPECT_LE(std::filesystem::file_size(large.path), History::MaxBytes + History::MaxBytes / 10);
}

namespace {

// Times, dates and the exchanges' time stamps: all a second run may change
// in a report; and the exchange of a request the server refused while it
// came, of which a varying part went out before the refusal.
std::string withoutTimes(std::string report)
{
    const std::string tooLarge = "413 Payload Too Large";
    for (std::size_t at = 0; (at = report.find("<system-out>", at)) != std::string::npos; ++at) {
        const std::size_t end = report.find("</system-out>", at);
        if (report.substr(at, end - at).find(tooLarge) != std::string::npos)
            report.erase(at, end - at);
    }
    for (const char* pattern : {R"( time="[0-9.]+")", R"( timestamp="[^"]*")", R"(# [0-9T:.Z-]+)", R"(Date: [^\r\n]*)"})
        report = std::regex_replace(report, std::regex(pattern), "");
    return report;
}

} // namespace

// A run holds each answer against the contract as check does; judged leniently, the difference is a note.
TEST(WorkbenchFile, ARunJudgesTheContractStrictlyOrLeniently)
{
    LoopbackServer service(answerWith(UsualAnswer, "text/xml; charset=utf-8", 500));
    Bench bench;
    bench.setEndpoint(service.url());
    TempFile records("contract.csv", "SHNUMBER,MNGST,STSFD,VEHICLE,VWGHT,VWGDT,VWGTM,MWGHT,MWGDT,MWGTM,JWGHT,JWGDT,"
                                     "JWGTM,expect_EX_SUBRC,name\n1,I,1,2,5600,20061031,114449,23000,20061031,114608,"
                                     "17400,20061031,114608,0,with 500\n");
    FilePage& page = bench.window->files();
    page.open(QString::fromStdString(records.path));
    const std::string difference = "the answer came with HTTP status 500, where an answer that is no fault comes with 200";
    for (const bool lenient : {false, true}) {
        bench.control<QCheckBox>("Judge the run's contract leniently")->setChecked(lenient);
        bench.control<QAbstractButton>("Run all records")->click();
        ASSERT_TRUE(waitUntil([&] { return !page.running(); }));
        const QString result = page.table().data(page.table().index(0, page.table().resultColumn())).toString();
        EXPECT_EQ(result.toStdString(),
                  lenient ? "passed"
                          : "failed: expected EX_SUBRC \"0\", got EX_SUBRC \"0\", BTSSTATUS \"S \xED\x95\x9C\"; by the "
                            "contract: " + difference);
    }
}

TEST(WorkbenchFile, ARunMarksEachRowAndReportsAsCheckDoes)
{
    DemoProcess demo;
    Bench bench;
    bench.setEndpoint(demo.endpoint());
    // Passes; fails (the demo answers "0"); an error (the request is larger than the demo takes).
    const std::string testRecord = "'1000000499','I','1','0001000473','5600','20061031','114449','23000','20061031',"
                                   "'114608','17400','20061031','114608'";
    TempFile records("records.csv",
                     "SHNUMBER,MNGST,STSFD,VEHICLE,VWGHT,VWGDT,VWGTM,MWGHT,MWGDT,MWGTM,JWGHT,JWGDT,JWGTM,"
                     "expect_EX_SUBRC,name\n" + testRecord + ",0,passes\n" + testRecord + ",7,fails\n" +
                     "'1000000498','I','1','" + std::string(1048000, '7') +
                     "','5600','20061031','114449','23000','20061031','114608','17400','20061031','114608',0,too large\n");
    FilePage& page = bench.window->files();
    page.open(QString::fromStdString(records.path));
    EXPECT_TRUE(page.faults().isEmpty()) << page.faults().join("\n").toStdString();
    bench.control<QAbstractButton>("Run all records")->click();
    ASSERT_TRUE(page.running());
    ASSERT_TRUE(waitUntil([&] { return !page.running(); }));

    const QAbstractItemModel& table = page.table();
    const int result = page.table().resultColumn();
    EXPECT_EQ(table.data(table.index(0, result)).toString(), "passed");
    // Beside each result its call's HTTP status and time.
    EXPECT_EQ(table.data(table.index(0, result + 1)).toInt(), 200);
    EXPECT_GT(table.data(table.index(0, result + 2)).toString().toDouble(), 0);
    EXPECT_EQ(table.headerData(result + 1, Qt::Horizontal, Qt::DisplayRole).toString(), "HTTP");
    EXPECT_EQ(table.data(table.index(1, result)).toString().toStdString(),
              "failed: expected EX_SUBRC \"7\", got EX_SUBRC \"0\", BTSSTATUS \"" + DemoAcceptsTestRecord + "\"");
    EXPECT_TRUE(table.data(table.index(2, result)).toString().startsWith("error: ")) << table.data(table.index(2, result)).toString().toStdString();
    // Kept as one run: its summary, and the exchanges of the records that did not pass.
    const std::vector<HistoryRun> runs = bench.history->runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].file, records.path);
    EXPECT_TRUE(runs[0].summary.starts_with("records: 3  passed: 1  failed: 1  errors: 1  ")) << runs[0].summary;
    const std::vector<HistoryEntry> kept = bench.history->entries();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].run, runs[0].id);
    EXPECT_EQ(kept[0].outcome, HistoryEntry::Outcome::Answer);
    EXPECT_EQ(kept[1].outcome, HistoryEntry::Outcome::Error);

    TempFile fromWorkbench("workbench.xml"), fromCheck("check.xml"), linesWorkbench("workbench.jsonl");
    page.exportJUnit(QString::fromStdString(fromWorkbench.path));
    page.exportJsonLines(QString::fromStdString(linesWorkbench.path));
    // The same HTML report as check --html writes: every record, and the exchange of each that did not pass.
    TempFile htmlWorkbench("workbench.html");
    page.exportHtml(QString::fromStdString(htmlWorkbench.path));
    const std::string html = readFile(htmlWorkbench.path);
    EXPECT_NE(html.find("<title>weighing-cli check " + records.path + "</title>"), std::string::npos);
    EXPECT_NE(html.find("records: 3  passed: 1  failed: 1  errors: 1  skipped: 0"), std::string::npos);
    EXPECT_NE(html.find("<td>fails</td>"), std::string::npos);
    EXPECT_NE(html.find("<details><summary>request and answer</summary>"), std::string::npos);
    // Headed by the run's verdict and where it went.
    EXPECT_NE(html.find("id=\"verdict\">FAILED</p>"), std::string::npos);
    EXPECT_NE(html.find("<th>endpoint</th><td>" + demo.endpoint() + "</td>"), std::string::npos);
    const ProgramRun check = cli({"check", records.path, "--endpoint", demo.endpoint(), "--junit", fromCheck.path});
    EXPECT_EQ(check.exitCode, 2) << check.err;
    const std::string workbenchReport = readFile(fromWorkbench.path);
    EXPECT_NE(workbenchReport.find("Payload Too Large (413)"), std::string::npos);
    EXPECT_NE(workbenchReport.find("<property name=\"verdict\" value=\"FAILED\"/>"), std::string::npos);
    EXPECT_NE(workbenchReport.find("<property name=\"endpoint\" value=\"" + demo.endpoint() + "\"/>"), std::string::npos);
    // The same cases; the suites' properties say which program ran them, when and how.
    const auto withoutRun = [](std::string report) {
        const std::size_t at = report.find("<properties>");
        return report.erase(at, report.find("</properties>", at) + 13 - at);
    };
    EXPECT_EQ(withoutTimes(withoutRun(workbenchReport)), withoutTimes(withoutRun(readFile(fromCheck.path))));
    const ProgramRun json = cli({"check", records.path, "--endpoint", demo.endpoint(), "--json"});
    const auto withoutSeconds = [](const std::string& lines) {
        return std::regex_replace(lines, std::regex(R"("seconds":[0-9.e-]+)"), "");
    };
    // check's last line is the run's own.
    const std::string recordLines = json.out.substr(0, json.out.rfind("\n{\"verdict\"") + 1);
    EXPECT_EQ(withoutSeconds(readFile(linesWorkbench.path)), withoutSeconds(recordLines));
}

// Cancel gives up the calls under way, each counted as given up, in the workbench's own words.
TEST(WorkbenchFile, CancelGivesUpTheCallsUnderWayAndCountsThemSo)
{
    HeldCalls held;
    LoopbackServer service(held.answering(UsualAnswer));
    const auto letGo = held.releasedAtEnd();
    Bench bench;
    bench.setEndpoint(service.url());
    TempFile file("records.csv", acceptedRecords(100));
    FilePage& page = bench.window->files();
    page.open(QString::fromStdString(file.path));
    bench.control<QSpinBox>("Connections")->setValue(4);
    bench.control<QAbstractButton>("Run all records")->click();
    ASSERT_TRUE(waitUntil([&] { return held.holding() == 4; }));
    bench.control<QAbstractButton>("Cancel the run")->click();
    ASSERT_TRUE(waitUntil([&] { return !page.running(); }));
    const QAbstractItemModel& table = page.table();
    const int result = page.table().resultColumn();
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(table.data(table.index(row, result)).toString(), "skipped: no answer: the call was given up on Cancel");
    EXPECT_EQ(table.data(table.index(99, result)).toString(), "skipped: not sent: the run was cancelled");
    const QString summary = bench.control<QLabel>("Summary of the run")->text();
    EXPECT_TRUE(summary.startsWith("records: 100  passed: 0  failed: 0  errors: 0  given up: 4  not sent: 96  in "))
        << summary.toStdString();
    // A cancelled run is never green: its reports say it was interrupted, and how far it came.
    TempFile html("cancelled.html"), junit("cancelled.xml");
    page.exportHtml(QString::fromStdString(html.path));
    page.exportJUnit(QString::fromStdString(junit.path));
    EXPECT_NE(readFile(html.path).find("class=\"verdict interrupted\" id=\"verdict\">INTERRUPTED after 0 of 100 records"),
              std::string::npos);
    EXPECT_NE(readFile(junit.path).find("<failure message=\"run interrupted after 0 of 100 records\" type=\"RunInterrupted\">"),
              std::string::npos)
        << readFile(junit.path);
}

// A faulty file's faults are listed once each, the first in the words of
// weighing-cli check, and nothing is sent. A header that is refused ends the
// reading: what follows it cannot be read as records.
TEST(WorkbenchFile, AFileWithFaultsListsThemAsTheCliDoesAndIsNotSent)
{
    RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    Bench bench;
    bench.setEndpoint(server.url());
    FilePage& page = bench.window->files();
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> faults;   // after the file's path
    };
    for (const Case& c : {Case{"faulty.jsonl", "{\"SHNUMBER\":\"1\"}\nnot json\n",
                               {":1: MNGST: is missing.", ":2: is not a JSON object."}},
                          Case{"unknown-column.csv", "comment,SHNUMBER\n1,x\n",
                               {":1: comment: is not a field of IM_CARWGHT."}},
                          Case{"missing-column.csv", "SHNUMBER,MNGST\nx,y\n", {":1: STSFD: is missing from the header."}}}) {
        SCOPED_TRACE(c.name);
        TempFile records(c.name, c.text);
        page.open(QString::fromStdString(records.path));
        QStringList expected;
        for (const std::string& fault : c.faults)
            expected << QString::fromStdString(records.path + fault);
        EXPECT_EQ(page.faults(), expected) << page.faults().join("\n").toStdString();
        const ProgramRun check = cli({"check", records.path, "--endpoint", server.url()});
        EXPECT_EQ(check.err, expected.front().toStdString() + "\n");
        EXPECT_FALSE(bench.control<QAbstractButton>("Run all records")->isEnabled());
        // Refused before any thread starts, so nothing can connect later.
        EXPECT_FALSE(page.run());
        EXPECT_FALSE(page.running());
    }
    EXPECT_EQ(server.connections(), 0);
}

TEST(WorkbenchFile, EditedRowsAreCheckedAgainAndSavedWithEveryColumnInOrder)
{
    RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    Bench bench;
    bench.setEndpoint(server.url());
    // JSON Lines whose records give different columns: the table has them all, in the order they came.
    const std::string fields = R"("SHNUMBER":"1","MNGST":"I","STSFD":"1","VEHICLE":"v","VWGHT":"1","VWGDT":"d",)"
                               R"("VWGTM":"t","MWGHT":"2","MWGDT":"d","MWGTM":"t","JWGHT":"1","JWGDT":"d","JWGTM":"t")";
    TempFile records("records.jsonl", "{\"name\":\"first\"," + fields + "}\n{" + fields +
                                          ",\"expect_BTSSTATUS\":\"a,b \\\"c\\\"\"}\n");
    FilePage& page = bench.window->files();
    page.open(QString::fromStdString(records.path));
    ASSERT_TRUE(page.faults().isEmpty()) << page.faults().join("\n").toStdString();
    RecordTable& table = page.table();
    ASSERT_EQ(table.resultColumn(), 15);
    EXPECT_EQ(table.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "name");
    EXPECT_EQ(table.headerData(14, Qt::Horizontal, Qt::DisplayRole).toString(), "expect_BTSSTATUS");

    // A field no request can carry is refused by the reader's own check, naming the line.
    ASSERT_TRUE(table.setData(table.index(1, 4), QString("a\x01"), Qt::EditRole));
    ASSERT_TRUE(page.run());
    ASSERT_TRUE(waitUntil([&] { return !page.running(); }));
    ASSERT_EQ(page.faults().size(), 1);
    EXPECT_TRUE(page.faults()[0].startsWith(QString::fromStdString(records.path + ":2: VEHICLE: "))) << page.faults()[0].toStdString();
    EXPECT_EQ(server.connections(), 0);

    ASSERT_TRUE(table.setData(table.index(1, 4), QString("edited, with a comma"), Qt::EditRole));
    TempFile saved("saved.csv");
    page.saveCsv(QString::fromStdString(saved.path));
    EXPECT_EQ(readFile(saved.path),
              "name,SHNUMBER,MNGST,STSFD,VEHICLE,VWGHT,VWGDT,VWGTM,MWGHT,MWGDT,MWGTM,JWGHT,JWGDT,JWGTM,"
              "expect_BTSSTATUS\r\n"
              "first,1,I,1,v,1,d,t,2,d,t,1,d,t,\r\n"
              ",1,I,1,\"edited, with a comma\",1,d,t,2,d,t,1,d,t,\"a,b \"\"c\"\"\"\r\n");
    // The saved file reads back as the table was.
    page.open(QString::fromStdString(saved.path));
    EXPECT_TRUE(page.faults().isEmpty()) << page.faults().join("\n").toStdString();
    EXPECT_EQ(table.data(table.index(1, 4)).toString(), "edited, with a comma");
    EXPECT_EQ(table.data(table.index(1, 14)).toString(), "a,b \"c\"");
}

// Saved, a CSV file keeps its separator and line ends; an edited table
// says so and asks before its edits go; each file opened keeps its own
// column order, with the result first.
TEST(WorkbenchFile, RecordFilesKeepTheirFormAndTheirEdits)
{
    Bench bench;
    FilePage& page = bench.window->files();
    const std::string header = "SHNUMBER;MNGST;STSFD;VEHICLE;VWGHT;VWGDT;VWGTM;MWGHT;MWGDT;MWGTM;JWGHT;JWGDT;JWGTM;name";
    TempFile records("records.csv", header + "\n1;I;1;v;1;d;t;2;d;t;1;d;t;first\n");
    page.open(QString::fromStdString(records.path));
    ASSERT_TRUE(page.faults().isEmpty()) << page.faults().join("\n").toStdString();
    ASSERT_TRUE(page.table().setData(page.table().index(0, 3), QString("edited; with a separator"), Qt::EditRole));
    EXPECT_TRUE(bench.control<QLabel>("Summary of the run")->text().endsWith("edited and not saved"));
    bench.answerNextQuestion("Cancel");
    EXPECT_FALSE(page.mayDropEdits());

    TempFile saved("saved.csv");
    page.saveCsv(QString::fromStdString(saved.path));
    EXPECT_EQ(readFile(saved.path), header + "\n1;I;1;\"edited; with a separator\";1;d;t;2;d;t;1;d;t;first\n");
    EXPECT_TRUE(page.mayDropEdits());

    // A file that quotes every field is saved so.
    TempFile quoted("quoted.csv", "\"" + std::regex_replace(header, std::regex(";"), "\";\"") + "\"\r\n\"1\";\"I\";\"1\";\"v\";"
                                  "\"1\";\"d\";\"t\";\"2\";\"d\";\"t\";\"1\";\"d\";\"t\";\"first\"\r\n");
    page.open(QString::fromStdString(quoted.path));
    ASSERT_TRUE(page.faults().isEmpty()) << page.faults().join("\n").toStdString();
    page.saveCsv(QString::fromStdString(saved.path));
    EXPECT_EQ(readFile(saved.path), readFile(quoted.path));

    // The next file's columns in its own order, whatever the last one's were.
    TempFile other("other.jsonl", R"({"name":"n","expect_BTSSTATUS":"S","SHNUMBER":"1","MNGST":"I","STSFD":"1",)"
                                  R"("VEHICLE":"v","VWGHT":"1","VWGDT":"d","VWGTM":"t","MWGHT":"2","MWGDT":"d",)"
                                  R"("MWGTM":"t","JWGHT":"1","JWGDT":"d","JWGTM":"t"})"
                                  "\n");
    page.open(QString::fromStdString(other.path));
    ASSERT_TRUE(page.faults().isEmpty()) << page.faults().join("\n").toStdString();
    const QHeaderView& shown = *bench.control<QTableView>("Records")->horizontalHeader();
    const int result = page.table().resultColumn();
    // The result, its HTTP status and time first, then the file's columns in the file's order.
    for (int first = 0; first < 3; ++first)
        EXPECT_EQ(shown.logicalIndex(first), result + first);
    for (int column = 0; column < result; ++column)
        EXPECT_EQ(shown.visualIndex(column), column + 3) << column;
    EXPECT_EQ(page.table().headerData(shown.logicalIndex(4), Qt::Horizontal, Qt::DisplayRole).toString(), "expect_BTSSTATUS");
}

// A row that did not pass opens its exchange, request and answer, in the raw view.
TEST(WorkbenchFile, ARowThatDidNotPassOpensItsExchange)
{
    DemoProcess demo;
    Bench bench;
    bench.setEndpoint(demo.endpoint());
    FilePage& page = bench.window->files();
    // The test record with an expectation the demo's answer does not meet.
    TempFile failing("failing.csv", "SHNUMBER,MNGST,STSFD,VEHICLE,VWGHT,VWGDT,VWGTM,MWGHT,MWGDT,MWGTM,JWGHT,JWGDT,JWGTM,"
                                    "expect_BTSSTATUS\n'1000000499','I','1','0001000473','5600','20061031','114449',"
                                    "'23000','20061031','114608','17400','20061031','114608',^never$\n");
    page.open(QString::fromStdString(failing.path));
    ASSERT_TRUE(page.faults().isEmpty()) << page.faults().join("\n").toStdString();
    ASSERT_TRUE(page.run());
    ASSERT_TRUE(waitUntil([&] { return !page.running(); }));
    auto* view = bench.control<QTableView>("Records");
    const QModelIndex result = page.table().index(0, page.table().resultColumn());
    ASSERT_TRUE(page.table().data(result).toString().startsWith("failed: ")) << page.table().data(result).toString().toStdString();
    view->scrollTo(result);
    // A double-click is the second click of two on the same cell.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(result).center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(result).center());
    ASSERT_TRUE(waitUntil([&] { return bench.window->findChild<QTabWidget*>()->currentWidget() == &bench.window->exchange(); }));
    const RawExchange& shown = bench.window->exchange().exchange();
    EXPECT_EQ(bodyOf(shown.request), goldenRequest());
    EXPECT_TRUE(shown.answer.starts_with("HTTP/1.1 200 OK")) << shown.answer;
    EXPECT_NE(shown.answer.find(DemoAcceptsTestRecord), std::string::npos);
}

// Beside Run the page says where a run posts to and for which profile, as
// the connection page stands and, while a run is under way, as that run
// does. A row a later run did not take is marked as from an earlier run, an
// edited row is cleared, and a report of edits not saved says so.
TEST(WorkbenchFile, ThePageSaysWhereARunGoesAndWhichRunEachResultCameFrom)
{
    HeldCalls held;
    LoopbackServer service(held.answering(UsualAnswer));
    const auto letGo = held.releasedAtEnd();
    Bench bench;
    bench.startWithProfiles({{"test", service.url()}});
    bench.chooseProfile("test");
    FilePage& page = bench.window->files();
    auto* target = page.findChild<QLabel*>("target");
    ASSERT_TRUE(target);
    const QString runsAgainst = QString::fromStdString("Runs against " + service.url() + " (profile test)");
    EXPECT_EQ(target->text(), runsAgainst);
    EXPECT_EQ(target->accessibleName(), target->text());
    bench.setEndpoint("http://127.0.0.1:1/elsewhere");
    EXPECT_EQ(target->text(), "Runs against http://127.0.0.1:1/elsewhere (profile test, edited and not saved)");
    bench.window->findChild<QAction*>("revertProfileAction")->trigger();
    EXPECT_EQ(target->text(), runsAgainst);

    TempFile records("records.csv", acceptedRecords(3));
    bench.window->openRecordFile(QString::fromStdString(records.path));
    ASSERT_TRUE(page.faults().isEmpty()) << page.faults().join("\n").toStdString();
    ASSERT_TRUE(page.run());
    ASSERT_TRUE(waitUntil([&] { return held.holding() > 0; }));
    bench.setEndpoint("http://127.0.0.1:1/elsewhere");
    EXPECT_EQ(target->text(), QString::fromStdString("Running against " + service.url() + " (profile test)"));
    held.release();
    ASSERT_TRUE(waitUntil([&] { return !page.running(); }));
    EXPECT_EQ(target->text(), "Runs against http://127.0.0.1:1/elsewhere (profile test, edited and not saved)");
    bench.window->findChild<QAction*>("revertProfileAction")->trigger();

    RecordTable& table = page.table();
    const auto result = [&](int row) { return table.data(table.index(row, table.resultColumn())).toString(); };
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(result(row), "passed");
    auto* view = bench.control<QTableView>("Records");
    view->selectRow(1);
    bench.control<QAbstractButton>("Run the selected records")->click();
    ASSERT_TRUE(waitUntil([&] { return !page.running(); }));
    EXPECT_EQ(result(0), "earlier run: passed");
    EXPECT_EQ(result(1), "passed");
    EXPECT_EQ(result(2), "earlier run: passed");
    EXPECT_EQ(table.data(table.index(0, table.resultColumn()), Qt::ToolTipRole).toString(),
              "From run 1 of this file; the last run, run 2, did not take this row.\npassed");
    EXPECT_FALSE(table.fromEarlierRun(1));

    // An edited row's result no longer says what its values bring.
    ASSERT_TRUE(table.setData(table.index(2, 3), QString("W"), Qt::EditRole));
    EXPECT_EQ(result(2), "");
    ASSERT_TRUE(page.run({2}));
    ASSERT_TRUE(waitUntil([&] { return !page.running(); }));
    EXPECT_EQ(result(1), "earlier run: passed");
    EXPECT_EQ(result(2), "passed");
    TempFile html("report.html");
    page.exportHtml(QString::fromStdString(html.path));
    EXPECT_NE(readFile(html.path).find("<title>weighing-cli check " + records.path + " (edited, not saved)</title>"),
              std::string::npos);

    // Saved, the file is what runs: the report is titled by its name alone, and every row is of the last run.
    page.saveCsv(QString::fromStdString(records.path));
    ASSERT_TRUE(page.run());
    ASSERT_TRUE(waitUntil([&] { return !page.running(); }));
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(result(row), "passed");
    page.exportHtml(QString::fromStdString(html.path));
    EXPECT_NE(readFile(html.path).find("<title>weighing-cli check " + records.path + "</title>"), std::string::npos);
}

// A fault is told by how the call ended, not by its text: with an empty
// faultstring as with one, a record-file run keeps its code, string, actor,
// detail and HTTP status in the history as a single exchange does, and
// every page shows it as a fault.
TEST(WorkbenchFile, AFaultIsKeptWholeAndShownAsOneWhateverItsFaultstring)
{
    struct Case {
        const char* name;
        std::string faultString;
        std::string shown;   // how a row's result names it
    };
    for (const Case& c : {Case{"empty", "", "the fault soap:Server with an empty faultstring"},
                          Case{"worded", "Shipment closed", "the fault soap:Server \"Shipment closed\""}}) {
        SCOPED_TRACE(c.name);
        LoopbackServer service(answerWith(
            "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><soap:Fault>"
            "<faultcode>soap:Server</faultcode><faultstring>" + c.faultString + "</faultstring>"
            "<faultactor>http://weigh.example/gate</faultactor><detail><reason>closed</reason></detail>"
            "</soap:Fault></soap:Body></soap:Envelope>",
            "text/xml", 500));
        Bench bench;
        bench.setEndpoint(service.url());
        bench.sendFromKeyboard();
        EXPECT_TRUE(bench.shown("Fault or error").startsWith(QString::fromStdString("Fault\ncode: soap:Server\nstring: " +
                                                                                     c.faultString + "\n")))
            << bench.shown("Fault or error").toStdString();

        // A record that expects no fault, and one that expects another fault.
        const std::string record = "1,I,1,V,5600,20061031,114449,23000,20061031,114608,17400,20061031,114608";
        TempFile records("faults.csv", "SHNUMBER,MNGST,STSFD,VEHICLE,VWGHT,VWGDT,VWGTM,MWGHT,MWGDT,MWGTM,JWGHT,JWGDT,"
                                       "JWGTM,expect_fault\n" + record + ",\n" + record + ",^never$\n");
        FilePage& page = bench.window->files();
        page.open(QString::fromStdString(records.path));
        ASSERT_TRUE(page.faults().isEmpty()) << page.faults().join("\n").toStdString();
        ASSERT_TRUE(page.run());
        ASSERT_TRUE(waitUntil([&] { return !page.running(); }));
        const RecordTable& table = page.table();
        EXPECT_EQ(table.data(table.index(0, table.resultColumn())).toString().toStdString(), "error: " + c.shown);
        EXPECT_EQ(table.data(table.index(1, table.resultColumn())).toString().toStdString(),
                  "failed: expected a fault whose faultstring matches /^never$/, got " + c.shown);

        const std::vector<HistoryEntry> kept = bench.history->entries();
        ASSERT_EQ(kept.size(), 3u);
        EXPECT_EQ(kept[0].run, 0u);
        EXPECT_EQ(kept[0].faultDetail, "<detail><reason>closed</reason></detail>");
        for (const HistoryEntry& entry : kept) {
            EXPECT_EQ(entry.outcome, HistoryEntry::Outcome::Fault);
            EXPECT_EQ(entry.faultCode, "soap:Server");
            EXPECT_EQ(entry.faultString, c.faultString);
            EXPECT_EQ(entry.faultActor, "http://weigh.example/gate");
            EXPECT_EQ(entry.faultDetail, kept[0].faultDetail);
            EXPECT_EQ(entry.httpStatus, 500);
        }
        EXPECT_NE(kept[1].run, 0u);
    }
}

#ifndef _WIN32
// A save that fails part way (here: past the size the process may write) leaves the file that was there whole.
TEST(WorkbenchFile, AFailedSaveLeavesTheFileThatWasThere)
{
    RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    Bench bench;
    bench.setEndpoint(server.url());
    TempFile records("many.csv", acceptedRecords(200));
    FilePage& page = bench.window->files();
    page.open(QString::fromStdString(records.path));
    ASSERT_TRUE(page.faults().isEmpty()) << page.faults().join("\n").toStdString();
    const std::string before(8000, 'o');
    TempFile saved("saved.csv", before);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    const rlimit small{1024, limit.rlim_max};
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    bool failed = false;
    try {
        page.saveCsv(QString::fromStdString(saved.path));
    } catch (const std::runtime_error&) {
        failed = true;
    }
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previous);
    EXPECT_TRUE(failed);
    EXPECT_EQ(readFile(saved.path), before);
}
#endif

TEST(WorkbenchKeyboard, EveryControlHasANameAndEveryPageAKey)
{
    Bench bench;
    QStringList unnamed;
    for (QWidget* w : bench.window->findChildren<QWidget*>())
        if ((w->focusPolicy() & Qt::TabFocus) && !qobject_cast<QTabBar*>(w) && w->accessibleName().isEmpty() &&
            !w->objectName().startsWith("qt_"))
            unnamed << w->metaObject()->className() + QString(" ") + w->objectName();
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(", ").toStdString();

    auto* pages = bench.control<QTabWidget>("Pages");
    for (int page = 0; page < pages->count(); ++page) {
        QTest::keyClick(bench.window.get(), static_cast<Qt::Key>(Qt::Key_1 + page), Qt::AltModifier);
        EXPECT_EQ(pages->currentIndex(), page);
    }
}

namespace {

// The mnemonic letter of a control's text, lower-cased; none where it has none ("&&" is an ampersand).
QChar mnemonicOf(const QString& text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&')
            continue;
        if (text[i + 1] != u'&')
            return text[i + 1].toLower();
        ++i;
    }
    return {};
}

// The texts of `widgets` that Alt and a letter reach: buttons, labels with a buddy, group boxes, tabs, menu titles.
QStringList mnemonicTexts(const QList<QWidget*>& widgets)
{
    QStringList texts;
    const auto add = [&](const QString& text) {
        if (!mnemonicOf(text).isNull())
            texts << text;
    };
    for (QWidget* w : widgets) {
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            add(button->text());
        else if (auto* label = qobject_cast<QLabel*>(w); label && label->buddy())
            add(label->text());
        else if (auto* box = qobject_cast<QGroupBox*>(w))
            add(box->title());
        else if (auto* tabs = qobject_cast<QTabBar*>(w))
            for (int i = 0; i < tabs->count(); ++i)
                add(tabs->tabText(i));
        else if (auto* bar = qobject_cast<QMenuBar*>(w))
            for (QAction* menu : bar->actions())
                add(menu->text());
    }
    return texts;
}

// The letters named more than once among `texts`, each with the texts that name it.
QStringList clashes(const QStringList& texts)
{
    std::map<QChar, QStringList> byLetter;
    for (const QString& text : texts)
        byLetter[mnemonicOf(text)] << text;
    QStringList twice;
    for (const auto& [letter, named] : byLetter)
        if (named.size() > 1)
            twice << QString(letter) + ": " + named.join(" | ");
    return twice;
}

// The texts with a mnemonic in a .ui file (a control's text or title, an action's text), with the class it lays out.
std::pair<QString, QStringList> uiMnemonics(const std::filesystem::path& file)
{
    QFile ui(QString::fromStdString(file.string()));
    EXPECT_TRUE(ui.open(QIODevice::ReadOnly)) << file;
    QXmlStreamReader xml(&ui);
    QString laidOut;
    QStringList texts;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"class" && laidOut.isEmpty())
            laidOut = xml.readElementText();
        else if (xml.name() == u"property" &&
                 (xml.attributes().value("name") == u"text" || xml.attributes().value("name") == u"title") &&
                 xml.readNextStartElement() && xml.name() == u"string") {
            const QString text = xml.readElementText();
            if (!mnemonicOf(text).isNull())
                texts << text;
        }
    }
    EXPECT_FALSE(xml.hasError()) << file << ": " << xml.errorString().toStdString();
    return {laidOut, texts};
}

} // namespace

// Alt and a letter reaches one control of what a window shows: no letter is
// named twice among a page, the menu bar and the controls above and below
// the pages, nor twice within one menu. Every .ui file is read, so that a
// control of a layout the window does not show would be seen missing.
TEST(WorkbenchKeyboard, NoMnemonicIsNamedTwiceInWhatTheWindowShows)
{
    Bench bench;
    Workbench& window = *bench.window;
    auto* pages = bench.control<QTabWidget>("Pages");
    const QList<QWidget*> all = window.findChildren<QWidget*>();
    const auto onPage = [&](QWidget* w) {
        for (int i = 0; i < pages->count(); ++i)
            if (pages->widget(i)->isAncestorOf(w))
                return i;
        return -1;
    };
    QStringList everyText;
    for (int page = 0; page < pages->count(); ++page) {
        QList<QWidget*> shown;
        for (QWidget* w : all)
            if (const int on = onPage(w); on == -1 || on == page)
                shown << w;
        const QStringList texts = mnemonicTexts(shown);
        everyText << texts;
        EXPECT_EQ(clashes(texts).join("; ").toStdString(), "") << pages->tabText(page).toStdString();
    }
    for (QMenu* menu : window.menuBar()->findChildren<QMenu*>()) {
        QStringList items;
        for (QAction* action : menu->actions())
            if (!mnemonicOf(action->text()).isNull())
                items << action->text();
        everyText << items;
        EXPECT_EQ(clashes(items).join("; ").toStdString(), "") << menu->title().toStdString();
    }

    // Each layout is the window's or one of its pages', and each of its mnemonics was among those checked.
    int layouts = 0;
    for (const auto& file : std::filesystem::directory_iterator(WORKBENCH_SOURCES)) {
        if (file.path().extension() != ".ui")
            continue;
        ++layouts;
        const auto [laidOut, texts] = uiMnemonics(file.path());
        EXPECT_TRUE(window.inherits(laidOut.toUtf8()) ||
                    std::any_of(all.begin(), all.end(), [&](QWidget* w) { return w->inherits(laidOut.toUtf8()); }))
            << file.path() << " lays out " << laidOut.toStdString();
        for (const QString& text : texts)
            EXPECT_TRUE(everyText.contains(text)) << file.path() << ": " << text.toStdString();
    }
    EXPECT_EQ(layouts, 7);
}

// The Edit menu acts on the widget with the focus: the raw views copy,
// select and find (F3 going on round the end); the record table copies and
// pastes tab-separated cells and undoes and redoes its edits as one each;
// the history copies its rows and finds in them.
TEST(WorkbenchKeyboard, TheEditMenuActsOnTheFocusedViewAndFindsInIt)
{
    LoopbackServer server(answerWith(UsualAnswer, "text/xml"));
    Bench bench;
    bench.setEndpoint(server.url());
    bench.sendFromKeyboard();
    Workbench& window = *bench.window;
    const auto key = [&](QWidget* to, Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
        to->setFocus();
        QTest::keyClick(to, k, modifiers);
    };

    // The raw exchange: read-only, so nothing to undo, cut or paste there.
    auto* pages = bench.control<QTabWidget>("Pages");
    pages->setCurrentWidget(&window.exchange());
    auto* answer = window.exchange().findChildren<QPlainTextEdit*>().at(1);
    ASSERT_TRUE(answer->toPlainText().contains("EX_SUBRC"));
    answer->setFocus();
    const auto action = [&](const char* name) { return window.findChild<QAction*>(name); };
    EXPECT_FALSE(action("undoAction")->isEnabled());
    EXPECT_FALSE(action("pasteAction")->isEnabled());
    EXPECT_TRUE(action("copyAction")->isEnabled());
    key(answer, Qt::Key_A);
    key(answer, Qt::Key_C);
    EXPECT_EQ(QApplication::clipboard()->text(), answer->toPlainText());
    key(answer, Qt::Key_F);
    auto* findText = bench.control<QLineEdit>("Text to find");
    ASSERT_TRUE(findText->isVisible());
    EXPECT_TRUE(findText->hasFocus());
    QTest::keyClicks(findText, "ex_subrc");
    QTest::keyClick(findText, Qt::Key_Return);
    EXPECT_EQ(answer->textCursor().selectedText(), "EX_SUBRC");
    const int first = answer->textCursor().position();
    // Once more finds the closing tag; a third time goes round to the first.
    QTest::keyClick(findText, Qt::Key_F3, Qt::NoModifier);
    EXPECT_GT(answer->textCursor().position(), first);
    QTest::keyClick(findText, Qt::Key_F3, Qt::NoModifier);
    EXPECT_EQ(answer->textCursor().position(), first);
    QTest::keyClick(findText, Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_GT(answer->textCursor().position(), first);
    findText->setText("no such text");
    QTest::keyClick(findText, Qt::Key_Return);
    EXPECT_EQ(bench.control<QLabel>("What the find bar found")->text(), "\"no such text\" is not in Answer");
    QTest::keyClick(findText, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(findText->isVisible());
    EXPECT_TRUE(answer->hasFocus());

    // The record table.
    TempFile records("records.csv", "SHNUMBER,MNGST,STSFD,VEHICLE,VWGHT,VWGDT,VWGTM,MWGHT,MWGDT,MWGTM,JWGHT,JWGDT,JWGTM\n"
                                    "1,I,1,a,1,d,t,2,d,t,1,d,t\n2,I,1,b,1,d,t,2,d,t,1,d,t\n3,I,1,c,1,d,t,2,d,t,1,d,t\n");
    window.openRecordFile(QString::fromStdString(records.path));
    RecordTable& table = window.files().table();
    auto* view = bench.control<QTableView>("Records");
    // The result, HTTP and ms columns show first: the file's first column is the fourth shown.
    view->setCurrentIndex(table.index(0, 0));
    view->selectionModel()->select(table.index(0, 0), QItemSelectionModel::ClearAndSelect);
    view->selectionModel()->select(table.index(0, 3), QItemSelectionModel::Select);
    key(view, Qt::Key_C);
    EXPECT_EQ(QApplication::clipboard()->text(), "1\ta");
    QApplication::clipboard()->setText("7\tI\t1\tx\n8\tI\t1\ty\n");
    view->setCurrentIndex(table.index(1, 0));
    key(view, Qt::Key_V);
    EXPECT_EQ(table.cell(1, 0), "7");
    EXPECT_EQ(table.cell(1, 3), "x");
    EXPECT_EQ(table.cell(2, 0), "8");
    EXPECT_EQ(table.cell(2, 3), "y");
    EXPECT_TRUE(table.modified());
    // A paste is undone as one edit, and done again.
    key(view, Qt::Key_Z);
    EXPECT_EQ(table.cell(1, 0), "2");
    EXPECT_EQ(table.cell(2, 3), "c");
    key(view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(table.cell(2, 3), "y");
    view->selectionModel()->select(table.index(0, 3), QItemSelectionModel::ClearAndSelect);
    key(view, Qt::Key_X);
    EXPECT_EQ(QApplication::clipboard()->text(), "a");
    EXPECT_EQ(table.cell(0, 3), "");
    key(view, Qt::Key_Z);
    EXPECT_EQ(table.cell(0, 3), "a");
    key(view, Qt::Key_F);
    findText->setText("Y");
    QTest::keyClick(findText, Qt::Key_Return);
    EXPECT_EQ(view->currentIndex(), table.index(2, 3));

    // The history: its rows copied whole, and found in.
    pages->setCurrentWidget(&window.history());
    auto* history = bench.control<QTableView>("Exchanges, newest first");
    history->selectRow(0);
    history->setFocus();
    key(history, Qt::Key_C);
    EXPECT_TRUE(QApplication::clipboard()->text().contains("\t'1000000499'\t")) << QApplication::clipboard()->text().toStdString();
    EXPECT_FALSE(action("pasteAction")->isEnabled());
    key(history, Qt::Key_F);
    findText->setText("answer");
    QTest::keyClick(findText, Qt::Key_Return);
    EXPECT_EQ(history->currentIndex().data().toString(), "answer");
}

// Numbers show whole: the HTTP status and the time of a run's calls in
// columns as wide as their widest value; each file's rows begin at one height;
// the status bar says what a save or an export wrote, and where, its whole
// text in the tip.
TEST(WorkbenchFile, NumbersShowWholeAndEverySaveSaysWhatItWrote)
{
    // The second call takes a second and more: its time has a digit more than the others'.
    std::atomic<int> calls{0};
    LoopbackServer server([&](const httplib::Request&, httplib::Response& response) {
        if (++calls == 2)
            std::this_thread::sleep_for(1100ms);
        response.set_content(UsualAnswer, "text/xml");
    });
    Bench bench;
    bench.setEndpoint(server.url());
    std::string lines = "SHNUMBER,MNGST,STSFD,VEHICLE,VWGHT,VWGDT,VWGTM,MWGHT,MWGDT,MWGTM,JWGHT,JWGDT,JWGTM,expect_EX_SUBRC\n";
    for (int i = 0; i < 4; ++i)
        lines += "'1000000499','I','1','0001000473','5600','20061031','114449','23000','20061031','114608','17400',"
                 "'20061031','114608'," + std::string(i == 3 ? "7" : "0") + "\n";
    TempFile records("records.csv", lines);
    FilePage& page = bench.window->files();
    bench.window->openRecordFile(QString::fromStdString(records.path));
    bench.control<QSpinBox>("Connections")->setValue(1);
    ASSERT_TRUE(page.run());
    ASSERT_TRUE(waitUntil([&] { return !page.running(); }));
    auto* view = bench.control<QTableView>("Records");
    const RecordTable& table = page.table();
    const int http = table.resultColumn() + 1, ms = table.resultColumn() + 2;
    EXPECT_GE(table.data(table.index(1, ms)).toString().size(), 6) << table.data(table.index(1, ms)).toString().toStdString();
    for (int row = 0; row < table.rows(); ++row)
        for (const int column : {http, ms}) {
            const QModelIndex cell = table.index(row, column);
            const QString text = cell.data().toString();
            const int room = view->columnWidth(column);
            // What a cell needs: its text, and the margins Qt draws it within.
            EXPECT_GE(room, view->sizeHintForIndex(cell).width()) << row << ": " << text.toStdString();
            EXPECT_GE(room, view->fontMetrics().horizontalAdvance(text)) << row << ": " << text.toStdString();
        }
    // The failed row was made as tall as its result; the next file's rows begin at the one height.
    const int rowHeight = view->verticalHeader()->defaultSectionSize();
    ASSERT_NE(view->rowHeight(3), rowHeight);
    TempFile saved("saved.csv");
    page.saveCsv(QString::fromStdString(saved.path));
    EXPECT_EQ(bench.window->statusBar()->currentMessage(),
              "Saved 4 record(s) as CSV to " + QString::fromStdString(saved.path));
    EXPECT_EQ(bench.window->statusBar()->toolTip(), bench.window->statusBar()->currentMessage());
    bench.window->openRecordFile(QString::fromStdString(saved.path));
    for (int row = 0; row < table.rows(); ++row)
        EXPECT_EQ(view->rowHeight(row), rowHeight) << row;

    // A message box answered by a file dialog: the exports, and the raw exchange's saves.
    ASSERT_TRUE(page.run());
    ASSERT_TRUE(waitUntil([&] { return !page.running(); }));
    TempFile exported("report.html");
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        dialog->selectFile(QString::fromStdString(exported.path));
        static_cast<QDialog*>(dialog)->accept();
    });
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    bench.control<QAbstractButton>("Export the results as an HTML report")->click();
    // The path as the file dialog gave it: under Windows, with its drive and its separators.
    const QString message = bench.window->statusBar()->currentMessage();
    EXPECT_TRUE(message.startsWith("Exported the results as an HTML report to ")) << message.toStdString();
    EXPECT_EQ(QFileInfo(message.mid(QString("Exported the results as an HTML report to ").size())).canonicalFilePath(),
              QFileInfo(QString::fromStdString(exported.path)).canonicalFilePath())
        << message.toStdString();
    EXPECT_TRUE(readFile(exported.path).starts_with("<!DOCTYPE html>"));
}

// BTSSTATUS's box grows with the window, as the outcome's other box does.
TEST(Workbench, TheStatusBoxGrowsWithTheWindow)
{
    Bench bench;
    bench.window->resize(960, 680);
    QTest::qWait(50);
    auto* status = bench.control<QPlainTextEdit>("BTSSTATUS");
    const int small = status->height();
    bench.window->resize(960, 1000);
    QTest::qWait(50);
    EXPECT_GE(status->height(), small + 100);
}

// The window manager shows a dialog's title whole: each prompt and question is as wide as its title
// set in a bold face of its font, and room for the title bar's buttons.
TEST(Workbench, DialogsAreWideEnoughForTheirTitles)
{
    Bench bench;
    bench.startWithProfiles({{"test", "http://127.0.0.1:1/x"}});
    bench.chooseProfile("test");
    QStringList seen;
    const auto measureAndCancel = [&] {
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            dialog->show();
            QFont bold = dialog->font();
            bold.setBold(true);
            EXPECT_GE(dialog->width(), QFontMetrics(bold).horizontalAdvance(dialog->windowTitle()) + 100)
                << dialog->windowTitle().toStdString();
            seen << dialog->windowTitle();
            dialog->reject();
        });
    };
    for (const char* button : {"Save the connection as a new profile", "Rename the profile", "Remove the profile"}) {
        measureAndCancel();
        bench.control<QAbstractButton>(button)->click();
    }
    bench.setEndpoint("http://127.0.0.1:1/edited");
    measureAndCancel();
    bench.chooseProfile("");
    EXPECT_EQ(seen, QStringList({"Save as a new profile", "Rename the profile", "Remove the profile", "Edited profile"}));
}

// The main window against its stored layout, Escape, and the error box.
#include "Application.h"
#include "service/Commands.h"
#include "Unit1.h"

#include "soap/Errors.h"
#include "support/WindowTests.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Shows a window and makes it the active one, so that keys reach it.
void showActive(QWidget& window)
{
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

QString textOf(QWidget* w)
{
    if (auto* b = qobject_cast<QPushButton*>(w))
        return b->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* m = qobject_cast<QPlainTextEdit*>(w))
        return m->toPlainText();
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentText();
    return {};
}

struct LayoutRow {
    const char* name;
    const char* kind;
    QRect geometry;
    QString text;
};

} // namespace

TEST(MainWindow, MatchesTheStoredLayout)
{
    TForm1 form;
    showActive(form);
    EXPECT_EQ(form.windowTitle(), "Form1");
    EXPECT_EQ(form.objectName(), "Form1");
    EXPECT_EQ(form.frameGeometry().topLeft(), QPoint(192, 107));
    EXPECT_EQ(form.frameGeometry().size(), QSize(775, 385));
    EXPECT_EQ(form.font().family(), "MS Sans Serif");
    EXPECT_EQ(form.font().pixelSize(), 11);
    EXPECT_EQ(form.backgroundRole(), QPalette::Button);
    EXPECT_FALSE(form.windowIcon().isNull());

    const std::vector<LayoutRow> table = {
        {"Label1", "QLabel", {32, 176, 57, 13}, "EX_SUBRC"},
        {"Label2", "QLabel", {232, 168, 64, 13}, "BTSSTATUS"},
        {"Button1", "QPushButton", {32, 24, 75, 25}, "Button1"},
        {"cbx1", "QComboBox", {32, 56, 713, 21}, "cbx1"},
        {"Button2", "QPushButton", {32, 104, 75, 25}, "Button1"},
        {"Memo1", "QPlainTextEdit", {32, 192, 185, 89}, "Memo1"},
        {"Memo2", "QPlainTextEdit", {224, 192, 185, 89}, "Memo1"},
        {"ListBox1", "QListWidget", {520, 192, 193, 97}, ""},
        {"cb2", "QComboBox", {32, 136, 713, 21}, "cbx1"},
    };
    for (const LayoutRow& row : table) {
        auto* w = form.findChild<QWidget*>(row.name);
        ASSERT_NE(w, nullptr) << row.name;
        EXPECT_STREQ(w->metaObject()->className(), row.kind) << row.name;
        EXPECT_EQ(w->geometry(), row.geometry) << row.name;
        EXPECT_EQ(textOf(w), row.text) << row.name;
        EXPECT_EQ(w->font().family(), "MS Sans Serif") << row.name;
    }
    for (QComboBox* combo : {form.cbx1, form.cb2}) {
        EXPECT_TRUE(combo->isEditable());
        EXPECT_EQ(combo->count(), 0);
    }
    EXPECT_EQ(form.ListBox1->count(), 0);

    // Tab order: Button1, cbx1, Button2, Memo1, Memo2, ListBox1, cb2, read off the focus chain.
    const std::vector<QWidget*> order = {form.Button1, form.cbx1, form.Button2, form.Memo1,
                                         form.Memo2,   form.ListBox1, form.cb2};
    std::vector<QWidget*> chain;
    for (QWidget* w = form.Button1; chain.size() < order.size(); w = w->nextInFocusChain())
        if (std::find(order.begin(), order.end(), w) != order.end() &&
            std::find(chain.begin(), chain.end(), w) == chain.end())
            chain.push_back(w);
    EXPECT_EQ(chain, order);

    // The input-method name is kept as an inert setting on the five text controls.
    for (QWidget* w : std::initializer_list<QWidget*>{form.cbx1, form.Memo1, form.Memo2, form.ListBox1, form.cb2})
        EXPECT_EQ(w->property("imeName").toString(), QString::fromUtf8("한국어 입력 시스템 (IME 2000)"));
    EXPECT_FALSE(form.Button1->property("imeName").isValid());

    // The design-time proxy: WSDL location only, with its stored settings.
    EXPECT_EQ(form.HTTPRIO1.Name(), "HTTPRIO1");
    EXPECT_EQ(form.HTTPRIO1.WSDLLocation(), "http://" SERVICE_HOST "/TALUN_0602/TALUN_0602.asmx?wsdl");
    EXPECT_EQ(form.HTTPRIO1.URL(), "");
    EXPECT_TRUE(form.HTTPRIO1.HTTPWebNode().UseUTF8InHeader);
    EXPECT_EQ(form.HTTPRIO1.HTTPWebNode().Agent, "SOAP Client 1.2");
    EXPECT_EQ(form.HTTPRIO1.Converter().Options, soap::defaultConvertOptions());
}

TEST(MainWindow, ResizingMovesAndStretchesNoControl)
{
    TForm1 form;
    showActive(form);
    const QRect before = form.Memo2->geometry();
    form.resize(300, 200);
    QCoreApplication::processEvents();
    EXPECT_EQ(form.Memo2->geometry(), before);
    form.resize(1200, 900);
    QCoreApplication::processEvents();
    EXPECT_EQ(form.Memo2->geometry(), before);
}

class EscapeCloses : public ::testing::TestWithParam<std::tuple<const char*, Qt::KeyboardModifiers>> {};

TEST_P(EscapeCloses, FromEveryReceiver)
{
    TForm1 form;
    showActive(form);
    const QString name = std::get<0>(GetParam());
    QWidget* receiver = name == "Form1" ? &form : form.findChild<QWidget*>(name);
    ASSERT_NE(receiver, nullptr);
    receiver->setFocus();
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : receiver;

    QTest::keyClick(target, Qt::Key_A, std::get<1>(GetParam()));
    EXPECT_TRUE(form.isVisible()) << "any other key passes on";
    QTest::keyClick(target, Qt::Key_Escape, std::get<1>(GetParam()));
    EXPECT_FALSE(form.isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Receivers, EscapeCloses,
    ::testing::Combine(::testing::Values("Form1", "Button1", "cbx1", "Button2", "Memo1", "Memo2", "ListBox1", "cb2"),
                       ::testing::Values(Qt::NoModifier, Qt::ShiftModifier)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param)) + (std::get<1>(info.param) == Qt::NoModifier ? "" : "Shift");
    });

TEST(MainWindow, ClosingEndsTheEventLoopWithExitCodeZero)
{
    TForm1 form;
    showActive(form);
    QTimer::singleShot(0, [&] { QTest::keyClick(form.Memo1, Qt::Key_Escape); });
    // A safety net, should the window ignore the key.
    QTimer::singleShot(10000, [] { QCoreApplication::exit(3); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

struct FullStopCase {
    const char* name;
    std::string message;
    std::string shown;
    // Test names, not byte dumps, in gtest's messages.
    friend void PrintTo(const FullStopCase& c, std::ostream* out) { *out << c.name; }
};

class FullStop : public ::testing::TestWithParam<FullStopCase> {};

TEST_P(FullStop, IsAddedAfterACharacterSortingAboveIt)
{
    EXPECT_EQ(withFullStop(GetParam().message), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Table, FullStop,
                         ::testing::Values(FullStopCase{"Letter", "Failed", "Failed."},
                                           FullStopCase{"Digit", "Error 404", "Error 404."},
                                           FullStopCase{"Colon", "Reason:", "Reason:."},
                                           FullStopCase{"Slash", "http://host/", "http://host/."},
                                           FullStopCase{"Period", "Done.", "Done."},
                                           FullStopCase{"Exclamation", "Stop!", "Stop!"},
                                           FullStopCase{"Parenthesis", "(x)", "(x)"},
                                           FullStopCase{"Hyphen", "a -", "a -"},
                                           FullStopCase{"Empty", "", ""},
                                           FullStopCase{"MultiByte", "Gewicht \xC3\xA4", "Gewicht \xC3\xA4."}),
                         [](const auto& info) { return info.param.name; });

struct TitleCase {
    const char* name;
    QString path;
    QString title;
    // Test names, not byte dumps, in gtest's messages.
    friend void PrintTo(const TitleCase& c, std::ostream* out) { *out << c.name; }
};

class Title : public ::testing::TestWithParam<TitleCase> {};

TEST_P(Title, IsDerivedFromTheExecutableName)
{
    EXPECT_EQ(applicationTitle(GetParam().path), GetParam().title);
}

INSTANTIATE_TEST_SUITE_P(Table, Title,
                         ::testing::Values(TitleCase{"FirstDot", "/opt/x.y/Weigh.Test", "Weigh"},
                                           TitleCase{"Capitals", "/usr/bin/WEIGHTEST", "Weightest"},
                                           TitleCase{"LowerFirst", "my.test", "my"},
                                           TitleCase{"Client", "/a/CLIENT.EXE", "Client"},
                                           TitleCase{"NonAscii", "/a/ÄPFEL", "Äpfel"}),
                         [](const auto& info) { return info.param.name; });

namespace {


} // namespace

TEST(ErrorBox, ShowsWhatEscapesAnEventHandlerAndTheProgramGoesOn)
{
    ShownErrors shown;
    QPushButton button("throw");
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, &button, [&] {
        if (++clicks == 1)
            throw soap::TransportError("Unable to connect", 0);
        if (clicks == 2)
            throw soap::SilentAbort();
        throw std::runtime_error("Stop!");
    }, Qt::QueuedConnection);
    showActive(button);
    for (int i = 0; i < 3; ++i) {
        QTest::mouseClick(&button, Qt::LeftButton);
        QCoreApplication::sendPostedEvents();
    }
    EXPECT_EQ(clicks, 3);
    EXPECT_EQ(shown.texts, QStringList({"Unable to connect.", "Stop!"}));
    EXPECT_EQ(shown.captions, QStringList({applicationTitle(QCoreApplication::applicationFilePath()),
                                           applicationTitle(QCoreApplication::applicationFilePath())}));
    EXPECT_EQ(shown.captions.first(), "client_tests");
}

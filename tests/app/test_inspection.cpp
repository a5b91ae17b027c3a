// The first button end to end: the six lines about HTTPRIO1, whose WSDL is
// fetched from a loopback service reached as the HTTP proxy.
#include "Unit1.h"

#include "support/LoopbackServer.h"
#include "support/WindowTests.h"
#include "support/WsdlTexts.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString Location = "http://" SERVICE_HOST "/TALUN_0602/TALUN_0602.asmx?wsdl";

struct Inspection : ::testing::Test {
    void press()
    {
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        QCoreApplication::sendPostedEvents();
    }
    QStringList lines() const
    {
        QStringList out;
        for (int i = 0; i < form.cbx1->count(); ++i)
            out << form.cbx1->itemText(i);
        return out;
    }
    int gets(const LoopbackServer& server) const
    {
        int n = 0;
        for (const auto& r : server.requests())
            n += r.method == "GET" && r.target == Location.toStdString();
        return n;
    }
    TForm1 form;
    ShownErrors shown;
};

} // namespace

TEST_F(Inspection, ListsSixLinesAndFetchesTheWsdlOnce)
{
    LoopbackServer service(answerWith(wsdltext::weighingService("http://weigh.example/TALUN_0602/TALUN_0602.asmx")));
    ServiceAsProxy route(service);
    form.cbx1->setEditText("typed by the tester");

    const QStringList expected{"Service    :TALUN_0602", "Location   :" + Location, "Port       :TALUN_0602Soap",
                               "URL        :",           "GetnamePath:HTTPRIO1",      "ClassName  :THTTPRIO"};
    for (int pressed = 0; pressed < 3; ++pressed) {
        press();
        EXPECT_EQ(lines(), expected);
        EXPECT_EQ(form.cbx1->currentText(), "typed by the tester");
    }
    EXPECT_EQ(shown.texts, QStringList());
    EXPECT_EQ(gets(service), 1);
}

TEST_F(Inspection, ShowsEmptyNamesWithTheirLabelsAlone)
{
    using namespace wsdltext;
    LoopbackServer server(answerWith(definitions(service("A", "") + service("B", ""))));
    ServiceAsProxy route(server);
    press();
    press();
    ASSERT_EQ(lines().size(), 6);
    EXPECT_EQ(lines()[0], "Service    :");
    EXPECT_EQ(lines()[2], "Port       :");
    EXPECT_EQ(form.cbx1->currentText(), "cbx1");
    EXPECT_EQ(gets(server), 1);
}

TEST_F(Inspection, AFailedFetchShowsTheErrorLeavesTheListEmptyAndIsTriedAgain)
{
    int asked = 0;
    LoopbackServer service([&](const httplib::Request&, httplib::Response& response) {
        if (++asked == 1) {
            response.status = 404;
            return;
        }
        response.set_content(wsdltext::weighingService("http://x/"), "text/xml");
    });
    ServiceAsProxy route(service);
    form.cbx1->addItem("left from before");

    press();
    EXPECT_EQ(shown.texts, QStringList({"Unable to load WSDL File/Location: " + Location + ".  Error [Not Found (404) - '" +
                                        Location + "']."}));
    EXPECT_EQ(lines(), QStringList());

    press();
    EXPECT_EQ(shown.texts.size(), 1);
    EXPECT_EQ(lines().size(), 6);
    EXPECT_EQ(gets(service), 2);
}

TEST_F(Inspection, ADocumentThatIsNotWsdlShowsInterfaceNotSupported)
{
    LoopbackServer service(answerWith("<html/>", "text/html"));
    ServiceAsProxy route(service);
    press();
    press();
    EXPECT_EQ(shown.texts, QStringList({"Interface not supported.", "Interface not supported."}));
    EXPECT_EQ(lines(), QStringList());
    EXPECT_EQ(gets(service), 1);
}

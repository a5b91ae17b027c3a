// The second button end to end: the test record goes to the service and the
// answer's two fields come back into the text boxes. The service is a
// loopback server reached as the HTTP proxy, so the default endpoint stays
// what the program is built with.
#include "Application.h"
#include "Unit1.h"

#include "service/TALUN_0602.h"
#include "support/Answers.h"
#include "support/GoldenRequest.h"
#include "support/LoopbackServer.h"
#include "support/LoopbackSocket.h"
#include "support/WindowTests.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

const std::string FaultAnswer =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><soap:Fault>"
    "<faultcode>soap:Server</faultcode><faultstring>Shipment 1000000499 is closed</faultstring>"
    "</soap:Fault></soap:Body></soap:Envelope>";

struct Submission : ::testing::Test {
    void press()
    {
        QTest::mouseClick(form.Button2, Qt::LeftButton);
        QCoreApplication::sendPostedEvents();
    }
    TForm1 form;
    ShownErrors shown;
};

} // namespace

TEST_F(Submission, FillsBothTextBoxesFromTheAnswer)
{
    LoopbackServer service(answerWith(UsualAnswer));
    ServiceAsProxy route(service);
    press();

    EXPECT_EQ(shown.texts, QStringList());
    EXPECT_EQ(form.Memo1->toPlainText(), "0");
    EXPECT_EQ(form.Memo2->toPlainText(), QString::fromUtf8("S 한"));

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    // Only the default endpoint is asked; the WSDL is not fetched.
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "http://" SERVICE_HOST "/TALUN_0602/TALUN_0602.asmx");
    for (const auto& [name, value] : goldenRequestHeaders())
        EXPECT_EQ(requests[0].header(name), value) << name;
    EXPECT_EQ(requests[0].body, goldenRequest());
}

TEST_F(Submission, AnEmptyAnswerEmptiesBothTextBoxes)
{
    LoopbackServer service(answerWith(
        "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><r><return>"
        "<EX_SUBRC/><BTSSTATUS></BTSSTATUS></return></r></e:Body></e:Envelope>"));
    ServiceAsProxy route(service);
    press();
    EXPECT_EQ(shown.texts, QStringList());
    EXPECT_EQ(form.Memo1->toPlainText(), "");
    EXPECT_EQ(form.Memo2->toPlainText(), "");
}

TEST_F(Submission, AFaultShowsTheErrorBoxAndAFreshPressStartsAnew)
{
    form.Memo1->setPlainText("before 1");
    int calls = 0;
    LoopbackServer service([&](const httplib::Request&, httplib::Response& response) {
        if (++calls == 1)
            response.status = 500, response.set_content(FaultAnswer, "text/xml");
        else
            response.set_content(UsualAnswer, "text/xml");
    });
    ServiceAsProxy route(service);

    press();
    EXPECT_EQ(shown.texts, QStringList({"Shipment 1000000499 is closed."}));
    EXPECT_EQ(form.Memo1->toPlainText(), "before 1");
    EXPECT_EQ(form.Memo2->toPlainText(), "Memo1");

    press();
    EXPECT_EQ(shown.texts.size(), 1);
    EXPECT_EQ(form.Memo1->toPlainText(), "0");
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Each press makes its own proxy and its own connection.
    EXPECT_NE(requests[0].remotePort, requests[1].remotePort);
    EXPECT_EQ(requests[0].body, requests[1].body);
}

TEST_F(Submission, ASecondClickWhileTheErrorBoxIsUpIsDropped)
{
    LoopbackServer service(answerWith(FaultAnswer, "text/xml", 500));
    ServiceAsProxy route(service);
    // The box runs an event loop of its own while it is up, as a modal box does.
    application().errorBox().setPresenter([&](const QString&, const QString& text) {
        shown.texts << text;
        QCoreApplication::sendPostedEvents();
    });
    QTest::mouseClick(form.Button2, Qt::LeftButton);
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QTest::mouseClick(form.Button2, Qt::LeftButton);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(shown.texts, QStringList({"Shipment 1000000499 is closed."}));
    EXPECT_EQ(service.requests().size(), 1u);

    // Once the box is gone, the next click runs again.
    press();
    EXPECT_EQ(shown.texts.size(), 2);
}

TEST_F(Submission, AnAnswerWithoutRecordIsReportedAndChangesNothing)
{
    LoopbackServer service(
        answerWith("<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body/></e:Envelope>"));
    ServiceAsProxy route(service);
    press();
    EXPECT_EQ(shown.texts, QStringList({"The service's answer holds no result record."}));
    EXPECT_EQ(form.Memo1->toPlainText(), "Memo1");
}

TEST_F(Submission, AnUnreachableServiceIsReported)
{
    const LoopbackSocket refusing = LoopbackSocket::refusing();
    const int port = refusing.port();
    qputenv("http_proxy", QByteArray("http://127.0.0.1:") + QByteArray::number(port));
    press();
    qunsetenv("http_proxy");
    ASSERT_EQ(shown.texts.size(), 1);
    EXPECT_TRUE(shown.texts[0].endsWith(" - URL:http://" SERVICE_HOST "/TALUN_0602/TALUN_0602.asmx - SOAPAction:" +
                                        QString::fromStdString(TALUN_0602::DefaultSoapAction()) + "."))
        << shown.texts[0].toStdString();
    EXPECT_EQ(form.Memo1->toPlainText(), "Memo1");
}

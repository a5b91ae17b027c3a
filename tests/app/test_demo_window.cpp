// The window against the demo weighing service running as a process of its
// own, reached as the HTTP proxy so that the addresses built into the
// program stay as they are.
#include "Unit1.h"

#include "support/Answers.h"
#include "support/DemoProcess.h"
#include "support/WindowTests.h"

#include <QTest>

#include <gtest/gtest.h>

TEST(AgainstTheDemoService, BothButtonsDoTheirJob)
{
    DemoProcess demo;
    ServiceAsProxy route(demo.port());
    ShownErrors shown;
    TForm1 form;

    QTest::mouseClick(form.Button2, Qt::LeftButton);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(form.Memo1->toPlainText(), "0");
    EXPECT_EQ(form.Memo2->toPlainText(), QString::fromStdString(DemoAcceptsTestRecord));

    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(form.cbx1->count(), 6);
    EXPECT_EQ(form.cbx1->itemText(0), "Service    :TALUN_0602");
    EXPECT_EQ(form.cbx1->itemText(2), "Port       :TALUN_0602Soap");
    EXPECT_EQ(form.cbx1->itemText(3), "URL        :");

    EXPECT_EQ(shown.texts, QStringList());
    EXPECT_EQ(demo.stop(), 0);
}

// The service records: their fields, as the SOAP layer sees them, and who owns what.
#include "service/TALUN_0602.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::string> fieldNames(const soap::TRemotableClass& cls)
{
    std::vector<std::string> names;
    for (const auto& prop : cls.Properties)
        names.push_back(prop.Name);
    return names;
}

// Counts its destructions, to see who destroys a weighing record.
struct CountedRecord : IM_CARWGHT {
    // The counter is held by reference, so it must outlive the record.
    explicit CountedRecord(int& destroyed) : destroyed_(destroyed) {}
    // As an override of a virtual destructor, it is also counted when the record is deleted
    // through an IM_CARWGHT pointer.
    ~CountedRecord() override { ++destroyed_; }
    int& destroyed_;
};

} // namespace

TEST(Records, DescribeTheirFieldsInDeclarationOrder)
{
    // The order matters beyond this test: the next one reaches SHNUMBER as index 0 and JWGTM as
    // index 12, the last of the thirteen.
    EXPECT_EQ(fieldNames(IM_CARWGHT::ClassInfo()),
              (std::vector<std::string>{"SHNUMBER", "MNGST", "STSFD", "VEHICLE", "VWGHT", "VWGDT", "VWGTM", "MWGHT",
                                        "MWGDT", "MWGTM", "JWGHT", "JWGDT", "JWGTM"}));
    EXPECT_EQ(fieldNames(TALUN_0602_Req::ClassInfo()), (std::vector<std::string>{"IM_CARWGHT"}));
    EXPECT_EQ(fieldNames(TALUN_0602_Resp::ClassInfo()), (std::vector<std::string>{"EX_SUBRC", "BTSSTATUS"}));
    EXPECT_EQ(TALUN_0602_Req::ClassInfo().Properties[0].Class(), &IM_CARWGHT::ClassInfo());
}

TEST(Records, FieldsReachTheMembersThroughTheirDescription)
{
    IM_CARWGHT record;
    for (const auto& prop : IM_CARWGHT::ClassInfo().Properties)
        EXPECT_EQ(prop.GetText(record), u"") << prop.Name;

    const auto& props = IM_CARWGHT::ClassInfo().Properties;
    // The apostrophes belong to the value and must be stored and returned untouched.
    props[0].SetText(record, u"'0001000473'");
    props[12].SetText(record, u"x");
    EXPECT_EQ(record.SHNUMBER, u"'0001000473'");
    EXPECT_EQ(record.JWGTM, u"x");
    EXPECT_EQ(props[0].GetText(record), u"'0001000473'");
}

TEST(Records, AreCreatedFromTheirClassAlone)
{
    auto made = TALUN_0602_Resp::ClassInfo().Create();
    // Create() returns a base pointer, so the cast checks the object's real class and the next
    // line its description.
    ASSERT_NE(dynamic_cast<TALUN_0602_Resp*>(made.get()), nullptr);
    EXPECT_EQ(&made->ClassType(), &TALUN_0602_Resp::ClassInfo());
    EXPECT_TRUE(TALUN_0602_Resp::ClassInfo().inheritsFrom(soap::TRemotable::ClassInfo()));
    EXPECT_FALSE(TALUN_0602_Resp::ClassInfo().inheritsFrom(IM_CARWGHT::ClassInfo()));
}

TEST(Records, TheWrapperOwnsItsWeighingRecord)
{
    int destroyed = 0;
    {
        TALUN_0602_Req request;
        EXPECT_EQ(request.IM_CARWGHT, nullptr);
        // The wrapper takes over the raw pointer and deletes it at the end of the block; deleting
        // it here as well would free it twice.
        request.IM_CARWGHT = new CountedRecord(destroyed);
    }
    EXPECT_EQ(destroyed, 1);

    // A wrapper without a record destroys nothing.
    { TALUN_0602_Req empty; }

    // Assigning through the description stores the reference only.
    int kept = 0;
    auto* first = new CountedRecord(kept);
    {
        TALUN_0602_Req request;
        TALUN_0602_Req::ClassInfo().Properties[0].SetObject(request, first);
        EXPECT_EQ(request.IM_CARWGHT, first);
        EXPECT_EQ(kept, 0);
    }
    // Ownership passes with the pointer even when it is set through the description, so `first`
    // dangles from here on. A count of exactly one also rules out a second deletion.
    EXPECT_EQ(kept, 1);
}

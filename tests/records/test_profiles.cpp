// The profiles file: read as documented, refused naming what is wrong, never
// holding a secret, and written whole for its owner only.
#include "records/Profiles.h"

#include "support/TempFile.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Checks how a Profiles object loads, refuses and saves its JSON. The table of broken texts goes
// through a temporary file, one text per test, and the constructor has to throw with the exact
// message of that row. The other test starts with no file, fills the object, saves it, and opens
// new objects on the same path to see what reached the disk.
struct FaultCase {
    const char* name;
    std::string text;
    std::string fault;   // after "The profiles file 'PATH' "
    friend void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }
};

class ProfilesFile : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ProfilesFile, IsRefusedNamingWhatIsWrong)
{
    TempFile file("profiles.json", GetParam().text);
    try {
        Profiles profiles(file.path);
        ADD_FAILURE() << "read";
    } catch (const std::runtime_error& e) {
        // Comparing the whole message, path included, also proves that no value from the text
        // leaks into it: the Password case would fail if "s3cret" were quoted.
        EXPECT_EQ(std::string(e.what()), "The profiles file '" + file.path + "' " + GetParam().fault);
    }
}

// TooLong is 1024 * 1024 + 1 = 1048577 spaces, one byte over the limit. Spaces alone are not valid
// JSON either, so the case also shows that the length is judged before the syntax.
INSTANTIATE_TEST_SUITE_P(
    Table, ProfilesFile,
    ::testing::Values(
        FaultCase{"NotJson", "{", "is not valid JSON: [json.exception.parse_error.101] parse error at line 1, column 2: "
                                  "syntax error while parsing object key - unexpected end of input; expected string literal"},
        FaultCase{"NoList", "{\"profile\": []}", "has no \"profiles\" list"},
        FaultCase{"Password", R"({"profiles": [{"name": "a", "password": "s3cret"}]})",
                  "holds a password: profiles keep none, the programs ask for it"},
        FaultCase{"UnknownKey", R"({"profiles": [{"name": "a", "host": "x"}]})",
                  "holds the key host, which a profile does not have"},
        FaultCase{"NoName", R"({"profiles": [{"endpoint": "http://x/"}]})", "holds a profile without a name"},
        FaultCase{"Twice", R"({"profiles": [{"name": "a"}, {"name": "a"}]})", "names the profile a twice"},
        FaultCase{"EndpointAndWsdl", R"({"profiles": [{"name": "a", "endpoint": "http://x/", "wsdl": "http://x/?wsdl"}]})",
                  "gives the profile a both an endpoint and a WSDL"},
        FaultCase{"NegativeTime", R"({"profiles": [{"name": "a", "timeLimit": -1}]})",
                  "gives timeLimit as something other than seconds from 0 to 86400"},
        FaultCase{"TooLong", std::string(1024 * 1024 + 1, ' '), "is longer than 1048576 bytes"}),
    [](const auto& info) { return info.param.name; });

// What is written reads back the same; a missing file holds no profile.
TEST(Profiles, AreWrittenWholeForTheirOwnerAndReadBack)
{
    TempFile file("profiles.json");
    Profiles profiles(file.path);
    EXPECT_TRUE(profiles.all().empty());
    EXPECT_THROW(profiles.named("test"), std::runtime_error);
    // One profile has an endpoint and the other a WSDL, because a profile with both would be
    // refused when the file is read back.
    profiles.put({"test", "https://weigh-test.example/e", "", "alice", "/ca.pem", "", "", false, 10});
    profiles.put({"prod", "", "https://weigh.example/e?wsdl", "", "", "/c.p12", "", true, 0});
    profiles.rename("prod", "production");
    profiles.save();
    const Profiles read(file.path);
    ASSERT_EQ(read.all().size(), 2u);
    EXPECT_EQ(read.all(), profiles.all());
    EXPECT_EQ(read.named("production").wsdl, "https://weigh.example/e?wsdl");
#ifndef _WIN32
    // Masking with perms::all leaves the nine read, write and execute bits, which must be exactly
    // 0600.
    EXPECT_EQ(std::filesystem::status(file.path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
    // Removing changes the object in memory; the save after it is what the newly opened object
    // sees.
    profiles.remove("test");
    profiles.save();
    EXPECT_EQ(Profiles(file.path).all().size(), 1u);
}

} // namespace

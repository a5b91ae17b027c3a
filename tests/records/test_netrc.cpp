// The netrc reader beside libcurl itself: for each text, the password the
// reader takes for a user, and what libcurl sends for that user from the same
// file, decoded by a loopback server.
#include "records/Netrc.h"

#include "internal/CurlLibrary.h"
#include "support/LoopbackServer.h"
#include "support/TempFile.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct NetrcCase {
    const char* name;
    std::string netrc;
    // What libcurl sends for alice at 127.0.0.1 (user:password); empty: it refuses the file.
    std::string sent;
    // What the reader takes; nothing: no password.
    std::optional<std::string> taken;
    // The one place the reader differs on purpose: libcurl would send another user's password.
    bool differs = false;
    friend void PrintTo(const NetrcCase& c, std::ostream* out) { *out << c.name; }
};

std::string decodedBasic(const std::string& header)
{
    static const std::string Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (!header.starts_with("Basic "))
        return "(" + header + ")";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (const char c : header.substr(6)) {
        const std::size_t value = Alphabet.find(c);
        if (value == std::string::npos)
            break;
        bits = bits << 6 | static_cast<unsigned>(value);
        if ((count += 6) >= 8)
            out += static_cast<char>(bits >> (count -= 8) & 0xFF);
    }
    return out;
}

class NetrcBesideLibcurl : public ::testing::TestWithParam<NetrcCase> {};

TEST_P(NetrcBesideLibcurl, TakesThePasswordLibcurlWould)
{
    const NetrcCase& c = GetParam();
    TempFile netrc("netrc", c.netrc);
    std::optional<std::string> taken;
    bool refused = false;
    try {
        taken = netrcPassword(netrcText(netrc.path), "127.0.0.1", "alice");
    } catch (const NetrcSyntaxError&) {
        refused = true;
    }
    EXPECT_EQ(refused, c.sent.empty());
    EXPECT_EQ(taken, c.taken);

    // libcurl given the user alone, as in http://alice@host/, finds the password in the file.
    LoopbackServer service(answerWith("<x/>"));
    const soap::CurlLibrary& api = soap::curlLibrary();
    CURL* handle = api.easy_init();
    ASSERT_TRUE(handle);
    const std::string url = "http://alice@127.0.0.1:" + std::to_string(service.port()) + "/x";
    api.easy_setopt(handle, CURLOPT_URL, url.c_str());
    api.easy_setopt(handle, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_OPTIONAL));
    api.easy_setopt(handle, CURLOPT_NETRC_FILE, netrc.path.c_str());
    api.easy_setopt(handle, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
    const CURLcode result = api.easy_perform(handle);
    api.easy_cleanup(handle);
    if (c.sent.empty()) {
        EXPECT_EQ(result, CURLE_READ_ERROR);
        EXPECT_TRUE(service.requests().empty());
        return;
    }
    ASSERT_EQ(result, CURLE_OK);
    ASSERT_EQ(service.requests().size(), 1u);
    const std::string sent = decodedBasic(service.requests()[0].header("Authorization"));
    EXPECT_EQ(sent, c.sent);
    if (!c.differs) {
        EXPECT_EQ(sent, "alice:" + taken.value_or(""));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, NetrcBesideLibcurl,
    ::testing::Values(
        NetrcCase{"OneEntry", "machine 127.0.0.1 login alice password pw1\n", "alice:pw1", "pw1"},
        NetrcCase{"TokensOverLines", "machine 127.0.0.1\n  login alice\n  password pw1\n", "alice:pw1", "pw1"},
        NetrcCase{"NoLastLineBreak", "machine 127.0.0.1 login alice password pw1", "alice:pw1", "pw1"},
        NetrcCase{"KeywordsInCapitals", "MACHINE 127.0.0.1 LOGIN alice PASSWORD pw1\n", "alice:pw1", "pw1"},
        NetrcCase{"AnotherHostOnly", "machine 127.0.0.2 login alice password bad\n", "alice:", std::nullopt},
        NetrcCase{"AccountBeside", "machine 127.0.0.1 account acct login alice password pw1\n", "alice:pw1", "pw1"},
        NetrcCase{"CommentedLineBefore",
                  "# comment machine 127.0.0.1 login alice password bad\nmachine 127.0.0.1 login alice password pw1\n",
                  "alice:pw1", "pw1"},
        NetrcCase{"CommentAfterTheEntry", "machine 127.0.0.1 login alice password pw1 # password bad\n", "alice:pw1",
                  "pw1"},
        NetrcCase{"HashInsideAToken", "machine 127.0.0.1 login alice password pw#1\n", "alice:pw#1", "pw#1"},
        NetrcCase{"MacroBodySkipped",
                  "macdef init\nmachine 127.0.0.1 login alice password bad\n\nmachine 127.0.0.1 login alice password pw1\n",
                  "alice:pw1", "pw1"},
        NetrcCase{"MacroToTheEnd", "macdef init\nmachine 127.0.0.1 login alice password bad\n", "alice:", std::nullopt},
#ifdef _WIN32
        // The file is read in text mode, where CRLF comes as LF.
        NetrcCase{"MacroInACrlfFile", "macdef init\r\nmachine 127.0.0.1 login alice password pw1\r\n\r\n", "alice:",
                  std::nullopt},
        NetrcCase{"CrlfMachineNameOnTheNextLine", "machine\r\n127.0.0.1 login alice password pw1\r\n", "alice:pw1",
                  "pw1"},
#else
        // With CRLF the line's CR ends the macro on its own line, so its body is read as entries.
        NetrcCase{"MacroInACrlfFile", "macdef init\r\nmachine 127.0.0.1 login alice password pw1\r\n\r\n", "alice:pw1",
                  "pw1"},
        // With CRLF the machine's name must be on the line of "machine".
        NetrcCase{"CrlfMachineNameOnTheNextLine", "machine\r\n127.0.0.1 login alice password pw1\r\n", "alice:",
                  std::nullopt},
#endif
        NetrcCase{"CrlfLines", "machine 127.0.0.1 login alice password pw1\r\n", "alice:pw1", "pw1"},
        NetrcCase{"MachineNameOnTheNextLine", "machine\n127.0.0.1 login alice password pw1\n", "alice:pw1", "pw1"},
        NetrcCase{"Default", "machine other login alice password bad\ndefault login alice password pw1\n", "alice:pw1",
                  "pw1"},
        // The first entry that names the user and gives a password wins, a default too.
        NetrcCase{"DefaultBeforeTheMachine",
                  "default login alice password dflt\nmachine 127.0.0.1 login alice password pw1\n", "alice:dflt", "dflt"},
        NetrcCase{"SecondEntryOfTheHost",
                  "machine 127.0.0.1 login bob password bobs\nmachine 127.0.0.1 login alice password pw1\n", "alice:pw1",
                  "pw1"},
        NetrcCase{"QuotedToken", "machine 127.0.0.1 login alice password \"p w\\\"1\\t\"\n", "alice:p w\"1\t",
                  "p w\"1\t"},
        NetrcCase{"QuoteNotClosed", "machine 127.0.0.1 login alice password \"pw1\n", "", std::nullopt},
        NetrcCase{"NoPassword", "machine 127.0.0.1 login alice\n", "alice:", ""},
        NetrcCase{"LongLinePassedOver",
                  "machine 127.0.0.1 login alice password " + std::string(5000, 'x') +
                      "\nmachine 127.0.0.1 login alice password pw1\n",
                  "alice:pw1", "pw1"},
        NetrcCase{"AnotherUserOnly", "machine 127.0.0.1 login bob password bobs\n", "alice:bobs", std::nullopt, true}),
    [](const auto& info) { return info.param.name; });

} // namespace

/*
 * Checks the text conversions used in HTTP exchanges: form and URI escaping, joining URLs, and
 * twelve-hour timestamps. Most cases are tables of input and expected text, and the escaping and
 * timestamp tables are run in both directions, so a change to a writer must be matched in its
 * parser. The timestamp tests depend on the process time zone, which their fixture sets to UTC and
 * puts back afterwards.
 */
#include <http/Escape.h>
#include <http/Timestamp.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

namespace {

// The rules differ in three places: a space is + in forms and %20 in URIs, * stays as it is only
// in forms, and ~ only in URIs.
TEST(Escape, FormAndUriDataRulesDifferOnlyWhereTheyShould) {
    struct Case {
        const char* text;
        const char* form;
        const char* uri;
    };
    const Case cases[] = {
        {"Purchase TESSRA 10001,10002", "Purchase+TESSRA+10001%2C10002", "Purchase%20TESSRA%2010001%2C10002"},
        {"a+b/c=d&e", "a%2Bb%2Fc%3Dd%26e", "a%2Bb%2Fc%3Dd%26e"},
        {"-._*~", "-._*%7E", "-._%2A~"},
        {"\xC3\xA9", "%C3%A9", "%C3%A9"},  // UTF-8 bytes of an e with acute accent
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(http::FormUrlEncode(c.text), c.form) << c.text;
        EXPECT_EQ(http::UriDataEscape(c.text), c.uri) << c.text;
        EXPECT_EQ(http::FormUrlDecode(c.form), c.text) << c.form;
        EXPECT_EQ(http::UriUnescape(c.uri), c.text) << c.uri;
    }
    // The purchase page escapes the message twice: URI data first, then the form rules.
    EXPECT_EQ(http::FormUrlEncode(http::UriDataEscape("Purchase TESSRA 1")), "Purchase%2520TESSRA%25201");
}

TEST(Escape, DecodingLeavesBrokenEscapesAlone) {
    // A percent sign without two hex digits after it is copied through, not dropped or reported as
    // an error.
    EXPECT_EQ(http::FormUrlDecode("100%"), "100%");
    EXPECT_EQ(http::FormUrlDecode("%zz%4"), "%zz%4");
    // A plus means a space only under the form rules, so UriUnescape keeps it.
    EXPECT_EQ(http::UriUnescape("a+b%20c"), "a+b c");
    EXPECT_EQ(http::EncodeForm({{"event", "block"}, {"encreq", "x y"}}), "event=block&encreq=x+y");
}

// Slashes at the end of the base and the start of the path collapse into one, while those further
// inside, as in a//b, are kept. An empty path still leaves the base ending in a slash, and an
// empty base returns the path as it is.
TEST(Escape, JoinUrlPutsOneSlashBetweenBaseAndPath) {
    struct Case {
        const char* base;
        const char* path;
        const char* joined;
    };
    const Case cases[] = {
        {"http://h:1/", "/assets/images/clear.png", "http://h:1/assets/images/clear.png"},
        {"http://h:1", "/assets/images/clear.png", "http://h:1/assets/images/clear.png"},
        {"http://h:1/", "index.cfm", "http://h:1/index.cfm"},
        {"http://h:1", "index.cfm", "http://h:1/index.cfm"},
        {"http://h:1/game//", "//index.cfm?event=a//b", "http://h:1/game/index.cfm?event=a//b"},
        {"http://h:1/", "", "http://h:1/"},
        {"http://h:1", "", "http://h:1/"},
        {"", "/a", "/a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(http::JoinUrl(c.base, c.path), c.joined) << c.base << " + " << c.path;
}

class TimestampTest : public ::testing::Test {
  protected:
    // A fixed zone, so the texts below are the same on every machine.
    void SetUp() override {
        // Copied, because the setenv below may invalidate the pointer from getenv. An empty
        // optional records that TZ was not set at all, which TearDown restores with unsetenv.
        if (const char* tz = std::getenv("TZ"))
            saved_ = tz;
        setenv("TZ", "UTC", 1);
        // Makes the C library read TZ again; changing the variable alone may not affect later
        // local time conversions.
        tzset();
    }
    void TearDown() override {
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    std::optional<std::string> saved_;
};

TEST_F(TimestampTest, WritesMonthDayYearAndTwelveHourClock) {
    using namespace std::chrono;
    struct Case {
        sys_seconds at;
        const char* text;
    };
    // Covers the turns of the twelve-hour clock: hour 0 is written 12 AM, hour 12 is 12 PM, and 23
    // becomes 11 PM. Month, day and hour have no leading zero, but minutes and seconds have two
    // digits.
    const Case cases[] = {
        {sys_days{2026y / December / 18} + 2h + 54min + 58s, "12/18/2026 2:54:58 AM"},
        {sys_days{2026y / January / 5} + 0h + 0min + 7s, "1/5/2026 12:00:07 AM"},
        {sys_days{2026y / July / 4} + 12h + 5min, "7/4/2026 12:05:00 PM"},
        {sys_days{2026y / July / 4} + 23h + 59min + 59s, "7/4/2026 11:59:59 PM"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(http::FormatTimestamp(c.at), c.text);
        EXPECT_EQ(http::ParseTimestamp(c.text), c.at) << c.text;
    }
    // The parser also takes leading zeros, which the writer does not produce; 01 PM is hour 13.
    EXPECT_EQ(http::ParseTimestamp("07/04/2026 01:02:03 PM"), sys_days{2026y / July / 4} + 13h + 2min + 3s);
}

TEST_F(TimestampTest, RefusesTextsThatAreNotTimestamps) {
    // Besides broken layouts, this refuses values that only look right: month 13, February 30, a
    // two-digit year, and hour 0, which a twelve-hour clock does not have.
    for (const char* bad : {"", "12/18/2026 2:54:58", "12/18/2026 2:54:58 XM", "13/1/2026 1:00:00 AM",
                            "2/30/2026 1:00:00 AM", "12/18/26 2:54:58 AM", "12/18/2026 0:54:58 AM",
                            "12/18/2026 2:54:58 AM trailing", "12-18-2026 2:54:58 AM",
                            // past the range of the clock (a few centuries either side of 1970)
                            "12/18/2826 2:54:58 AM", "1/1/1000 1:00:00 AM"}) {
        EXPECT_THROW(http::ParseTimestamp(bad), http::TimestampFormatError) << bad;
    }
}

}  // namespace

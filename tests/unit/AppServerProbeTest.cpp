/*
 * Checks how ServerProbe::readVersion turns the body of a server-information answer into a Reading
 * with hasVersion, version, minor and passes(), and how leadingNumber reads a number from the
 * start of a text. A table of named bodies drives one parameterized test. The other two tests loop
 * over small inline tables and print the failing input with each failure.
 */
#include <gtest/gtest.h>

#include "app/ServerProbe.h"

// How the console reads the server-information answer: the major version is the number that the first
// two characters of data.ServerVersion begin with, and only 17 or later lets the console go on.
namespace {

// One answer body and the Reading it must give. The name becomes the test's suffix, so it has to
// be unique and hold only letters, digits or underscores.
struct ProbeCase {
    const char* name;
    const char* body;
    bool hasVersion;
    int version;
    bool passes;
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class ServerProbeReading : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ServerProbeReading, ReadsTheMajorVersion) {
    const ProbeCase& c = GetParam();
    const ServerProbe::Reading r = ServerProbe::readVersion(QByteArray(c.body));
    EXPECT_EQ(r.hasVersion, c.hasVersion);
    EXPECT_EQ(r.version, c.version);
    // passes() is checked apart from version: v16 reads version 16 yet does not pass.
    EXPECT_EQ(r.passes(), c.passes);
}

const ProbeCase kCases[] = {
    {"v17", R"({"data":{"ServerVersion":"17.0.3"}})", true, 17, true},
    {"v18", R"({"data":{"ServerVersion":"18.0.1"}})", true, 18, true},
    {"v19", R"({"data":{"ServerVersion":"19.6.3.302"}})", true, 19, true},
    {"number19_1", R"({"data":{"ServerVersion":19.1}})", true, 19, true},
    {"integer20", R"({"data":{"ServerVersion":20}})", true, 20, true},
    {"v16", R"({"data":{"ServerVersion":"16.0.1"}})", true, 16, false},
    {"v12", R"({"data":{"ServerVersion":"12.0"}})", true, 12, false},
    {"pointAfterOneDigit", R"({"data":{"ServerVersion":"9.0.3"}})", true, 9, false},
    {"threeDigitMajor", R"({"data":{"ServerVersion":"100.1"}})", true, 10, false},
    {"noNumber", R"({"data":{"ServerVersion":"abc"}})", true, 0, false},
    {"emptyVersion", R"({"data":{"ServerVersion":""}})", true, 0, false},
    {"nullVersion", R"({"data":{"ServerVersion":null}})", true, 0, false},
    {"booleanVersion", R"({"data":{"ServerVersion":true}})", true, 0, false},
    {"siblingsIgnored", R"({"x":1,"data":{"Other":"a","ServerVersion":"18.0.2"},"result":5})", true, 18, true},
    {"missingVersion", R"({"data":{"Version":"19.0"}})", false, 0, false},
    {"missingData", R"({"ServerVersion":"19.0"})", false, 0, false},
    {"emptyBody", "", false, 0, false},
    {"whiteSpaceBody", " \r\n\t ", false, 0, false},
    {"emptyObject", "{}", false, 0, false},
    // An answer that is not the expected shape is a refusal, never an error of the console.
    {"notJson", "<html>Service unavailable</html>", false, 0, false},
    {"truncatedJson", R"({"data":{"ServerVersion":"19)", false, 0, false},
    {"dataNotObject", R"({"data":"19.0"})", false, 0, false},
    {"dataArray", R"({"data":[{"ServerVersion":"19.0"}]})", false, 0, false},
    {"topLevelArray", R"([{"data":{"ServerVersion":"19.0"}}])", false, 0, false},
    {"versionObject", R"({"data":{"ServerVersion":{"major":19}}})", false, 0, false},
    {"versionArray", R"({"data":{"ServerVersion":[19]}})", false, 0, false},
    {"invalidUtf8", "{\"data\":{\"ServerVersion\":\"19\xff\"}}", false, 0, false},
};

INSTANTIATE_TEST_SUITE_P(Answers, ServerProbeReading, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ProbeCase>& info) { return info.param.name; });

// A text starting .5 gives 0 because no digit comes first, and a sign is kept (-3, +4). A leading
// blank is skipped, and reading stops at the first non-digit, so 1x gives 1 and 07 gives 7.
TEST(ServerProbeLeadingNumber, TakesTheWholePartOfTheLeadingNumber) {
    const struct {
        const char* text;
        int value;
    } cases[] = {{"17", 17}, {"9.", 9}, {"1", 1}, {"", 0}, {"ab", 0}, {".5", 0}, {"-3", -3},
                 {"+4", 4},  {" 8", 8}, {"1x", 1}, {"0", 0}, {"07", 7}};
    for (const auto& c : cases) EXPECT_EQ(ServerProbe::leadingNumber(QString::fromLatin1(c.text)), c.value) << c.text;
}

}  // namespace

// What some Linux servers have depends on the number after the version's point as well.
TEST(ServerProbeMinor, ReadsTheNumberAfterTheFirstPoint) {
    // minor is -1 whenever no number follows the first point: for "19", for integer 20, for 19.x
    // and for a missing version. 17.0.3 gives 0, and 19.10 gives 10, not 1.
    const struct {
        const char* body;
        int minor;
    } cases[] = {{R"({"data":{"ServerVersion":"19.4.1"}})", 4},  {R"({"data":{"ServerVersion":"19.6.3.302"}})", 6},
                 {R"({"data":{"ServerVersion":"17.0.3"}})", 0},  {R"({"data":{"ServerVersion":"19.10"}})", 10},
                 {R"({"data":{"ServerVersion":19.1}})", 1},      {R"({"data":{"ServerVersion":"19"}})", -1},
                 {R"({"data":{"ServerVersion":20}})", -1},       {R"({"data":{"ServerVersion":"19.x"}})", -1},
                 {R"({"data":{}})", -1}};
    for (const auto& c : cases) EXPECT_EQ(ServerProbe::readVersion(QByteArray(c.body)).minor, c.minor) << c.body;
}

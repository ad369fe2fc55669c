/*
 * Checks the wire format by sending values through an encoder and the matching parser, and by
 * feeding the parsers lines they must refuse. The encoders end their text with a line feed, so the
 * tests take it off before parsing, as LineReader does for the daemon.
 */
#include "awake/awake_protocol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmar::awake::protocol {
namespace {

TEST(AwakeProtocolTest, RequestsSurviveTheirLine) {
    Request off;
    off.id = 7;
    off.method = Method::setSleepDisabled;
    off.disabled = true;
    // The fraction .5 is exact in binary, so the value can be compared with EXPECT_EQ after its
    // trip through text.
    off.maxSeconds = 7320.5;
    std::string line = encodeRequest(off);
    ASSERT_EQ(line.back(), '\n');
    line.pop_back();
    // A line feed inside the text would make the reader split one request into two.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const auto parsed = parseRequest(line);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->id, 7);
    EXPECT_EQ(parsed->method, Method::setSleepDisabled);
    EXPECT_TRUE(parsed->disabled);
    EXPECT_EQ(parsed->maxSeconds, 7320.5);

    Request version;
    // The method stays at its default, which is version.
    version.id = 8;
    line = encodeRequest(version);
    line.pop_back();
    ASSERT_TRUE(parseRequest(line));
    EXPECT_EQ(parseRequest(line)->method, Method::version);
    EXPECT_EQ(parseRequest(line)->id, 8);

    // NaN has no JSON form: it travels as null and comes back as a number that is not above 0.
    off.maxSeconds = std::numeric_limits<double>::quiet_NaN();
    line = encodeRequest(off);
    line.pop_back();
    ASSERT_TRUE(parseRequest(line));
    EXPECT_TRUE(std::isnan(parseRequest(line)->maxSeconds));
}

TEST(AwakeProtocolTest, BadRequestLinesAreRefused) {
    for (const std::string& line : {
             // The entries fail at different checks: syntax, not an object, the id, the method,
             // then the two keys of setSleepDisabled. 18446744073709551615 fits uint64 but not
             // int64. The last one is valid JSON whose extra key would be ignored, so its length
             // alone gets it refused.
             std::string(""),
             std::string("not json"),
             std::string("[1,2]"),
             std::string(R"({"method":"version"})"),
             std::string(R"({"id":"1","method":"version"})"),
             std::string(R"({"id":1.5,"method":"version"})"),
             std::string(R"({"id":1,"method":"reboot"})"),
             std::string(R"({"id":1,"method":7})"),
             std::string(R"({"id":1,"method":"setSleepDisabled","maxSeconds":0})"),
             std::string(R"({"id":1,"method":"setSleepDisabled","disabled":1,"maxSeconds":0})"),
             std::string(R"({"id":1,"method":"setSleepDisabled","disabled":true})"),
             std::string(R"({"id":1,"method":"setSleepDisabled","disabled":true,"maxSeconds":"60"})"),
             std::string(R"({"id":18446744073709551615,"method":"version"})"),
             R"({"id":1,"method":"version","pad":")" + std::string(maxLineLength, 'x') + "\"}",
         }) {
        EXPECT_FALSE(parseRequest(line)) << line.substr(0, 80);
    }
}

TEST(AwakeProtocolTest, RepliesSurviveTheirLineAndBadOnesAreRefused) {
    auto strip = [](std::string line) {
        line.pop_back();
        return line;
    };
    auto failed = parseReply(strip(encodeSleepReply(3, "logind: nope")));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->id, 3);
    EXPECT_EQ(failed->error, "logind: nope");
    EXPECT_FALSE(failed->version);

    // Success shows as a reply with neither text nor version; the caller has to know which request
    // it answers.
    auto done = parseReply(strip(encodeSleepReply(4, std::nullopt)));
    ASSERT_TRUE(done);
    EXPECT_FALSE(done->error);
    EXPECT_FALSE(done->version);

    auto version = parseReply(strip(encodeVersionReply(5, 1)));
    ASSERT_TRUE(version);
    EXPECT_EQ(version->version, 1);

    // Neither key, both keys, a wrong type for each, and a missing id.
    for (const char* line : {"", "{}", R"({"id":1})", R"({"id":1,"error":null,"version":1})",
                             R"({"id":1,"error":5})", R"({"id":1,"version":"1"})", R"({"error":null})"}) {
        EXPECT_FALSE(parseReply(line)) << line;
    }
}

}  // namespace
}  // namespace velmar::awake::protocol

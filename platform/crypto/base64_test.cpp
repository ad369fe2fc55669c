/*
 * Checks the encoder and decoder against fixed pairs covering each remainder of the length by
 * three, then malformed texts and the URL-safe form.
 */
#include "platform/crypto/base64.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "+/8="},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64Encoded(plain), encoded);
        EXPECT_EQ(base64Decoded(encoded), plain) << encoded;
    }
}

TEST(Base64, RefusesTextThatIsNotPaddedBase64) {
    for (const char* text : {"Zg", "Zg=", "Z===", "Zg==Zg==", "Zm9v!A==", "Zm-v", "Zm_v", "Zg=a", " Zm9v"}) {
        EXPECT_EQ(base64Decoded(text), std::nullopt) << text;
    }
}

TEST(Base64, URLSafeFormSwapsTheTwoMarksAndDropsPadding) {
    // The first three bytes split into 62, 63, 62, 63, so both marks appear twice; the fourth byte
    // leaves a group with two padding marks.
    const std::uint8_t bytes[] = {0xfb, 0xff, 0xbf, 0x01};
    EXPECT_EQ(base64Encoded(std::span(bytes)), "+/+/AQ==");
    EXPECT_EQ(base64URLEncodedUnpadded(bytes), "-_-_AQ");
}

}  // namespace
}  // namespace platform

/*
 * Checks that valid escapes decode to text and that bad input gives no result.
 */
#include "platform/net/percent_decoding.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(PercentDecoding, DecodesEscapesAndKeepsPlusSigns) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {"a+b", "a+b"}, {"a%20b", "a b"}, {"%3D%3d", "=="}, {"P%C5%99ihl%C3%A1%C5%A1en%C3%AD", "Přihlášení"},
    };
    for (const auto& [text, decoded] : cases) EXPECT_EQ(percentDecoded(text), decoded) << text;
}

TEST(PercentDecoding, RefusesMalformedEscapesAndIllFormedText) {
    // The first three break the escape syntax; the rest decode to bytes that are not UTF-8: a
    // cut-off character, two bytes UTF-8 never uses, and an encoded surrogate.
    for (const char* text : {"%", "%2", "a%zz", "%C5", "%FF%FE", "%ED%A0%80"}) {
        EXPECT_EQ(percentDecoded(text), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace platform

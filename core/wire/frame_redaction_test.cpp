/*
 * Runs redactedFrame() over a table of frames and compares the exact output, which also pins
 * member order and compact form. One more check covers the binary description.
 */
#include "core/wire/frame_redaction.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

constexpr std::string_view secret = "sk-live-4f9a7c2e";

TEST(FrameRedaction, CredentialMembersAreHiddenAtAnyDepth) {
    const std::string key(secret);
    struct Row {
        std::string frame;
        std::string expected;
    };
    // "tokens" is left alone because whole names are compared, not prefixes. In the cut-off row,
    // 12 is the length of the text before the key.
    const Row rows[] = {
        {R"({"api_key":")" + key + R"(","model":"stt-rt-v3","context":{"general":[{"key":"language","value":"Czech"}]}})",
         R"({"api_key":"<redacted>","model":"stt-rt-v3","context":{"general":[{"key":"language","value":"Czech"}]}})"},
        {R"({"session":{"Client_Secret":{"value":")" + key + R"("}},"items":[{"access_token":")" + key + R"("}]})",
         R"({"session":{"Client_Secret":"<redacted>"},"items":[{"access_token":"<redacted>"}]})"},
        {R"({"type":"Finalize"})", R"({"type":"Finalize"})"},
        {R"({"token":null,"tokens":[{"text":"a"}]})", R"({"token":null,"tokens":[{"text":"a"}]})"},
        // Cut off mid-frame: not JSON, so only its length is shown.
        {R"({"api_key":")" + key, "<" + std::to_string(12 + key.size()) + " bytes of text>"},
        {"", ""},
    };
    for (const Row& row : rows) {
        const std::string shown = redactedFrame(row.frame);
        // This comes before the comparison because EXPECT_EQ prints both strings on a mismatch,
        // which would put the key in the test output.
        if (shown.find(secret) != std::string::npos) {
            ADD_FAILURE() << "the secret is in the redacted frame";  // never printed
            continue;
        }
        EXPECT_EQ(shown, row.expected);
    }
    EXPECT_EQ(describedBinaryFrame(3200), "<3200 bytes of binary>");
}

}  // namespace
}  // namespace velmar

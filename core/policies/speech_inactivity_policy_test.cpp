#include "core/policies/speech_inactivity_policy.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

TEST(SpeechInactivityPolicyTest, OnlyNewNonEmptyTranscriptsCountAsSpeech) {
    SpeechInactivityPolicy policy(100);
    EXPECT_EQ(policy.lastSpeechAt, 100);

    struct Step {
        const char* text;
        double at;
        double lastSpeechAfter;
    };
    const Step steps[] = {
        {"", 101, 100},
        {" \n\t\u3000", 102, 100},  // blank once trimmed
        {" ahoj ", 103, 103},
        {"ahoj", 104, 103},          // the same words, only trimmed differently
        {"ahoj\r\n", 105, 103},
        {"ahoj světe", 106, 106},
        {"ahoj", 107, 107},          // a changed transcript counts, even an earlier one
    };
    for (const Step& step : steps) {
        policy.recognized(step.text, step.at);
        EXPECT_EQ(policy.lastSpeechAt, step.lastSpeechAfter) << '"' << step.text << '"';
    }
}

TEST(SpeechInactivityPolicyTest, ExpiresAtExactlyTheTimeout) {
    EXPECT_EQ(SpeechInactivityPolicy::timeout, 20);
    SpeechInactivityPolicy policy(10);
    EXPECT_FALSE(policy.expired(29.5));
    EXPECT_TRUE(policy.expired(30));

    policy.recognized("dobrý den", 25);
    EXPECT_FALSE(policy.expired(44.5));
    EXPECT_TRUE(policy.expired(45));

    policy.recognized("dobrý den", 40);  // a repeat does not push the deadline
    EXPECT_TRUE(policy.expired(45));
}

}  // namespace
}  // namespace velmar

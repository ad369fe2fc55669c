/*
 * Checks the synthetic front end and the scripted joint against values known in advance. The first
 * test sends one audio input down the two-step path and the fused path and holds both to the same
 * expectations. The second calls the scripts directly, without a model or audio.
 */
#include "engine/asr/decoding/testing/scripted_tdt_models.h"

#include <gtest/gtest.h>

namespace coravox::asrtest {
namespace {

using platform::ml::DictionaryFeatureProvider;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

// The wave fills all samples, also those past validSamples, so only audio_length separates real
// audio from the rest. A front end that ignored it would report the level in the late frames too.
DictionaryFeatureProvider audioInput(std::int64_t samples, std::int64_t validSamples, float level) {
    MultiArray audio({1, samples}, MultiArrayDataType::float32);
    for (std::int64_t i = 0; i < samples; ++i) audio.setValue(static_cast<std::size_t>(i), i % 2 == 0 ? level : -level);
    MultiArray length({1}, MultiArrayDataType::int32);
    length.setValue(0, static_cast<double>(validSamples));
    return DictionaryFeatureProvider({{"audio_signal", audio}, {"audio_length", length}});
}

MultiArray output(const platform::ml::FeatureProvider& result, std::string_view name) {
    return *result.featureValue(name)->multiArrayValue();
}

TEST(SyntheticFrontEndTest, MarksEachEncoderFrameWithItsIndexAndAudioLevel) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> encoderLength;
        std::int64_t expectedLength;
    };
    // The override changes only the reported encoder_length, from 3 to 5; mel_length stays 3 and
    // frames 3 and 4 still carry level 0.
    for (const Case& c : {Case{"frames holding audio", std::nullopt, 3}, Case{"override", 5, 5}}) {
        SCOPED_TRACE(c.name);
        const SyntheticFrontEndOptions options{16, 6, c.encoderLength};
        // 3000 of 6000 samples are real: frames 0–2 hold audio.
        const auto input = audioInput(6000, 3000, 0.5f);
        const auto mel = makeSyntheticPreprocessor(options)->prediction(input);
        EXPECT_EQ(output(*mel, "mel_length").value(0), 3);
        const auto separate = makeSyntheticEncoder(options)->prediction(*mel);
        const auto fused = makeFusedPreprocessorEncoder(options)->prediction(input);
        for (const auto& result : {separate, fused}) {
            const MultiArray encoder = output(*result, "encoder");
            ASSERT_EQ(encoder.shape(), (MultiArray::Shape{1, 16, 6}));
            EXPECT_EQ(output(*result, "encoder_length").value(0), c.expectedLength);
            for (std::int64_t t = 0; t < 6; ++t) {
                EXPECT_EQ(encoder.value({0, 0, t}), static_cast<double>(t));
                EXPECT_FLOAT_EQ(static_cast<float>(encoder.value({0, 1, t})), t < 3 ? 0.5f : 0.0f);
            }
        }
    }
}

// The second argument is the call index. The keyed script finds (2, 7) and gives token 9, but has
// no entry for (2, 8) and falls back to token 1. The ordered script gets the same call twice:
// index 0 yields its one entry, token 4, and index 1 lies past the end, so the fallback answers.
TEST(ScriptedJointTest, ScriptsAnswerByFrameAndLabelOrInCallOrder) {
    const JointCall atFrame2{2, 7, 0};
    const JointAnswer fallback{1, 0.5f, 0, std::nullopt, std::nullopt};
    const auto keyed = ScriptedJoint::byFrameAndLabel({{{2, 7}, JointAnswer{9, 1, 2, std::nullopt, std::nullopt}}}, fallback);
    EXPECT_EQ(keyed(atFrame2, 0).tokenId, 9);
    EXPECT_EQ(keyed(JointCall{2, 8, 0}, 0).tokenId, 1);
    const auto ordered = ScriptedJoint::inOrder({JointAnswer{4, 1, 1, std::nullopt, std::nullopt}}, fallback);
    EXPECT_EQ(ordered(atFrame2, 0).tokenId, 4);
    EXPECT_EQ(ordered(atFrame2, 1).tokenId, 1);
}

}  // namespace
}  // namespace coravox::asrtest

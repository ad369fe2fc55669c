/*
 * Runs AudioValidation on generated recordings and checks duration, verdict and the exact list of
 * issues, then checks the level calculation by itself. The inputs sit on and just beside the
 * limits of one second and 0.01.
 */
#include "engine/diarization/online/audio_validation.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace coravox {
namespace {

// These three must match the texts of validateAudio letter for letter, as the issue lists are
// compared whole, order included.
const std::string kValidationTooShort = "Audio too short (minimum 1 second)";
const std::string kValidationNoData = "No audio data";
const std::string kValidationTooQuiet = "Audio too quiet or silent";

// A 440 Hz sine at 16 kHz; 16000 samples hold exactly 440 periods, which the level test relies on.
std::vector<float> validationTone(std::size_t count, float amplitude) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * i / 16000.0));
    return samples;
}

TEST(AudioValidationTest, ReportsIssuesInOrderAndDuration) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        float duration;
        std::vector<std::string> issues;
        bool valid;
    };
    // Both limits are inclusive: 16000 samples and a level of 0.01 pass, while 15999 samples fail
    // however loud they are. The empty recording collects all three issues, because its duration
    // and its level are both 0.
    const std::vector<Case> cases = {
        {"empty", {}, 0.0f, {kValidationTooShort, kValidationNoData, kValidationTooQuiet}, false},
        {"one sample short, loud", validationTone(15999, 0.5f), 15999.0f / 16000.0f, {kValidationTooShort}, false},
        {"one second of constant 0.5", std::vector<float>(16000, 0.5f), 1.0f, {}, true},
        {"two seconds of silence", std::vector<float>(32000, 0.0f), 2.0f, {kValidationTooQuiet}, false},
        {"short and quiet", std::vector<float>(8000, 0.001f), 0.5f, {kValidationTooShort, kValidationTooQuiet}, false},
        {"exactly the minimum level", std::vector<float>(16000, 0.01f), 1.0f, {}, true},
        {"just under the minimum level", std::vector<float>(24000, 0.0099f), 1.5f, {kValidationTooQuiet}, false},
    };
    const AudioValidation validation;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AudioValidationResult result = validation.validateAudio(c.samples);
        EXPECT_FLOAT_EQ(result.durationSeconds, c.duration);
        EXPECT_EQ(result.issues, c.issues);
        EXPECT_EQ(result.isValid, c.valid);
    }
}

// Exact comparison is used where the result must be the very float put in, and a tolerance where
// the sine samples have been rounded.
TEST(AudioValidationTest, RootMeanSquare) {
    const AudioValidation validation;
    EXPECT_EQ(validation.calculateRMS(std::vector<float>{}), 0.0f);
    EXPECT_FLOAT_EQ(validation.calculateRMS(std::vector<float>(16000, 0.5f)), 0.5f);
    // sqrt((9 + 16 + 0 + 0) / 4) = 2.5, signs ignored.
    EXPECT_FLOAT_EQ(validation.calculateRMS(std::vector<float>{3.0f, -4.0f, 0.0f, 0.0f}), 2.5f);
    // A whole number of periods of a sine has RMS amplitude / sqrt(2).
    EXPECT_NEAR(validation.calculateRMS(validationTone(16000, 0.8f)), 0.8f / std::numbers::sqrt2_v<float>, 1e-4f);
    // A constant level keeps its exact float value, so the boundary check sees 0.01 itself.
    EXPECT_EQ(validation.calculateRMS(std::vector<float>(48000, 0.01f)), 0.01f);
}

}  // namespace
}  // namespace coravox

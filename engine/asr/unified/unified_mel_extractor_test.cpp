/*
 * Pins down the extractor's geometry, its normalisation, its behaviour with hardly any valid
 * samples, and its argument checks. The normalisation test recomputes the expected values from a
 * separately built front end, so it covers both the front end's settings and the arithmetic. A
 * synthetic chirp, zero after the valid samples, supplies the audio.
 */
#include "engine/asr/unified/unified_mel_extractor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace coravox {
namespace {

using platform::ml::MultiArrayDataType;

// Builds a window whose first validSamples hold a rising sweep plus a steady 3100 Hz tone, the
// rest zeros. The phase (200 + 900t) * t gives a frequency of 200 + 1800t Hz, so bin energies
// change over time and the deviations are not trivially zero. validSamples must not exceed
// windowSamples, as the loop writes without a check.
std::vector<float> chirpWindow(std::int64_t windowSamples, std::int64_t validSamples) {
    std::vector<float> audio(static_cast<std::size_t>(windowSamples), 0.0f);
    for (std::int64_t i = 0; i < validSamples; ++i) {
        const double t = static_cast<double>(i) / 16000.0;
        audio[static_cast<std::size_t>(i)] =
            static_cast<float>(0.3 * std::sin(2 * M_PI * (200 + 900 * t) * t) + 0.05 * std::sin(2 * M_PI * 3100 * t));
    }
    return audio;
}

TEST(UnifiedMelExtractorTest, GeometryOfTheFifteenSecondWindow) {
    // 240000 samples at 16 kHz are 15 seconds.
    const UnifiedMelExtractor extractor(128, 240000);
    EXPECT_EQ(extractor.nMels, 128);
    EXPECT_EQ(extractor.hopLength, 160);
    EXPECT_EQ(extractor.totalFrames, 1501);
    EXPECT_EQ(extractor.mel->sampleRate(), 16000);
    EXPECT_EQ(extractor.mel->nFFT(), 512);
    EXPECT_EQ(extractor.mel->winLength(), 400);
    EXPECT_EQ(extractor.mel->nMels(), 128);
    EXPECT_FLOAT_EQ(extractor.mel->preemph(), 0.97f);
    // Padding to a multiple of 1 leaves every frame count as it is.
    EXPECT_EQ(extractor.mel->padTo(), 1);
    EXPECT_FLOAT_EQ(extractor.mel->logFloor(), std::ldexp(1.0f, -24));
    EXPECT_EQ(extractor.mel->logFloorMode(), AudioMelSpectrogram::LogFloorMode::additive);
    EXPECT_FALSE(extractor.mel->windowPeriodic());

    const auto audio = chirpWindow(240000, 240000);
    const auto features = extractor.extract(audio, 240000);
    EXPECT_EQ(features.mel.shape(), (platform::ml::MultiArray::Shape{1, 128, 1501}));
    EXPECT_EQ(features.mel.dataType(), MultiArrayDataType::float32);
    EXPECT_EQ(features.melLength.shape(), (platform::ml::MultiArray::Shape{1}));
    EXPECT_EQ(features.melLength.dataType(), MultiArrayDataType::int32);
    EXPECT_EQ(features.melLength.value(0), 1500);  // min(1501, 240000 / 160)
    // Index 1500 is the last of 1501 frames and lies just past the valid ones, so it is zero even
    // though the window is full.
    EXPECT_EQ(features.mel.value({0, 5, 1500}), 0.0);
}

// Each bin is normalised over the valid frames with the sample deviation (+1e-5 after the
// root), laid out bin major; frames past the valid ones are zero.
TEST(UnifiedMelExtractorTest, NormalisesEachBinOverTheValidFrames) {
    constexpr std::int64_t window = 16000;
    // 9000 / 160 = 56.25, rounded down to 56; the window itself gives 16000 / 160 + 1 = 101
    // frames.
    constexpr std::int64_t valid = 9000;  // 56 valid frames of 101
    const UnifiedMelExtractor extractor(64, window);
    const auto audio = chirpWindow(window, valid);
    const auto features = extractor.extract(audio, valid);
    ASSERT_EQ(features.melLength.value(0), 56);

    // The settings are spelled out again here instead of taken from the extractor, so a changed
    // constant there makes the comparison fail.
    AudioMelSpectrogram reference(16000, 64, 512, 160, 400, 0.97f, 0, std::ldexp(1.0f, -24),
                                  AudioMelSpectrogram::LogFloorMode::additive, false);
    const auto flat =
        reference.computeFlatTransposed(audio, 0.0f, AudioMelSpectrogram::PaddingMode::center, 101).mel;
    // Must hold before the loops below index flat without bounds checks.
    ASSERT_EQ(flat.size(), 101u * 64u);
    for (std::int64_t m = 0; m < 64; ++m) {
        double mean = 0;
        for (std::int64_t t = 0; t < 56; ++t) mean += flat[t * 64 + m];
        mean /= 56;
        double squares = 0;
        for (std::int64_t t = 0; t < 56; ++t) squares += std::pow(flat[t * 64 + m] - mean, 2);
        // 55 is 56 - 1, the sample deviation's divisor, and 1e-5 is added after the root, not
        // under it.
        const double stddev = std::sqrt(squares / 55) + 1e-5;
        for (std::int64_t t = 0; t < 101; ++t) {
            const double expected = t < 56 ? (flat[t * 64 + m] - mean) / stddev : 0.0;
            // The expected values are summed in double and the extractor's in float, hence a
            // tolerance instead of equality.
            ASSERT_NEAR(features.mel.value({0, m, t}), expected, 1e-3) << "bin " << m << " frame " << t;
        }
    }
}

TEST(UnifiedMelExtractorTest, FewValidSamplesGiveZeros) {
    const UnifiedMelExtractor extractor(32, 3200);
    // The signal fills the whole window in every case, so the zeros come from the valid count and
    // not from silence.
    const auto audio = chirpWindow(3200, 3200);
    struct Case {
        std::int64_t valid;
        std::int64_t melLength;
    };
    // The cases sit on both sides of the hop: 159 samples make no frame, 160 to 319 make one. A
    // single frame equals its own mean, so it too normalises to 0.
    for (const Case c : {Case{0, 0}, Case{159, 0}, Case{160, 1}, Case{319, 1}}) {
        const auto features = extractor.extract(audio, c.valid);
        EXPECT_EQ(features.melLength.value(0), c.melLength) << c.valid;
        for (double v : features.mel.values()) ASSERT_EQ(v, 0.0) << c.valid;
    }
}

TEST(UnifiedMelExtractorTest, RejectsValidSamplesOutsideTheAudio) {
    const UnifiedMelExtractor extractor(16, 1600);
    const std::vector<float> audio(1600, 0.0f);
    // One sample past the end is the smallest count refused; 1600 itself would be accepted.
    EXPECT_THROW(extractor.extract(audio, 1601), std::invalid_argument);
    EXPECT_THROW(extractor.extract(audio, -1), std::invalid_argument);
    EXPECT_THROW(UnifiedMelExtractor(0, 1600), std::invalid_argument);
    EXPECT_THROW(UnifiedMelExtractor(16, -1), std::invalid_argument);
}

}  // namespace
}  // namespace coravox

/*
 * Checks the extractor in two ways: its settings field by field, and its output against a
 * spectrogram built by hand with the same settings. The output comparison reads the extractor's
 * band-major array beside the reference's frame-major one, for a full chunk, a short one and empty
 * input. A last check runs one extractor twice on the same audio, which would show any state
 * carried between calls.
 */
#include "engine/streaming/nemotron/nemotron_mel_extractor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace coravox {
namespace {

// The samples depend on the index alone, so equal counts give equal audio; a count of 0 gives an
// empty vector.
std::vector<float> tone(std::size_t count) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = 0.4f * std::sin(0.07f * static_cast<float>(i)) + 0.1f * std::sin(0.9f * static_cast<float>(i));
    }
    return samples;
}

TEST(NemotronMelExtractorTest, SpectrogramSettings) {
    const NemotronMelExtractor extractor(80);
    const AudioMelSpectrogram& mel = *extractor.mel;
    EXPECT_EQ(extractor.nMels, 80);
    EXPECT_EQ(extractor.hopLength, 160);
    EXPECT_EQ(mel.sampleRate(), 16000);
    EXPECT_EQ(mel.nMels(), 80);
    EXPECT_EQ(mel.nFFT(), 512);
    EXPECT_EQ(mel.hopLength(), 160);
    EXPECT_EQ(mel.winLength(), 400);
    EXPECT_FLOAT_EQ(mel.preemph(), 0.97f);
    EXPECT_EQ(mel.padTo(), 1);  // no frame padding
    // The literal rounds to exactly 2^-24 as a float, so plain equality holds.
    EXPECT_EQ(mel.logFloor(), 5.9604645e-8f);
    EXPECT_EQ(mel.logFloorMode(), AudioMelSpectrogram::LogFloorMode::additive);
    EXPECT_FALSE(mel.windowPeriodic());
}

TEST(NemotronMelExtractorTest, BandMajorTransposeOfTheCentredFrames) {
    struct Row {
        std::size_t samples;
        std::int64_t frames;
    };
    // 35 840 samples (one 2240 ms chunk): (35 840 + 512 − 400) / 160 + 1 centred frames.
    const Row rows[] = {{35840, 225}, {2560, 17}, {0, 1}};
    const NemotronMelExtractor extractor(128);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.samples);
        const std::vector<float> audio = tone(row.samples);
        const platform::ml::MultiArray mel = extractor.extract(audio);
        ASSERT_EQ(mel.shape(), (platform::ml::MultiArray::Shape{1, 128, row.frames}));
        EXPECT_EQ(mel.dataType(), platform::ml::MultiArrayDataType::float32);

        // Built anew for each row, while the extractor is reused across rows.
        AudioMelSpectrogram reference(16000, 128, 512, 160, 400, 0.97f, 0, 5.9604645e-8f,
                                      AudioMelSpectrogram::LogFloorMode::additive, false);
        const auto flat = reference.computeFlatTransposed(audio, 0.0f, AudioMelSpectrogram::PaddingMode::center,
                                                          std::nullopt);
        const std::vector<float> values = mel.floatValues();
        // Steps of 7 and 5 thin out the comparison; with 225 frames the last frame, 224, is still
        // reached.
        for (std::int64_t t = 0; t < row.frames; t += 7) {
            for (std::int64_t m = 0; m < 128; m += 5) {
                // With 17 frames, band 5 of frame 7 lies at 5 × 17 + 7 = 92 here and at 7 × 128 +
                // 5 = 901 in the reference.
                EXPECT_EQ(values[static_cast<std::size_t>(m * row.frames + t)],
                          flat.mel[static_cast<std::size_t>(t * 128 + m)])
                    << "band " << m << " frame " << t;
            }
        }
    }
    // Each chunk starts its pre-emphasis afresh: the same samples give the same features.
    const std::vector<float> audio = tone(2560);
    EXPECT_EQ(extractor.extract(audio).floatValues(), extractor.extract(audio).floatValues());
}

}  // namespace
}  // namespace coravox

/*
 * Checks the toy voices against the Sortformer mel front end, then the band rule alone on a
 * hand-made frame. The audio tests synthesize samples, turn them into log-mel frames and compare
 * loudestBandGroup and slotProbabilities with the group that was meant.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "engine/diarization-streaming/testing/sortformer_toy_voices.h"
#include "engine/foundation/audio/audio_mel_spectrogram.h"
#include "engine/diarization-streaming/sortformer_config.h"

namespace coravox::sortformertest {
namespace {

// The Sortformer front end's log-mel frames of `audio`, frame-major.
std::vector<std::vector<float>> sortformerToyVoiceMelFrames(const std::vector<float>& audio) {
    AudioMelSpectrogram mel = defaults::makeMelSpectrogram();
    const auto result = mel.computeFlatTransposed(audio, 0.0f, AudioMelSpectrogram::PaddingMode::center, std::nullopt);
    std::vector<std::vector<float>> frames;
    for (std::int64_t t = 0; t < result.melLength; ++t) {
        // Frame t occupies values t × 128 up to (t + 1) × 128 of the flat result, so frame 2 is
        // values 256 to 383.
        frames.emplace_back(result.mel.begin() + t * 128, result.mel.begin() + (t + 1) * 128);
    }
    return frames;
}

// A single sine, where voice() mixes two, so that a test can probe one frequency close to a
// group's edge.
std::vector<float> sortformerToyTone(double frequency, float amplitude, std::int64_t count) {
    std::vector<float> tone(static_cast<std::size_t>(count));
    for (std::size_t n = 0; n < tone.size(); ++n) {
        tone[n] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * frequency * n / 16000.0));
    }
    return tone;
}

TEST(SortformerToyVoicesTest, ToneFrequenciesLandInTheirBandGroup) {
    // The groups of 32 Slaney bands end near 0.75, 1.65 and 3.65 kHz.
    const struct {
        // The neighbours 700 and 850, 1550 and 1750, 3500 and 3800 straddle the three boundaries,
        // so a shifted boundary shows up as a wrong group.
        double frequency;
        std::int64_t group;
    } rows[] = {{150, 0}, {700, 0}, {850, 1}, {1550, 1}, {1750, 2}, {3500, 2}, {3800, 3}, {7500, 3}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.frequency);
        const auto frames = sortformerToyVoiceMelFrames(sortformerToyTone(row.frequency, 0.5f, 3200));
        // The loop below skips two frames at each end, so seven frames still leave three to
        // compare (2, 3 and 4).
        ASSERT_GT(frames.size(), 6u);
        // The centre padding's edge frames are partly silent.
        for (std::size_t t = 2; t + 2 < frames.size(); ++t) EXPECT_EQ(loudestBandGroup(frames[t]), row.group);
    }
}

TEST(SortformerToyVoicesTest, EachVoiceIsLoudestInItsOwnGroupAtAnyAudibleLevel) {
    for (std::int64_t slot = 0; slot < kToyBandGroups; ++slot) {
        for (const float amplitude : {0.1f, 0.5f, 0.9f}) {
            SCOPED_TRACE(testing::Message() << "slot " << slot << " amplitude " << amplitude);
            const std::vector<float> audio = voice(slot, 8000, amplitude);
            ASSERT_EQ(audio.size(), 8000u);
            float peak = 0;
            for (const float s : audio) peak = std::max(peak, std::abs(s));
            // voice() halves the sum of its two sines, so the mix cannot pass the amplitude; the
            // margin covers float rounding.
            EXPECT_LE(peak, amplitude + 1e-6f);
            const auto frames = sortformerToyVoiceMelFrames(audio);
            for (std::size_t t = 2; t + 2 < frames.size(); ++t) {
                EXPECT_EQ(loudestBandGroup(frames[t]), slot);
                const auto slots = slotProbabilities(frames[t]);
                for (std::int64_t k = 0; k < 4; ++k) {
                    EXPECT_EQ(slots[k], k == slot ? kToyActiveProbability : kToyInactiveProbability);
                }
            }
        }
    }
}

TEST(SortformerToyVoicesTest, SilenceAndAFaintVoiceAreQuiet) {
    // The faint voice has non-zero samples: quiet means below kToyLoudLogMel, not digitally
    // silent.
    for (const auto& audio : {silence(4000), voice(2, 4000, 1e-4f)}) {
        for (const auto& frame : sortformerToyVoiceMelFrames(audio)) {
            EXPECT_EQ(loudestBandGroup(frame), std::nullopt);
            const auto slots = slotProbabilities(frame);
            for (const float p : slots) EXPECT_EQ(p, kToyInactiveProbability);
        }
    }
    // Any activity threshold between 0.1 and 0.9 therefore separates active slots from inactive
    // ones.
    EXPECT_LE(kToyInactiveProbability, 0.1f);
    EXPECT_GE(kToyActiveProbability, 0.9f);
}

TEST(SortformerToyVoicesTest, TheLoudestOfSeveralLoudGroupsWinsAndBandsPastTheFrameAreIgnored) {
    std::vector<float> frame(512, -16.6f);
    frame[10] = 1.0f;    // group 0
    frame[70] = 3.0f;    // group 2, the loudest
    frame[127] = 2.0f;   // group 3
    frame[200] = 50.0f;  // beyond the first mel frame
    // Band 70 gives group 70 / 32 = 2, and the value at 200 is not visited because the scan ends
    // after 128 bands.
    EXPECT_EQ(loudestBandGroup(frame), 2);
    EXPECT_EQ(slotProbabilities(frame)[2], kToyActiveProbability);
    EXPECT_EQ(slotProbabilities(frame)[3], kToyInactiveProbability);
    // A short row is read as far as it goes.
    EXPECT_EQ(loudestBandGroup(std::span<const float>(frame).first(64)), 0);
    EXPECT_EQ(loudestBandGroup({}), std::nullopt);
    EXPECT_THROW(voice(4, 10), std::out_of_range);
    EXPECT_TRUE(voice(0, 0).empty());
}

}  // namespace
}  // namespace coravox::sortformertest

/*
 * Checks the loudness measure on bursts whose frame counts are exact, then the speech decision on
 * synthetic five-second signals. Each table row joins three stretches of known level and cuts two
 * overlapping windows from the result. The rows lie just either side of the relative threshold, or
 * exercise the 16-bit floor and the choice of the quieter window.
 */
#include "engine/foundation/audio/speech_energy.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "engine/foundation/audio/testing/seam_levels.h"

namespace coravox {
namespace {

using seamtest::noiseAt;
using seamtest::voiceAt;

TEST(SpeechEnergyTest, TheLoudestTenthOfASecondSetsTheLevel) {
    EXPECT_EQ(loudestFramesRms({}), 0.0);
    // A steady voice reaches its own RMS; 0.1 s louder than the rest sets the level, 80 ms do not.
    EXPECT_NEAR(loudestFramesRms(voiceAt(16000, -20)), 0.1, 0.002);
    // 1600 samples fill exactly five frames of 320, so the fifth loudest is 0.5. Clearing from
    // 1280 on leaves four loud frames, and the fifth loudest becomes 0.
    std::vector<float> burst(16000, 0.0f);
    std::fill(burst.begin(), burst.begin() + 1600, 0.5f);
    EXPECT_DOUBLE_EQ(loudestFramesRms(burst), 0.5);
    std::fill(burst.begin() + 1280, burst.begin() + 1600, 0.0f);
    EXPECT_DOUBLE_EQ(loudestFramesRms(burst), 0.0);
    // Fewer than five frames: the quietest of them.
    std::vector<float> short3(800, 0.5f);
    // The 800 samples split into 320, 320 and 160; the short last frame is averaged over its own
    // 160 samples, giving 0.25.
    std::fill(short3.begin() + 640, short3.end(), 0.25f);
    EXPECT_DOUBLE_EQ(loudestFramesRms(short3), 0.25);
}

TEST(SpeechEnergyTest, SharedAudioIsSpeechWithinTwentyDecibelsOfTheQuieterWindowsLoudest) {
    // Two windows of 3 s sharing their middle second: [0, 3 s) and [2 s, 5 s).
    const struct {
        const char* name;
        // For -20, -45, -45 the quieter window is at -45, so the threshold is -65 and the shared
        // second passes; the louder window would put it at -40 and fail it.
        double previousDbfs, sharedDbfs, nextDbfs;
        bool noise;
        bool speech;
    } rows[] = {
        {"as loud as the windows", -20, -20, -20, false, true},
        {"19 dB below", -20, -39, -20, false, true},
        {"21 dB below", -20, -41, -20, false, false},
        {"noise 21 dB below", -20, -41, -20, true, false},
        {"a quiet recording, 10 dB below", -70, -80, -70, false, true},
        {"below one 16-bit step", -85, -92, -85, false, false},
        {"speech getting 25 dB quieter from the shared second on", -20, -45, -45, false, true},
        {"speech getting 30 dB louder after the shared second", -50, -50, -20, false, true},
        {"noise 21 dB below the quieter window", -20, -51, -30, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<float> audio = voiceAt(80000, row.previousDbfs);
        const std::vector<float> shared = row.noise ? noiseAt(16000, row.sharedDbfs) : voiceAt(16000, row.sharedDbfs);
        const std::vector<float> after = voiceAt(32000, row.nextDbfs);
        // The shared second replaces samples 32000 to 48000 and the next stretch runs from there
        // to 80000, so both windows contain the shared audio.
        std::copy(shared.begin(), shared.end(), audio.begin() + 32000);
        std::copy(after.begin(), after.end(), audio.begin() + 48000);
        const std::span<const float> all(audio);
        EXPECT_EQ(sharedAudioHoldsSpeech(all.first(48000), all.subspan(32000), all.subspan(32000, 16000)), row.speech);
    }
    const std::vector<float> voice = voiceAt(16000, -20);
    // Loud windows don't help when nothing is shared.
    EXPECT_FALSE(sharedAudioHoldsSpeech(voice, voice, {}));
    const std::vector<float> silence(16000, 0.0f);
    EXPECT_FALSE(sharedAudioHoldsSpeech(silence, silence, silence));
}

}  // namespace
}  // namespace coravox

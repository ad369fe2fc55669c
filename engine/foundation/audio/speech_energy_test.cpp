#include "engine/foundation/audio/speech_energy.h"

#include <gtest/gtest.h>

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
    std::vector<float> burst(16000, 0.0f);
    std::fill(burst.begin(), burst.begin() + 1600, 0.5f);
    EXPECT_DOUBLE_EQ(loudestFramesRms(burst), 0.5);
    std::fill(burst.begin() + 1280, burst.begin() + 1600, 0.0f);
    EXPECT_DOUBLE_EQ(loudestFramesRms(burst), 0.0);
    // Fewer than five frames: the quietest of them.
    std::vector<float> short3(800, 0.5f);
    std::fill(short3.begin() + 640, short3.end(), 0.25f);
    EXPECT_DOUBLE_EQ(loudestFramesRms(short3), 0.25);
}

TEST(SpeechEnergyTest, SharedAudioIsSpeechWithinTwentyDecibelsOfTheWindowsLoudest) {
    const struct {
        const char* name;
        double windowsDbfs, sharedDbfs;
        bool noise;
        bool speech;
    } rows[] = {
        {"as loud as the windows", -20, -20, false, true},
        {"19 dB below", -20, -39, false, true},
        {"21 dB below", -20, -41, false, false},
        {"noise 21 dB below", -20, -41, true, false},
        {"a quiet recording, 10 dB below", -70, -80, false, true},
        {"below one 16-bit step", -85, -92, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<float> windows = voiceAt(48000, row.windowsDbfs);
        const std::vector<float> shared = row.noise ? noiseAt(16000, row.sharedDbfs) : voiceAt(16000, row.sharedDbfs);
        std::copy(shared.begin(), shared.end(), windows.begin() + 32000);
        EXPECT_EQ(sharedAudioHoldsSpeech(windows, shared), row.speech);
    }
    EXPECT_FALSE(sharedAudioHoldsSpeech(voiceAt(16000, -20), {}));
    const std::vector<float> silence(16000, 0.0f);
    EXPECT_FALSE(sharedAudioHoldsSpeech(silence, silence));
}

}  // namespace
}  // namespace coravox

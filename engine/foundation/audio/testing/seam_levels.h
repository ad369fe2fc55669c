#pragma once

#include <cmath>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/audio/testing/test_audio.h"

namespace coravox::seamtest {

// 16 kHz audio whose RMS is `dbfs` relative to full scale: a steady voice (a 220 Hz sine), mains
// hum (a 50 Hz sine) or room noise (uniform).
inline std::vector<float> voiceAt(std::size_t count, double dbfs) {
    return platform::testaudio::tone(220, 16000, count, static_cast<float>(std::sqrt(2.0) * std::pow(10.0, dbfs / 20)));
}
inline std::vector<float> humAt(std::size_t count, double dbfs) {
    return platform::testaudio::tone(50, 16000, count, static_cast<float>(std::sqrt(2.0) * std::pow(10.0, dbfs / 20)));
}
inline std::vector<float> noiseAt(std::size_t count, double dbfs, unsigned seed = 7) {
    return platform::testaudio::noise(count, static_cast<float>(std::sqrt(3.0) * std::pow(10.0, dbfs / 20)), seed);
}

// One recording of two windows that share [seamStart, seamEnd): how it sounds there and whether
// that is speech, so that what the windows both heard is one seam, or a pause after which words
// were said again.
struct SeamLevelCase {
    std::string name;
    std::vector<float> audio;
    bool sharedSpeech;
};

inline std::vector<SeamLevelCase> seamLevelCases(std::size_t samples, std::size_t seamStart, std::size_t seamEnd) {
    const auto over = [](std::vector<float> audio, std::size_t from, const std::vector<float>& part) {
        std::copy(part.begin(), part.end(), audio.begin() + static_cast<std::ptrdiff_t>(from));
        return audio;
    };
    const std::size_t seam = seamEnd - seamStart;
    const std::size_t middle = seamStart + seam / 2;
    const std::vector<float> noisyPause = noiseAt(seam, -50);
    std::vector<float> click(160, 0.9f);  // 10 ms at near full scale
    return {
        {"speech at -20 dBFS", voiceAt(samples, -20), true},
        {"quiet speech at -60 dBFS", voiceAt(samples, -60), true},
        {"quiet speech at -46 dBFS, 2 s of its shared audio silent",
         over(voiceAt(samples, -46), seamStart, std::vector<float>(32000, 0.0f)), true},
        {"a pause of digital silence", over(voiceAt(samples, -20), seamStart, std::vector<float>(seam, 0.0f)), false},
        {"a pause with room noise at -50 dBFS", over(voiceAt(samples, -20), seamStart, noisyPause), false},
        {"a pause with room noise at -44 dBFS", over(voiceAt(samples, -20), seamStart, noiseAt(seam, -44)), false},
        {"quiet speech at -60 dBFS, a pause with room noise at -85 dBFS",
         over(voiceAt(samples, -60), seamStart, noiseAt(seam, -85)), false},
        {"a word of 0.3 s in a noisy pause",
         over(over(voiceAt(samples, -20), seamStart, noisyPause), middle, voiceAt(4800, -20)), true},
        {"a click in a noisy pause", over(over(voiceAt(samples, -20), seamStart, noisyPause), middle, click), false},
        {"quiet speech at -65 dBFS, 2 s of its shared audio silent",
         over(voiceAt(samples, -65), seamStart, std::vector<float>(32000, 0.0f)), true},
        {"a pause with room noise at -42 dBFS", over(voiceAt(samples, -20), seamStart, noiseAt(seam, -42)), false},
        {"a pause with 50 Hz hum at -50 dBFS", over(voiceAt(samples, -20), seamStart, humAt(seam, -50)), false},
        {"a pause with 50 Hz hum at -44 dBFS", over(voiceAt(samples, -20), seamStart, humAt(seam, -44)), false},
        // A loud first window and a quiet second one: the speaker turned away, or spoke on quietly.
        {"speech 25 dB quieter from the shared audio on",
         over(voiceAt(samples, -20), seamStart, voiceAt(samples - seamStart, -45)), true},
        {"speech 30 dB quieter from the shared audio on",
         over(voiceAt(samples, -20), seamStart, voiceAt(samples - seamStart, -50)), true},
        {"quiet speech at -50 dBFS up to the end of the shared audio, -20 dBFS after it",
         over(voiceAt(samples, -50), seamEnd, voiceAt(samples - seamEnd, -20)), true},
        {"a NaN in the shared speech", over(voiceAt(samples, -20), middle, {std::nanf("")}), true},
    };
}

}  // namespace coravox::seamtest

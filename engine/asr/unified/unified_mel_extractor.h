#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "engine/foundation/audio/audio_mel_spectrogram.h"
#include "platform/ml/multi_array.h"

namespace coravox {

// The unified encoder's input of one window: log-mel features normalised per bin over the valid
// frames, with the padding frames zero. Copies share one front end, which is not safe for two
// threads at once: an extractor belongs to one recogniser.
struct UnifiedMelExtractor {
    // The front end both unified recognisers use: 16 kHz, FFT 512, hop 160, window 400,
    // pre-emphasis 0.97, no frame padding, log(energy + 2^-24), symmetric window.
    static constexpr std::int64_t frontEndSampleRate = 16000;
    static constexpr std::int64_t frontEndHopLength = 160;

    std::shared_ptr<AudioMelSpectrogram> mel;
    std::int64_t nMels = 0;
    std::int64_t hopLength = frontEndHopLength;
    std::int64_t windowSamples = 0;
    std::int64_t totalFrames = 0;  // windowSamples / hopLength + 1

    // Builds the front end with `melFeatures` bins for windows of `windowSamples` samples.
    // Throws std::invalid_argument for melFeatures < 1 or windowSamples < 0.
    UnifiedMelExtractor(std::int64_t melFeatures, std::int64_t windowSamples);

    struct Features {
        platform::ml::MultiArray mel;        // float32 [1, nMels, totalFrames], bin major
        platform::ml::MultiArray melLength;  // int32 [1]: min(totalFrames, validSamples / hopLength)
    };

    // `audio` is one window: `validSamples` real samples first, zeros after. Throws
    // std::invalid_argument when validSamples is negative or more than the audio holds.
    Features extract(std::span<const float> audio, std::int64_t validSamples) const;
};

}  // namespace coravox

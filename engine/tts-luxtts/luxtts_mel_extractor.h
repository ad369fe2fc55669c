#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/tts-luxtts/luxtts_constants.h"

namespace platform {
class RealFft;
}

namespace coravox {

// Log-mel features of mono 24 kHz audio for the LuxTTS voice prompt: 100 bands per frame, one
// frame every 256 samples, natural logarithms of mel-weighted magnitudes floored at 1e-7, with no
// further scaling. The window and filterbank are process-wide tables built once; each instance owns
// its transform, so an instance serves one caller at a time.
class LuxTtsMelExtractor {
public:
    LuxTtsMelExtractor();
    ~LuxTtsMelExtractor();
    LuxTtsMelExtractor(LuxTtsMelExtractor&&) noexcept;
    LuxTtsMelExtractor(const LuxTtsMelExtractor&) = delete;
    LuxTtsMelExtractor& operator=(const LuxTtsMelExtractor&) = delete;

    const std::int64_t nFFT = LuxTtsConstants::nFFT;
    const std::int64_t hop = LuxTtsConstants::hopLength;
    const std::int64_t nMels = LuxTtsConstants::nMels;
    const std::int64_t sampleRate = LuxTtsConstants::melSampleRate;
    // The shared periodic Hann window of nFFT values.
    const std::span<const float> hannWindow;
    // The shared mel weights, nMels × (nFFT / 2 + 1), band b and bin k at b × (nFFT / 2 + 1) + k.
    const std::span<const float> melFilterbankFlat;

    // False when the transform could not be made; extract then gives no frame.
    bool hasTransform() const { return fft_ != nullptr; }

    // The number of rows extract gives for that many samples: (sampleCount + 128) / 256.
    static std::int64_t frameCount(std::int64_t sampleCount);

    // The input with 512 reflected samples on each side (mirrored about the end samples without
    // repeating them, held at the far end when the input is shorter than 513 samples); n + 1024
    // samples, or none for an empty input.
    static std::vector<float> paddedSignal(std::span<const float> audio);

    // frameCount(audio.size()) rows of nMels values in time order; empty for fewer than 128
    // samples or without a transform. Never throws but for allocation.
    std::vector<std::vector<float>> extract(std::span<const float> audio);

private:
    std::unique_ptr<platform::RealFft> fft_;
};

}  // namespace coravox

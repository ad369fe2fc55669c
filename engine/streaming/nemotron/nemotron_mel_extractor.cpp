/*
 * Turns audio samples into a log-mel array of shape [1, bands, frames], computing it one frame
 * after another and then transposing it.
 */
#include "engine/streaming/nemotron/nemotron_mel_extractor.h"

#include <cmath>

#include "engine/streaming/nemotron/nemotron_streaming_config.h"

namespace coravox {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

NemotronMelExtractor::NemotronMelExtractor(std::int64_t melFeatures)
    : mel(std::make_shared<AudioMelSpectrogram>(16000, melFeatures, 512, kNemotronMelHopSamples, 400,
                                                AudioMelSpectrogram::defaultPreemph, 0, std::ldexp(1.0f, -24),
                                                AudioMelSpectrogram::LogFloorMode::additive, false)),
      nMels(melFeatures),
      hopLength(kNemotronMelHopSamples) {}

MultiArray NemotronMelExtractor::extract(std::span<const float> samples) const {
    const AudioMelSpectrogram::FlatResult flat =
        mel->computeFlatTransposed(samples, 0.0f, AudioMelSpectrogram::PaddingMode::center, std::nullopt);
    const std::int64_t frames = flat.numFrames;
    MultiArray result({1, nMels, frames}, MultiArrayDataType::float32);
    // Writing through a raw pointer relies on the new array being contiguous, with the frame axis
    // varying fastest.
    float* out = result.dataAs<float>();
    const auto bands = static_cast<std::size_t>(nMels);
    const auto count = static_cast<std::size_t>(frames);
    // Moves t * bands + m to m * count + t: with 128 bands and 10 frames, band 5 of frame 2 goes
    // from 261 to 52.
    for (std::size_t t = 0; t < count; ++t) {
        const float* frame = flat.mel.data() + t * bands;
        for (std::size_t m = 0; m < bands; ++m) out[m * count + t] = frame[m];
    }
    return result;
}

}  // namespace coravox

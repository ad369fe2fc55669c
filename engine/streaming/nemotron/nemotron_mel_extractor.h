#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "engine/foundation/audio/audio_mel_spectrogram.h"
#include "platform/ml/multi_array.h"

namespace coravox {

// The mel input of the Nemotron streaming encoders. Copies share one spectrogram, whose scratch
// arrays every extraction writes: one owner calls extract at a time.
struct NemotronMelExtractor {
    std::shared_ptr<AudioMelSpectrogram> mel;
    std::int64_t nMels = 128;
    std::int64_t hopLength = 160;

    // The spectrogram the models were trained with: 16 kHz, `melFeatures` bands, a 512-point FFT,
    // hop 160, a symmetric window of 400, pre-emphasis 0.97, no frame padding and log(power +
    // 2^-24). A band count the spectrogram refuses throws std::invalid_argument.
    explicit NemotronMelExtractor(std::int64_t melFeatures);

    // Float32 [1, nMels, T], band m of frame t at m × T + t, with T the centred frame count of the
    // samples; every chunk starts its pre-emphasis afresh.
    platform::ml::MultiArray extract(std::span<const float> samples) const;
};

}  // namespace coravox

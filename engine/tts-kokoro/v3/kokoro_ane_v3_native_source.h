#pragma once

#include <filesystem>
#include <span>
#include <vector>

namespace coravox {

// The CPU-computed excitation of the V3 vocoder: a harmonic source waveform at 24 kHz from the
// F0 curve, and its short-time spectrum of 11 magnitude and 11 phase rows. Immutable; both
// computations are pure and deterministic to the bit.
class KokoroAneV3NativeSource {
public:
    // "native-source.json": a 9-to-1 linear layer over the harmonics and the 11-bin analysis basis
    // (11 × 20, row-major, bins by samples).
    struct Parameters {
        std::vector<float> linearWeights;
        float linearBias = 0;
        std::vector<float> realBasis;
        std::vector<float> imagBasis;
    };

    // Read errors stay the file layer's, JSON errors nlohmann's; wrong counts or a non-finite
    // value throw KokoroAneV3Error::invalidInput("Invalid native source parameters").
    explicit KokoroAneV3NativeSource(const std::filesystem::path& contentsOf);

    const Parameters& parameters() const { return parameters_; }

    // 300 samples per F0 frame (Hz), each in −1 … 1, for 1 … 4000 finite frames.
    std::vector<float> harmonicSource(std::span<const float> f0) const;

    // 22 rows of ⌊L / 5⌋ + 1 frames, row-major: magnitudes of bins 0 … 10, then their phases.
    std::vector<float> sourceSpectrum(std::span<const float> waveform) const;

private:
    Parameters parameters_;
};

}  // namespace coravox

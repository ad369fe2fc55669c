#pragma once

#include <optional>
#include <span>
#include <vector>

#include "platform/audio/pcm_buffer.h"

namespace coravox {

// Audio entering the engine: a float sample that is no finite number (NaN, ±∞) is taken as
// silence, so one bad sample costs one sample. It is mended before any conversion, since a
// resampling filter or a per-band mean would spread it over every value it touches, and before
// any network, whose carried caches and recurrent states it would poison for the rest of a stream.
bool allSamplesFinite(std::span<const float> samples);
void zeroNonFiniteSamples(std::span<float> samples);
// Appends the samples to `buffer` with those mended.
void appendFiniteSamples(std::vector<float>& buffer, std::span<const float> samples);
// The samples with those mended, in `storage`, which the result views.
std::span<const float> finiteCopy(std::span<const float> samples, std::vector<float>& storage);
// Mends the float samples of the buffer where they lie.
void zeroNonFiniteSamples(platform::PcmBuffer& buffer);
// The buffer itself when its float samples are all finite, else a mended copy in `storage`.
const platform::PcmBuffer& finiteBuffer(const platform::PcmBuffer& buffer, std::optional<platform::PcmBuffer>& storage);

// The samples with those mended; copied only when one needs it. Views into itself (or into the
// caller's samples), so it stays where it was made and does not outlive them.
class FiniteSamples {
public:
    explicit FiniteSamples(std::span<const float> samples);
    FiniteSamples(const FiniteSamples&) = delete;
    FiniteSamples& operator=(const FiniteSamples&) = delete;

    std::span<const float> view() const { return view_; }

private:
    std::vector<float> mended_;
    std::span<const float> view_;
};

}  // namespace coravox

#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace coravox::AudioWAV {

// The bytes of a mono 16-bit PCM WAV file holding the samples: the canonical
// 44-byte header, then one little-endian value per sample. With `normalize`
// the samples are first scaled so that the loudest one becomes ±1. Samples
// are clamped to −1 … 1 and written as x × 32767 truncated (a NaN as 32767).
// The rate is truncated to whole hertz; rates and lengths must fit the
// format's 32-bit fields.
std::vector<std::uint8_t> data(std::span<const float> samples, double sampleRate, bool normalize);

}  // namespace coravox::AudioWAV

#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace coravox::AudioWAV {

// The bytes of a mono 16-bit PCM WAV file holding the samples: the canonical
// 44-byte header, then one little-endian value per sample. With `normalize`
// the samples are first scaled so that the loudest one becomes ±1. Samples
// are clamped to −1 … 1 and written as x × 32767 truncated (a NaN as 0, silence).
// The rate is truncated to whole hertz. A negative or non-finite rate, one whose double does not
// fit the 32-bit byte-rate field, or more samples than the data size field holds throw
// std::invalid_argument.
std::vector<std::uint8_t> data(std::span<const float> samples, double sampleRate, bool normalize);

}  // namespace coravox::AudioWAV

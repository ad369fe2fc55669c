/*
 * Builds a mono 16-bit WAV file in memory. data() first refuses rates and lengths that the 32-bit
 * header fields cannot hold, then finds the peak, writes the header and appends the converted
 * samples. The small put functions emit single bytes, lowest first, so the result does not depend
 * on the host's byte order.
 */
#include "engine/foundation/audio/audio_wav.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace coravox::AudioWAV {

namespace {

// The array type accepts four-character literals only; their closing NUL is not written.
void putText(std::vector<std::uint8_t>& out, const char (&text)[5]) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(text[i]));
}

void putU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void putU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
}

std::int16_t toInt16(float x) {
    if (std::isnan(x)) return 0;  // silence, never a full-scale click
    const float clamped = x < -1.0f ? -1.0f : x;
    // Values below 1 truncate towards zero: 0.5 × 32767 = 16383.5 becomes 16383. As −1 gives
    // −32767, −32768 never occurs.
    if (!(clamped < 1.0f)) return 32767;
    return static_cast<std::int16_t>(clamped * 32767.0f);
}

}  // namespace

std::vector<std::uint8_t> data(std::span<const float> samples, double sampleRate, bool normalize) {
    // The header's rate and byte-rate fields are unsigned 32-bit; anything else would be written
    // as a wrapped or undefined number, so the call fails instead.
    constexpr double kFieldLimit = 4294967296.0;
    // The comparisons are negated so that a NaN rate, which fails both, is refused too.
    if (!(sampleRate >= 0.0) || !(sampleRate * 2 < kFieldLimit)) {
        throw std::invalid_argument("WAV sample rate " + std::to_string(sampleRate) +
                                    " does not fit the file header");
    }
    // The 36 header bytes counted by the RIFF size are set aside, so dataSize + 36 cannot wrap.
    constexpr std::uint64_t kMaxDataBytes = std::numeric_limits<std::uint32_t>::max() - 36;
    if (samples.size() > kMaxDataBytes / 2) {
        throw std::invalid_argument("WAV data of " + std::to_string(samples.size()) +
                                    " samples does not fit the file header");
    }
    float peak = 0.0f;
    // fmax passes over a NaN, so it cannot become the peak.
    for (float x : samples) peak = std::fmax(peak, std::fabs(x));
    const bool scale = normalize && peak > 0.0f;

    const auto dataSize = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<std::uint8_t> out;
    out.reserve(44 + samples.size() * 2);
    putText(out, "RIFF");
    putU32(out, dataSize + 36);
    putText(out, "WAVE");
    putText(out, "fmt ");
    putU32(out, 16);
    putU16(out, 1);
    putU16(out, 1);
    putU32(out, static_cast<std::uint32_t>(sampleRate));
    putU32(out, static_cast<std::uint32_t>(sampleRate * 2));
    putU16(out, 2);
    putU16(out, 16);
    putText(out, "data");
    putU32(out, dataSize);
    for (float x : samples) {
        const auto value = static_cast<std::uint16_t>(toInt16(scale ? x / peak : x));
        putU16(out, value);
    }
    return out;
}

}  // namespace coravox::AudioWAV

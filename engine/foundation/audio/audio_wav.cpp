#include "engine/foundation/audio/audio_wav.h"

#include <cmath>

namespace coravox::AudioWAV {

namespace {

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
    const float clamped = x < -1.0f ? -1.0f : x;
    if (!(clamped < 1.0f)) return 32767;  // also NaN
    return static_cast<std::int16_t>(clamped * 32767.0f);
}

}  // namespace

std::vector<std::uint8_t> data(std::span<const float> samples, double sampleRate, bool normalize) {
    float peak = 0.0f;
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

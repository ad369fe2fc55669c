#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace platform {

// A sound file read whole as interleaved signed 16-bit samples, the form the sound server takes.
struct DecodedSound {
    std::uint32_t sampleRate = 0;
    std::uint8_t channels = 0;
    std::vector<std::int16_t> samples;
};

// None when the file cannot be read, holds no samples, or has more channels or a rate (not a
// whole number) the server cannot take.
std::optional<DecodedSound> decodeSound(const std::filesystem::path& file);

}  // namespace platform

#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform {

using SoundID = std::uint32_t;

// Short sounds loaded once and played without waiting for them to end.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // No value when the file cannot be read or the sound cannot be created.
    virtual std::optional<SoundID> createSound(const std::filesystem::path& file) = 0;
    // Returns at once; an unknown id plays nothing.
    virtual void play(SoundID sound) = 0;
};

}  // namespace platform

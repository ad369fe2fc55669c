#pragma once

#include <filesystem>
#include <memory>

namespace platform {

// A sound that plays over and over, as an alarm rings, until it is stopped or destroyed.
class LoopingSound {
public:
    virtual ~LoopingSound() = default;
    // Idempotent.
    virtual void stop() = 0;
};

class LoopingSoundPlayer {
public:
    virtual ~LoopingSoundPlayer() = default;
    // Starts playing `file` in a loop on the default output; null when the file cannot be read or
    // the sound cannot be played.
    virtual std::unique_ptr<LoopingSound> playLooping(const std::filesystem::path& file) = 0;
};

}  // namespace platform

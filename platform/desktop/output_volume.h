#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// The main volume and mute of the output devices, as an alarm raises them and puts them back.
// Every call is synchronous and bounded; a failure reads as none or is skipped silently.
class OutputVolume {
public:
    using DeviceID = std::uint32_t;

    virtual ~OutputVolume() = default;

    // The device that plays by default now.
    virtual std::optional<DeviceID> defaultOutputDevice() = 0;
    // The main volume as the desktop's slider shows it, 0…1 (above 1 where the server amplifies);
    // none when the device has none.
    virtual std::optional<float> volume(DeviceID device) = 0;
    // Non-zero when muted; none when it cannot be read.
    virtual std::optional<std::uint32_t> mute(DeviceID device) = 0;
    // Personal listening: a Bluetooth device, or headphones as the device's active output.
    virtual bool isHeadphones(DeviceID device) = 0;

    virtual void setVolume(DeviceID device, float volume) = 0;
    virtual void setMute(DeviceID device, std::uint32_t mute) = 0;
};

}  // namespace platform

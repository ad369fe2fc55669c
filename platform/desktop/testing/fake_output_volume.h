/*
 * Serves volume, mute and headphone queries from a public map that the test fills, with the
 * default device set separately and not checked against that map. Setters log first and then
 * change the device only if it already has that control, so a write to an unknown device shows up
 * in the log alone.
 */
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/output_volume.h"

namespace platform {

// Output devices in memory. Every write is recorded as "volume <device> <value>" or
// "mute <device> <value>", in order; devices without a volume or a mute read as none.
class FakeOutputVolume final : public OutputVolume {
public:
    struct Device {
        std::optional<float> volume;
        std::optional<std::uint32_t> mute;
        bool headphones = false;
    };

    std::optional<DeviceID> defaultDevice;
    std::map<DeviceID, Device> devices;
    std::vector<std::string> writes;

    std::optional<DeviceID> defaultOutputDevice() override { return defaultDevice; }
    std::optional<float> volume(DeviceID device) override { return find(device) ? find(device)->volume : std::nullopt; }
    std::optional<std::uint32_t> mute(DeviceID device) override {
        return find(device) ? find(device)->mute : std::nullopt;
    }
    bool isHeadphones(DeviceID device) override { return find(device) && find(device)->headphones; }
    void setVolume(DeviceID device, float volume) override {
        // to_string writes a float with six decimals: 0.5 on device 7 is logged as "volume 7
        // 0.500000".
        writes.push_back("volume " + std::to_string(device) + " " + std::to_string(volume));
        if (find(device) && find(device)->volume) find(device)->volume = volume;
    }
    void setMute(DeviceID device, std::uint32_t mute) override {
        writes.push_back("mute " + std::to_string(device) + " " + std::to_string(mute));
        if (find(device) && find(device)->mute) find(device)->mute = mute;
    }

private:
    // Looks up without inserting, so asking about an unknown device never adds it to the map.
    Device* find(DeviceID device) {
        auto found = devices.find(device);
        return found == devices.end() ? nullptr : &found->second;
    }
};

}  // namespace platform

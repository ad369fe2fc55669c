#pragma once

#include <memory>

#include "platform/desktop/output_volume.h"
#include "platform/desktop/pulse/pulse_connection.h"

namespace platform {

// The sound server's sinks as output devices: a device is a sink's index, the default output the
// server's default sink. The volume is the loudest channel's, scaled to keep the balance when it
// is set; Bluetooth sinks and sinks whose active port or form factor is headphones or a headset
// count as personal listening.
class PulseOutputVolume final : public OutputVolume {
public:
    explicit PulseOutputVolume(std::shared_ptr<PulseConnection> connection);

    std::optional<DeviceID> defaultOutputDevice() override;
    std::optional<float> volume(DeviceID device) override;
    std::optional<std::uint32_t> mute(DeviceID device) override;
    bool isHeadphones(DeviceID device) override;
    void setVolume(DeviceID device, float volume) override;
    void setMute(DeviceID device, std::uint32_t mute) override;

private:
    std::shared_ptr<PulseConnection> connection_;
};

}  // namespace platform

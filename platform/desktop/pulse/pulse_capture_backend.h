#pragma once

#include <memory>

#include "platform/desktop/capture_backend.h"
#include "platform/desktop/pulse/pulse_connection.h"

namespace platform {

// Capture through the sound server: the devices are its sources (the unique id is the source's
// name, the localized name its description; sink monitors are not offered as microphones), a
// session is a record stream of signed 16-bit little-endian mono samples at the asked rate on
// the chosen source, and each fragment the server hands over is one sample buffer. The stream
// never moves to another source: when its source goes away the delegate hears that the device
// was lost.
class PulseCaptureBackend final : public CaptureBackend {
public:
    explicit PulseCaptureBackend(std::shared_ptr<PulseConnection> connection);

    std::optional<CaptureDevice> defaultDevice() override;
    std::optional<CaptureDevice> device(const std::string& uniqueID) override;
    std::vector<CaptureDevice> discoverDevices() override;
    std::unique_ptr<CaptureSession> makeSession() override;

private:
    std::shared_ptr<PulseConnection> connection_;
};

}  // namespace platform

#pragma once

#include <memory>

#include "platform/desktop/microphone_access.h"
#include "platform/desktop/pulse/pulse_connection.h"

namespace platform {

// Authorized while the sound server answers and offers at least one source that is not the
// monitor of a sink; denied otherwise. There is no prompt, so requestAccess answers with the
// same reading, at once.
class PulseMicrophoneAccess final : public MicrophoneAccess {
public:
    explicit PulseMicrophoneAccess(std::shared_ptr<PulseConnection> connection);

    MicrophoneAuthorization status() override;
    void requestAccess(std::function<void(bool granted)> completion) override;

private:
    std::shared_ptr<PulseConnection> connection_;
};

}  // namespace platform

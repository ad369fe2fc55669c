#pragma once

#include <memory>

#include "platform/desktop/microphone_access.h"
#include "platform/desktop/pulse/pulse_connection.h"

namespace platform {

// Authorized while the sound server answers, whatever sources it offers: it asks no permission of
// the programs that record, so an input that is missing (only the monitors of sinks are left) is
// for the capture to tell. Denied while the server does not answer. There is no prompt, so
// requestAccess answers with the same reading, at once.
class PulseMicrophoneAccess final : public MicrophoneAccess {
public:
    explicit PulseMicrophoneAccess(std::shared_ptr<PulseConnection> connection);

    MicrophoneAuthorization status() override;
    void requestAccess(std::function<void(bool granted)> completion) override;

private:
    std::shared_ptr<PulseConnection> connection_;
};

}  // namespace platform

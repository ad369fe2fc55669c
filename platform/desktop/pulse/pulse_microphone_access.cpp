#include "platform/desktop/pulse/pulse_microphone_access.h"

#include "platform/desktop/pulse/pulse_sources.h"

namespace platform {

PulseMicrophoneAccess::PulseMicrophoneAccess(std::shared_ptr<PulseConnection> connection)
    : connection_(std::move(connection)) {}

MicrophoneAuthorization PulseMicrophoneAccess::status() {
    // The server keeps no per-program permission: a missing input is no refusal, and the capture
    // says so when a dictation asks for one.
    return listPulseSources(*connection_) ? MicrophoneAuthorization::authorized : MicrophoneAuthorization::denied;
}

void PulseMicrophoneAccess::requestAccess(std::function<void(bool granted)> completion) {
    bool granted = status() == MicrophoneAuthorization::authorized;
    if (completion) {
        completion(granted);
    }
}

}  // namespace platform

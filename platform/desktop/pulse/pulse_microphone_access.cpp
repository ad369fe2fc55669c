#include "platform/desktop/pulse/pulse_microphone_access.h"

#include <algorithm>

#include "platform/desktop/pulse/pulse_sources.h"

namespace platform {

PulseMicrophoneAccess::PulseMicrophoneAccess(std::shared_ptr<PulseConnection> connection)
    : connection_(std::move(connection)) {}

MicrophoneAuthorization PulseMicrophoneAccess::status() {
    auto sources = listPulseSources(*connection_);
    bool recordable = sources && std::any_of(sources->begin(), sources->end(),
                                             [](const PulseSource& source) { return !source.isMonitor; });
    return recordable ? MicrophoneAuthorization::authorized : MicrophoneAuthorization::denied;
}

void PulseMicrophoneAccess::requestAccess(std::function<void(bool granted)> completion) {
    bool granted = status() == MicrophoneAuthorization::authorized;
    if (completion) {
        completion(granted);
    }
}

}  // namespace platform

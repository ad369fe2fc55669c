#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/concurrency/main_queue.h"
#include "platform/desktop/audio_device_enumerator.h"
#include "platform/desktop/pulse/pulse_connection.h"

namespace platform {

// The sound server's sources as audio devices: the id is the source's index, the unique id its
// name, the name its description, the input channels those of its sample format. Sources that
// no sound card backs (sink monitors, null and pipe sources) have the virtual transport.
// Listeners hear of sources added or removed (devices) and of server changes (the default
// input) on `mainQueue`, which must outlive this object.
class PulseAudioDeviceEnumerator final : public AudioDeviceEnumerator {
public:
    PulseAudioDeviceEnumerator(std::shared_ptr<PulseConnection> connection, MainQueue& mainQueue);
    ~PulseAudioDeviceEnumerator() override;

    std::optional<std::vector<AudioDeviceID>> deviceIDs() override;
    std::optional<AudioDeviceID> defaultInputDeviceID() override;
    std::optional<std::uint32_t> inputChannelCount(AudioDeviceID device) override;
    std::optional<std::uint32_t> transportType(AudioDeviceID device) override;
    std::optional<std::string> uniqueID(AudioDeviceID device) override;
    std::optional<std::string> name(AudioDeviceID device) override;

    bool addListener(AudioSystemProperty property, std::shared_ptr<const AudioPropertyListener> listener) override;
    bool removeListener(AudioSystemProperty property,
                        const std::shared_ptr<const AudioPropertyListener>& listener) override;

private:
    std::shared_ptr<PulseConnection> connection_;
    MainQueue& mainQueue_;
    std::shared_ptr<AudioPropertyListeners> listeners_ = std::make_shared<AudioPropertyListeners>();
    std::mutex subscriptionMutex_;
    std::optional<int> subscription_;
};

}  // namespace platform

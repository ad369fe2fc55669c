#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/desktop/audio_device_enumerator.h"

namespace platform {

// One device of the fake: every property that is absent reads as failed.
struct FakeAudioDevice {
    AudioDeviceID id = 0;
    std::optional<std::uint32_t> inputChannels = std::nullopt;
    std::optional<std::uint32_t> transport = std::nullopt;
    std::optional<std::string> uniqueID = std::nullopt;
    std::optional<std::string> name = std::nullopt;
};

// Devices held in memory. Listeners are called by fire(), on the caller's thread (the test's
// main thread).
class FakeAudioDeviceEnumerator final : public AudioDeviceEnumerator {
public:
    std::vector<FakeAudioDevice> devices;
    bool listReadable = true;
    // No value: the read fails.
    std::optional<AudioDeviceID> defaultInput = AudioDeviceID{0};
    std::set<AudioSystemProperty> refusedRegistrations;

    std::optional<std::vector<AudioDeviceID>> deviceIDs() override;
    std::optional<AudioDeviceID> defaultInputDeviceID() override { return defaultInput; }
    std::optional<std::uint32_t> inputChannelCount(AudioDeviceID device) override;
    std::optional<std::uint32_t> transportType(AudioDeviceID device) override;
    std::optional<std::string> uniqueID(AudioDeviceID device) override;
    std::optional<std::string> name(AudioDeviceID device) override;

    bool addListener(AudioSystemProperty property, std::shared_ptr<const AudioPropertyListener> listener) override;
    bool removeListener(AudioSystemProperty property,
                        const std::shared_ptr<const AudioPropertyListener>& listener) override;

    // Calls every listener of `property`, as the system does when it changes.
    void fire(AudioSystemProperty property);
    std::size_t listenerCount() const { return listeners_.count(); }

private:
    const FakeAudioDevice* find(AudioDeviceID device) const;

    AudioPropertyListeners listeners_;
};

}  // namespace platform

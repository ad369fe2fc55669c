#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/audio_device_enumerator.h"

namespace velmar {

// An audio device that can record. Its uid is what the settings keep of the chosen input.
struct AudioInputDevice {
    std::uint32_t id = 0;
    std::string uid;
    std::string name;
    bool isVirtual = false;  // virtual or aggregate

    bool operator==(const AudioInputDevice&) const = default;
};

struct AudioInputDeviceHash {
    std::size_t operator()(const AudioInputDevice& device) const;
};

// The input devices of the system, read afresh at every call (main thread). Properties that
// cannot be read fall back rather than fail: no device, no channels, the decimal id for the
// uid, "Zařízení <id>" for the name.
class AudioInputDevices {
public:
    explicit AudioInputDevices(std::shared_ptr<platform::AudioDeviceEnumerator> enumerator);

    // In the system's order; empty when the device list cannot be read.
    std::vector<AudioInputDevice> list() const;
    // The system's default input, when there is one and it has input channels.
    std::optional<AudioInputDevice> defaultInput() const;
    // The first listed device with exactly this uid.
    std::optional<AudioInputDevice> device(const std::string& uid) const;

    // Listens to the device list and the default input while it lives; the callback runs on
    // the main queue. Registrations that fail are not recorded; destruction removes the rest.
    class Token {
    public:
        Token(std::shared_ptr<platform::AudioDeviceEnumerator> enumerator, platform::AudioPropertyListener block);
        ~Token();
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;

        const std::vector<platform::AudioSystemProperty>& addresses() const { return addresses_; }

    private:
        std::shared_ptr<platform::AudioDeviceEnumerator> enumerator_;
        std::vector<platform::AudioSystemProperty> addresses_;
        std::shared_ptr<const platform::AudioPropertyListener> block_;
    };

    std::unique_ptr<Token> listen(platform::AudioPropertyListener block) const;

private:
    std::optional<AudioInputDevice> record(platform::AudioDeviceID id) const;

    std::shared_ptr<platform::AudioDeviceEnumerator> enumerator_;
};

}  // namespace velmar

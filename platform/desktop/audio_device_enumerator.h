#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

using AudioDeviceID = std::uint32_t;

// Transport types of a device, as four-character codes.
constexpr std::uint32_t fourCharCode(const char (&code)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}
constexpr std::uint32_t audioTransportBuiltIn = fourCharCode("bltn");
constexpr std::uint32_t audioTransportUSB = fourCharCode("usb ");
constexpr std::uint32_t audioTransportVirtual = fourCharCode("virt");
constexpr std::uint32_t audioTransportAggregate = fourCharCode("grup");

// The system-wide properties one can listen to.
enum class AudioSystemProperty { devices, defaultInputDevice };

// Called on the main queue with the properties that changed.
using AudioPropertyListener = std::function<void(const std::vector<AudioSystemProperty>&)>;

// The audio devices of the system, property by property. Every read may fail (no value), as a
// device may vanish between two reads or the sound server may not answer.
class AudioDeviceEnumerator {
public:
    virtual ~AudioDeviceEnumerator() = default;

    // All devices, in the system's order; no value when the list cannot be read.
    virtual std::optional<std::vector<AudioDeviceID>> deviceIDs() = 0;
    // The default input device; 0 stands for none.
    virtual std::optional<AudioDeviceID> defaultInputDeviceID() = 0;

    virtual std::optional<std::uint32_t> inputChannelCount(AudioDeviceID device) = 0;
    virtual std::optional<std::uint32_t> transportType(AudioDeviceID device) = 0;
    // Both absent when the device reports none.
    virtual std::optional<std::string> uniqueID(AudioDeviceID device) = 0;
    virtual std::optional<std::string> name(AudioDeviceID device) = 0;

    // Registers `listener` for `property`; false when the registration fails. The same listener
    // (by identity) removes it again; removing one that is not registered is false.
    virtual bool addListener(AudioSystemProperty property, std::shared_ptr<const AudioPropertyListener> listener) = 0;
    virtual bool removeListener(AudioSystemProperty property,
                                const std::shared_ptr<const AudioPropertyListener>& listener) = 0;
};

// The listeners registered with an enumerator, by property; safe to use from any thread.
class AudioPropertyListeners {
public:
    void add(AudioSystemProperty property, std::shared_ptr<const AudioPropertyListener> listener);
    // False when that listener is not registered for the property.
    bool remove(AudioSystemProperty property, const std::shared_ptr<const AudioPropertyListener>& listener);
    // Calls the listeners of `property` (outside the lock, so that they may remove themselves).
    void notify(AudioSystemProperty property) const;
    std::size_t count() const;

private:
    mutable std::mutex mutex_;
    std::multimap<AudioSystemProperty, std::shared_ptr<const AudioPropertyListener>> registered_;
};

}  // namespace platform

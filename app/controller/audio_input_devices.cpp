/*
 * Reads the input devices from the enumerator at each call and keeps no device list of its own.
 * Listing, the default input and the search by uid go through record(), so they share one rule for
 * what counts as an input and one set of fallbacks. Changes are heard through a token that shares
 * the enumerator.
 */
#include "app/controller/audio_input_devices.h"

namespace velmar {

// Mixes in the same four fields that the defaulted operator== compares, so equal devices hash
// alike.
std::size_t AudioInputDeviceHash::operator()(const AudioInputDevice& device) const {
    std::size_t seed = std::hash<std::uint32_t>{}(device.id);
    auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    mix(std::hash<std::string>{}(device.uid));
    mix(std::hash<std::string>{}(device.name));
    mix(std::hash<bool>{}(device.isVirtual));
    return seed;
}

AudioInputDevices::AudioInputDevices(std::shared_ptr<platform::AudioDeviceEnumerator> enumerator)
    : enumerator_(std::move(enumerator)) {}

std::optional<AudioInputDevice> AudioInputDevices::record(platform::AudioDeviceID id) const {
    // An unreadable channel count is taken as 0, so such a device is dropped just like an
    // output-only one.
    if (enumerator_->inputChannelCount(id).value_or(0) < 1) {
        return std::nullopt;
    }
    std::uint32_t transport = enumerator_->transportType(id).value_or(0);
    AudioInputDevice device;
    device.id = id;
    device.uid = enumerator_->uniqueID(id).value_or(std::to_string(id));
    device.name = enumerator_->name(id).value_or("Zařízení " + std::to_string(id));
    device.isVirtual = transport == platform::audioTransportVirtual || transport == platform::audioTransportAggregate;
    return device;
}

std::vector<AudioInputDevice> AudioInputDevices::list() const {
    std::vector<AudioInputDevice> devices;
    auto ids = enumerator_->deviceIDs();
    if (!ids) {
        return devices;
    }
    for (platform::AudioDeviceID id : *ids) {
        if (auto device = record(id)) {
            devices.push_back(std::move(*device));
        }
    }
    return devices;
}

std::optional<AudioInputDevice> AudioInputDevices::defaultInput() const {
    auto id = enumerator_->defaultInputDeviceID();
    // An id of 0 means no default device here, so it is never looked up.
    if (!id || *id == 0) {
        return std::nullopt;
    }
    return record(*id);
}

std::optional<AudioInputDevice> AudioInputDevices::device(const std::string& uid) const {
    // The list is a fresh local copy, so the match can be moved out of it.
    for (auto& device : list()) {
        if (device.uid == uid) {
            return std::move(device);
        }
    }
    return std::nullopt;
}

AudioInputDevices::Token::Token(std::shared_ptr<platform::AudioDeviceEnumerator> enumerator,
                                platform::AudioPropertyListener block)
    : enumerator_(std::move(enumerator)),
      block_(std::make_shared<const platform::AudioPropertyListener>(std::move(block))) {
    for (auto property : {platform::AudioSystemProperty::devices, platform::AudioSystemProperty::defaultInputDevice}) {
        // Only accepted registrations are kept, since the destructor removes exactly what
        // addresses_ holds, passing the same block_ pointer that was registered.
        if (enumerator_->addListener(property, block_)) {
            addresses_.push_back(property);
        }
    }
}

AudioInputDevices::Token::~Token() {
    for (auto property : addresses_) {
        enumerator_->removeListener(property, block_);
    }
}

std::unique_ptr<AudioInputDevices::Token> AudioInputDevices::listen(platform::AudioPropertyListener block) const {
    return std::make_unique<Token>(enumerator_, std::move(block));
}

}  // namespace velmar

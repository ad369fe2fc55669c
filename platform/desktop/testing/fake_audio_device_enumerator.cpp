/*
 * Answers device queries from a plain list that the test edits, and passes listener registrations
 * on to a shared listener collection. Each property query looks the device up afresh, so a change
 * to the list shows in the next call.
 */
#include "platform/desktop/testing/fake_audio_device_enumerator.h"

namespace platform {

// Returns a pointer into `devices`, valid only until that vector changes. With duplicate ids the
// first one wins; an unknown id gives null.
const FakeAudioDevice* FakeAudioDeviceEnumerator::find(AudioDeviceID device) const {
    for (const auto& candidate : devices) {
        if (candidate.id == device) {
            return &candidate;
        }
    }
    return nullptr;
}

std::optional<std::vector<AudioDeviceID>> FakeAudioDeviceEnumerator::deviceIDs() {
    // A failed read is nullopt, distinct from the empty list that a readable system without
    // devices gives.
    if (!listReadable) {
        return std::nullopt;
    }
    std::vector<AudioDeviceID> ids;
    for (const auto& device : devices) {
        ids.push_back(device.id);
    }
    return ids;
}

std::optional<std::uint32_t> FakeAudioDeviceEnumerator::inputChannelCount(AudioDeviceID device) {
    const auto* found = find(device);
    // An unknown device and a known one lacking the property both read as failed.
    return found ? found->inputChannels : std::nullopt;
}

std::optional<std::uint32_t> FakeAudioDeviceEnumerator::transportType(AudioDeviceID device) {
    const auto* found = find(device);
    return found ? found->transport : std::nullopt;
}

std::optional<std::string> FakeAudioDeviceEnumerator::uniqueID(AudioDeviceID device) {
    const auto* found = find(device);
    return found ? found->uniqueID : std::nullopt;
}

std::optional<std::string> FakeAudioDeviceEnumerator::name(AudioDeviceID device) {
    const auto* found = find(device);
    return found ? found->name : std::nullopt;
}

bool FakeAudioDeviceEnumerator::addListener(AudioSystemProperty property,
                                            std::shared_ptr<const AudioPropertyListener> listener) {
    // Checked before the move, so a refused or null listener is never stored and fire() cannot
    // reach it.
    if (!listener || refusedRegistrations.contains(property)) {
        return false;
    }
    listeners_.add(property, std::move(listener));
    return true;
}

bool FakeAudioDeviceEnumerator::removeListener(AudioSystemProperty property,
                                               const std::shared_ptr<const AudioPropertyListener>& listener) {
    return listeners_.remove(property, listener);
}

void FakeAudioDeviceEnumerator::fire(AudioSystemProperty property) { listeners_.notify(property); }

}  // namespace platform

#include "platform/desktop/audio_device_enumerator.h"

namespace platform {

void AudioPropertyListeners::add(AudioSystemProperty property, std::shared_ptr<const AudioPropertyListener> listener) {
    std::lock_guard lock(mutex_);
    registered_.emplace(property, std::move(listener));
}

bool AudioPropertyListeners::remove(AudioSystemProperty property,
                                    const std::shared_ptr<const AudioPropertyListener>& listener) {
    std::lock_guard lock(mutex_);
    auto [first, last] = registered_.equal_range(property);
    for (auto it = first; it != last; ++it) {
        if (it->second == listener) {
            registered_.erase(it);
            return true;
        }
    }
    return false;
}

void AudioPropertyListeners::notify(AudioSystemProperty property) const {
    std::vector<std::shared_ptr<const AudioPropertyListener>> called;
    {
        std::lock_guard lock(mutex_);
        auto [first, last] = registered_.equal_range(property);
        for (auto it = first; it != last; ++it) {
            called.push_back(it->second);
        }
    }
    const std::vector<AudioSystemProperty> changed{property};
    for (const auto& listener : called) {
        (*listener)(changed);
    }
}

std::size_t AudioPropertyListeners::count() const {
    std::lock_guard lock(mutex_);
    return registered_.size();
}

}  // namespace platform

/*
 * Answers questions about audio inputs by asking the sound server anew on each call, with nothing
 * cached, so an id can stop resolving between two calls. Change events take another path: one
 * server subscription, made when the first listener is added, turns events on the loop's thread
 * into tasks on the main queue, and these notify the listeners. Both paths share the connection,
 * which may outlive this object.
 */
#include "platform/desktop/pulse/pulse_audio_device_enumerator.h"

#include <pulse/pulseaudio.h>

#include "platform/desktop/pulse/pulse_sources.h"

namespace platform {
namespace {

// Turns an empty text into none, so that callers need not tell an unset name from an unread one.
std::optional<std::string> nonEmpty(std::string text) {
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

}  // namespace

PulseAudioDeviceEnumerator::PulseAudioDeviceEnumerator(std::shared_ptr<PulseConnection> connection,
                                                       MainQueue& mainQueue)
    : connection_(std::move(connection)), mainQueue_(mainQueue) {}

// The connection is shared and may live on, so the subscriber has to go here; its callback holds a
// plain pointer to the main queue.
PulseAudioDeviceEnumerator::~PulseAudioDeviceEnumerator() {
    std::lock_guard lock(subscriptionMutex_);
    if (subscription_) {
        connection_->removeSubscriber(*subscription_);
    }
}

std::optional<std::vector<AudioDeviceID>> PulseAudioDeviceEnumerator::deviceIDs() {
    auto sources = listPulseSources(*connection_);
    if (!sources) {
        return std::nullopt;
    }
    std::vector<AudioDeviceID> ids;
    ids.reserve(sources->size());
    for (const auto& source : *sources) {
        ids.push_back(source.index);
    }
    return ids;
}

// Takes two reads, first the default's name and then the source of that name. If the source
// disappears in between, the result is none.
std::optional<AudioDeviceID> PulseAudioDeviceEnumerator::defaultInputDeviceID() {
    auto name = pulseDefaultSourceName(*connection_);
    if (!name) {
        return std::nullopt;
    }
    // The server answered but names no default: that is 0, as opposed to none for a failed read.
    if (name->empty()) {
        return AudioDeviceID{0};
    }
    auto source = pulseSourceByName(*connection_, *name);
    if (!source) {
        return std::nullopt;
    }
    return source->index;
}

std::optional<std::uint32_t> PulseAudioDeviceEnumerator::inputChannelCount(AudioDeviceID device) {
    auto source = pulseSourceByIndex(*connection_, device);
    if (!source) {
        return std::nullopt;
    }
    return source->channels;
}

std::optional<std::uint32_t> PulseAudioDeviceEnumerator::transportType(AudioDeviceID device) {
    auto source = pulseSourceByIndex(*connection_, device);
    if (!source) {
        return std::nullopt;
    }
    // A monitor counts as virtual even when its source is marked as hardware, since it carries
    // what a sink plays.
    if (!source->isHardware || source->isMonitor) {
        return audioTransportVirtual;
    }
    return source->bus == "usb" ? audioTransportUSB : audioTransportBuiltIn;
}

std::optional<std::string> PulseAudioDeviceEnumerator::uniqueID(AudioDeviceID device) {
    auto source = pulseSourceByIndex(*connection_, device);
    if (!source) {
        return std::nullopt;
    }
    return nonEmpty(std::move(source->name));
}

std::optional<std::string> PulseAudioDeviceEnumerator::name(AudioDeviceID device) {
    auto source = pulseSourceByIndex(*connection_, device);
    if (!source) {
        return std::nullopt;
    }
    return nonEmpty(std::move(source->description));
}

bool PulseAudioDeviceEnumerator::addListener(AudioSystemProperty property,
                                             std::shared_ptr<const AudioPropertyListener> listener) {
    if (!listener) {
        return false;
    }
    {
        // Held over the check and the subscribing, so that two first calls at once cannot
        // subscribe twice.
        std::lock_guard lock(subscriptionMutex_);
        if (!subscription_) {
            // A task may still wait in the main queue when this object is destroyed; with a weak
            // pointer it then finds no listeners and does nothing.
            std::weak_ptr<AudioPropertyListeners> weakListeners = listeners_;
            MainQueue* queue = &mainQueue_;
            // Runs on the loop's thread: only hands the event to the main queue.
            subscription_ = connection_->addSubscriber(
                PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER,
                [weakListeners, queue](std::uint32_t eventType, std::uint32_t) {
                    // The event packs both parts into one number: a removed source is 0x21, so
                    // facility 1 (source) and type 0x20 (remove), which reports devices. A server
                    // change is 0x17, facility 7, which reports the default input.
                    auto facility = eventType & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
                    auto type = eventType & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
                    AudioSystemProperty property;
                    if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && type != PA_SUBSCRIPTION_EVENT_CHANGE) {
                        property = AudioSystemProperty::devices;
                    } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
                        property = AudioSystemProperty::defaultInputDevice;
                    } else {
                        return;  // a source's volume or state: the list stays as it is
                    }
                    queue->post([weakListeners, property] {
                        if (auto listeners = weakListeners.lock()) {
                            listeners->notify(property);
                        }
                    });
                });
            // Nothing has been registered yet, so the caller can simply try again later.
            if (!subscription_) {
                return false;
            }
        }
    }
    listeners_->add(property, std::move(listener));
    return true;
}

// The server subscription stays in place even when the last listener goes; the destructor ends it.
bool PulseAudioDeviceEnumerator::removeListener(AudioSystemProperty property,
                                                const std::shared_ptr<const AudioPropertyListener>& listener) {
    return listeners_->remove(property, listener);
}

}  // namespace platform

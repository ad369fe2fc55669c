/*
 * Keeps one State that the source and its taps share, so a tap stays usable even after the source
 * is gone. createTap() adds a TapState to the live list and returns a Tap whose destruction takes
 * it off again; send() walks that list and runs the handlers before it returns. Nothing here
 * locks, so all calls belong on one thread.
 */
#include "platform/desktop/testing/fake_key_event_source.h"

#include <algorithm>
#include <utility>

namespace platform {

class FakeKeyEventSource::Tap final : public KeyEventTap {
public:
    Tap(std::shared_ptr<State> state, std::shared_ptr<TapState> tap)
        : state_(std::move(state)), tap_(std::move(tap)) {}
    ~Tap() override { remove(); }

    void enable() override {
        ++state_->enableCalls;
        if (!tap_->removed) tap_->enabled = true;
    }

    KeyGrabResult grabKey(std::int64_t keyCode, std::uint64_t flags) override {
        ++state_->grabCalls;
        // The earlier grab is dropped first, so after any answer but taken the tap holds no key.
        tap_->grabbed.reset();
        if (state_->grabResult == KeyGrabResult::taken) tap_->grabbed.emplace(keyCode, flags);
        return state_->grabResult;
    }

    void remove() override {
        // The destructor calls this again after an explicit remove(); the flag turns the second
        // call into a no-op.
        if (tap_->removed) return;
        tap_->removed = true;
        tap_->handler = nullptr;
        tap_->grabbed.reset();
        std::erase(state_->taps, tap_);
    }

private:
    std::shared_ptr<State> state_;
    std::shared_ptr<TapState> tap_;
};

FakeKeyEventSource::FakeKeyEventSource() : state_(std::make_shared<State>()) {}

std::unique_ptr<KeyEventTap> FakeKeyEventSource::createTap(std::uint64_t eventMask, Handler handler) {
    if (state_->refusing) return nullptr;
    ++state_->created;
    state_->lastMask = eventMask;
    auto tap = std::make_shared<TapState>();
    tap->mask = eventMask;
    tap->handler = std::move(handler);
    state_->taps.push_back(tap);
    return std::make_unique<Tap>(state_, std::move(tap));
}

void FakeKeyEventSource::setRefusing(bool refusing) { state_->refusing = refusing; }
void FakeKeyEventSource::setGrabResult(KeyGrabResult result) { state_->grabResult = result; }
int FakeKeyEventSource::grabCalls() const { return state_->grabCalls; }

std::optional<std::pair<std::int64_t, std::uint64_t>> FakeKeyEventSource::grabbedKey() const {
    for (const auto& tap : state_->taps) {
        if (tap->grabbed) return tap->grabbed;
    }
    return std::nullopt;
}

void FakeKeyEventSource::send(const KeyEvent& event) {
    const bool disabling =
        event.type == KeyEventType::tapDisabledByTimeout || event.type == KeyEventType::tapDisabledByUserInput;
    // A handler may remove or create taps while it runs.
    const auto taps = state_->taps;
    for (const auto& tap : taps) {
        // The copied list still holds taps that an earlier handler removed during this event; a
        // tap created meanwhile is not in it and first sees the next event.
        if (tap->removed) continue;
        if (disabling) {
            tap->enabled = false;
        } else if (!tap->enabled || (tap->mask & eventMaskBit(event.type)) == 0) {
            continue;
        }
        // Calls a copy, because a handler may remove its own tap, which clears tap->handler while
        // the function is still running.
        if (auto handler = tap->handler) handler(event);
    }
}

int FakeKeyEventSource::liveTaps() const { return static_cast<int>(state_->taps.size()); }
int FakeKeyEventSource::createdTaps() const { return state_->created; }
std::uint64_t FakeKeyEventSource::lastEventMask() const { return state_->lastMask; }
int FakeKeyEventSource::enableCalls() const { return state_->enableCalls; }

bool FakeKeyEventSource::enabled() const {
    // all_of is true for an empty list, hence the separate check.
    return !state_->taps.empty() &&
           std::ranges::all_of(state_->taps, [](const auto& tap) { return tap->enabled; });
}

}  // namespace platform

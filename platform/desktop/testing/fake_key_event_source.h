#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/desktop/key_event_source.h"

namespace platform {

// A keyboard held in memory: the test sends events, and the installed taps' handlers get them at
// once, as if the system had called them on the main thread.
class FakeKeyEventSource final : public KeyEventSource {
public:
    FakeKeyEventSource();

    std::unique_ptr<KeyEventTap> createTap(std::uint64_t eventMask, Handler handler) override;

    // While set, createTap() refuses.
    void setRefusing(bool refusing);
    // What grabKey() answers from now on (taken at first).
    void setGrabResult(KeyGrabResult result);
    // The combination (key code, flags) a live tap has taken; none when no tap holds one.
    std::optional<std::pair<std::int64_t, std::uint64_t>> grabbedKey() const;
    int grabCalls() const;

    // Delivers to every live, enabled tap whose mask selects the event's type (tap-disabled
    // events always); a tap-disabled event also switches those taps off until enabled again.
    void send(const KeyEvent& event);

    // Taps created and not yet removed.
    int liveTaps() const;
    int createdTaps() const;
    std::uint64_t lastEventMask() const;
    // Whether every live tap is enabled (false when there is none).
    bool enabled() const;
    int enableCalls() const;

private:
    struct TapState {
        std::uint64_t mask = 0;
        Handler handler;
        bool enabled = true;
        bool removed = false;
        std::optional<std::pair<std::int64_t, std::uint64_t>> grabbed;
    };
    struct State {
        bool refusing = false;
        int created = 0;
        int enableCalls = 0;
        int grabCalls = 0;
        KeyGrabResult grabResult = KeyGrabResult::taken;
        std::uint64_t lastMask = 0;
        std::vector<std::shared_ptr<TapState>> taps;
    };
    class Tap;

    std::shared_ptr<State> state_;
};

}  // namespace platform

#pragma once

#include <cstdint>
#include <memory>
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
    };
    struct State {
        bool refusing = false;
        int created = 0;
        int enableCalls = 0;
        std::uint64_t lastMask = 0;
        std::vector<std::shared_ptr<TapState>> taps;
    };
    class Tap;

    std::shared_ptr<State> state_;
};

}  // namespace platform

#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/concurrency/main_queue.h"
#include "platform/desktop/key_event_source.h"

namespace platform {

// The session's keyboard through XInput2 raw key events on the root window of every master
// keyboard. It listens: every application still gets its keys, except the one combination a tap
// grabs (a passive grab of each key code that types it, on the root window, with the Caps Lock
// and Num Lock variants; the keyboard is given back as soon as a grab takes a press). Each tap
// has X connections and a reading thread of its own and posts its events to `mainQueue`, which
// must outlive the source's taps.
//
// Refuses a tap when the display cannot be opened or lacks XInput2 2.0. A lost connection (the
// server gone, an I/O error) reaches the handler as tapDisabledByTimeout; enable() then opens
// the connection again.
class X11KeyEventSource final : public KeyEventSource {
public:
    // An empty `displayName` means $DISPLAY.
    explicit X11KeyEventSource(MainQueue& mainQueue, std::string displayName = {});

    std::unique_ptr<KeyEventTap> createTap(std::uint64_t eventMask, Handler handler) override;

private:
    MainQueue& mainQueue_;
    std::string displayName_;
};

}  // namespace platform

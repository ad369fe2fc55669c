#pragma once

#include <memory>
#include <string>

#include "app/overlay/overlay_platform.h"
#include "platform/concurrency/main_queue.h"

namespace velmar {

// Mouse presses and moves anywhere on the desktop through XInput2 raw events on the root
// window: it only listens, nothing is grabbed. Each observation has an X connection and a
// reading thread of its own and posts to `mainQueue`, which must outlive the monitor's
// observations. Refused (none) when the display cannot be opened or lacks XInput2.
class X11PointerEventMonitor final : public PointerEventMonitor {
public:
    // An empty `displayName` means $DISPLAY.
    explicit X11PointerEventMonitor(platform::MainQueue& mainQueue, std::string displayName = {});

    std::optional<platform::ObservationToken> observeMouseDown(std::function<void()> handler) override;
    std::optional<platform::ObservationToken> observeMouseMoved(std::function<void()> handler) override;

private:
    enum class Kind { down, moved };
    std::optional<platform::ObservationToken> observe(Kind kind, std::function<void()> handler);

    platform::MainQueue& mainQueue_;
    std::string displayName_;
};

}  // namespace velmar

#pragma once

#include <optional>
#include <string>

namespace platform {

// Whether the application may listen to the user's key events (the global hotkey).
class InputMonitoring {
public:
    virtual ~InputMonitoring() = default;
    virtual bool canListen() = 0;
};

// Listening works when the X display offers XInput2 (2.0 or later), which carries the raw key
// events. Each check opens its own connection to the display and closes it again, so a display
// that goes away leaves nothing behind; no display reads as false. Without `displayName` the
// display is $DISPLAY.
class XInputMonitoring final : public InputMonitoring {
public:
    explicit XInputMonitoring(std::optional<std::string> displayName = std::nullopt);
    bool canListen() override;

private:
    std::optional<std::string> displayName_;
};

}  // namespace platform

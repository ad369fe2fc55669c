#include "platform/desktop/input_monitoring.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <memory>
#include <utility>

namespace platform {

XInputMonitoring::XInputMonitoring(std::optional<std::string> displayName) : displayName_(std::move(displayName)) {}

bool XInputMonitoring::canListen() {
    std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(displayName_ ? displayName_->c_str() : nullptr),
                                                        XCloseDisplay);
    if (!display) return false;
    int opcode = 0;
    int firstEvent = 0;
    int firstError = 0;
    // Asked first: querying the version of a missing extension is a protocol error.
    if (!XQueryExtension(display.get(), "XInputExtension", &opcode, &firstEvent, &firstError)) return false;
    int major = 2;
    int minor = 0;
    return XIQueryVersion(display.get(), &major, &minor) == Success && major >= 2;
}

}  // namespace platform

/*
 * Asks the X server, through the X Resource extension, which local process owns the connection
 * behind a resource, and returns nothing whenever a step fails.
 */
#include "app/support/x11_client_pid.h"

#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>

#include "platform/desktop/x11/x11_window_properties.h"

namespace velmar {

std::optional<std::int32_t> x11ClientPid(Display* display, unsigned long resource) {
    if (!display || resource == None) return std::nullopt;
    // The version test accepts 1.2 and 2.0 and rejects 1.1.
    int event = 0, error = 0, major = 0, minor = 0;
    // Client ids came with version 1.2.
    if (!XResQueryExtension(display, &event, &error) || !XResQueryVersion(display, &major, &minor) ||
        major < 1 || (major == 1 && minor < 2)) {
        return std::nullopt;
    }
    // The resource may vanish at any moment, and Xlib's default handler ends the program on an
    // error reply; the trap turns that into an absent result, checked after the list is freed.
    platform::x11::ErrorTrap trap(display);
    XResClientIdSpec spec{resource, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* ids = nullptr;
    std::optional<std::int32_t> pid;
    if (XResQueryClientIds(display, 1, &spec, &count, &ids) == Success) {
        for (long i = 0; i < count && !pid; ++i) {
            if (ids[i].spec.mask & XRES_CLIENT_ID_PID_MASK) {
                const pid_t found = XResGetClientPid(&ids[i]);
                if (found > 0) pid = std::int32_t(found);
            }
        }
    }
    if (ids) XResClientIdsDestroy(count, ids);
    if (trap.failed()) return std::nullopt;
    return pid;
}

}  // namespace velmar

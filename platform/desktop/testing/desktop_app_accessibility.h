#pragma once

#include <chrono>
#include <cstddef>
#include <sys/types.h>

#include "platform/desktop/accessibility.h"

namespace platform {

// The application object of `pid` once it is on the accessibility bus and shows at least
// `windows` windows there; empty when that does not happen before the deadline. A program takes
// a moment after its start to register and to publish its windows.
AXElement awaitAccessibleApplication(AccessibilityApi& api, pid_t pid, std::size_t windows,
                                     std::chrono::milliseconds deadline = std::chrono::seconds(10));

}  // namespace platform

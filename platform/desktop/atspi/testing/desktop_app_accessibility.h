#pragma once

#include <chrono>
#include <cstddef>
#include <sys/types.h>
#include <vector>

#include "platform/desktop/accessibility.h"

namespace platform {

// The application object of `pid` once it is on the accessibility bus and shows at least
// `windows` windows there; empty when that does not happen before the deadline. A program takes
// a moment after its start to register and to publish its windows.
AXElement awaitAccessibleApplication(AccessibilityApi& api, pid_t pid, std::size_t windows,
                                     std::chrono::milliseconds deadline = std::chrono::seconds(10));

// The widgets of a test program's window in layout order. Toolkits differ in the containers they
// show: Qt puts the widgets right under the window, GTK under the window's one box; a chain of
// single children is passed through.
std::vector<AXElement> windowWidgets(AccessibilityApi& api, const AXElement& window);

}  // namespace platform

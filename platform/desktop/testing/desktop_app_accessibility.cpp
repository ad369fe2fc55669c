#include "platform/desktop/testing/desktop_app_accessibility.h"

#include <thread>
#include <variant>
#include <vector>

namespace platform {

AXElement awaitAccessibleApplication(AccessibilityApi& api, pid_t pid, std::size_t windows,
                                     std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (AXElement application = api.createApplication(pid)) {
            const auto shown = api.copyAttributeValue(application, "AXWindows");
            const auto* list = shown.value ? std::get_if<std::vector<AXElement>>(&*shown.value) : nullptr;
            if (list && list->size() >= windows) return application;
        }
        if (std::chrono::steady_clock::now() >= end) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace platform

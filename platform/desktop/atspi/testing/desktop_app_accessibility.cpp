#include "platform/desktop/atspi/testing/desktop_app_accessibility.h"

#include <thread>
#include <variant>
#include <vector>

namespace platform {

namespace {

std::vector<AXElement> childrenOf(AccessibilityApi& api, const AXElement& element) {
    const auto result = api.copyAttributeValue(element, "AXChildren");
    const auto* list = result.value ? std::get_if<std::vector<AXElement>>(&*result.value) : nullptr;
    return list ? *list : std::vector<AXElement>{};
}

}  // namespace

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

std::vector<AXElement> windowWidgets(AccessibilityApi& api, const AXElement& window) {
    std::vector<AXElement> widgets = childrenOf(api, window);
    // A bounded descent: the programs nest one box at most.
    for (int depth = 0; widgets.size() == 1 && depth < 4; ++depth) {
        auto inner = childrenOf(api, widgets[0]);
        if (inner.empty()) break;
        widgets = std::move(inner);
    }
    return widgets;
}

}  // namespace platform

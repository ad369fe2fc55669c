/*
 * Tells whether the keyboard focus of another application sits in a menu, and closes such a menu
 * by posting Escape to that application. The answer takes two reads: the application's focused
 * element, then that element's role. A step that yields nothing usable counts as no menu focus.
 */
#include "app/controller/menu_focus.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "app/controller/context_engine.h"

namespace velmar {

MenuFocus::~MenuFocus() { drainAccessibilityWork(ax_); }

bool MenuFocus::isMenuRole(std::string_view role) {
    constexpr std::array<std::string_view, 4> menus{"AXMenuBar", "AXMenu", "AXMenuItem", "AXMenuBarItem"};
    return std::ranges::find(menus, role) != menus.end();
}

bool MenuFocus::hasMenuFocus(std::int32_t pid) {
    // Both checks come before any element is created, so nothing is asked without permission or
    // for pid 0 and below.
    if (pid < 1 || !ax_.isProcessTrusted()) return false;
    const platform::AXElement application = ax_.createApplication(pid);
    if (!application) return false;
    // The same bound as every other question to an application that may not answer.
    ax_.setMessagingTimeout(application, ContextEngine::messagingTimeout);
    const auto focused = ax_.copyAttributeValue(application, "AXFocusedUIElement");
    // The value may be absent or of another type; both give null here instead of an exception.
    const auto* element = focused.value ? std::get_if<platform::AXElement>(&*focused.value) : nullptr;
    // Two different cases: no element in the answer, and an element whose handle is empty.
    if (!element || !*element) return false;
    const auto role = ax_.copyAttributeValue(*element, "AXRole");
    const auto* name = role.value ? std::get_if<std::string>(&*role.value) : nullptr;
    return name && isMenuRole(*name);
}

bool MenuFocus::closeMenu(std::int32_t pid) { return keys_.postEscape(pid); }

}  // namespace velmar

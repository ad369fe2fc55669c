#pragma once

#include <cstdint>

#include <string_view>

#include "platform/desktop/accessibility.h"
#include "platform/desktop/key_event_poster.h"

namespace velmar {

// The menus of another application, as far as the end of a dictation cares: releasing a lone
// modifier hotkey can open an application's menu bar (a lone Alt does), which then holds the
// keyboard focus instead of the field the user dictated into.
class MenuFocusing {
public:
    virtual ~MenuFocusing() = default;
    // Whether the application's focused element is a menu bar, a menu or one of their items.
    // Asks the accessibility interface alone: it may be asked through ContextCapturing::perform.
    virtual bool hasMenuFocus(std::int32_t pid) = 0;
    // Closes the menu holding the focus, which gives the focus back to where it was before.
    // False when that cannot be tried. Main thread.
    virtual bool closeMenu(std::int32_t pid) = 0;
};

// Over the accessibility interface; the menu is closed with Escape, as a user closes it.
class MenuFocus final : public MenuFocusing {
public:
    MenuFocus(platform::AccessibilityApi& accessibility, platform::KeyEventPoster& keys)
        : ax_(accessibility), keys_(keys) {}
    // Waits for the accessibility work handed over before: it may ask this object.
    ~MenuFocus() override;
    MenuFocus(const MenuFocus&) = delete;
    MenuFocus& operator=(const MenuFocus&) = delete;

    bool hasMenuFocus(std::int32_t pid) override;
    bool closeMenu(std::int32_t pid) override;

    static bool isMenuRole(std::string_view role);

private:
    platform::AccessibilityApi& ax_;
    platform::KeyEventPoster& keys_;
};

}  // namespace velmar

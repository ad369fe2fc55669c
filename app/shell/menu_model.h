#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/policies/dictation_state_machine.h"

namespace velmar {

// What the menu-bar menu reads of the controller; every change rebuilds the menu.
struct MenuInputs {
    DictationState state = DictationState::idle;
    bool isOffline = false;
    std::optional<std::string> lastError;
    std::optional<std::string> inputNotice;
    std::optional<std::string> lastTranscript;
    // Another program holds the insert-last key.
    bool insertLastKeyHeldElsewhere = false;

    bool operator==(const MenuInputs&) const = default;
};

// The four commands of the menu.
enum class MenuAction { openWorkspace, insertLast, cancel, quit };

enum class MenuRowKind { text, divider, button };

// One row of the menu. Text rows are not interactive; dividers carry nothing else. `shortcut`
// is in QKeySequence's portable form ("Meta+Shift+V", Meta being Super), empty for none.
struct MenuRow {
    MenuRowKind kind = MenuRowKind::text;
    std::string text;
    std::optional<MenuAction> action;
    bool enabled = false;
    std::string shortcut;

    bool operator==(const MenuRow&) const = default;
};

// The menu-bar item itself: a microphone symbol without a title.
struct MenuLabel {
    std::string iconName;
    std::string accessibleLabel;

    bool operator==(const MenuLabel&) const = default;
};

// The rows, top to bottom: status line, error, input notice, divider, the commands.
std::vector<MenuRow> menuRows(const MenuInputs& inputs);

// "mic.fill" while a dictation is busy, else "mic"; always labelled "Velmar".
MenuLabel menuLabel(DictationState state);

}  // namespace velmar

#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "app/hotkey/hotkey_choice.h"

namespace velmar {

// What one hotkey tile shows. The key caps and the title are shown verbatim; the caption is a
// single space for every tile but the recommended one, so all tiles keep the same height.
struct HotkeyTile {
    HotkeyChoice choice;
    std::string_view keyCaps;
    std::string_view tileTitle;
    std::string_view caption;
    bool recommended = false;
    // HotkeyChoice's own title.
    std::string_view accessibilityLabel;
};

HotkeyTile hotkeyTile(HotkeyChoice choice);

// The tiles always offered, in this order: right Alt, left Ctrl.
const std::vector<HotkeyChoice>& offeredHotkeys();

// The tiles for the current choice: the offered ones, then the current one when it is not among
// them and can fire. Without a current choice (a value that names none) only the offered ones.
std::vector<HotkeyTile> hotkeyTiles(std::optional<HotkeyChoice> current);

// The line under the tiles: how the key is used.
std::string_view hotkeyHint();

}  // namespace velmar

#include "app/settings/hotkey_tiles.h"

#include <algorithm>

namespace velmar {

HotkeyTile hotkeyTile(HotkeyChoice choice) {
    HotkeyTile tile{choice, {}, {}, " ", false, title(choice)};
    switch (choice) {
        case HotkeyChoice::fn:
            tile.keyCaps = "fn";
            tile.tileTitle = "Fn / 🌐";
            break;
        case HotkeyChoice::controlOptionSpace:
            tile.keyCaps = "⌃⌥␣";
            tile.tileTitle = "⌃⌥ mezerník";
            break;
        case HotkeyChoice::rightOption:
            tile.keyCaps = "⌥";
            tile.tileTitle = "Pravý Option";
            tile.caption = "doporučeno";
            tile.recommended = true;
            break;
        case HotkeyChoice::rightCommand:
            tile.keyCaps = "⌘";
            tile.tileTitle = "Pravý ⌘";
            break;
        case HotkeyChoice::rightShift:
            tile.keyCaps = "⇧";
            tile.tileTitle = "Pravý ⇧";
            break;
        case HotkeyChoice::leftControl:
            tile.keyCaps = "⌃";
            tile.tileTitle = "Levý Ctrl";
            break;
    }
    return tile;
}

const std::vector<HotkeyChoice>& offeredHotkeys() {
    static const std::vector<HotkeyChoice> offered{HotkeyChoice::rightOption, HotkeyChoice::fn,
                                                   HotkeyChoice::leftControl};
    return offered;
}

std::vector<HotkeyTile> hotkeyTiles(std::optional<HotkeyChoice> current) {
    std::vector<HotkeyTile> tiles;
    for (HotkeyChoice choice : offeredHotkeys()) tiles.push_back(hotkeyTile(choice));
    if (current && std::ranges::find(offeredHotkeys(), *current) == offeredHotkeys().end())
        tiles.push_back(hotkeyTile(*current));
    return tiles;
}

std::string_view hotkeyHint(std::optional<HotkeyChoice> current) {
    if (current == HotkeyChoice::fn)
        return "Podržte a mluvte. V macOS → Klávesnice nastavte „Stisk klávesy 🌐“ na Nedělat nic, aby se "
               "neotvíral emoji panel.";
    return "Podržte klávesu a mluvte; po puštění se text vloží. Escape diktování zruší.";
}

}  // namespace velmar

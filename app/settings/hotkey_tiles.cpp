/*
 * Maps each hotkey choice to the fixed Czech texts of its tile and decides which tiles appear.
 * hotkeyTiles walks the offered list, builds each tile with hotkeyTile and may add one more for
 * the current choice. The offered list is the one piece of shared state, and it never changes
 * after its first use.
 */
#include "app/settings/hotkey_tiles.h"

#include <algorithm>

namespace velmar {

HotkeyTile hotkeyTile(HotkeyChoice choice) {
    // Caption and recommended start at the values of an ordinary tile, so only rightOption sets
    // them below. The texts set in the cases are literals, so their views outlive the tile.
    HotkeyTile tile{choice, {}, {}, " ", false, title(choice)};
    switch (choice) {
        case HotkeyChoice::fn:
            tile.keyCaps = "fn";
            tile.tileTitle = "Fn";
            break;
        case HotkeyChoice::controlOptionSpace:
            tile.keyCaps = "Ctrl Alt ␣";
            tile.tileTitle = "Ctrl Alt mezerník";
            break;
        case HotkeyChoice::rightOption:
            tile.keyCaps = "Alt";
            tile.tileTitle = "Pravý Alt";
            tile.caption = "doporučeno";
            tile.recommended = true;
            break;
        case HotkeyChoice::rightCommand:
            tile.keyCaps = "Super";
            tile.tileTitle = "Pravý Super";
            break;
        case HotkeyChoice::rightShift:
            tile.keyCaps = "Shift";
            tile.tileTitle = "Pravý Shift";
            break;
        case HotkeyChoice::leftControl:
            tile.keyCaps = "Ctrl";
            tile.tileTitle = "Levý Ctrl";
            break;
    }
    return tile;
}

const std::vector<HotkeyChoice>& offeredHotkeys() {
    // Fn would be the middle tile, but this desktop never reports it (see canFire).
    static const std::vector<HotkeyChoice> offered{HotkeyChoice::rightOption, HotkeyChoice::leftControl};
    return offered;
}

std::vector<HotkeyTile> hotkeyTiles(std::optional<HotkeyChoice> current) {
    std::vector<HotkeyTile> tiles;
    for (HotkeyChoice choice : offeredHotkeys()) tiles.push_back(hotkeyTile(choice));
    // rightShift passes all three tests and becomes a third tile; leftControl is found in the list
    // and is not repeated; fn is stopped by canFire. Comparing iterators from two calls works
    // because offeredHotkeys returns a reference to the same vector each time.
    if (current && canFire(*current) && std::ranges::find(offeredHotkeys(), *current) == offeredHotkeys().end())
        tiles.push_back(hotkeyTile(*current));
    return tiles;
}

std::string_view hotkeyHint() {
    return "Podržte klávesu a mluvte; po puštění se text vloží. Escape diktování zruší.";
}

}  // namespace velmar

/*
 * Checks the tile texts and the tile order as plain data, without a view. The first test compares
 * single tiles from hotkeyTile field by field; the second compares only the titles of the list
 * from hotkeyTiles, for a current choice of each kind and for none.
 */
#include "app/settings/hotkey_tiles.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velmar {
namespace {

// Copies the views into strings, so a whole list can be compared with the expected one in a single
// check, order and length included.
std::vector<std::string> titles(const std::vector<HotkeyTile>& tiles) {
    std::vector<std::string> out;
    for (const HotkeyTile& tile : tiles) out.emplace_back(tile.tileTitle);
    return out;
}

TEST(HotkeyTiles, EachChoiceHasItsCapsTitleCaptionAndTheChoicesOwnTitleAsLabel) {
    struct Case {
        HotkeyChoice choice;
        const char* caps;
        const char* title;
        const char* caption;
        const char* label;
    };
    // rightCommand is the row whose title and label differ, which shows that the label comes from
    // the choice's own title and not from the tile's.
    const Case cases[] = {
        {HotkeyChoice::controlOptionSpace, "Ctrl Alt ␣", "Ctrl Alt mezerník", " ", "Ctrl Alt mezerník"},
        {HotkeyChoice::rightOption, "Alt", "Pravý Alt", "doporučeno", "Pravý Alt"},
        {HotkeyChoice::rightCommand, "Super", "Pravý Super", " ", "Pravá klávesa Super"},
        {HotkeyChoice::rightShift, "Shift", "Pravý Shift", " ", "Pravý Shift"},
        {HotkeyChoice::leftControl, "Ctrl", "Levý Ctrl", " ", "Levý Ctrl"},
    };
    for (const Case& c : cases) {
        // Names the failing row by its raw value, since all rows share the same checks.
        SCOPED_TRACE(std::string(rawValue(c.choice)));
        const HotkeyTile tile = hotkeyTile(c.choice);
        EXPECT_EQ(tile.choice, c.choice);
        EXPECT_EQ(tile.keyCaps, c.caps);
        EXPECT_EQ(tile.tileTitle, c.title);
        EXPECT_EQ(tile.caption, c.caption);
        EXPECT_EQ(tile.accessibilityLabel, c.label);
        // Only the recommended tile's caption is coloured; every other keeps a blank line.
        EXPECT_EQ(tile.recommended, c.choice == HotkeyChoice::rightOption);
    }
}

TEST(HotkeyTiles, TheOfferedTilesComeFirstAndAnotherCurrentChoiceThatCanFireFollowsThem) {
    struct Case {
        std::optional<HotkeyChoice> current;
        std::vector<std::string> titles;
    };
    const std::vector<std::string> offered{"Pravý Alt", "Levý Ctrl"};
    // Offered choices must not appear twice, fn must add nothing, and the other three must come
    // last, after both offered tiles.
    const Case cases[] = {
        {HotkeyChoice::rightOption, offered},
        // Never offered: this desktop's key source never reports Fn.
        {HotkeyChoice::fn, offered},
        {HotkeyChoice::leftControl, offered},
        {HotkeyChoice::controlOptionSpace, {"Pravý Alt", "Levý Ctrl", "Ctrl Alt mezerník"}},
        {HotkeyChoice::rightCommand, {"Pravý Alt", "Levý Ctrl", "Pravý Super"}},
        {HotkeyChoice::rightShift, {"Pravý Alt", "Levý Ctrl", "Pravý Shift"}},
        {std::nullopt, offered},
    };
    for (const Case& c : cases) {
        // An empty optional must not be dereferenced, so the row without a choice gets a word of
        // its own.
        SCOPED_TRACE(c.current ? std::string(rawValue(*c.current)) : "none");
        EXPECT_EQ(titles(hotkeyTiles(c.current)), c.titles);
    }
}


}  // namespace
}  // namespace velmar

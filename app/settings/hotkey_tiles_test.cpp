#include "app/settings/hotkey_tiles.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velmar {
namespace {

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
    const Case cases[] = {
        {HotkeyChoice::fn, "fn", "Fn / 🌐", " ", "Fn / 🌐"},
        {HotkeyChoice::controlOptionSpace, "⌃⌥␣", "⌃⌥ mezerník", " ", "⌃ ⌥ mezerník"},
        {HotkeyChoice::rightOption, "⌥", "Pravý Option", "doporučeno", "Pravý Option ⌥"},
        {HotkeyChoice::rightCommand, "⌘", "Pravý ⌘", " ", "Pravý Command ⌘"},
        {HotkeyChoice::rightShift, "⇧", "Pravý ⇧", " ", "Pravý Shift ⇧"},
        {HotkeyChoice::leftControl, "⌃", "Levý Ctrl", " ", "Levý Control ⌃"},
    };
    for (const Case& c : cases) {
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

TEST(HotkeyTiles, TheOfferedThreeComeFirstAndAnotherCurrentChoiceFollowsThem) {
    struct Case {
        std::optional<HotkeyChoice> current;
        std::vector<std::string> titles;
    };
    const std::vector<std::string> offered{"Pravý Option", "Fn / 🌐", "Levý Ctrl"};
    const Case cases[] = {
        {HotkeyChoice::rightOption, offered},
        {HotkeyChoice::fn, offered},
        {HotkeyChoice::leftControl, offered},
        {HotkeyChoice::controlOptionSpace, {"Pravý Option", "Fn / 🌐", "Levý Ctrl", "⌃⌥ mezerník"}},
        {HotkeyChoice::rightCommand, {"Pravý Option", "Fn / 🌐", "Levý Ctrl", "Pravý ⌘"}},
        {HotkeyChoice::rightShift, {"Pravý Option", "Fn / 🌐", "Levý Ctrl", "Pravý ⇧"}},
        {std::nullopt, offered},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current ? std::string(rawValue(*c.current)) : "none");
        EXPECT_EQ(titles(hotkeyTiles(c.current)), c.titles);
    }
}

TEST(HotkeyTiles, OnlyFnGetsTheEmojiPanelHint) {
    const std::string general = "Podržte klávesu a mluvte; po puštění se text vloží. Escape diktování zruší.";
    EXPECT_EQ(hotkeyHint(HotkeyChoice::fn),
              "Podržte a mluvte. V macOS → Klávesnice nastavte „Stisk klávesy 🌐“ na Nedělat nic, aby se "
              "neotvíral emoji panel.");
    for (HotkeyChoice choice : allCases<HotkeyChoice>()) {
        if (choice == HotkeyChoice::fn) continue;
        EXPECT_EQ(hotkeyHint(choice), general) << rawValue(choice);
    }
    EXPECT_EQ(hotkeyHint(std::nullopt), general);
}

}  // namespace
}  // namespace velmar

/*
 * Pins down the hotkey choices as literals: stored raw values and their order, key names, Czech
 * titles, the form inside a sentence, and which choices can fire or be offered. Renaming or
 * reordering a choice therefore fails here, before settings already stored under the old value
 * stop being readable.
 */
#include "app/hotkey/hotkey_choice.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velmar {
namespace {

TEST(HotkeyChoiceTest, RawValuesRoundTripInTheListedOrder) {
    std::vector<std::string> raws;
    std::set<std::string_view> titles;
    std::vector<std::string_view> keyNames;
    for (HotkeyChoice choice : allCases<HotkeyChoice>()) {
        keyNames.push_back(keyName(choice));
        raws.emplace_back(rawValue(choice));
        // Reading back goes through the table of choices and writing through a switch, so this
        // catches the two drifting apart.
        EXPECT_EQ(fromRaw<HotkeyChoice>(rawValue(choice)), choice);
        titles.insert(title(choice));
    }
    EXPECT_EQ(raws, (std::vector<std::string>{"fn", "controlOptionSpace", "rightOption", "rightCommand", "rightShift",
                                              "leftControl"}));
    // A set drops duplicates, so two choices sharing a title would make it smaller than the list
    // of raw values.
    EXPECT_EQ(titles.size(), raws.size());
    EXPECT_EQ(keyNames, (std::vector<std::string_view>{"Fn", "Ctrl+Alt+Space", "right Alt", "right Super", "right Shift",
                                                      "left Ctrl"}));
}

TEST(HotkeyChoiceTest, OnlyExactRawValuesNameAChoice) {
    // Empty, wrong case, a leading space and a mere part of a name: the lookup neither trims,
    // folds case nor matches partially.
    for (std::string_view raw : {"", "Fn", "rightoption", " rightOption", "option"}) {
        EXPECT_EQ(fromRaw<HotkeyChoice>(raw), std::nullopt) << raw;
    }
}

TEST(HotkeyChoiceTest, TitlesNameTheKeysAsALinuxKeyboardDoes) {
    const std::vector<std::pair<HotkeyChoice, std::string_view>> cases{
        {HotkeyChoice::controlOptionSpace, "Ctrl Alt mezerník"}, {HotkeyChoice::rightOption, "Pravý Alt"},
        {HotkeyChoice::rightCommand, "Pravá klávesa Super"},     {HotkeyChoice::rightShift, "Pravý Shift"},
        {HotkeyChoice::leftControl, "Levý Ctrl"},
    };
    for (const auto& [choice, expected] : cases) EXPECT_EQ(title(choice), expected) << rawValue(choice);
}

TEST(HotkeyChoiceTest, InsideASentenceTheSideWordIsLowerCase) {
    // Besides the four side words, titles without one and the empty title have to come back
    // unchanged.
    const std::vector<std::pair<std::string_view, std::string_view>> cases{
        {"Pravý Alt", "pravý Alt"},     {"Pravá klávesa Super", "pravá klávesa Super"},
        {"Levý Ctrl", "levý Ctrl"},     {"Ctrl Alt mezerník", "Ctrl Alt mezerník"},
        {"Pravý Shift", "pravý Shift"}, {"Fn", "Fn"},
        {"", ""},
    };
    for (const auto& [title, expected] : cases) EXPECT_EQ(hotkeyTitleInSentence(title), expected) << title;
}

TEST(HotkeyChoiceTest, FnCannotFireOnThisDesktopAndIsNeverOffered) {
    std::vector<std::string_view> offerable;
    for (HotkeyChoice choice : offerableHotkeys()) offerable.push_back(rawValue(choice));
    EXPECT_EQ(offerable, (std::vector<std::string_view>{"controlOptionSpace", "rightOption", "rightCommand",
                                                        "rightShift", "leftControl"}));
    // The offered list and canFire() are written separately in the code, so both are checked
    // against Fn.
    for (HotkeyChoice choice : allCases<HotkeyChoice>())
        EXPECT_EQ(canFire(choice), choice != HotkeyChoice::fn) << rawValue(choice);
    // A stored choice that cannot fire falls back to the default, which would be no help if the
    // default could not fire either.
    EXPECT_TRUE(canFire(kDefaultHotkey));
}

}  // namespace
}  // namespace velmar

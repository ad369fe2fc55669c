/*
 * Checks the menu as data: inputs go through menuRows, and describe flattens the rows to strings
 * that a table can compare whole. What the flattening hides, such as a row's action and the exact
 * bytes of its symbols, has tests of its own. The icon is checked against a list of states on both
 * sides of isBusy.
 */
#include "app/shell/menu_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmar {
namespace {

// One line per row, so a table states a whole menu at a glance.
std::vector<std::string> describe(const std::vector<MenuRow>& rows) {
    std::vector<std::string> lines;
    for (const MenuRow& row : rows) {
        switch (row.kind) {
        case MenuRowKind::divider: lines.push_back("---"); break;
        case MenuRowKind::text: lines.push_back("| " + row.text); break;
        case MenuRowKind::button:
            // Brackets show the enabled flag and the shortcut follows the text, so a disabled
            // insert row reads "[ ] Vložit poslední diktát Meta+Shift+V". A row without a shortcut
            // gets no trailing space, which would break the comparison.
            lines.push_back((row.enabled ? "[x] " : "[ ] ") + row.text +
                            (row.shortcut.empty() ? "" : " " + row.shortcut));
            break;
        }
    }
    return lines;
}

TEST(MenuModelTest, RowsFollowTheControllerValues) {
    struct Case {
        const char* name;
        MenuInputs inputs;
        std::vector<std::string> rows;
    };
    // Inputs are given by position: state, offline, error, notice, last transcript. Whole menus
    // are compared, so a row that is added, dropped or moved in menuRows fails here even when its
    // own text is right.
    const Case cases[] = {
        {"fresh start: nothing to insert, nothing to cancel",
         {},
         {"| Velmar · Připraveno", "---", "[x] Otevřít Velmar", "[ ] Vložit poslední diktát Meta+Shift+V",
          "---", "[x] Ukončit Velmar Ctrl+Q"}},
        {"idle with a last transcript",
         {DictationState::idle, false, {}, {}, "Ahoj"},
         {"| Velmar · Připraveno", "---", "[x] Otevřít Velmar", "[x] Vložit poslední diktát Meta+Shift+V",
          "---", "[x] Ukončit Velmar Ctrl+Q"}},
        {"recording with a last transcript: insert disabled, cancel present",
         {DictationState::recording, false, {}, {}, "Ahoj"},
         {"| Velmar · Poslouchám", "---", "[x] Otevřít Velmar", "[ ] Vložit poslední diktát Meta+Shift+V",
          "[x] Zrušit diktování", "---", "[x] Ukončit Velmar Ctrl+Q"}},
        {"recording without a last transcript",
         {DictationState::recording, false, {}, {}, {}},
         {"| Velmar · Poslouchám", "---", "[x] Otevřít Velmar", "[ ] Vložit poslední diktát Meta+Shift+V",
          "[x] Zrušit diktování", "---", "[x] Ukončit Velmar Ctrl+Q"}},
        {"offline wins over any state",
         {DictationState::polishing, true, {}, {}, {}},
         {"| Velmar · Offline", "---", "[x] Otevřít Velmar", "[ ] Vložit poslední diktát Meta+Shift+V",
          "[x] Zrušit diktování", "---", "[x] Ukončit Velmar Ctrl+Q"}},
        {"error before notice, both unchanged",
         {DictationState::error, false, "Mikrofon není dostupný.", "Vybraný mikrofon chybí.", "Text"},
         {"| Velmar · Diktování přerušeno", "| Mikrofon není dostupný.", "| ⚠︎ Vybraný mikrofon chybí.", "---",
          "[x] Otevřít Velmar", "[x] Vložit poslední diktát Meta+Shift+V", "---", "[x] Ukončit Velmar Ctrl+Q"}},
        {"a notice alone",
         {DictationState::success, false, {}, "Virtuální vstup", {}},
         {"| Velmar · Vloženo", "| ⚠︎ Virtuální vstup", "---", "[x] Otevřít Velmar",
          "[ ] Vložit poslední diktát Meta+Shift+V", "---", "[x] Ukončit Velmar Ctrl+Q"}},
        {"an empty last transcript still counts as one",
         {DictationState::idle, false, "", {}, ""},
         {"| Velmar · Připraveno", "| ", "---", "[x] Otevřít Velmar", "[x] Vložit poslední diktát Meta+Shift+V",
          "---", "[x] Ukončit Velmar Ctrl+Q"}},
    };
    for (const Case& c : cases) {
        // The case's name is printed on failure, and EXPECT lets the remaining cases run.
        EXPECT_EQ(describe(menuRows(c.inputs)), c.rows) << c.name;
    }
}

// The insert-last row names its key only while the key is ours.
TEST(MenuModelTest, TheInsertRowSaysWhenAnotherProgramHoldsItsKey) {
    const auto insertRow = [](const MenuInputs& inputs) {
        // A text row or divider has an empty action, which compares unequal to insertLast, so only
        // the insert button can match.
        for (const MenuRow& row : menuRows(inputs))
            if (row.action == MenuAction::insertLast) return describe({row}).front();
        // A missing row gives a readable mismatch, where taking the front of an empty list would
        // be undefined.
        return std::string("<no insert row>");
    };
    MenuInputs inputs{DictationState::idle, false, {}, {}, "Ahoj"};
    EXPECT_EQ(insertRow(inputs), "[x] Vložit poslední diktát Meta+Shift+V");
    // The same inputs are changed step by step. Losing the key swaps the text and drops the
    // shortcut but leaves the row enabled, since the menu command does not need the key; only the
    // busy state set next disables it.
    inputs.insertLastKeyHeldElsewhere = true;
    EXPECT_EQ(insertRow(inputs), "[x] Vložit poslední diktát (Super+Shift+V používá jiný program)");
    inputs.state = DictationState::recording;
    EXPECT_EQ(insertRow(inputs), "[ ] Vložit poslední diktát (Super+Shift+V používá jiný program)");
}

TEST(MenuModelTest, StatusSeparatorIsSpacedMiddleDotAndNoticeUsesTextPresentation) {
    // Without an error the notice directly follows the status line, hence index 1.
    const auto rows = menuRows({DictationState::idle, true, {}, "x", {}});
    // Spelled as UTF-8 bytes, because look-alike characters in a literal are hard to tell apart:
    // C2 B7 is the middle dot U+00B7, and EF B8 8E is the variation selector U+FE0E that asks for
    // the text form of the warning sign. The space after each escape also ends it, as a hex escape
    // takes in every hex digit that follows.
    EXPECT_EQ(rows[0].text, "Velmar \xC2\xB7 Offline");
    EXPECT_EQ(rows[1].text, "\xE2\x9A\xA0\xEF\xB8\x8E x");
}

TEST(MenuModelTest, ButtonsCarryTheirActionsAndTextRowsNone) {
    // Error, notice and transcript are all filled and arming counts as busy, so each kind of row
    // that menuRows can add is present.
    const auto rows = menuRows({DictationState::arming, false, "e", "n", "t"});
    std::vector<MenuAction> actions;
    for (const MenuRow& row : rows) {
        // Checked in both directions: a button without an action fails, and so does a text row or
        // divider with one.
        EXPECT_EQ(row.action.has_value(), row.kind == MenuRowKind::button) << row.text;
        if (row.action) actions.push_back(*row.action);
    }
    // The order is that of the rows from top to bottom, with cancel between insertLast and quit.
    EXPECT_EQ(actions, (std::vector<MenuAction>{MenuAction::openWorkspace, MenuAction::insertLast,
                                                MenuAction::cancel, MenuAction::quit}));
}

TEST(MenuModelTest, LabelIsFilledMicrophoneExactlyWhileBusy) {
    // Busy runs from arming through observingCorrections, so the icon stays filled even after the
    // text is inserted; success and error already count as at rest.
    const std::pair<DictationState, const char*> cases[] = {
        {DictationState::idle, "mic"},
        {DictationState::arming, "mic.fill"},
        {DictationState::recording, "mic.fill"},
        {DictationState::finalizingSTT, "mic.fill"},
        {DictationState::polishing, "mic.fill"},
        {DictationState::inserting, "mic.fill"},
        {DictationState::observingCorrections, "mic.fill"},
        {DictationState::success, "mic"},
        {DictationState::error, "mic"},
    };
    for (const auto& [state, icon] : cases) {
        EXPECT_EQ(menuLabel(state), (MenuLabel{icon, "Velmar"})) << rawValue(state);
    }
}

}  // namespace
}  // namespace velmar

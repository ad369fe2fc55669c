/*
 * Checks how permission flags become a settings card: which rows it lists, its header texts, each
 * row's wording, and when the help state resets. Cards come from permissionCard, given four flags
 * and a hotkey name, and are compared as plain values, so no window is needed. The order inside
 * the flag braces matters: microphone, accessibility, input monitoring, then the running hotkey.
 */
#include "app/settings/permission_status.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velmar {
namespace {

// Reduces the rows to their keys in card order, so one comparison checks both which rows exist and
// how they are ordered.
std::vector<std::string> kinds(const PermissionCard& card) {
    std::vector<std::string> out;
    for (const PermissionRow& row : card.rows) out.emplace_back(rowKey(row.kind));
    return out;
}

TEST(PermissionStatus, RowsFollowWhatIsMissingAndTheHotkeyRowOnlyOnceAllAreGranted) {
    struct Case {
        const char* name;
        PermissionFlags flags;
        bool ready;
        std::vector<std::string> rows;
    };
    // With {false, true, false, false} the hotkey is off too, yet no hotkey row is expected,
    // because that row waits until the three permissions are granted.
    const Case cases[] = {
        {"everything", {true, true, true, true}, true, {}},
        {"hotkey not installed", {true, true, true, false}, false, {"hotkey"}},
        {"microphone and input monitoring missing, hotkey off",
         {false, true, false, false},
         false,
         {"microphone", "inputMonitoring"}},
        // A hotkey that still runs does not make the card ready while a permission is missing.
        {"accessibility revoked while the hotkey runs", {true, false, true, true}, false, {"accessibility"}},
        {"nothing", {false, false, false, false}, false, {"microphone", "accessibility", "inputMonitoring"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PermissionCard card = permissionCard(c.flags, "Pravý Alt");
        EXPECT_EQ(card.ready, c.ready);
        EXPECT_EQ(kinds(card), c.rows);
        // Not ready always has something to offer.
        EXPECT_EQ(card.rows.empty(), c.ready);
    }
}

TEST(PermissionStatus, HeaderTextsNameTheHotkeyOnlyWhenReady) {
    // The name goes in as "Levý Ctrl" and must come out as "levý Ctrl" in mid-sentence: the first
    // letter is lowered and the C keeps its case.
    const PermissionCard ready = permissionCard({true, true, true, true}, "Levý Ctrl");
    EXPECT_EQ(ready.title, "Velmar je připravený");
    EXPECT_EQ(ready.subtitle, "Podržte levý Ctrl a mluvte.");
    const PermissionCard missing = permissionCard({true, true, true, false}, "Levý Ctrl");
    EXPECT_EQ(missing.title, "Ještě chvilka – dokončete nastavení");
    EXPECT_EQ(missing.subtitle, "Bez těchto oprávnění Velmar neslyší klávesu ani nemůže vložit text.");
}

TEST(PermissionStatus, EachRowHasItsSymbolTextsAndButton) {
    struct Case {
        PermissionRowKind kind;
        const char* symbol;
        const char* title;
        const char* explanation;
        const char* button;
    };
    const Case cases[] = {
        {PermissionRowKind::microphone, "mic", "Mikrofon", "Poslouchá jen při držení klávesy.", "Povolit"},
        {PermissionRowKind::accessibility, "text.cursor", "Přístupnost", "Najde textové pole a vloží do něj text.",
         "Povolit"},
        {PermissionRowKind::inputMonitoring, "keyboard", "Čtení klávesnice",
         "Rozpozná stisk a puštění klávesy. Stisky neukládá.", "Povolit"},
        {PermissionRowKind::hotkey, "arrow.clockwise", "Klávesa ještě není aktivní",
         "Čtení klávesnice se projeví až po novém spuštění.", "Restartovat Velmar"},
    };
    // No single card holds all four kinds, since the hotkey row excludes the other three. The last
    // row is therefore taken from a second card, where at(0) throws if the card is empty.
    std::vector<PermissionRow> rows = permissionCard({false, false, false, false}, "").rows;
    rows.push_back(permissionCard({true, true, true, false}, "").rows.at(0));
    // Must stop the test on a mismatch, because the loop uses the row index to read the cases
    // table.
    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.title);
        EXPECT_EQ(rows[i].kind, c.kind);
        EXPECT_EQ(rows[i].symbol, c.symbol);
        EXPECT_EQ(rows[i].title, c.title);
        EXPECT_EQ(rows[i].explanation, c.explanation);
        EXPECT_EQ(rows[i].button, c.button);
        EXPECT_EQ(rowKindFromKey(rowKey(c.kind)), c.kind);
    }
    // An unknown key has to give no kind, not fall back to one of the four.
    EXPECT_EQ(rowKindFromKey("camera"), std::nullopt);
}

TEST(PermissionStatus, HelpResetsOnlyWhenTheLastPermissionArrives) {
    struct Case {
        const char* name;
        bool was, now;
        bool attempted, help;
    };
    // Only the change from false to true clears the state; the other three combinations must keep
    // both flags.
    const Case cases[] = {
        {"granted at last", false, true, false, false},
        {"one lost", true, false, true, true},
        {"still missing", false, false, true, true},
        {"still granted", true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PermissionHelpState state;
        // Both flags have to be up before the change, or the false values expected in the first
        // case would prove nothing.
        state.rowButtonPressed();
        state.help = true;
        state.allGrantedChanged(c.was, c.now);
        EXPECT_EQ(state.attempted, c.attempted);
        EXPECT_EQ(state.help, c.help);
    }
}

}  // namespace
}  // namespace velmar

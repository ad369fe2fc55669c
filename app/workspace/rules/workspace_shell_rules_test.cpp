/*
 * Pins the decisions and Czech texts of the workspace shell by calling its rule functions
 * directly, with no window or event loop. Most tests walk a table of inputs and expected results,
 * and a trace or streamed value identifies the failing row. Where one function feeds another, as
 * displayName feeds headingTitle, the test runs the pair together. Nickname editing is also held
 * against LeaderboardPolicy, so a change to either rule has to keep both in step.
 */
#include "app/workspace/rules/workspace_shell_rules.h"

#include <gtest/gtest.h>

#include "core/account/leaderboard.h"

namespace velmar::workspace {
namespace {

// Sign-in wins over onboarding, and onboarding wins over the workspace. Readiness is a separate
// answer that does not wait for onboarding: with permissions and hotkey in place but onboarding
// unfinished, the content is onboarding while workspaceReady is already true.
TEST(WorkspaceShellRules, ContentFollowsTheAccountThePermissionsTheHotkeyAndTheOnboarding) {
    struct Case {
        const char* name;
        // Rows fill this by position, so reordering the bools of GateInputs would change what each
        // row means without a compile error. {true, false, true, true, true} reads as account
        // mode, signed out, permissions granted, hotkey active, onboarding finished.
        GateInputs in;
        ShellContent content;
        bool ready;
    };
    const Case cases[] = {
        {"account mode, signed out", {true, false, true, true, true}, ShellContent::signIn, false},
        {"account mode, signed in", {true, true, true, true, true}, ShellContent::workspace, true},
        {"developer key never asks to sign in", {false, false, true, true, true}, ShellContent::workspace, true},
        {"a permission missing", {false, false, false, true, true}, ShellContent::onboarding, false},
        {"the hotkey inactive", {false, false, true, false, true}, ShellContent::onboarding, false},
        {"onboarding unfinished", {false, false, true, true, false}, ShellContent::onboarding, true},
        {"sign-in comes before onboarding", {true, false, false, false, false}, ShellContent::signIn, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shellContent(c.in), c.content);
        EXPECT_EQ(workspaceReady(c.in), c.ready);
    }
}

// The profile name is trimmed first, and only when nothing is left does the account name step in:
// "   " with "Petr" greets Petr. With neither, the name is empty and the overview falls back to
// its plain title. The other routes keep their title even when a name is known.
TEST(WorkspaceShellRules, DisplayNameAndHeading) {
    struct Case {
        const char* profile;
        std::optional<std::string> account;
        WorkspaceRoute route;
        const char* title;
    };
    const Case cases[] = {
        {"  Jana  ", std::nullopt, WorkspaceRoute::overview, "Ahoj, Jana."},
        {"", std::string("Petr Malý"), WorkspaceRoute::overview, "Ahoj, Petr Malý."},
        {"   ", std::string("Petr"), WorkspaceRoute::overview, "Ahoj, Petr."},
        {"\n\t", std::nullopt, WorkspaceRoute::overview, "Přehled"},
        // No-break and line-separator spaces are white space too.
        {"\u00a0Jana\u2028", std::nullopt, WorkspaceRoute::overview, "Ahoj, Jana."},
        // The account's name is taken as it is, untrimmed.
        {"", std::string(" Eva "), WorkspaceRoute::overview, "Ahoj,  Eva ."},
        {"Jana", std::nullopt, WorkspaceRoute::dictionary, "Slovník"},
        {"Jana", std::nullopt, WorkspaceRoute::styles, "Styly"},
        {"Jana", std::nullopt, WorkspaceRoute::snippets, "Textové zkratky"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(headingTitle(c.route, displayName(c.profile, c.account)), c.title);
    }
    EXPECT_EQ(routeSubtitle(WorkspaceRoute::dictionary), "Slova a názvy, kterým má Velmar rozumět.");
    EXPECT_EQ(routeSubtitle(WorkspaceRoute::overview), "Vaše myšlenky v hlavní roli.");
}

// Success and error do not count as busy, so they share the text of idle; a failed dictation is
// not told apart by this label.
TEST(WorkspaceShellRules, StatusLabelIsTheStateWhileBusyAndReadyOtherwise) {
    const std::pair<DictationState, const char*> cases[] = {
        {DictationState::idle, "Připraveno"},
        {DictationState::arming, "Spouštím mikrofon"},
        {DictationState::recording, "Poslouchám"},
        {DictationState::finalizingSTT, "Dokončuji přepis"},
        {DictationState::polishing, "Upravuji text"},
        {DictationState::inserting, "Vkládám text"},
        {DictationState::observingCorrections, "Sleduji opravy"},
        {DictationState::success, "Připraveno"},
        {DictationState::error, "Připraveno"},
    };
    for (const auto& [state, text] : cases) EXPECT_EQ(statusLabel(state), text) << rawValue(state);
}

// The modal leaves 72 of width and 56 of height free, then stops growing at 940 × 640. 960 × 650
// gives 888 × 594, and 1012 × 696 is the smallest area that reaches both limits. Each side is
// limited by itself: 1000 × 700 gives 928 wide, while 644 high is cut to 640.
TEST(WorkspaceShellRules, SettingsModalFitsTheAreaUpToItsLargestSize) {
    const std::pair<Size, Size> cases[] = {
        {{960, 650}, {888, 594}},
        {{1012, 696}, {940, 640}},
        {{1400, 900}, {940, 640}},
        {{1000, 700}, {928, 640}},
    };
    for (const auto& [area, modal] : cases) {
        EXPECT_EQ(settingsModalSize(area), modal) << area.width << "×" << area.height;
    }
}

TEST(WorkspaceShellRules, SettingsRowAndAccountGate) {
    EXPECT_EQ(toggledSettings(std::nullopt), SettingsPane::dictation);
    EXPECT_EQ(toggledSettings(SettingsPane::dictation), std::nullopt);
    // Any open pane closes, not just the one the row opens; the row does not switch from insights
    // to dictation.
    EXPECT_EQ(toggledSettings(SettingsPane::insights), std::nullopt);

    // The gate closes a forbidden pane and does not send the user to the account pane instead. It
    // opens nothing either: with no pane open the result stays empty.
    EXPECT_EQ(gatedSettings(true, SettingsPane::dictation), std::nullopt);
    EXPECT_EQ(gatedSettings(true, SettingsPane::account), SettingsPane::account);
    EXPECT_EQ(gatedSettings(false, SettingsPane::dictation), SettingsPane::dictation);
    EXPECT_EQ(gatedSettings(true, std::nullopt), std::nullopt);
}

// The limit of fifteen scalars applies to the raw text, before spaces are collapsed. " Jan  Novák
// " has thirteen, so its trailing space survives as one, while "  Jan   Novák  " has used all
// fifteen and loses it. The straight apostrophe is allowed, the curly one is removed.
TEST(WorkspaceShellRules, NameWhileEditingKeepsOneSpaceAfterTheLastWord) {
    struct Case {
        const char* value;
        const char* editing;
    };
    const Case cases[] = {
        {"Jan", "Jan"},
        {"Jan ", "Jan "},
        {"Jan  ", "Jan "},
        {"Jan N", "Jan N"},
        {"Jan 1", "Jan "},  // a digit after the space goes, the space stays
        {"Jan7", "Jan"},
        {" ", ""},
        {" Jan  Novák  ", "Jan Novák "},
        // Removed spaces still count towards the limit: these are fifteen scalars already.
        {"  Jan   Novák  ", "Jan Novák"},
        {"Jan\u2019", "Jan"},
        {"O'Neil", "O'Neil"},
        // Fourteen scalars and a space: the space is the fifteenth and a next letter would not fit.
        {"Abcdefghijklmn ", "Abcdefghijklmn"},
        {"Abcdefghijklm ", "Abcdefghijklm "},
        {"Abcdefghijklmnopqrst", "Abcdefghijklmno"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The edited text is sanitized below next to the raw text, and both must agree. This shows
        // that cleaning on every keystroke does not alter the name that confirming would have
        // produced.
        const std::string editing = editingNickname(c.value);
        EXPECT_EQ(editing, c.editing);
        // The field's own value runs the handler once more: it must stop there.
        EXPECT_EQ(editingNickname(editing), editing);
        // Confirming applies the full rule.
        EXPECT_EQ(LeaderboardPolicy::sanitizedNickname(editing), LeaderboardPolicy::sanitizedNickname(c.value));
    }
}

TEST(WorkspaceShellRules, ProfileTooltipAndIdentityLines) {
    EXPECT_EQ(profileTooltip(true, std::string("jana@example.cz")), "Účet jana@example.cz");
    EXPECT_EQ(profileTooltip(true, std::nullopt), "Účet ");
    // Being signed out decides alone; an e-mail that is still passed in is ignored.
    EXPECT_EQ(profileTooltip(false, std::string("jana@example.cz")), "Přihlásit se");

    // Once the snapshot is loaded there is a single line, its name or else the e-mail. Before
    // that, the e-mail fills both lines. An empty detail and an absent one are different values to
    // the comparison, so the last row requires a present but empty string.
    struct Case {
        const char* name;
        bool signedIn;
        bool loaded;
        std::optional<std::string> snapshotName;
        std::optional<std::string> email;
        IdentityLines lines;
    };
    const Case cases[] = {
        {"signed out", false, false, std::nullopt, std::nullopt,
         {"Nepřihlášeno", std::string("Přihlaste se e-mailem – bez hesla.")}},
        {"snapshot with a name", true, true, std::string("Jana"), std::string("j@x.cz"), {"Jana", std::nullopt}},
        {"snapshot without a name", true, true, std::nullopt, std::string("j@x.cz"), {"j@x.cz", std::nullopt}},
        {"no snapshot yet", true, false, std::nullopt, std::string("j@x.cz"), {"j@x.cz", std::string("j@x.cz")}},
        {"neither name nor e-mail", true, false, std::nullopt, std::nullopt, {"Přihlášeno", std::string()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(identityLines(c.signedIn, c.loaded, c.snapshotName, c.email), c.lines);
    }
}

}  // namespace
}  // namespace velmar::workspace

/*
 * Checks the pane tables, the pane selection, the sidebar groups, the version text and the unlock
 * gesture against expected values written out in full. Most tests walk a local table of cases, so
 * a new pane or rule usually means a new row. The gesture tests pass click times in as plain
 * numbers, so they never wait on a real clock.
 */
#include "app/settings/settings_pane.h"

#include <gtest/gtest.h>

#include "app/workspace/workspace_navigation.h"

namespace velmar::settings {
namespace {

TEST(SettingsPaneTest, EachPaneHasItsRawValueTitleSymbolAndSubtitle) {
    struct Case {
        SettingsPane pane;
        const char* raw;
        const char* title;
        const char* symbol;
        const char* subtitle;
    };
    const Case cases[] = {
        {SettingsPane::dictation, "dictation", "Diktování", "mic", "Klávesa, mikrofon a indikátor."},
        {SettingsPane::writing, "writing", "Psaní a formát", "textformat", "Čísla, časy a data tak, jak je píšete vy."},
        {SettingsPane::account, "account", "Účet a tarif", "person.crop.circle", "Profil, tarif a zařízení."},
        {SettingsPane::privacy, "privacy", "Soukromí a data", "lock.shield",
         "Co zůstává na tomto počítači a co můžete kdykoli smazat."},
        {SettingsPane::insights, "insights", "Analýza", "trophy", "Statistiky diktování, váš hlas a žebříček."},
        {SettingsPane::developer, "developer", "Pro vývojáře", "wrench.and.screwdriver",
         "Technické ovladače pro vývoj – zákazník je nevidí."},
    };
    // This must be fatal: the loop uses one index for both arrays, so a shorter kAllSettingsPanes
    // would be read past its end.
    ASSERT_EQ(std::size(cases), kAllSettingsPanes.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.raw);
        // Row order matters here, because row i is compared with element i of kAllSettingsPanes.
        EXPECT_EQ(kAllSettingsPanes[i], c.pane) << "declaration order";
        EXPECT_EQ(rawValue(c.pane), c.raw);
        // One side is a string_view, so the characters are compared and not the pointers.
        EXPECT_EQ(title(c.pane), c.title);
        EXPECT_EQ(symbol(c.pane), c.symbol);
        EXPECT_EQ(subtitle(c.pane), c.subtitle);
        // Closes the round trip: the raw text that rawValue gives must lead back to the same pane.
        EXPECT_EQ(settingsPaneFromRawValue(c.raw), c.pane);
    }
}

TEST(SettingsPaneTest, OnlyTheSixRawValuesNameAPane) {
    // Near misses: other capitals, a space or line break at either end, and a displayed title in
    // place of the raw value. They would start to pass if the lookup trimmed or ignored case.
    for (const char* raw : {"", "Dictation", "DICTATION", " dictation", "developer ", "none", "settings", "dictation\n",
                            "Diktování"}) {
        EXPECT_EQ(settingsPaneFromRawValue(raw), std::nullopt) << '"' << raw << '"';
    }
}

TEST(SettingsPaneTest, EachPaneNamesItsViewFileInTheSettingsModuleOrAnother) {
    struct Case {
        SettingsPane pane;
        std::optional<std::string_view> file;
    };
    // Each element spells out Case because a range-for cannot deduce a type from bare nested
    // braces.
    for (const auto& [pane, file] : {Case{SettingsPane::dictation, "DictationPane.qml"},
                                     Case{SettingsPane::writing, "WritingPane.qml"},
                                     Case{SettingsPane::account, "WorkspaceAccount.qml"},
                                     Case{SettingsPane::privacy, "PrivacyPane.qml"},
                                     Case{SettingsPane::insights, "Velmar/Insights/WorkspaceInsights.qml"},
                                     Case{SettingsPane::developer, "DeveloperPane.qml"}}) {
        EXPECT_EQ(paneViewFile(pane), file) << rawValue(pane);
    }
    // One pane for each branch of the prefix choice: a bare name that gets the settings folder,
    // and a path with slashes that gets only the root.
    EXPECT_EQ(paneViewResource(SettingsPane::writing), ":/qt/qml/Velmar/Settings/WritingPane.qml");
    EXPECT_EQ(paneViewResource(SettingsPane::insights), ":/qt/qml/Velmar/Insights/WorkspaceInsights.qml");
}

TEST(SettingsPaneTest, NoPaneShowsDictationAndTheDeveloperPaneOnlyThoseItIsListedFor) {
    struct Case {
        std::optional<SettingsPane> open;
        bool developer;
        SettingsPane shown;
    };
    // Only the developer pane depends on the flag; the privacy, account and insights rows show
    // that other panes come back unchanged with it off or on.
    const Case cases[] = {
        {std::nullopt, false, SettingsPane::dictation},
        {std::nullopt, true, SettingsPane::dictation},
        {SettingsPane::developer, false, SettingsPane::dictation},
        {SettingsPane::developer, true, SettingsPane::developer},
        {SettingsPane::privacy, false, SettingsPane::privacy},
        {SettingsPane::account, true, SettingsPane::account},
        {SettingsPane::insights, false, SettingsPane::insights},
    };
    for (const Case& c : cases) {
        // The streamed text names the failing row by its open pane and flag, since the loop sets
        // no trace.
        EXPECT_EQ(selectedPane(c.open, c.developer), c.shown)
            << (c.open ? rawValue(*c.open) : "none") << (c.developer ? " developer" : "");
    }
}

TEST(SettingsPaneTest, TheSidebarListsTheDevelopmentGroupOnlyForDevelopers) {
    // SidebarGroup's defaulted equality compares names and pane lists element by element, so the
    // order of groups and of panes is checked too.
    const std::vector<SidebarGroup> everyone{
        {"Nastavení", {SettingsPane::dictation, SettingsPane::writing}},
        {"Účet", {SettingsPane::account, SettingsPane::privacy, SettingsPane::insights}},
    };
    EXPECT_EQ(sidebarGroups(false), everyone);
    // Building on a copy states the rule itself: the flag adds one group at the end and leaves the
    // others as they were.
    auto developers = everyone;
    developers.push_back({"Vývoj", {SettingsPane::developer}});
    EXPECT_EQ(sidebarGroups(true), developers);
}

TEST(SettingsPaneTest, TheVersionTextFallsBackToDev) {
    EXPECT_EQ(versionText("1.4.0"), "Velmar 1.4.0");
    // The version is passed through as it is, spaces included, without being parsed as a number.
    EXPECT_EQ(versionText("2.0 beta"), "Velmar 2.0 beta");
    EXPECT_EQ(versionText(""), "Velmar dev");
}

// Clicks as (Alt held, seconds since the start); the counts after each, and the click that unlocks.
TEST(VersionTapGestureTest, FiveQuickAltClicksUnlockAndAnythingElseStartsAgain) {
    struct Click {
        bool alt;
        double at;
    };
    // counts needs one entry per click. An unlocking click is listed as 0, because tap clears the
    // count before it returns true.
    struct Case {
        const char* name;
        std::vector<Click> clicks;
        std::vector<int> counts;
        // The clicks that unlock, by index.
        std::vector<int> unlocks;
    };
    // In the row with the exact gap, 5 - 2 is 3, which is not below the limit, so the click at 5
    // counts as 1 and the unlock moves to index 7. The row just under the limit spans 11.96 s in
    // total and still unlocks, because only the gap between neighbouring clicks is limited.
    const Case cases[] = {
        {"five quick ones", {{true, 0}, {true, 1}, {true, 2}, {true, 2.5}, {true, 5.4}}, {1, 2, 3, 4, 0}, {4}},
        {"the first one counts after any pause", {{true, 1e6}}, {1}, {}},
        {"a plain click in between",
         {{true, 0}, {true, 0.5}, {true, 1}, {true, 1.5}, {false, 2}, {true, 2.5}},
         {1, 2, 3, 4, 0, 1},
         {}},
        {"a gap of exactly three seconds",
         {{true, 0}, {true, 1}, {true, 2}, {true, 5}, {true, 5.5}, {true, 6}, {true, 6.5}, {true, 7}},
         {1, 2, 3, 1, 2, 3, 4, 0},
         {7}},
        {"just under three seconds each", {{true, 0}, {true, 2.99}, {true, 5.98}, {true, 8.97}, {true, 11.96}},
         {1, 2, 3, 4, 0},
         {4}},
        {"counting goes on after an unlock",
         {{true, 0}, {true, 1}, {true, 2}, {true, 3}, {true, 4}, {true, 4.5}, {true, 5}, {true, 5.5}, {true, 6},
          {true, 6.5}},
         {1, 2, 3, 4, 0, 1, 2, 3, 4, 0},
         {4, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh gesture for each case keeps the count and last time of one row out of the next.
        VersionTapGesture gesture;
        std::vector<int> counts;
        std::vector<int> unlocks;
        for (std::size_t i = 0; i < c.clicks.size(); ++i) {
            // tap has to run before taps() is read, so that the recorded count is the one after
            // this click.
            if (gesture.tap(c.clicks[i].alt, c.clicks[i].at)) unlocks.push_back(static_cast<int>(i));
            counts.push_back(gesture.taps());
        }
        // Comparing whole vectors also catches an unlock that comes too early, too late or once
        // too often.
        EXPECT_EQ(counts, c.counts);
        EXPECT_EQ(unlocks, c.unlocks);
    }
}

TEST(VersionTapGestureTest, AResetForgetsTheCountAndTheLastTime) {
    VersionTapGesture gesture;
    // Four Alt-clicks stop one short of the five that unlock.
    for (double at : {0.0, 0.5, 1.0, 1.5}) gesture.tap(true, at);
    ASSERT_EQ(gesture.taps(), 4);
    gesture.reset();
    EXPECT_EQ(gesture.taps(), 0);
    // At 2.0 this click comes 0.5 s after the last one, so without the reset it would be the fifth
    // and return true.
    EXPECT_FALSE(gesture.tap(true, 2.0));
    EXPECT_EQ(gesture.taps(), 1) << "the next click is a first one";
}

}  // namespace
}  // namespace velmar::settings

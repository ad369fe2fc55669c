/*
 * Runs the privacy pane's rules over tables of input states, with the expected Czech text or
 * switch state beside them. The first table feeds one sign-in state to three text functions; the
 * next two pair a text or a switch with the yes-or-no rule that goes with it. The last test covers
 * the calls behind the summary switch and the account-deletion texts.
 */
#include "app/settings/rules/privacy_pane_rules.h"

#include <gtest/gtest.h>

namespace velmar::settings::privacy {
namespace {

// Serves both as the error handed in and as the text expected back, so the signed-in failure case
// shows that the message is passed on unchanged.
constexpr const char* kSyncFailed = "Historii se teď nepodařilo synchronizovat. Zkusíme to znovu.";

TEST(PrivacyPaneRules, SignedInAndSignedOutTexts) {
    struct Case {
        const char* name;
        bool signedIn;
        std::optional<std::string> syncError;
        // Reaches clearHistorySubtitle alone; the other two functions under test take no such
        // argument.
        bool historySync;
        const char* intro;
        const char* history;
        const char* clear;
    };
    const char* outIntro = "Zvuk neukládáme. Bez přihlášení zůstávají vaše přepisy jen na tomto počítači.";
    const char* inIntro =
        "Zvuk neukládáme. S přihlášeným účtem se historie, slovník, zkratky, styly a předvolby synchronizují mezi "
        "vašimi zařízeními.";
    const char* outHistory = "Po přihlášení se historie uloží i do vašeho účtu.";
    const char* inHistory = "Přepisy se ukládají na tomto počítači i do vašeho účtu.";
    const char* localClear = "Uložené přepisy z tohoto počítače.";
    const char* accountClear = "Z tohoto počítače i z vašeho účtu.";
    const Case cases[] = {
        {"signed out, sync on", false, std::nullopt, true, outIntro, outHistory, localClear},
        {"signed out, sync off", false, std::nullopt, false, outIntro, outHistory, localClear},
        // A stale failure of an earlier session does not show while signed out.
        {"signed out, old sync failure", false, std::string(kSyncFailed), true, outIntro, outHistory, localClear},
        {"signed in, sync on", true, std::nullopt, true, inIntro, inHistory, accountClear},
        // The history row does not look at the sync setting; the clear row does.
        {"signed in, sync off", true, std::nullopt, false, inIntro, inHistory, localClear},
        {"signed in, sync failed", true, std::string(kSyncFailed), true, inIntro, kSyncFailed, accountClear},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(introText(c.signedIn), c.intro);
        EXPECT_EQ(historySubtitle(c.signedIn, c.syncError), c.history);
        EXPECT_EQ(clearHistorySubtitle(c.signedIn, c.historySync), c.clear);
    }
}

// Three Czech forms are covered: 1 výraz, 3 výrazy, 12 výrazů, with zero taking the last one too.
// 22 fillers give "slov", so the form follows the whole number and not its last digit.
TEST(PrivacyPaneRules, LearnedSubtitleAndForgetButton) {
    struct Case {
        std::int64_t learned;
        std::size_t fillers;
        const char* subtitle;
        bool canForget;
    };
    const Case cases[] = {
        {0, 0, "Opravy v kartě před Kopírovat si Velmar zapamatuje.", false},
        {0, 3, "Naučeno 0 výrazů a 3 výplňová slova.", true},
        // One keeps the same word forms, and no filler part without fillers.
        {1, 0, "Naučeno 1 výraz.", true},
        {1, 1, "Naučeno 1 výraz a 1 výplňové slovo.", true},
        {1234, 0, "Naučeno 1234 výrazů.", true},
        {12, 5, "Naučeno 12 výrazů a 5 výplňových slov.", true},
        {3, 22, "Naučeno 3 výrazy a 22 výplňových slov.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subtitle);
        EXPECT_EQ(learnedSubtitle(c.learned, c.fillers), c.subtitle);
        EXPECT_EQ(canForgetLearned(c.learned, c.fillers), c.canForget);
    }
}

TEST(PrivacyPaneRules, SummarySwitchFollowsTheScopeAndItsBusyFlag) {
    struct Case {
        const char* name;
        OverviewScope scope;
        bool busy;
        // Expected pairs read on, then enabled. A busy "all" gives {true, false}: the switch keeps
        // its position while it is locked.
        SummarySwitch shown;
        bool load;
    };
    const OverviewScope notLoaded;
    // The inner optional has to be spelled out: std::nullopt here would empty the outer one and
    // make this the same as notLoaded.
    const OverviewScope off{std::optional<std::string>()};
    const Case cases[] = {
        {"not loaded", notLoaded, false, {false, false}, true},
        {"not loaded while loading", notLoaded, true, {false, false}, true},
        {"loaded, no scope", off, false, {false, true}, false},
        {"loaded, no scope, changing", off, true, {false, false}, false},
        {"all", OverviewScope(std::optional<std::string>("all")), false, {true, true}, false},
        {"all, changing", OverviewScope(std::optional<std::string>("all")), true, {true, false}, false},
        {"another scope string", OverviewScope(std::optional<std::string>("recent")), false, {true, true}, false},
        {"an empty scope string is a scope", OverviewScope(std::optional<std::string>("")), false, {true, true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(summarySwitch(c.scope, c.busy), c.shown);
        // needsScopeLoad takes no busy flag, so the case that is still loading expects true as
        // well.
        EXPECT_EQ(needsScopeLoad(c.scope), c.load);
    }
}

TEST(PrivacyPaneRules, FlippingTheSummaryAndTheDeletionTitle) {
    EXPECT_EQ(summaryCalls(true), std::vector<SummaryCall>{SummaryCall::setScopeAll});
    // The extra parentheses keep the comma between the braces from splitting the macro's
    // arguments. The order is compared too: the scope goes off before the weeks are deleted.
    EXPECT_EQ(summaryCalls(false), (std::vector<SummaryCall>{SummaryCall::setScopeNone, SummaryCall::deleteAllWeeks}));

    EXPECT_EQ(deleteAccountTitle(std::string("jana@example.cz")), "Opravdu smazat účet jana@example.cz?");
    EXPECT_EQ(deleteAccountTitle(std::nullopt), "Opravdu smazat účet?");
    // A present but empty address gives the same title as none.
    EXPECT_EQ(deleteAccountTitle(std::string()), "Opravdu smazat účet?");
    EXPECT_EQ(deleteAccountSubtitle(false), "Nejste přihlášeni, takže tu žádný účet ke smazání není.");
    // Just the opening is checked, so the rest of this text can be reworded without touching the
    // test.
    EXPECT_TRUE(deleteAccountSubtitle(true).starts_with("Smaže profil, tarif"));
}

}  // namespace
}  // namespace velmar::settings::privacy

/*
 * Pins the card for the dictation states, busy or not, and the sentence that names the hotkey.
 */
#include "app/workspace/rules/dashboard_rules.h"

#include <gtest/gtest.h>

namespace velmar::workspace {
namespace {

TEST(LiveDictationCard, FollowsTheDictationState) {
    // The processing cards and the inserting card share this hint; they differ in the pill, its
    // label and whether cancelling is offered.
    const std::string processing = "Text bude za chvíli připravený.";
    struct Case {
        DictationState state;
        std::optional<LiveDictationCard> card;
    } cases[] = {
        {DictationState::idle, std::nullopt},
        {DictationState::success, std::nullopt},
        {DictationState::error, std::nullopt},
        {DictationState::recording, LiveDictationCard{PillKind::record, "Nahrávám", "Až domluvíte, pusťte klávesu.", true}},
        {DictationState::arming, LiveDictationCard{PillKind::processing, "Zpracovávám…", processing, true}},
        {DictationState::finalizingSTT, LiveDictationCard{PillKind::processing, "Zpracovávám…", processing, true}},
        {DictationState::polishing, LiveDictationCard{PillKind::processing, "Zpracovávám…", processing, true}},
        {DictationState::observingCorrections,
         LiveDictationCard{PillKind::processing, "Zpracovávám…", processing, true}},
        {DictationState::inserting, LiveDictationCard{PillKind::done, "Hotovo", processing, false}},
    };
    // Whole cards are compared through their defaulted ==, so a wrong label or cancel flag fails
    // as surely as a wrong pill. The state's raw value tells which row failed.
    for (const Case& c : cases) EXPECT_EQ(liveDictationCard(c.state), c.card) << rawValue(c.state);
}

TEST(FirstDictationDetail, NamesTheHotkey) {
    EXPECT_EQ(firstDictationDetail("Levý Ctrl"),
              "Otevřete e-mail, Slack nebo Clauda, podržte levý Ctrl a mluvte. Po puštění se text vloží a najdete ho i "
              "tady v historii.");
    // Only the fragment around the key is checked here: the first word loses its capital, the key
    // name "Alt" keeps it.
    EXPECT_NE(firstDictationDetail("Pravý Alt").find("podržte pravý Alt a mluvte."), std::string::npos);
}

}  // namespace
}  // namespace velmar::workspace

/*
 * Chooses the Czech wording for a running dictation and for an empty history.
 */
#include "app/workspace/rules/dashboard_rules.h"
#include "app/hotkey/hotkey_choice.h"

namespace velmar::workspace {

std::optional<LiveDictationCard> liveDictationCard(DictationState state) {
    // This check must come first: the default branch below would give idle, success and error a
    // processing card.
    if (!isBusy(state)) return std::nullopt;
    switch (state) {
    case DictationState::recording:
        return LiveDictationCard{PillKind::record, "Nahrávám", "Až domluvíte, pusťte klávesu.", true};
    case DictationState::inserting:
        // Too late to cancel: the text is going into the field.
        return LiveDictationCard{PillKind::done, "Hotovo", "Text bude za chvíli připravený.", false};
    // Arming, finalizingSTT, polishing and observingCorrections end here, as would a busy state
    // added later.
    default:
        return LiveDictationCard{PillKind::processing, "Zpracovávám…", "Text bude za chvíli připravený.", true};
    }
}

std::string firstDictationDetail(std::string_view hotkeyTitle) {
    // The title is adapted to mid-sentence use: "Levý Ctrl" becomes "levý Ctrl".
    return "Otevřete e-mail, Slack nebo Clauda, podržte " + hotkeyTitleInSentence(hotkeyTitle) +
           " a mluvte. Po puštění se text vloží a najdete ho i tady v historii.";
}

}  // namespace velmar::workspace

/*
 * Turns the account, sync and summary state into the privacy pane's Czech texts, switch state and
 * account calls. The functions keep no state, so a result follows from the arguments alone;
 * summaryCalls names the calls to make and makes none itself. Functions whose texts are all fixed
 * return views of string literals, which stay valid for the whole program, while those that may
 * copy or build a text return owned strings.
 */
#include "app/settings/rules/privacy_pane_rules.h"

#include "core/text/czech_plural.h"

namespace velmar::settings::privacy {

std::string_view introText(bool signedIn) {
    if (signedIn) {
        return "Zvuk neukládáme. S přihlášeným účtem se historie, slovník, zkratky, styly a předvolby "
               "synchronizují mezi vašimi zařízeními.";
    }
    return "Zvuk neukládáme. Bez přihlášení zůstávají vaše přepisy jen na tomto počítači.";
}

std::string historySubtitle(bool signedIn, const std::optional<std::string>& syncError) {
    // Tested first, so that an error left from an earlier session stays hidden after sign-out.
    if (!signedIn) return "Po přihlášení se historie uloží i do vašeho účtu.";
    if (syncError) return *syncError;
    return "Přepisy se ukládají na tomto počítači i do vašeho účtu.";
}

std::string learnedSubtitle(std::int64_t learned, std::size_t fillers) {
    if (learned == 0 && fillers == 0) return "Opravy v kartě před Kopírovat si Velmar zapamatuje.";
    std::string text = "Naučeno " + std::to_string(learned) + " " + std::string(czechPlural(learned, "výraz", "výrazy", "výrazů"));
    if (fillers > 0) {
        const auto count = static_cast<std::int64_t>(fillers);
        text += " a " + std::to_string(fillers) + " " +
                std::string(czechPlural(count, "výplňové slovo", "výplňová slova", "výplňových slov"));
    }
    return text + ".";
}

// The exact opposite of the first test in learnedSubtitle. Change both together, or the button and
// the text disagree about whether anything was learned.
bool canForgetLearned(std::int64_t learned, std::size_t fillers) {
    return learned != 0 || fillers != 0;
}

std::string_view clearHistorySubtitle(bool signedIn, bool historySync) {
    if (signedIn && historySync) return "Z tohoto počítače i z vašeho účtu.";
    return "Uložené přepisy z tohoto počítače.";
}

// The outer optional says whether the scope is loaded, the inner one whether there is a scope. A
// loaded nullopt gives off and enabled when not busy; even an empty string inside counts as on.
SummarySwitch summarySwitch(const OverviewScope& scope, bool scopeBusy) {
    if (!scope) return {.on = false, .enabled = false};
    return {.on = scope->has_value(), .enabled = !scopeBusy};
}

bool needsScopeLoad(const OverviewScope& scope) {
    return !scope.has_value();
}

std::vector<SummaryCall> summaryCalls(bool on) {
    // Off also drops the stored summaries of every week, without waiting for the scope change.
    if (on) return {SummaryCall::setScopeAll};
    return {SummaryCall::setScopeNone, SummaryCall::deleteAllWeeks};
}

std::string deleteAccountTitle(const std::optional<std::string>& email) {
    // An empty address would otherwise leave a gap before the question mark: "účet ?".
    if (!email || email->empty()) return "Opravdu smazat účet?";
    return "Opravdu smazat účet " + *email + "?";
}

std::string_view deleteAccountSubtitle(bool signedIn) {
    if (!signedIn) return "Nejste přihlášeni, takže tu žádný účet ke smazání není.";
    return "Smaže profil, tarif, zařízení a synchronizovaná data. Místní slovník, zkratky a historie na tomto "
           "počítači zůstanou.";
}

}  // namespace velmar::settings::privacy

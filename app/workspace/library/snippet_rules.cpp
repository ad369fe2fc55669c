/*
 * Pure functions behind the editor's cards, demos, preview line and save button: they keep no
 * state, so each result follows from the arguments alone.
 */
#include "app/workspace/library/snippet_rules.h"

#include <algorithm>

#include "platform/text/text.h"

namespace velmar::library {

std::string displayTrigger(std::string_view trigger) {
    std::string shown = platform::text::trimmingWhitespaceAndNewlines(trigger);
    return shown.empty() ? std::string("spouštěcí fráze") : shown;
}

std::vector<TriggerDemoRow> triggerDemoRows(Snippet::Mode mode, std::string_view trigger) {
    const std::string shown = displayTrigger(trigger);
    return {
        {"„", shown, "“", true},
        {"napiš ", shown, " prosím", mode == Snippet::Mode::anywhere},
    };
}

std::vector<MatchChip> matchChips(bool tolerant) {
    std::vector<MatchChip> chips{{"email", true}, {"emajl", tolerant}};
    if (tolerant) chips.push_back({"e mail", true});
    return chips;
}

double shrinkScale(double available, double natural, double minimum) {
    // The first test keeps zero and negative natural widths out of the division below: 100 over 0
    // gives 1.0.
    if (natural <= 0 || available >= natural) return 1.0;
    // The inner max turns a negative width into 0 before dividing, so -5 over 100 ends at the
    // minimum.
    return std::max(minimum, std::max(0.0, available) / natural);
}

bool canSaveSnippet(std::string_view trigger, std::string_view expansion) {
    return !platform::text::trimmingWhitespace(trigger).empty() &&
           !platform::text::trimmingWhitespaceAndNewlines(expansion).empty();
}

std::optional<std::string> snippetPreview(std::string_view expansion, const SnippetExpander& expander) {
    // A brace alone is enough to pass: "jen {" is resolved too.
    if (expansion.find('{') == std::string_view::npos) return std::nullopt;
    return "Náhled: " + expander.resolve(expansion);
}

}  // namespace velmar::library

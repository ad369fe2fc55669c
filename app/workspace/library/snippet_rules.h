#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/snippet.h"
#include "core/text/snippet_expander.h"

namespace velmar::library {

// What the snippet editor's cards and demos show of the trigger as typed: trimmed of white space
// and line breaks, or "spouštěcí fráze" when nothing is left.
std::string displayTrigger(std::string_view trigger);

// One row of the trigger demo: the text in three pieces (the middle one is the trigger, drawn
// heavier) and whether the snippet fires on it.
struct TriggerDemoRow {
    std::string lead;
    std::string trigger;
    std::string tail;
    bool fires = false;
    bool operator==(const TriggerDemoRow&) const = default;
};
// The trigger alone (fires always), then inside a sentence (fires only for `anywhere`).
std::vector<TriggerDemoRow> triggerDemoRows(Snippet::Mode mode, std::string_view trigger);

// One heard variant of the match demo's sample word.
struct MatchChip {
    std::string word;
    bool matched = false;
    bool operator==(const MatchChip&) const = default;
};
std::vector<MatchChip> matchChips(bool tolerant);

// The scale that fits `natural` into `available`, never above 1 nor below `minimum`; what is
// still too wide at `minimum` is cut.
double shrinkScale(double available, double natural, double minimum);

// "Uložit zkratku" is enabled unless the trigger (trimmed of spaces and tabs) or the text
// (trimmed of white space and line breaks) is blank; the store checks the rest.
bool canSaveSnippet(std::string_view trigger, std::string_view expansion);

// The clipboard's stand-in in the editor's preview; the preview never reads the real one.
inline constexpr std::string_view kPreviewClipboardText = "(obsah schránky)";

// The editor's preview line, "Náhled: " and the text with its placeholders filled; none when
// the text holds no "{".
std::optional<std::string> snippetPreview(std::string_view expansion, const SnippetExpander& expander);

}  // namespace velmar::library

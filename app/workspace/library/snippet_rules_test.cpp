/*
 * Tables of inputs and expected results check the snippet rules with no page, window or store
 * behind them. Each loop streams its input into the assertion, so a failure names the row that
 * broke. The preview test builds a real expander from a fixed instant, zone and clipboard text,
 * which makes its dates repeatable.
 */
#include "app/workspace/library/snippet_rules.h"

#include <gtest/gtest.h>

#include "platform/json/json_date.h"

namespace velmar::library {
namespace {

using Mode = Snippet::Mode;

// A no-break space and a line separator count as white space as well, so a trigger made of those
// two falls back to the placeholder. The two spaces inside "můj  podpis" stay, because trimming
// touches the ends.
TEST(SnippetRules, TheShownTriggerIsTrimmedOrThePlaceholder) {
    const struct {
        std::string typed;
        std::string shown;
    } cases[] = {
        {"", "spouštěcí fráze"},
        {"   ", "spouštěcí fráze"},
        {" \n\t\r\n ", "spouštěcí fráze"},
        {"\u00a0\u2028", "spouštěcí fráze"},
        {"  podpis \n", "podpis"},
        {"\nmůj  podpis\t", "můj  podpis"},
        {"adresa", "adresa"},
    };
    for (const auto& c : cases) EXPECT_EQ(displayTrigger(c.typed), c.shown) << c.typed;
}

TEST(SnippetRules, TheTriggerDemoFiresInsideASentenceOnlyForAnywhere) {
    EXPECT_EQ(triggerDemoRows(Mode::standalone, " podpis "),
              (std::vector<TriggerDemoRow>{{"„", "podpis", "“", true}, {"napiš ", "podpis", " prosím", false}}));
    // A lone line break is trimmed to nothing, so the placeholder has to reach both rows.
    EXPECT_EQ(triggerDemoRows(Mode::anywhere, "\n"),
              (std::vector<TriggerDemoRow>{{"„", "spouštěcí fráze", "“", true},
                                           {"napiš ", "spouštěcí fráze", " prosím", true}}));
}

TEST(SnippetRules, ExactMatchingShowsTwoChipsAndTolerantThreeAllMatched) {
    EXPECT_EQ(matchChips(false), (std::vector<MatchChip>{{"email", true}, {"emajl", false}}));
    EXPECT_EQ(matchChips(true), (std::vector<MatchChip>{{"email", true}, {"emajl", true}, {"e mail", true}}));
}

// For 80 over 100 the plain ratio of 0.8 is below the minimum of 0.85, so the minimum wins; 90
// over 100 stays at 0.9.
TEST(SnippetRules, ALineShrinksToItsMinimumAndNoFurther) {
    const struct {
        double available, natural, minimum, scale;
    } cases[] = {
        {200, 100, 0.8, 1.0},  // room to spare: never grows
        {100, 100, 0.8, 1.0},
        {90, 100, 0.8, 0.9},
        {80, 100, 0.85, 0.85},
        {10, 100, 0.8, 0.8},  // cut beyond that
        {-5, 100, 0.8, 0.8},
        {100, 0, 0.8, 1.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(shrinkScale(c.available, c.natural, c.minimum), c.scale) << c.available << "/" << c.natural;
    }
}

TEST(SnippetRules, SavingNeedsATriggerAndATextThatAreNotBlank) {
    const struct {
        std::string trigger, expansion;
        bool enabled;
    } cases[] = {
        {"", "text", false},
        {"   ", "text", false},
        {" \t ", "text", false},
        {"podpis", "", false},
        {"podpis", "  \n\n \t", false},
        {"podpis", "S pozdravem", true},
        {" podpis ", "\n S pozdravem \n", true},
        // Only spaces and tabs are trimmed from the trigger here; the store refuses the rest.
        {"\n", "text", true},
        {"a\nb", "text", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(canSaveSnippet(c.trigger, c.expansion), c.enabled) << "[" << c.trigger << "] [" << c.expansion << "]";
    }
}

// The expected texts also pin what must survive: the unknown {neznámé}, the unclosed brace, and
// the two spaces on either side of {rok}.
TEST(SnippetRules, ThePreviewFillsPlaceholdersOnlyWhenTheTextHoldsABrace) {
    // Sunday 30 March 2025, 01:30 in Prague.
    const SnippetExpander expander({}, platform::dateFromSecondsSince1970(1743294600),
                                   [] { return std::optional<std::string>(kPreviewClipboardText); }, "Europe/Prague");
    const struct {
        std::string expansion;
        std::optional<std::string> preview;
    } cases[] = {
        {"S pozdravem", std::nullopt},
        {"", std::nullopt},
        {"Vložte: {schránka}", "Náhled: Vložte: (obsah schránky)"},
        {"{ clipboard }", "Náhled: (obsah schránky)"},
        {"Dnes je {datum}, zítra {datum+1}.", "Náhled: Dnes je 30. 3. 2025, zítra 31. 3. 2025."},
        {"{neznámé} zůstane", "Náhled: {neznámé} zůstane"},
        {"jen {", "Náhled: jen {"},
        {"  {rok}  ", "Náhled:   2025  "},
    };
    for (const auto& c : cases) EXPECT_EQ(snippetPreview(c.expansion, expander), c.preview) << c.expansion;
}

}  // namespace
}  // namespace velmar::library

/*
 * Builds the text of the single-candidate steps from figures the caller has already worked out; it
 * decides nothing and writes to no log. Scores, times and thresholds go through twoDecimalsText,
 * while the base weight of an adaptive comparison goes through floatTextWithPoint. Every function
 * returns strings that own their text, so the views passed in need to live only for the call.
 */
#include "engine/vocabulary/rescorer/rescorer_step_diagnostics.h"

#include "engine/foundation/text/number_text.h"

namespace coravox::RescorerStepDiagnostics {

std::string noTokenizer(std::string_view phrase) {
    return "  [WARN] No tokenizer - skipping CTC comparison for '" + std::string(phrase) + "'";
}

std::string emptyPhraseTokens(std::string_view phrase) {
    return "  [WARN] Empty tokens for '" + std::string(phrase) + "' - skipping";
}

// The sum and the verdict are printed as handed over: the boosted score is not added up here, and
// ">" or "<=" follows shouldReplace without comparing the scores.
std::vector<std::string> comparison(const ComparisonFigures& f) {
    const std::string phrase(f.originalPhrase);
    const std::string term(f.vocabTerm);
    // With adaptive weights on, an effective boost of 3.5 over a base of 3 for five tokens reads
    // "adaptive=3.50 (base=3.0, tokens=5)"; otherwise a base of 3 reads "3.00".
    const std::string weight = f.adaptive
                                   ? "adaptive=" + twoDecimalsText(f.effectiveBoost) + " (base=" + floatTextWithPoint(f.cbw) +
                                         ", tokens=" + std::to_string(f.chosenTokenCount) + ")"
                                   : twoDecimalsText(f.cbw);
    // The leading std::string is needed where a line starts with a literal followed by a
    // conditional literal, since two char pointers cannot be added.
    return {
        std::string("  ") + (f.spanLength >= 2 ? "[MULTI] " : "") + "'" + phrase + "' vs '" + term +
            "' (sim=" + twoDecimalsText(f.similarity) + ", span=" + std::to_string(f.spanLength) + ")",
        "    TDT span: [" + twoDecimalsText(f.spanStartTime) + "-" + twoDecimalsText(f.spanEndTime) + "s]",
        "    CTC('" + phrase + "'): " + twoDecimalsText(f.originalScore),
        "    CTC('" + term + "' [" + (f.boundarySpelling ? "boundary" : "no-boundary") +
            "]): " + twoDecimalsText(f.bestVocabScore) + " + cbw=" + weight + " = " + twoDecimalsText(f.boostedVocabScore),
        std::string("    -> ") + (f.shouldReplace ? "REPLACE" : "KEEP") + " (vocab " + (f.shouldReplace ? ">" : "<=") +
            " original)",
    };
}

std::string stopword(std::string_view phrase, std::string_view vocabTerm) {
    return "    [STOPWORD] '" + std::string(phrase) + "' is a stopword, skipping replacement with '" +
           std::string(vocabTerm) + "'";
}

// Words are joined with one space, none before the first; an empty span yields an empty pair of
// quotes.
std::string spanStopword(const std::vector<std::string>& spanWords, float threshold) {
    std::string words;
    for (std::size_t i = 0; i < spanWords.size(); ++i) {
        if (i > 0) words += ' ';
        words += spanWords[i];
    }
    return "    [STOPWORD] span '" + words + "' contains stopword, " + "raising threshold to " + twoDecimalsText(threshold);
}

std::string shortWord(std::string_view phrase, float ratio, float threshold) {
    return "    [LENGTH] '" + std::string(phrase) + "' too short (ratio=" + twoDecimalsText(ratio) + "), " +
           "raising threshold to " + twoDecimalsText(threshold);
}

std::vector<std::string> finalLines(std::string_view text, std::size_t replacementCount) {
    // Parentheses matter in the last element: std::string with braces would take 43 as a character
    // code and give two characters instead of a rule of 43.
    return {"Final: " + std::string(text), "Replacements: " + std::to_string(replacementCount), std::string(43, '=')};
}

}  // namespace coravox::RescorerStepDiagnostics

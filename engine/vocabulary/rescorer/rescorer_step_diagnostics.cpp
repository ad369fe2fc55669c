#include "engine/vocabulary/rescorer/rescorer_step_diagnostics.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace coravox::RescorerStepDiagnostics {

std::string twoDecimals(double value) {
    char buffer[400];  // room for every finite double in fixed notation
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    if (result.ec != std::errc()) return "?";
    return std::string(buffer, result.ptr);
}

std::string shortestText(float value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::string noTokenizer(std::string_view phrase) {
    return "  [WARN] No tokenizer - skipping CTC comparison for '" + std::string(phrase) + "'";
}

std::string emptyPhraseTokens(std::string_view phrase) {
    return "  [WARN] Empty tokens for '" + std::string(phrase) + "' - skipping";
}

std::vector<std::string> comparison(const ComparisonFigures& f) {
    const std::string phrase(f.originalPhrase);
    const std::string term(f.vocabTerm);
    const std::string weight = f.adaptive
                                   ? "adaptive=" + twoDecimals(f.effectiveBoost) + " (base=" + shortestText(f.cbw) +
                                         ", tokens=" + std::to_string(f.chosenTokenCount) + ")"
                                   : twoDecimals(f.cbw);
    return {
        std::string("  ") + (f.spanLength >= 2 ? "[MULTI] " : "") + "'" + phrase + "' vs '" + term +
            "' (sim=" + twoDecimals(f.similarity) + ", span=" + std::to_string(f.spanLength) + ")",
        "    TDT span: [" + twoDecimals(f.spanStartTime) + "-" + twoDecimals(f.spanEndTime) + "s]",
        "    CTC('" + phrase + "'): " + twoDecimals(f.originalScore),
        "    CTC('" + term + "' [" + (f.boundarySpelling ? "boundary" : "no-boundary") +
            "]): " + twoDecimals(f.bestVocabScore) + " + cbw=" + weight + " = " + twoDecimals(f.boostedVocabScore),
        std::string("    -> ") + (f.shouldReplace ? "REPLACE" : "KEEP") + " (vocab " + (f.shouldReplace ? ">" : "<=") +
            " original)",
    };
}

std::string stopword(std::string_view phrase, std::string_view vocabTerm) {
    return "    [STOPWORD] '" + std::string(phrase) + "' is a stopword, skipping replacement with '" +
           std::string(vocabTerm) + "'";
}

std::string spanStopword(const std::vector<std::string>& spanWords, float threshold) {
    std::string words;
    for (std::size_t i = 0; i < spanWords.size(); ++i) {
        if (i > 0) words += ' ';
        words += spanWords[i];
    }
    return "    [STOPWORD] span '" + words + "' contains stopword, " + "raising threshold to " + twoDecimals(threshold);
}

std::string shortWord(std::string_view phrase, float ratio, float threshold) {
    return "    [LENGTH] '" + std::string(phrase) + "' too short (ratio=" + twoDecimals(ratio) + "), " +
           "raising threshold to " + twoDecimals(threshold);
}

std::vector<std::string> finalLines(std::string_view text, std::size_t replacementCount) {
    return {"Final: " + std::string(text), "Replacements: " + std::to_string(replacementCount), std::string(43, '=')};
}

}  // namespace coravox::RescorerStepDiagnostics

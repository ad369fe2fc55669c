/*
 * Decides whether a dictation goes to the AI model or keeps its fast polish. shouldUseAI rules out
 * what the model may not take, then honours a forced request, then looks at the style. Just the
 * clean style gets as far as the text checks, where one hit is enough.
 */
#include "core/policies/ai_polish_policy.h"

#include <array>
#include <string>

#include "core/text/learning_classifier.h"
#include "core/text/literal_terms.h"
#include "core/text/regex_cache.h"
#include "platform/text/text.h"

namespace velmar::AIPolishPolicy {
namespace {

// The fast polish's cue words, matched case-sensitively against the lowered
// text.
constexpr std::string_view kCaseInsensitiveFlag = "(?i)";
// The cut below removes as many characters as the flag has. Without the flag it would eat the
// start of the pattern itself.
static_assert(FastPolishEngine::selfCorrectionCuePattern.starts_with(kCaseInsensitiveFlag));
constexpr std::string_view kSelfCorrectionCues =
    FastPolishEngine::selfCorrectionCuePattern.substr(kCaseInsensitiveFlag.size());

// Longer dictations usually need more than a clean-up.
constexpr std::size_t kMaxPlainWords = 34;
constexpr std::size_t kMinListMarks = 3;
// Must stay in lower case, since they are searched for in the lowered text.
constexpr std::array<std::string_view, 5> kEnumerationPhrases{"zaprvé", "za prvé", "za druhé", "bod jedna",
                                                              "následující"};

bool hasSelfCorrectionCue(const std::string& lowered) {
    // If the cache yields no regex, this counts as no cue and the remaining checks decide.
    auto regex = RegexCache::shared().regex(kSelfCorrectionCues);
    return regex && regex->found(std::string_view(lowered));
}

bool hasFiller(const std::string& lowered) {
    // Prepared once and reused for every filler.
    const LiteralTerms::Text text(lowered);
    for (const std::string& filler : LearningClassifier::knownFillers()) {
        if (!filler.empty() && LiteralTerms::contains(filler, text)) return true;
    }
    return false;
}

bool hasEnumeration(const std::string& lowered) {
    for (std::string_view phrase : kEnumerationPhrases) {
        // A plain substring search, so "následujícím" matches as well.
        if (lowered.find(phrase) != std::string::npos) return true;
    }
    return false;
}

// Commas, semicolons and line feeds together mark a list or a structured text.
bool hasListMarks(std::string_view rawText) {
    // All three kinds share one count: two commas and a line feed reach the limit.
    std::size_t marks = 0;
    for (const std::string& character : platform::text::graphemes(rawText)) {
        if (character == "," || character == ";" || character == "\n") ++marks;
    }
    return marks >= kMinListMarks;
}

bool cleanNeedsModel(std::string_view rawText, const FastPolishResult& fast) {
    if (fast.unresolvedSelfCorrection) return true;
    const std::string lowered = platform::text::lowercased(rawText);
    // 34 words still pass as plain; 35 need the model.
    return hasSelfCorrectionCue(lowered) || hasFiller(lowered) ||
           platform::text::words(rawText).size() > kMaxPlainWords || hasEnumeration(lowered) ||
           hasListMarks(rawText);
}

}  // namespace

bool shouldUseAI(std::string_view rawText, const FastPolishResult& fast, const DictationStyle& style,
                 bool forceSmart, double audioSeconds) {
    // Audio exactly at the limit is still allowed.
    const bool outOfReach = !style.usesAI() || audioSeconds > aiSecondsLimit;
    // forceSmart skips the style and text checks but cannot lift the limit or a style without AI.
    if (forceSmart || outOfReach) return !outOfReach;
    if (style.id != DictationStyle::clean().id) return true;
    return cleanNeedsModel(rawText, fast);
}

}  // namespace velmar::AIPolishPolicy

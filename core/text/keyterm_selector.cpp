/*
 * Adds up weighted parts into one score per enabled entry, sorts by it, and walks the ranking to
 * collect terms until enough are taken. Single scores and the ranking both come from scoreOf, so
 * they agree. The checks on the term's text run after the sort, so of two spellings that differ
 * only in case the better ranked one is met first.
 */
#include "core/text/keyterm_selector.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <unordered_set>

#include "core/text/literal_terms.h"
#include "platform/text/text.h"

namespace velmar {
namespace {

// Points into the caller's span, so it must not outlive the call that built it.
struct Scored {
    const DictionaryEntry* entry;
    double score;
};

// A null surrounding means there is no text to match against, and that part then adds nothing.
double scoreOf(const DictionaryEntry& entry, const LiteralTerms::Text* surrounding, std::string_view application,
               KeytermSelector::Date now) {
    using K = KeytermSelector;
    // The logarithm flattens heavy use: 3 uses add 8 * ln 4, about 11.09. Raising negative counts
    // to 0 keeps its argument at 1 or more.
    double total = K::kUsageWeight * std::log(1.0 + static_cast<double>(std::max<int64_t>(entry.frequency, 0)));
    total += K::kConfidenceWeight * entry.confidence;
    if (entry.source != DictionaryEntry::Source::globalCzech) total += K::kOwnEntryWeight;
    total += K::kCorrectionWeight * std::log(1.0 + static_cast<double>(std::max<int64_t>(entry.correctionCount, 0)));
    if (entry.lastUsedAt) {
        // Subtracted as doubles: the clock's own difference overflows for a
        // date far from now.
        using Seconds = std::chrono::duration<double>;
        const double delta =
            Seconds(now.time_since_epoch()).count() - Seconds(entry.lastUsedAt->time_since_epoch()).count();
        // A date in the future gets the full 20, since a negative delta would push the exponential
        // above its weight. One week back gives 20 / e, about 7.36.
        total += delta >= 0 ? K::kRecencyWeight * std::exp(-delta / K::kRecencySeconds) : K::kRecencyWeight;
    }
    if (entry.category == application) total += K::kCategoryWeight;
    if (surrounding && LiteralTerms::contains(entry.canonical, *surrounding)) total += K::kSurroundingWeight;
    // Written as max/min rather than clamp so a NaN priority stays NaN instead of being undefined.
    total += std::min(std::max(entry.priority, K::kMinPriority), K::kMaxPriority);
    return total;
}

// Highest score first, equal scores by canonical form. A NaN score (possible
// only from a NaN confidence or priority) ranks last so the order stays strict.
bool ranksBefore(const Scored& a, const Scored& b) {
    bool aNaN = std::isnan(a.score), bNaN = std::isnan(b.score);
    if (aNaN != bNaN) return bNaN;
    if (!aNaN && a.score != b.score) return a.score > b.score;
    return a.entry->canonical < b.entry->canonical;
}

bool holdsExcludedCharacter(std::string_view term) {
    for (const auto& character : platform::text::graphemes(term)) {
        if (character == "<" || character == ">" || character == "\r\n") return true;
    }
    return false;
}

}  // namespace

double KeytermSelector::score(const DictionaryEntry& entry, std::string_view surrounding,
                              std::string_view application, Date now) const {
    if (surrounding.empty()) return scoreOf(entry, nullptr, application, now);
    LiteralTerms::Text text(surrounding);
    return scoreOf(entry, &text, application, now);
}

std::vector<std::string> KeytermSelector::select(std::span<const DictionaryEntry> entries,
                                                 std::string_view surrounding, std::string_view application,
                                                 Date now, int limit) const {
    // The surrounding text is prepared once for all entries.
    std::optional<LiteralTerms::Text> text;
    if (!surrounding.empty()) text.emplace(surrounding);

    std::vector<Scored> scored;
    scored.reserve(entries.size());
    for (const auto& entry : entries) {
        if (!entry.enabled || entry.canonical.empty()) continue;
        scored.push_back({&entry, scoreOf(entry, text ? &*text : nullptr, application, now)});
    }
    std::stable_sort(scored.begin(), scored.end(), ranksBefore);

    // The sign is tested before the cast, because a negative limit turned into size_t would be
    // huge.
    const std::size_t wanted = limit > 0 ? static_cast<std::size_t>(limit) : 1;
    std::vector<std::string> result;
    std::unordered_set<std::string> taken;
    std::size_t bytes = 0;
    for (const auto& candidate : scored) {
        std::string term = platform::text::trimmingWhitespaceAndNewlines(candidate.entry->canonical);
        if (holdsExcludedCharacter(term)) continue;
        if (platform::text::graphemeCount(term) > kMaxTermCharacters) continue;
        // Terms dropped by the checks above have not claimed their lowercased form.
        if (!taken.insert(platform::text::lowercased(term)).second) continue;
        // Skips rather than stops, since a shorter term further down may still fit: with 400 bytes
        // taken, 80 more is too much but 50 lands exactly on 450.
        if (bytes + term.size() > kByteBudget) continue;
        bytes += term.size();
        result.push_back(std::move(term));
        if (result.size() >= wanted) break;
    }
    return result;
}

}  // namespace velmar

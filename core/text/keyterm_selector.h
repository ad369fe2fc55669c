#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/dictionary_entry.h"

namespace velmar {

// Picks the dictionary terms that the speech providers should expect: the
// user's own first, then by use, recency, corrections and relevance to the
// application and the text around the cursor, within a count and byte budget.
struct KeytermSelector {
    using Date = DictionaryEntry::Date;

    static constexpr double kRecencySeconds = 604800;
    static constexpr double kUsageWeight = 8;
    static constexpr double kConfidenceWeight = 30;
    static constexpr double kOwnEntryWeight = 1000;
    static constexpr double kCorrectionWeight = 20;
    static constexpr double kRecencyWeight = 20;
    static constexpr double kCategoryWeight = 30;
    static constexpr double kSurroundingWeight = 80;
    static constexpr double kMinPriority = -100;
    static constexpr double kMaxPriority = 100;
    static constexpr std::size_t kMaxTermCharacters = 80;
    static constexpr std::size_t kByteBudget = 450;

    double score(const DictionaryEntry& entry, std::string_view surrounding, std::string_view application,
                 Date now) const;

    // The chosen canonical forms, trimmed, in rank order; at most `limit`
    // (one when the limit is 0 or negative).
    std::vector<std::string> select(std::span<const DictionaryEntry> entries, std::string_view surrounding,
                                    std::string_view application, Date now, int limit) const;
};

}  // namespace velmar

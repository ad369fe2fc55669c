#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/dictionary_entry.h"

namespace velmar {

struct CorrectionResult {
    std::string text;
    int count = 0;       // replacements of every kind
    int fuzzyCount = 0;  // how many of them were near hits
};

// Rewrites misheard stretches of a transcript into the dictionary's canonical
// forms: aliases of the user's own entries as whole words, runs of words that
// equal a form once folded (case, diacritics, spaces and hyphens ignored) and,
// with fuzzy matching on, runs within a small edit distance of a form. All
// candidates are ranked first; overlapping and ambiguous ones are left out.
struct CorrectionDictionary {
    explicit CorrectionDictionary(bool fuzzyEnabled) : fuzzyEnabled(fuzzyEnabled) {}

    bool fuzzyEnabled;

    static constexpr double kMinConfidence = 0.8;
    static constexpr std::string_view kWordPattern = "[\\p{L}\\p{N}]+(?:[-'’][\\p{L}\\p{N}]+)*";

    // Never fails: entries and aliases that cannot be used are ignored.
    CorrectionResult apply(std::string_view text, std::span<const DictionaryEntry> entries) const;

    // Keys the forms of the entries ahead of the first `apply` with them. The
    // keyed forms are kept for the few lists of entries used last, and reused
    // by every `apply` with entries of the same canonical forms and aliases.
    static void prepare(std::span<const DictionaryEntry> entries);
    // The same for the entries of `first` followed by those of `then`, as
    // when the two lists are kept apart.
    static void prepare(std::span<const DictionaryEntry> first, std::span<const DictionaryEntry> then);

    // The Czech folded comparison key: the text folded case- and
    // diacritic-insensitively, without white space, "-" and U+2011, as a list
    // of characters (grapheme clusters).
    static std::vector<std::string> compactKey(std::string_view text);

    // Optimal string alignment distance of two keys, reported as limit + 1 as
    // soon as it is known to exceed the limit (except against an empty key,
    // which gives the other key's length).
    static int editDistance(const std::vector<std::string>& a, const std::vector<std::string>& b, int limit);

    // The number of edits a form of this folded length may be away from a
    // window, with fuzzy matching on.
    static int editBudget(std::size_t keyLength);
};

namespace correction_detail {
// The edit distance of two keys when it is at most `limit`, else limit + 1:
// the banded form the correction runs, which must agree with `editDistance`
// wherever the distance is within the limit.
int distanceWithinLimit(std::u32string_view a, std::u32string_view b, int limit);
}  // namespace correction_detail

}  // namespace velmar

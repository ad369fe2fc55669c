#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace coravox::StringUtils {

// Edit distance with unit insertions, deletions and substitutions (no
// transpositions) over two sequences.
template <class T>
std::int64_t levenshteinDistance(std::span<const T> a, std::span<const T> b) {
    const std::size_t m = a.size();
    const std::size_t n = b.size();
    if (m == 0) return static_cast<std::int64_t>(n);
    if (n == 0) return static_cast<std::int64_t>(m);
    // One row of the table at a time: row[j] holds the distance of a's first i items to b's
    // first j, and `diagonal` the cell above and to the left.
    std::vector<std::int64_t> row(n + 1);
    for (std::size_t j = 0; j <= n; ++j) row[j] = static_cast<std::int64_t>(j);
    for (std::size_t i = 1; i <= m; ++i) {
        std::int64_t diagonal = row[0];
        row[0] = static_cast<std::int64_t>(i);
        for (std::size_t j = 1; j <= n; ++j) {
            const std::int64_t above = row[j];
            const std::int64_t substitution = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
            row[j] = std::min({substitution, row[j - 1] + 1, above + 1});
            diagonal = above;
        }
    }
    return row[n];
}

template <class T>
std::int64_t levenshteinDistance(const std::vector<T>& a, const std::vector<T>& b) {
    return levenshteinDistance(std::span<const T>(a), std::span<const T>(b));
}

// Over characters (grapheme clusters); two characters are equal when they are
// canonically equivalent.
std::int64_t levenshteinDistance(std::string_view a, std::string_view b);

// The characters of a text, each in its canonical composition: the sequences the distance above
// compares. Callers that measure one text many times split it once.
std::vector<std::string> canonicalCharacters(std::string_view text);

}  // namespace coravox::StringUtils

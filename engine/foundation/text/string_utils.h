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
    std::vector<std::int64_t> table((m + 1) * (n + 1));
    auto cell = [&](std::size_t i, std::size_t j) -> std::int64_t& { return table[i * (n + 1) + j]; };
    for (std::size_t j = 0; j <= n; ++j) cell(0, j) = static_cast<std::int64_t>(j);
    for (std::size_t i = 0; i <= m; ++i) cell(i, 0) = static_cast<std::int64_t>(i);
    for (std::size_t i = 1; i <= m; ++i) {
        for (std::size_t j = 1; j <= n; ++j) {
            const std::int64_t substitution = cell(i - 1, j - 1) + (a[i - 1] == b[j - 1] ? 0 : 1);
            cell(i, j) = std::min({substitution, cell(i, j - 1) + 1, cell(i - 1, j) + 1});
        }
    }
    return cell(m, n);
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

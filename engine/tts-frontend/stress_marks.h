#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Phoneme strings carry primary (U+02C8 "ˈ") and secondary (U+02CC "ˌ") stress as separate
// scalars; these look past or remove them. All work on Unicode scalars of UTF-8 text and never fail.
namespace coravox {

inline constexpr char32_t primaryStressMark = U'\u02C8';
inline constexpr char32_t secondaryStressMark = U'\u02CC';

bool isStressMark(char32_t scalar);

// Every U+02C8 and U+02CC removed, the other scalars kept in order.
std::string stripStressMarks(std::string_view text);

// The first scalar that is not a stress mark; none when there is none.
std::optional<char32_t> firstNonStressScalar(std::string_view text);

// Byte offset, into `text`, of the first byte of the last scalar that is not a stress mark;
// none when there is none.
std::optional<std::size_t> lastNonStressScalarIndex(std::string_view text);

// Splits at every "-" and "'" (U+0027), dropping the separators. After `maxSplits` splits the rest
// stays one piece (none: no limit). Empty pieces are dropped when `omittingEmpty` holds; dropped
// pieces do not count against the limit, as in a standard split.
std::vector<std::string> splitAtHyphensAndApostrophes(std::string_view text,
                                                      std::optional<std::size_t> maxSplits = std::nullopt,
                                                      bool omittingEmpty = true);

}  // namespace coravox

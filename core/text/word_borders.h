#pragma once

#include <string_view>

// Whole-word look-arounds for patterns built by the text stages. The letter and
// number classes sit in a case-sensitive scope: under (?i) ICU would close them
// over case on every compile, which costs milliseconds per border, and they
// would take in marks such as U+0345 whose case folding is a letter.
namespace velmar::WordBorders {

// No letter or digit before, no letter or digit after.
inline constexpr std::string_view before = "(?<!(?-i:[\\p{L}\\p{N}]))";
inline constexpr std::string_view after = "(?!(?-i:[\\p{L}\\p{N}]))";

// The same with the underscore counted as a word character.
inline constexpr std::string_view beforeOrUnderscore = "(?<!(?-i:[\\p{L}\\p{N}_]))";
inline constexpr std::string_view afterOrUnderscore = "(?!(?-i:[\\p{L}\\p{N}_]))";

}  // namespace velmar::WordBorders

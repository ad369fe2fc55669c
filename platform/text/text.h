#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/utf16_range.h"

// Character and string operations over ICU. A "character" is a user-perceived
// character (extended grapheme cluster); the character tests look at the first
// Unicode scalar of the cluster.
namespace platform::text {

// The text with each ill-formed UTF-8 sequence (a lone continuation byte, a
// truncated or overlong sequence, an encoded surrogate, a code point past
// U+10FFFF) replaced by U+FFFD, exactly as the conversion to UTF-16 replaces
// it. Text from outside passes through here once where it enters the core, so
// that lengths measured on the converted text fit the text itself.
std::string wellFormedUtf8(std::string_view s);

// Grapheme clusters. Functions that return parts of a text return them from
// the converted text, so ill-formed input comes back repaired, never cut short.
std::vector<std::string> graphemes(std::string_view s);
std::size_t graphemeCount(std::string_view s);
std::string prefixGraphemes(std::string_view s, std::size_t n);
std::string firstGrapheme(std::string_view s);  // empty for an empty text
std::string lastGrapheme(std::string_view s);   // empty for an empty text
// Each cluster with its position in UTF-16 units.
struct Grapheme {
    std::string text;
    Utf16Range range;
};
std::vector<Grapheme> graphemeClusters(std::string_view s);

// Character tests on one grapheme cluster (or on the first cluster of a text).
bool isLetter(std::string_view character);      // first scalar alphabetic
bool isNumber(std::string_view character);      // first scalar has a numeric type
bool isWhitespace(std::string_view character);  // first scalar is white space
bool isNewline(std::string_view character);     // U+000A–U+000D, U+0085, U+2028, U+2029
bool isUppercase(std::string_view character);
bool isLowercase(std::string_view character);
bool isPunctuation(std::string_view character); // first scalar in a P* category

// Scalar-level tests used by the same rules.
bool isWhitespaceScalar(char32_t c);
bool isLetterScalar(char32_t c);
bool isNumberScalar(char32_t c);

// Trimming. "White space": category Zs and the tab. "White space and line
// breaks": all of category Z, U+000A–U+000D and U+0085 in addition.
std::string trimmingWhitespace(std::string_view s);
std::string trimmingWhitespaceAndNewlines(std::string_view s);
bool isTrimWhitespace(char32_t c);
bool isTrimWhitespaceOrNewline(char32_t c);

// Full Unicode case mappings without a locale.
std::string uppercased(std::string_view s);
std::string lowercased(std::string_view s);
// Upper-cases the first grapheme cluster and leaves the rest as it is.
std::string capitalizedFirst(std::string_view s);
// Lower-cases the first grapheme cluster and leaves the rest as it is.
std::string lowercasedFirst(std::string_view s);

// Canonical composition (NFC), so canonically equivalent texts compare equal.
std::string normalizedNFC(std::string_view s);
// True for well-formed text made only of ASCII and CJK ideographs outside the compatibility
// blocks: none of them decomposes or composes, so such text is its own NFC form and callers
// (and normalizedNFC) skip ICU for it.
bool isTriviallyNFC(std::string_view s);
// Compatibility composition (NFKC): ligatures, full-width and other compatibility forms
// become their plain equivalents.
std::string normalizedNFKC(std::string_view s);

// Case- and diacritic-insensitive folding as the Czech locale does it.
std::string foldedCzech(std::string_view s);

// Escapes a text so that an ICU pattern matches it literally.
std::string escapedRegexLiteral(std::string_view s);

// Unicode scalars of a UTF-8 text, and back.
std::u32string scalars(std::string_view s);
std::string fromScalars(std::u32string_view s);

// Every occurrence of `from` replaced by `to`, left to right, never rescanning what was put in;
// an empty `from` changes nothing.
std::string replacingAll(std::string s, std::string_view from, std::string_view to);

// Splits on runs of white space (and line breaks); no empty words.
std::vector<std::string> words(std::string_view s);

}  // namespace platform::text

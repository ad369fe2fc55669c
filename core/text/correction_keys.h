#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The folded comparison keys of the dictionary correction, shared by the
// index of the entries and the windows of a text.
namespace velmar::correction_detail {

// A key is a list of characters, each one char32_t: the scalar itself when the
// character is a single scalar, else a number above the Unicode range that a
// `Keyer` hands out. Comparing keys is then comparing strings.
inline constexpr char32_t kFirstInterned = 0x110000;

// What the per-scalar table says of a scalar.
inline constexpr char32_t kDropped = 0xFFFFFFFF;  // white space or a hyphen: not part of a key
inline constexpr char32_t kNoShortcut = 0xFFFFFFFE;

// The folds of Latin letters and common punctuation, where every scalar is a
// character of its own and folds by itself, taken from the full folding once
// per process: folding a text as a whole costs several ICU passes.
class FoldTable {
public:
    // The table as stored with the code: building it from the full folding
    // takes ICU's case, break and normalisation data at start-up.
    static const FoldTable& shared();
    // The same table built from the full folding, which the stored one must equal.
    static FoldTable computed();

    // The folded scalar, kDropped, or kNoShortcut when the scalar needs the
    // full folding of its text.
    char32_t operator[](char32_t c) const {
        if (c < kLatinEnd) return latin_[c];
        if (c >= kPunctuationStart && c < kPunctuationEnd) return punctuation_[c - kPunctuationStart];
        return kNoShortcut;
    }

    // Whether the scalar separates words as platform::text::words splits them
    // (only for scalars the table holds).
    bool separatesWords(char32_t c) const {
        return c < kLatinEnd ? latinSeparators_[c] : punctuationSeparators_[c - kPunctuationStart];
    }

    static constexpr char32_t kLatinEnd = 0x250;  // Basic Latin to Latin Extended-B
    // General punctuation from the dashes on, without the zero-width and
    // direction controls before it and the joiners after it.
    static constexpr char32_t kPunctuationStart = 0x2010;
    static constexpr char32_t kPunctuationEnd = 0x2060;

    bool operator==(const FoldTable&) const = default;

private:
    FoldTable() = default;

    char32_t latin_[kLatinEnd];
    char32_t punctuation_[kPunctuationEnd - kPunctuationStart];
    bool latinSeparators_[kLatinEnd];
    bool punctuationSeparators_[kPunctuationEnd - kPunctuationStart];
};

// The full folding: the Czech fold of the whole text split into characters,
// without white space and hyphens.
std::vector<std::string> foldedCharacters(std::string_view text);

// A form's key and the number of its white-space separated words.
struct FormKey {
    std::u32string key;
    std::size_t words = 0;
};

// The key through the table into `out`; false when some scalar is not in it.
bool tableKey(std::string_view text, FormKey& out);

// The table's fold of every scalar of the text into `out` (kDropped for white
// space and hyphens), each scalar being a character of its own; false when
// some scalar is not in the table.
bool tableFolds(std::string_view text, std::u32string& out);

// Keys of one run, with the characters of several scalars numbered as they
// first appear. Keys that hold no such character are the same from every
// keyer.
class Keyer {
public:
    std::u32string key(std::string_view text);

    // The key and word count of a text into `out`, reusing its storage.
    void form(std::string_view text, FormKey& out);

private:
    char32_t codeOf(const std::string& character);

    std::unordered_map<std::string, char32_t> interned_;
    char32_t next_ = kFirstInterned;
};

// Whether a key holds a character numbered by its keyer.
bool holdsInterned(std::u32string_view key);

// The characters of a key hashed onto 64 bits. A character whose bit one key
// lacks is missing from that key, and every occurrence of a missing character
// costs an edit, so the bits only one side has bound the distance from below
// without computing it.
inline uint64_t characterMask(std::u32string_view key) {
    uint64_t mask = 0;
    for (char32_t c : key) mask |= uint64_t{1} << (c % 64);
    return mask;
}

// Whether more than `count` bits are set. At most three are ever asked for,
// so clearing the lowest set bit that often beats a population count, which
// is a library call on the baseline x86-64 target.
inline bool hasMoreBitsThan(uint64_t bits, int count) {
    for (int i = 0; i < count && bits != 0; ++i) bits &= bits - 1;
    return bits != 0;
}

// Whether the bits that only one of two masks has exceed `budget` on either
// side: then the keys are more than `budget` edits apart.
inline bool missesMoreThan(uint64_t a, uint64_t b, int budget) {
    return hasMoreBitsThan(a & ~b, budget) || hasMoreBitsThan(b & ~a, budget);
}

// The text trimmed of white space and line breaks, in `storage` only when
// something was trimmed: trimming allocates, and most forms have nothing to trim.
std::string_view trimmed(std::string_view text, std::string& storage);

}  // namespace velmar::correction_detail

/*
 * Finds where the words of a list sit in a text, as byte ranges, and gives ranges only when
 * exactly one placement exists. The search works on character positions and trims quotes and
 * closing punctuation off each placed word at the end. A run of such ranges can then be joined
 * into one span, which is accepted only if its text normalises like the expected phrase. Byte
 * offsets are checked against a table of character boundaries, so no result cuts a character in
 * two.
 */
#include <algorithm>
#include <array>
#include <set>
#include <unicode/uchar.h>

#include "engine/vocabulary/rescorer/rescorer_text.h"
#include "platform/text/text.h"

namespace coravox {

namespace rescorer_alignment {
namespace {

// A text split into characters, with the byte offset of every character boundary.
struct CharacterTable {
    std::vector<std::string> characters;
    // Ascending from 0 to the text's size, which the binary search in positionOf relies on; "café"
    // with a two-byte é gives 0, 1, 2, 3, 5.
    std::vector<std::int64_t> offsets;  // characters.size() + 1 entries

    std::int64_t count() const { return static_cast<std::int64_t>(characters.size()); }
    // The character position at a byte offset, when the offset is a boundary.
    std::optional<std::int64_t> positionOf(std::int64_t byteOffset) const {
        const auto found = std::lower_bound(offsets.begin(), offsets.end(), byteOffset);
        // For those offsets, byte 5 is position 4, while byte 4 lands on the entry 5 and is
        // refused.
        if (found == offsets.end() || *found != byteOffset) return std::nullopt;
        return static_cast<std::int64_t>(found - offsets.begin());
    }
};

// Byte offsets only mean something in the caller's own bytes, so an ill-formed text (which the
// character split would repair) has none.
std::optional<CharacterTable> characterTable(std::string_view text) {
    if (platform::text::wellFormedUtf8(text) != text) return std::nullopt;
    CharacterTable table;
    table.characters = platform::text::graphemes(text);
    table.offsets.reserve(table.characters.size() + 1);
    std::int64_t offset = 0;
    table.offsets.push_back(0);
    for (const std::string& character : table.characters) {
        // A character may span several code points: "e" with U+0301 is one character of 3 bytes.
        offset += static_cast<std::int64_t>(character.size());
        table.offsets.push_back(offset);
    }
    return table;
}

template <std::size_t N>
bool isOneOf(std::string_view character, const std::array<std::string_view, N>& set) {
    return std::find(set.begin(), set.end(), character) != set.end();
}

// Constant tables, so they need no guarded initialisation.
constexpr std::array<std::string_view, 6> leadingQuoteCharacters{
    "\"", "\u201C", "\u00AB", "\u2039", "\u300C", "\u300E"};
constexpr std::array<std::string_view, 6> trailingQuoteCharacters{
    "\"", "\u201D", "\u00BB", "\u203A", "\u300D", "\u300F"};
constexpr std::array<std::string_view, 7> trailingPunctuationCharacters{
    ".", ",", ";", "\u2026", "\u3002", "\u3001", "\uFF1B"};
constexpr std::array<std::string_view, 14> edgeSymbolCharacters{
    "#", ".", "@", "%", "&", "*", "/", "\\", "_", "-", "`", "'", "\u2019", "^"};

bool isLetterOrNumber(std::string_view character) {
    return platform::text::isLetter(character) || platform::text::isNumber(character);
}

// Character positions [lower, upper) trimmed of quotes and trailing punctuation, as bytes.
std::optional<IndexRange> trimmedRange(std::int64_t lower, std::int64_t upper, const CharacterTable& table) {
    while (lower < upper && isOneOf(table.characters[lower], leadingQuoteCharacters)) ++lower;
    // Quotes and punctuation come off in any order, so yes». loses the stop, then the quote. At
    // the front only quotes are removed: ".5" keeps its point.
    while (lower < upper && (isOneOf(table.characters[upper - 1], trailingQuoteCharacters) ||
                             isOneOf(table.characters[upper - 1], trailingPunctuationCharacters))) {
        --upper;
    }
    if (lower >= upper) return std::nullopt;
    // An edge that is still unmatchable rejects the word instead of being trimmed further, so
    // "said:" has no range.
    if (!isMatchableEdgeCharacter(table.characters[lower]) || !isMatchableEdgeCharacter(table.characters[upper - 1])) {
        return std::nullopt;
    }
    return IndexRange{table.offsets[lower], table.offsets[upper]};
}

// Whether the remaining words can be placed depends on these two values alone, not on how the
// earlier words were placed. That is what lets a failed state be remembered; the ordering is
// needed for std::set.
struct State {
    std::int64_t wordIndex = 0;
    std::int64_t cursor = 0;  // character position after the last placed word
    auto operator<=>(const State&) const = default;
};

// One level of the search, holding what is needed to resume after a deeper level has failed or
// finished.
struct Frame {
    State state;
    std::int64_t limit = 0;  // first letter or number at or after the cursor, or the end
    std::optional<std::int64_t> next;  // the next start to try for the word
    std::int64_t alignmentsAtEntry = 0;
};

}  // namespace
}  // namespace rescorer_alignment

bool isMatchableEdgeCharacter(std::string_view character) {
    using namespace rescorer_alignment;
    if (character.empty()) return false;
    if (isLetterOrNumber(character) || isOneOf(character, edgeSymbolCharacters)) return true;
    // A math or currency symbol, alone or with combining marks.
    bool hasSymbol = false;
    for (const char32_t scalar : platform::text::scalars(character)) {
        switch (u_charType(static_cast<UChar32>(scalar))) {
            case U_MATH_SYMBOL:
            case U_CURRENCY_SYMBOL:
                hasSymbol = true;
                break;
            case U_NON_SPACING_MARK:
            case U_COMBINING_SPACING_MARK:
            case U_ENCLOSING_MARK:
                break;
            default:
                return false;
        }
    }
    // Still false when the character consists of marks alone, such as a lone U+0301.
    return hasSymbol;
}

// Both ends must be character boundaries. For "word." in double quotes, {0, 7} gives {1, 5}: the
// opening quote, the closing quote and the stop are dropped.
std::optional<IndexRange> trimmedUTF8Range(IndexRange positions, std::string_view text) {
    using namespace rescorer_alignment;
    const std::optional<CharacterTable> table = characterTable(text);
    if (!table) return std::nullopt;
    const std::optional<std::int64_t> lower = table->positionOf(positions.lowerBound);
    const std::optional<std::int64_t> upper = table->positionOf(positions.upperBound);
    if (!lower || !upper || *upper < *lower) return std::nullopt;
    return trimmedRange(*lower, *upper, *table);
}

// A depth-first search places the words from left to right without leaving a letter or number
// uncovered. In "a -- -- b" the word "--" fits at position 2 or 5, so there are two alignments and
// the result is one empty entry per word.
std::vector<std::optional<IndexRange>> alignWordsToText(std::string_view text, const std::vector<std::string>& words) {
    using namespace rescorer_alignment;
    if (words.empty()) return {};
    std::vector<std::optional<IndexRange>> none(words.size());
    if (std::any_of(words.begin(), words.end(), [](const std::string& word) { return word.empty(); })) return none;
    const std::optional<CharacterTable> table = characterTable(text);
    if (!table) return none;

    const std::int64_t end = table->count();
    const auto wordCount = static_cast<std::int64_t>(words.size());
    // Filled from the back, with an extra entry so that a cursor at the end can be looked up too.
    // "a -- b" gives 0, 5, 5, 5, 5, 5, 6.
    std::vector<std::int64_t> firstLetterAtOrAfter(static_cast<std::size_t>(end) + 1, end);
    for (std::int64_t position = end - 1; position >= 0; --position) {
        firstLetterAtOrAfter[position] =
            isLetterOrNumber(table->characters[position]) ? position : firstLetterAtOrAfter[position + 1];
    }

    std::vector<Frame> stack;
    // Holds one entry fewer than the stack, since the first frame is pushed without placing a
    // word; pop therefore checks for an empty path.
    std::vector<std::pair<std::int64_t, std::int64_t>> path;  // character positions of placed words
    std::vector<std::pair<std::int64_t, std::int64_t>> firstAlignment;
    std::int64_t alignments = 0;
    std::set<State> dead;

    const auto makeFrame = [&](std::int64_t wordIndex, std::int64_t cursor) {
        return Frame{{wordIndex, cursor}, firstLetterAtOrAfter[cursor], cursor, alignments};
    };
    const auto pop = [&] {
        stack.pop_back();
        if (!path.empty()) path.pop_back();
    };
    // The end position of `word` placed exactly at `start`, ending on a character boundary.
    const auto match = [&](const std::string& word, std::int64_t start) -> std::optional<std::int64_t> {
        const std::int64_t startByte = table->offsets[start];
        // A byte-for-byte comparison, so case matters. A word that ends inside a character is
        // refused by positionOf below.
        if (text.substr(static_cast<std::size_t>(startByte)).starts_with(word) == false) return std::nullopt;
        return table->positionOf(startByte + static_cast<std::int64_t>(word.size()));
    };

    stack.push_back(makeFrame(0, 0));
    // A second alignment already proves the placement ambiguous, so the search stops there.
    while (alignments < 2 && !stack.empty()) {
        Frame& top = stack.back();
        if (top.state.wordIndex == wordCount) {
            // Complete only when nothing but non-letters and non-numbers remains.
            if (top.limit == end) {
                ++alignments;
                if (alignments == 1) firstAlignment = path;
            }
            pop();
            continue;
        }
        if (!top.next || *top.next == end) {
            // Dead means that no alignment was completed since the frame was entered. A state that
            // did lead to one stays open, so reaching it by another path counts as a second
            // alignment.
            if (alignments == top.alignmentsAtEntry) dead.insert(top.state);
            pop();
            continue;
        }
        const std::int64_t start = *top.next;
        // The next start is stored before descending, so the frame resumes there later. The limit
        // itself is the last start tried: in "ab cd", after "ab", positions 2 and 3 are tried, but
        // "d" at 4 would skip the "c".
        top.next = start < top.limit ? std::optional<std::int64_t>(start + 1) : std::nullopt;
        const std::int64_t wordIndex = top.state.wordIndex;
        const std::optional<std::int64_t> wordEnd = match(words[wordIndex], start);
        if (!wordEnd || dead.contains(State{wordIndex + 1, *wordEnd})) continue;
        path.emplace_back(start, *wordEnd);
        stack.push_back(makeFrame(wordIndex + 1, *wordEnd));  // invalidates `top`
    }

    if (alignments != 1) return none;
    std::vector<std::optional<IndexRange>> ranges;
    ranges.reserve(words.size());
    // A placed word can still lack a range: "::" takes part in the alignment but trims to nothing
    // usable, while its neighbours keep theirs.
    for (const auto& [lower, upper] : firstAlignment) ranges.push_back(trimmedRange(lower, upper, *table));
    return ranges;
}

// The bounds are checked before the table is built. An empty range on a boundary gives an empty
// string, not nullopt.
std::optional<std::string> utf8Slice(std::string_view text, IndexRange range) {
    using namespace rescorer_alignment;
    if (range.lowerBound < 0 || range.upperBound < range.lowerBound ||
        range.upperBound > static_cast<std::int64_t>(text.size())) {
        return std::nullopt;
    }
    const std::optional<CharacterTable> table = characterTable(text);
    if (!table || !table->positionOf(range.lowerBound) || !table->positionOf(range.upperBound)) return std::nullopt;
    return std::string(text.substr(static_cast<std::size_t>(range.lowerBound),
                                   static_cast<std::size_t>(range.upperBound - range.lowerBound)));
}

std::optional<IndexRange> spanUTF8RangeInBaseText(IndexRange wordRange,
                                                  std::span<const std::optional<IndexRange>> wordUTF8Ranges,
                                                  std::string_view baseText, std::string_view phrase) {
    if (wordRange.isEmpty() || wordRange.lowerBound < 0 ||
        wordRange.upperBound > static_cast<std::int64_t>(wordUTF8Ranges.size())) {
        return std::nullopt;
    }
    for (std::int64_t index = wordRange.lowerBound; index < wordRange.upperBound; ++index) {
        if (!wordUTF8Ranges[static_cast<std::size_t>(index)]) return std::nullopt;
    }
    // Runs from the start of the first word to the end of the last, including whatever lies
    // between: {18, 21} and {22, 26} give {18, 26}.
    const IndexRange bytes{wordUTF8Ranges[static_cast<std::size_t>(wordRange.lowerBound)]->lowerBound,
                           wordUTF8Ranges[static_cast<std::size_t>(wordRange.upperBound - 1)]->upperBound};
    const std::optional<std::string> slice = utf8Slice(baseText, bytes);
    // Compared after normalising, so differences that normalizeForMatching removes, such as case,
    // do not reject the span.
    if (!slice || normalizeForMatching(*slice) != normalizeForMatching(phrase)) return std::nullopt;
    return bytes;
}

}  // namespace coravox

/*
 * Turns a text into a key of folded characters, first scalar by scalar through a fixed table and,
 * when the table cannot answer, by folding the whole text with the platform functions. Both routes
 * must agree, because a key made by one is compared with keys made by the other. The table walk
 * stops at the first scalar it cannot handle, and the caller then starts over. Only the full route
 * hands out numbers for characters of several scalars, so only those keys depend on the keyer.
 */
#include "core/text/correction_keys.h"

#include <algorithm>
#include <iterator>

#include "platform/text/text.h"

namespace velmar::correction_detail {
namespace {

bool isDroppedCharacter(std::string_view character) {
    return platform::text::isWhitespace(character) || character == "-" || character == "\u2011";
}

// Asks the same splitter that the full route counts words with, so the table's separators follow
// its rules: a scalar that yields no word on its own separates words.
bool isSeparator(char32_t c) {
    return platform::text::words(platform::text::fromScalars(std::u32string(1, c))).empty();
}

char32_t computeFold(char32_t c) {
    const std::string folded = platform::text::foldedCzech(platform::text::fromScalars(std::u32string(1, c)));
    const auto characters = platform::text::graphemes(folded);
    // A fold to nothing adds nothing to a key, while a fold to several characters cannot fit in
    // one table cell.
    if (characters.size() != 1) return characters.empty() ? kDropped : kNoShortcut;
    if (isDroppedCharacter(characters[0])) return kDropped;
    const std::u32string scalars = platform::text::scalars(characters[0]);
    // One character of several scalars needs a keyer's number, which a table shared by all keyers
    // cannot hold.
    return scalars.size() == 1 ? scalars[0] : kNoShortcut;
}

// Visits the scalars of well-formed UTF-8 made of the sequences the table's
// scalars use (one or two bytes, or three from U+2000 to U+2FFF); false for
// anything else, which then takes the full folding.
template <typename Visit>
bool forEachTableScalar(std::string_view text, Visit&& visit) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        const unsigned char b0 = bytes[i];
        char32_t c;
        if (b0 < 0x80) {
            c = b0;
            i += 1;
        } else if (b0 >= 0xC2 && b0 < 0xE0 && i + 1 < size && (bytes[i + 1] & 0xC0) == 0x80) {
            // For example ř is C5 99: 5 << 6 gives 0x140, and 0x19 makes it 0x159. Lead bytes C0
            // and C1 are refused above because they could only encode ASCII in overlong form.
            c = (char32_t{b0} & 0x1F) << 6 | (bytes[i + 1] & 0x3F);
            i += 2;
        } else if (b0 == 0xE2 && i + 2 < size && (bytes[i + 1] & 0xC0) == 0x80 && (bytes[i + 2] & 0xC0) == 0x80) {
            c = (char32_t{b0} & 0x0F) << 12 | (char32_t{bytes[i + 1]} & 0x3F) << 6 | (bytes[i + 2] & 0x3F);
            i += 3;
        } else {
            return false;
        }
        if (!visit(c)) return false;
    }
    return true;
}

}  // namespace

const FoldTable& FoldTable::shared() {
    static const FoldTable table = [] {
        // Generated from `computed()`, with kDropped as D.
        constexpr char32_t D = kDropped;
#include "core/text/fold_table_data.inc"
        // The default constructor leaves the arrays unset, so the four copies must fill them
        // completely, each source being exactly as long as its target.
        FoldTable t;
        std::copy(std::begin(latin), std::end(latin), t.latin_);
        std::copy(std::begin(punctuation), std::end(punctuation), t.punctuation_);
        std::copy(std::begin(latinSeparators), std::end(latinSeparators), t.latinSeparators_);
        std::copy(std::begin(punctuationSeparators), std::end(punctuationSeparators), t.punctuationSeparators_);
        return t;
    }();
    return table;
}

FoldTable FoldTable::computed() {
    FoldTable t;
    for (char32_t c = 0; c < kLatinEnd; ++c) {
        t.latin_[c] = computeFold(c);
        t.latinSeparators_[c] = isSeparator(c);
    }
    for (char32_t c = kPunctuationStart; c < kPunctuationEnd; ++c) {
        t.punctuation_[c - kPunctuationStart] = computeFold(c);
        t.punctuationSeparators_[c - kPunctuationStart] = isSeparator(c);
    }
    return t;
}

std::vector<std::string> foldedCharacters(std::string_view text) {
    std::vector<std::string> out;
    for (auto& character : platform::text::graphemes(platform::text::foldedCzech(text))) {
        if (!isDroppedCharacter(character)) out.push_back(std::move(character));
    }
    return out;
}

bool tableKey(std::string_view text, FormKey& out) {
    const FoldTable& table = FoldTable::shared();
    out.key.clear();
    out.words = 0;
    bool inWord = false;
    return forEachTableScalar(text, [&](char32_t c) {
        const char32_t folded = table[c];
        if (folded == kNoShortcut) return false;
        if (folded != kDropped) out.key.push_back(folded);
        const bool separator = table.separatesWords(c);
        // A word counts at its first scalar after a separator or the start. "Gý 7" gives the key
        // "gy7" with two words: the space leaves the key but still ends the first word.
        if (!separator && !inWord) ++out.words;
        inWord = !separator;
        return true;
    });
}

bool tableFolds(std::string_view text, std::u32string& out) {
    const FoldTable& table = FoldTable::shared();
    out.clear();
    return forEachTableScalar(text, [&](char32_t c) {
        const char32_t folded = table[c];
        if (folded == kNoShortcut || c == '\r') return false;  // CR LF is one character
        // Dropped scalars are stored too, so that position i of the output stays the i-th scalar
        // of the text.
        out.push_back(folded);
        return true;
    });
}

std::u32string Keyer::key(std::string_view text) {
    FormKey out;
    form(text, out);
    return std::move(out.key);
}

void Keyer::form(std::string_view text, FormKey& out) {
    if (tableKey(text, out)) return;
    // The table may have stopped midway and left a partial key behind.
    out.key.clear();
    for (const auto& character : foldedCharacters(text)) out.key.push_back(codeOf(character));
    out.words = platform::text::words(text).size();
}

char32_t Keyer::codeOf(const std::string& character) {
    const std::u32string scalars = platform::text::scalars(character);
    if (scalars.size() == 1) return scalars[0];
    // A character seen before keeps its number. The first new one gets 0x110000 and the next
    // 0x110001, so such numbers compare only within one keyer.
    auto [it, inserted] = interned_.try_emplace(character, next_);
    if (inserted) ++next_;
    return it->second;
}

bool holdsInterned(std::u32string_view key) {
    // kDropped lies above this bound as well, so the output of tableFolds would be misjudged here;
    // pass only finished keys.
    return std::any_of(key.begin(), key.end(), [](char32_t c) { return c >= kFirstInterned; });
}

std::string_view trimmed(std::string_view text, std::string& storage) {
    if (text.empty()) return text;
    // Of the ASCII characters only these are white space or line breaks.
    auto blank = [](unsigned char b) { return b == ' ' || (b >= 0x09 && b <= 0x0D); };
    const auto first = static_cast<unsigned char>(text.front());
    const auto last = static_cast<unsigned char>(text.back());
    if (first < 0x80 && !blank(first)) {
        if (last < 0x80 && !blank(last)) return text;
        // A text that ends in a letter with a diacritic, as many Czech words do.
        std::size_t start = text.size() - 1;
        while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        // The loop steps back over at most three continuation bytes, enough for the longest UTF-8
        // sequence. For a final č, C4 8D, it steps back once and decodes two bytes.
        const std::u32string scalars = platform::text::scalars(text.substr(start));
        if (last >= 0x80 && scalars.size() == 1 && !platform::text::isTrimWhitespaceOrNewline(scalars[0])) return text;
    }
    // A text that begins with a non-ASCII character comes here even with nothing to trim. The view
    // then lasts only as long as `storage` stays unchanged.
    storage = platform::text::trimmingWhitespaceAndNewlines(text);
    return storage;
}

}  // namespace velmar::correction_detail

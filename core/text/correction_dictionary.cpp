#include "core/text/correction_dictionary.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "core/text/literal_terms.h"
#include "core/text/regex_cache.h"
#include "platform/regex/regex.h"
#include "platform/text/text.h"
#include "platform/text/utf16_range.h"

namespace velmar {
namespace {

using platform::Utf16Range;
using Source = DictionaryEntry::Source;

// ---------------------------------------------------------------------------
// Folded keys.
//
// A key is a list of characters. Inside one run every character is one
// char32_t: the scalar itself when the character is a single scalar, else a
// number above the Unicode range handed out per run. Comparing keys is then
// comparing strings.

constexpr char32_t kDropped = 0xFFFFFFFF;  // white space or a hyphen: not part of a key
constexpr char32_t kNoShortcut = 0xFFFFFFFE;
constexpr char32_t kFirstInterned = 0x110000;

bool isDroppedCharacter(std::string_view character) {
    return platform::text::isWhitespace(character) || character == "-" || character == "\u2011";
}

// Folding the text as a whole costs several ICU passes per call, and a run
// folds thousands of forms. For Latin letters and common punctuation every
// scalar is a character of its own and folds by itself, so their folds are
// taken from the full folding once per process and looked up per scalar.
class FoldTable {
public:
    static const FoldTable& shared() {
        static const FoldTable table;
        return table;
    }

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

private:
    FoldTable() {
        for (char32_t c = 0; c < kLatinEnd; ++c) {
            latin_[c] = computeFold(c);
            latinSeparators_[c] = isSeparator(c);
        }
        for (char32_t c = kPunctuationStart; c < kPunctuationEnd; ++c) {
            punctuation_[c - kPunctuationStart] = computeFold(c);
            punctuationSeparators_[c - kPunctuationStart] = isSeparator(c);
        }
    }

    static bool isSeparator(char32_t c) {
        return platform::text::words(platform::text::fromScalars(std::u32string(1, c))).empty();
    }

    static char32_t computeFold(char32_t c) {
        const std::string folded = platform::text::foldedCzech(platform::text::fromScalars(std::u32string(1, c)));
        const auto characters = platform::text::graphemes(folded);
        if (characters.size() != 1) return characters.empty() ? kDropped : kNoShortcut;
        if (isDroppedCharacter(characters[0])) return kDropped;
        const std::u32string scalars = platform::text::scalars(characters[0]);
        return scalars.size() == 1 ? scalars[0] : kNoShortcut;
    }

    std::array<char32_t, kLatinEnd> latin_{};
    std::array<char32_t, kPunctuationEnd - kPunctuationStart> punctuation_{};
    std::array<bool, kLatinEnd> latinSeparators_{};
    std::array<bool, kPunctuationEnd - kPunctuationStart> punctuationSeparators_{};
};

// The full folding: the Czech fold of the whole text split into characters.
std::vector<std::string> foldedCharacters(std::string_view text) {
    std::vector<std::string> out;
    for (auto& character : platform::text::graphemes(platform::text::foldedCzech(text))) {
        if (!isDroppedCharacter(character)) out.push_back(std::move(character));
    }
    return out;
}

// A form's key and the number of its white-space separated words.
struct FormKey {
    std::u32string key;
    std::size_t words = 0;
};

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

// The key through the table into `out`; false when some scalar is not in it.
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
        if (!separator && !inWord) ++out.words;
        inWord = !separator;
        return true;
    });
}

// Trimming allocates; most forms have nothing to trim.
std::string_view trimmed(std::string_view text, std::string& storage) {
    if (text.empty()) return text;
    const auto first = static_cast<unsigned char>(text.front());
    const auto last = static_cast<unsigned char>(text.back());
    if (first < 0x80 && last < 0x80 && !platform::text::isTrimWhitespaceOrNewline(first) &&
        !platform::text::isTrimWhitespaceOrNewline(last)) {
        return text;
    }
    storage = platform::text::trimmingWhitespaceAndNewlines(text);
    return storage;
}

// Lower-casing through ICU costs a conversion each way; ASCII needs none.
std::string lowered(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return platform::text::lowercased(text);
    }
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Keys of one run, with the characters of several scalars numbered as they
// first appear.
class Keyer {
public:
    std::u32string key(std::string_view text) {
        FormKey out;
        form(text, out);
        return std::move(out.key);
    }

    // The key and word count of a text into `out`, reusing its storage.
    void form(std::string_view text, FormKey& out) {
        if (tableKey(text, out)) return;
        out.key.clear();
        for (const auto& character : foldedCharacters(text)) out.key.push_back(codeOf(character));
        out.words = platform::text::words(text).size();
    }

private:
    char32_t codeOf(const std::string& character) {
        const std::u32string scalars = platform::text::scalars(character);
        if (scalars.size() == 1) return scalars[0];
        auto [it, inserted] = interned_.try_emplace(character, next_);
        if (inserted) ++next_;
        return it->second;
    }

    std::unordered_map<std::string, char32_t> interned_;
    char32_t next_ = kFirstInterned;
};

// ---------------------------------------------------------------------------
// Bounded optimal string alignment distance.

struct DistanceRows {
    std::vector<int> twoBack, previous, current;
};

template <typename Key>
int boundedDistance(const Key& a, const Key& b, int limit, DistanceRows& rows) {
    const auto n = static_cast<int>(a.size());
    const auto m = static_cast<int>(b.size());
    if (n == m && std::equal(a.begin(), a.end(), b.begin())) return 0;
    if (n == 0) return m;
    if (m == 0) return n;
    if (std::abs(n - m) > limit) return limit + 1;

    rows.twoBack.assign(m + 1, 0);
    rows.previous.resize(m + 1);
    rows.current.assign(m + 1, 0);
    for (int j = 0; j <= m; ++j) rows.previous[j] = j;
    for (int i = 1; i <= n; ++i) {
        rows.current[0] = i;
        int rowMinimum = i;
        for (int j = 1; j <= m; ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            int value = std::min({rows.previous[j] + 1, rows.current[j - 1] + 1, rows.previous[j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                value = std::min(value, rows.twoBack[j - 2] + 1);
            }
            rows.current[j] = value;
            rowMinimum = std::min(rowMinimum, value);
        }
        if (rowMinimum > limit) return limit + 1;
        std::swap(rows.twoBack, rows.previous);
        std::swap(rows.previous, rows.current);
    }
    return rows.previous[m];
}

// The same distance where only "is it within the limit" matters: the table
// is filled only within `limit` cells of its diagonal, since no alignment of
// cost up to the limit leaves that band. Exact up to the limit, limit + 1
// beyond it.
int bandedDistance(std::u32string_view a, std::u32string_view b, int limit, DistanceRows& rows) {
    const auto n = static_cast<int>(a.size());
    const auto m = static_cast<int>(b.size());
    if (a == b) return 0;
    if (std::abs(n - m) > limit) return limit + 1;
    if (n == 0 || m == 0) return std::max(n, m);
    const int beyond = limit + 1;
    rows.twoBack.assign(m + 1, beyond);
    rows.previous.assign(m + 1, beyond);
    rows.current.assign(m + 1, beyond);
    for (int j = 0; j <= std::min(m, limit); ++j) rows.previous[j] = j;
    for (int i = 1; i <= n; ++i) {
        const int low = std::max(1, i - limit);
        const int high = std::min(m, i + limit);
        rows.current[low - 1] = low == 1 ? (i <= limit ? i : beyond) : beyond;
        if (high < m) rows.current[high + 1] = beyond;
        int rowMinimum = rows.current[low - 1];
        for (int j = low; j <= high; ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            int value = std::min({rows.previous[j] + 1, rows.current[j - 1] + 1, rows.previous[j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                value = std::min(value, rows.twoBack[j - 2] + 1);
            }
            value = std::min(value, beyond);
            rows.current[j] = value;
            rowMinimum = std::min(rowMinimum, value);
        }
        if (rowMinimum > limit) return beyond;
        std::swap(rows.twoBack, rows.previous);
        std::swap(rows.previous, rows.current);
    }
    return std::min(rows.previous[m], beyond);
}

// ---------------------------------------------------------------------------
// Words and windows of one run.

struct Match {
    Utf16Range range;
    std::string_view replacement;
    int distance;
    bool fuzzy;
};

struct PreparedWindow {
    Utf16Range range;
    uint32_t keyStart;
    uint32_t keyLength;
    uint64_t characters;  // see characterMask
};

// The characters of a key hashed onto 64 bits. A character whose bit one key
// lacks is missing from that key, and every occurrence of a missing character
// costs an edit, so the bits only one side has bound the distance from below
// without computing it.
uint64_t characterMask(std::u32string_view key) {
    uint64_t mask = 0;
    for (char32_t c : key) mask |= uint64_t{1} << (c % 64);
    return mask;
}

int missingCharactersBound(uint64_t a, uint64_t b) {
    return std::max(std::popcount(a & ~b), std::popcount(b & ~a));
}

// All windows of one size, with an index by first key character and key
// length: a form only looks at windows that can match it.
struct WindowSet {
    struct IndexEntry {
        char32_t first;
        uint32_t length;
        uint32_t window;
        auto operator<=>(const IndexEntry&) const = default;
    };

    std::vector<PreparedWindow> windows;
    std::vector<IndexEntry> index;
    // The keys are slices of the whole text's key when it has one, else of
    // the set's own storage.
    const std::u32string* textKey = nullptr;
    std::u32string ownKeys;

    std::u32string_view key(const PreparedWindow& window) const {
        return std::u32string_view(textKey ? *textKey : ownKeys).substr(window.keyStart, window.keyLength);
    }
};

class Windows {
public:
    Windows(std::string_view text, const std::u16string& utf16, Keyer& keyer)
        : text_(text), utf16_(utf16), keyer_(keyer) {
        if (auto re = RegexCache::shared().regex(CorrectionDictionary::kWordPattern)) {
            for (const auto& match : re->matches(std::u16string_view(utf16_))) words_.push_back(match.range());
        }
        buildTextKey();
        sets_.resize(words_.size() + 1);
    }

    std::size_t wordCount() const { return words_.size(); }

    // The windows of `size` words (1 to the word count), built the first
    // time a form needs them.
    const WindowSet& ofSize(std::size_t size) {
        std::optional<WindowSet>& slot = sets_.at(size);
        if (!slot) slot = build(size);
        return *slot;
    }

private:
    // When every unit of the text folds through the table (which holds no
    // surrogates), the key of any stretch is a slice of the whole text's key.
    void buildTextKey() {
        const FoldTable& table = FoldTable::shared();
        keyPosition_.reserve(utf16_.size() + 1);
        for (char16_t unit : utf16_) {
            char32_t folded = table[unit];
            if (folded == kNoShortcut) {
                keyPosition_.clear();
                textKey_.clear();
                return;
            }
            keyPosition_.push_back(static_cast<uint32_t>(textKey_.size()));
            if (folded != kDropped) textKey_.push_back(folded);
        }
        keyPosition_.push_back(static_cast<uint32_t>(textKey_.size()));
        sliceable_ = true;
    }

    WindowSet build(std::size_t size) {
        WindowSet set;
        if (sliceable_) set.textKey = &textKey_;
        if (size == 0 || size > words_.size()) return set;
        const std::size_t count = words_.size() - size + 1;
        set.windows.reserve(count);
        set.index.reserve(count);
        for (std::size_t start = 0; start < count; ++start) {
            const auto location = words_[start].location;
            const Utf16Range range{location, words_[start + size - 1].end() - location};
            PreparedWindow window{range, 0, 0, 0};
            if (sliceable_) {
                window.keyStart = keyPosition_[static_cast<std::size_t>(range.location)];
                window.keyLength = keyPosition_[static_cast<std::size_t>(range.end())] - window.keyStart;
            } else {
                const std::u32string key = keyer_.key(platform::substringUtf16(text_, range));
                window.keyStart = static_cast<uint32_t>(set.ownKeys.size());
                window.keyLength = static_cast<uint32_t>(key.size());
                set.ownKeys += key;
            }
            set.windows.push_back(window);
        }
        for (uint32_t i = 0; i < set.windows.size(); ++i) {
            const auto key = set.key(set.windows[i]);
            set.windows[i].characters = characterMask(key);
            if (key.empty()) continue;  // cannot happen for runs of letters and digits; keeps `first` defined
            set.index.push_back({key.front(), static_cast<uint32_t>(key.size()), i});
        }
        std::sort(set.index.begin(), set.index.end());
        return set;
    }

    std::string_view text_;
    const std::u16string& utf16_;
    Keyer& keyer_;
    std::vector<Utf16Range> words_;
    bool sliceable_ = false;
    std::u32string textKey_;
    std::vector<uint32_t> keyPosition_;
    std::vector<std::optional<WindowSet>> sets_;
};

bool isUsable(const DictionaryEntry& entry) {
    return entry.enabled && entry.confidence >= CorrectionDictionary::kMinConfidence && !entry.canonical.empty() &&
           !(entry.source == Source::globalCzech && entry.aliases.empty());
}

bool isPrefix(std::u32string_view prefix, std::u32string_view of) {
    return prefix.size() <= of.size() && of.substr(0, prefix.size()) == prefix;
}

// Alias hits: the user's own aliases as whole words in any letter case. An
// alias that two different canonical forms claim is not used.
void collectAliasHits(std::span<const DictionaryEntry* const> usable, const LiteralTerms::Text& text,
                      std::vector<Match>& matches) {
    std::unordered_map<std::string, std::vector<std::string_view>> canonicalsByAlias;
    canonicalsByAlias.reserve(usable.size());
    for (const DictionaryEntry* entry : usable) {
        if (entry->source == Source::globalCzech) continue;
        for (const auto& alias : entry->aliases) {
            // Trimmed before keying: surrounding white space in the pattern
            // would swallow the space beside the word and glue words together.
            std::string storage;
            const std::string_view written = trimmed(alias, storage);
            if (written.empty()) continue;
            auto& canonicals = canonicalsByAlias[lowered(written)];
            if (std::find(canonicals.begin(), canonicals.end(), entry->canonical) == canonicals.end()) {
                canonicals.push_back(entry->canonical);
            }
        }
    }
    for (const auto& [key, canonicals] : canonicalsByAlias) {
        if (canonicals.size() != 1 || !text.mayContainLowered(key)) continue;
        auto re = RegexCache::shared().regex(LiteralTerms::pattern(key), platform::RegexOptions::caseInsensitive);
        if (!re) continue;
        for (const auto& match : re->matches(std::u16string_view(text.utf16()))) {
            matches.push_back({match.range(), canonicals.front(), 0, false});
        }
    }
}

// Window hits: runs of words whose key equals a form's key, or lies within
// the form's edit budget.
void collectWindowHits(std::span<const DictionaryEntry* const> usable, bool fuzzyEnabled, std::string_view text,
                       const std::u16string& utf16, Keyer& keyer, std::vector<Match>& matches) {
    Windows windows(text, utf16, keyer);
    if (windows.wordCount() == 0) return;
    DistanceRows rows;
    std::string storage;
    FormKey form;  // reused by every form

    for (const DictionaryEntry* entry : usable) {
        std::optional<std::u16string> canonical16;
        // The canonical form already standing there exactly is left alone.
        auto isCanonical = [&](Utf16Range range) {
            if (!canonical16) canonical16 = platform::toUtf16(entry->canonical);
            return platform::slice(utf16, range) == std::u16string_view(*canonical16);
        };

        auto consider = [&](std::string_view written) {
            const std::string_view stripped = trimmed(written, storage);
            if (stripped.empty()) return;
            keyer.form(stripped, form);
            const std::u32string& key = form.key;
            // Every window holds a letter or digit, so its key is never empty.
            if (key.empty()) return;
            const auto length = static_cast<int64_t>(key.size());
            const int budget = fuzzyEnabled ? CorrectionDictionary::editBudget(key.size()) : 0;
            const uint64_t characters = budget > 0 ? characterMask(key) : 0;
            const std::size_t wordCount = form.words;
            const std::size_t smallest = std::max<std::size_t>(wordCount, 2) - 1;

            for (std::size_t size = smallest; size <= wordCount + 1 && size <= windows.wordCount(); ++size) {
                const WindowSet& set = windows.ofSize(size);
                const auto lowest = static_cast<uint32_t>(std::max<int64_t>(length - budget, 0));
                auto it = std::lower_bound(set.index.begin(), set.index.end(),
                                           WindowSet::IndexEntry{key.front(), lowest, 0});
                for (; it != set.index.end() && it->first == key.front() &&
                       static_cast<int64_t>(it->length) <= length + budget;
                     ++it) {
                    const PreparedWindow& window = set.windows[it->window];
                    const std::u32string_view windowKey = set.key(window);
                    if (windowKey == key) {
                        if (!isCanonical(window.range)) matches.push_back({window.range, entry->canonical, 0, false});
                        continue;
                    }
                    if (budget == 0) continue;
                    // Keys that only add or lose letters at the end, such as
                    // the case endings of a name, are not near hits.
                    if (isPrefix(windowKey, key) || isPrefix(key, windowKey)) continue;
                    if (missingCharactersBound(window.characters, characters) > budget) continue;
                    const int distance = bandedDistance(windowKey, key, budget, rows);
                    if (distance <= budget && !isCanonical(window.range)) {
                        matches.push_back({window.range, entry->canonical, distance, true});
                    }
                }
            }
        };

        consider(entry->canonical);
        for (const auto& alias : entry->aliases) consider(alias);
    }
}

// Ranks the candidates and keeps the ones that neither overlap a better one
// nor share their stretch with an equally good other replacement.
std::vector<Match> choose(std::vector<Match> matches) {
    std::stable_sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
        if (a.fuzzy != b.fuzzy) return !a.fuzzy;
        if (a.range.length != b.range.length) return a.range.length > b.range.length;
        if (a.distance != b.distance) return a.distance < b.distance;
        return a.range.location < b.range.location;
    });

    std::vector<Match> chosen;
    std::vector<Utf16Range> blocked;
    for (const Match& match : matches) {
        if (std::find(blocked.begin(), blocked.end(), match.range) != blocked.end()) continue;
        bool skip = false;
        for (const Match& other : chosen) {
            if (!other.range.intersects(match.range)) continue;
            skip = true;
            if (other.range == match.range && other.replacement != match.replacement &&
                other.distance == match.distance && other.fuzzy == match.fuzzy) {
                // Ambiguous: neither replacement is taken, nor any later one here.
                const Utf16Range range = match.range;
                std::erase_if(chosen, [&](const Match& m) { return m.range == range; });
                blocked.push_back(range);
            }
            break;
        }
        if (!skip) chosen.push_back(match);
    }
    return chosen;
}

}  // namespace

int correction_detail::distanceWithinLimit(std::u32string_view a, std::u32string_view b, int limit) {
    DistanceRows rows;
    return bandedDistance(a, b, limit, rows);
}

int CorrectionDictionary::editBudget(std::size_t keyLength) {
    if (keyLength < 5) return 0;
    if (keyLength <= 8) return 1;
    if (keyLength <= 12) return 2;
    return 3;
}

std::vector<std::string> CorrectionDictionary::compactKey(std::string_view text) {
    if (FormKey fast; tableKey(text, fast)) {
        std::vector<std::string> out;
        out.reserve(fast.key.size());
        for (char32_t c : fast.key) out.push_back(platform::text::fromScalars(std::u32string(1, c)));
        return out;
    }
    return foldedCharacters(text);
}

int CorrectionDictionary::editDistance(const std::vector<std::string>& a, const std::vector<std::string>& b,
                                       int limit) {
    DistanceRows rows;
    return boundedDistance(a, b, limit, rows);
}

CorrectionResult CorrectionDictionary::apply(std::string_view text, std::span<const DictionaryEntry> entries) const {
    std::vector<const DictionaryEntry*> usable;
    for (const auto& entry : entries) {
        if (isUsable(entry)) usable.push_back(&entry);
    }
    if (usable.empty() || text.empty()) return {std::string(text), 0, 0};

    const LiteralTerms::Text prepared(text);
    Keyer keyer;
    std::vector<Match> matches;
    collectAliasHits(usable, prepared, matches);
    collectWindowHits(usable, fuzzyEnabled, text, prepared.utf16(), keyer, matches);

    const std::vector<Match> chosen = choose(std::move(matches));
    if (chosen.empty()) return {std::string(text), 0, 0};

    std::vector<platform::Replacement> replacements;
    replacements.reserve(chosen.size());
    int fuzzyCount = 0;
    for (const Match& match : chosen) {
        replacements.push_back({match.range, platform::toUtf16(match.replacement)});
        if (match.fuzzy) ++fuzzyCount;
    }
    const std::u16string rewritten = platform::replacingRanges(prepared.utf16(), std::move(replacements));
    return {platform::toUtf8(rewritten), static_cast<int>(chosen.size()), fuzzyCount};
}

}  // namespace velmar

#include "core/text/correction_dictionary.h"

#include <algorithm>
#include <cstdint>
#include <future>
#include <memory>

#include "core/text/address_spans.h"
#include "core/text/correction_index.h"
#include "core/text/correction_keys.h"
#include "core/text/czech_word_list.h"
#include "core/text/literal_terms.h"
#include "core/text/regex_cache.h"
#include "platform/regex/regex.h"
#include "platform/text/text.h"
#include "platform/text/utf16_range.h"

namespace velmar {
namespace {

using namespace correction_detail;
using platform::Utf16Range;
using Source = DictionaryEntry::Source;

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
    // Filled in place: the rows are short, and most keys are given up after a few.
    for (auto* row : {&rows.twoBack, &rows.previous, &rows.current}) {
        if (row->size() < static_cast<std::size_t>(m + 1)) row->resize(m + 1);
        std::fill_n(row->data(), m + 1, beyond);
    }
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
    uint64_t hash;        // keyHash of the key
};

// All windows of one size. The keys are slices of the whole text's key when
// it has one, else of the set's own storage.
struct WindowSet {
    std::vector<PreparedWindow> windows;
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
    }

    std::size_t wordCount() const { return words_.size(); }

    // Whether each of `size` words from `start` is an ordinary Czech word
    // (without the word list, every word may be one).
    bool allOrdinary(std::size_t start, std::size_t size) {
        if (ordinary_.empty()) ordinary_.assign(words_.size(), kUnknown);
        for (std::size_t i = start; i < start + size; ++i) {
            if (ordinary_[i] == kUnknown) {
                const std::string word = platform::toUtf8(platform::slice(utf16_, words_[i]));
                ordinary_[i] = CzechWordList::isOrdinaryWord(word).value_or(true) ? 1 : 0;
            }
            if (ordinary_[i] == 0) return false;
        }
        return true;
    }

    // Whether white space stands between the words of the stretch.
    bool spaced(Utf16Range range) const {
        for (char16_t c : platform::slice(utf16_, range)) {
            if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\u00A0') return true;
        }
        return false;
    }

    // The windows of `size` words (1 to the word count).
    WindowSet ofSize(std::size_t size) {
        WindowSet set;
        if (sliceable_) set.textKey = &textKey_;
        const std::size_t count = words_.size() - size + 1;
        set.windows.reserve(count);
        for (std::size_t start = 0; start < count; ++start) {
            const auto location = words_[start].location;
            const Utf16Range range{location, words_[start + size - 1].end() - location};
            PreparedWindow window{range, 0, 0, 0, 0};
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
        for (PreparedWindow& window : set.windows) {
            window.characters = characterMask(set.key(window));
            window.hash = keyHash(set.key(window));
        }
        return set;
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

    std::string_view text_;
    const std::u16string& utf16_;
    Keyer& keyer_;
    std::vector<Utf16Range> words_;
    static constexpr int8_t kUnknown = -1;
    std::vector<int8_t> ordinary_;  // per word: 1, 0 or unknown
    bool sliceable_ = false;
    std::u32string textKey_;
    std::vector<uint32_t> keyPosition_;
};

bool isUsable(const DictionaryEntry& entry) {
    return entry.enabled && entry.confidence >= CorrectionDictionary::kMinConfidence && !entry.canonical.empty() &&
           !(entry.source == Source::globalCzech && entry.aliases.empty());
}

bool isPrefix(std::u32string_view prefix, std::u32string_view of) {
    return prefix.size() <= of.size() && of.substr(0, prefix.size()) == prefix;
}

// Alias hits: the user's own aliases as whole words in any letter case.
void collectAliasHits(const CorrectionIndex& index, const LiteralTerms::Text& text, std::vector<Match>& matches) {
    for (const auto& [key, entry] : index.aliasKeys()) {
        if (!text.mayContainLowered(key)) continue;
        if (auto found = text.wholeWords(key, true)) {
            for (const Utf16Range& range : *found) matches.push_back({range, index.entries()[entry].canonical, 0, false});
            continue;
        }
        auto re = RegexCache::shared().regex(LiteralTerms::pattern(key), platform::RegexOptions::caseInsensitive);
        if (!re) continue;
        for (const auto& match : re->matches(std::u16string_view(text.utf16()))) {
            matches.push_back({match.range(), index.entries()[entry].canonical, 0, false});
        }
    }
}

// The key lengths of the forms that may be near hits of a window whose key
// has `length` characters: those whose budget covers the difference. The
// budget grows with the length, so they are one stretch of lengths.
struct LengthRange {
    uint32_t shortest = UINT32_MAX;
    uint32_t longest = 0;
};

LengthRange nearLengths(uint32_t length) {
    LengthRange range;
    for (uint32_t form = length > 3 ? length - 3 : 0; form <= length + 3; ++form) {
        const auto budget = static_cast<uint32_t>(CorrectionDictionary::editBudget(form));
        if (budget > 0 && form + budget >= length && form <= length + budget) {
            range.shortest = std::min(range.shortest, form);
            range.longest = std::max(range.longest, form);
        }
    }
    return range;
}

// The forms of one index as far as a run compares them: the index's own, and
// those that must be keyed with the run's keyer.
struct RunTables {
    const CorrectionIndex& index;
    const FormTable* forms;
};

// Window hits: runs of words whose key equals a form's key, or lies within
// the form's edit budget. A form of n words is tried on windows of n − 1 to
// n + 1 words, so every window looks up the forms of its own size and the
// sizes either side.
void collectWindowHits(std::span<const RunTables> tables, bool fuzzyEnabled, Windows& windows,
                       const std::u16string& utf16, std::vector<Match>& matches) {
    DistanceRows rows;
    auto isCanonical = [&](Utf16Range range, const IndexedEntry& entry) {
        return platform::slice(utf16, range) == std::u16string_view(entry.canonical16);
    };
    auto needed = [&](std::size_t size) {
        for (const RunTables& table : tables) {
            for (std::size_t words = size - 1; words <= size + 1; ++words) {
                if (table.forms->hasWordCount(words)) return true;
            }
        }
        return false;
    };

    for (std::size_t size = 1; size <= windows.wordCount(); ++size) {
        if (!needed(size)) continue;
        const WindowSet set = windows.ofSize(size);
        // The window at `start` begins with word `start`.
        for (std::size_t start = 0; start < set.windows.size(); ++start) {
            const PreparedWindow& window = set.windows[start];
            const std::u32string_view key = set.key(window);
            // Every window holds a letter or digit, so its key is never empty.
            if (key.empty()) continue;
            const auto length = static_cast<uint32_t>(key.size());
            const LengthRange lengths = nearLengths(length);
            for (const RunTables& table : tables) {
                const FormTable& forms = *table.forms;
                for (uint32_t i : forms.exact(key, window.hash)) {
                    const FormTable::Form& form = forms.form(i);
                    if (form.words + 1 < size || form.words > size + 1) continue;
                    const IndexedEntry& entry = table.index.entries()[form.entry];
                    // The canonical form already standing there exactly is left alone.
                    if (isCanonical(window.range, entry)) continue;
                    // Ordinary words that merely run together into a form stay
                    // (‹i pád› is no ‹iPad›); a form written word for word applies.
                    // Words written joined (‹mapy.cz›) are one as they stand.
                    if (size >= 2 && form.words != size && windows.spaced(window.range) &&
                        windows.allOrdinary(start, size)) {
                        continue;
                    }
                    matches.push_back({window.range, entry.canonical, 0, false});
                }
                if (!fuzzyEnabled || lengths.shortest > lengths.longest) continue;
                for (std::size_t words = size - 1; words <= size + 1; ++words) {
                    const auto range = forms.near(key.front(), static_cast<uint32_t>(words), lengths.shortest,
                                                  lengths.longest);
                    for (uint32_t at = range.begin; at < range.end; ++at) {
                        const int budget = CorrectionDictionary::editBudget(forms.nearLength(at));
                        if (missesMoreThan(window.characters, forms.nearCharacters(at), budget)) continue;
                        const FormTable::Form& form = forms.form(forms.nearForm(at));
                        const std::u32string_view formKey = forms.key(form);
                        if (formKey == key) continue;  // an exact hit, found above
                        // Keys that only add or lose letters at the end, such as
                        // the case endings of a name, are not near hits.
                        if (isPrefix(key, formKey) || isPrefix(formKey, key)) continue;
                        const int distance = bandedDistance(key, formKey, budget, rows);
                        const IndexedEntry& entry = table.index.entries()[form.entry];
                        // A near hit never overwrites ordinary words (‹dvorek› is no ‹Dvořák›).
                        if (distance <= budget && !entry.exactAliasesOnly && !isCanonical(window.range, entry) &&
                            !windows.allOrdinary(start, size)) {
                            matches.push_back({window.range, entry.canonical, distance, true});
                        }
                    }
                }
            }
        }
    }
}

// The indexes of the usable entries. Personal entries and pack entries are
// indexed apart, so that a change of the personal list leaves the pack's
// index alone.
struct Indexes {
    std::shared_ptr<const CorrectionIndex> personal;
    std::vector<std::shared_ptr<const CorrectionIndex>> all;
};

struct UsableEntries {
    std::vector<const DictionaryEntry*> personal, pack;
};

void addUsable(std::span<const DictionaryEntry> entries, UsableEntries& out) {
    for (const auto& entry : entries) {
        if (isUsable(entry)) (entry.source == Source::globalCzech ? out.pack : out.personal).push_back(&entry);
    }
}

UsableEntries usableEntries(std::span<const DictionaryEntry> entries) {
    UsableEntries out;
    addUsable(entries, out);
    return out;
}

Indexes indexesOf(std::span<const DictionaryEntry> entries) {
    const auto [personal, pack] = usableEntries(entries);
    Indexes out;
    if (!personal.empty()) {
        out.personal = CorrectionIndex::of(CorrectionIndex::Kind::personal, personal);
        out.all.push_back(out.personal);
    }
    if (!pack.empty()) out.all.push_back(CorrectionIndex::of(CorrectionIndex::Kind::pack, pack));
    return out;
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

void CorrectionDictionary::prepare(std::span<const DictionaryEntry> entries) { prepare(entries, {}); }

void CorrectionDictionary::prepare(std::span<const DictionaryEntry> first, std::span<const DictionaryEntry> then) {
    // The two indexes share nothing, so the user's is built beside the pack's.
    UsableEntries usable;
    addUsable(first, usable);
    addUsable(then, usable);
    std::future<void> personal;
    if (!usable.personal.empty()) {
        personal = std::async(std::launch::async,
                              [&] { CorrectionIndex::of(CorrectionIndex::Kind::personal, usable.personal); });
    }
    if (!usable.pack.empty()) CorrectionIndex::of(CorrectionIndex::Kind::pack, usable.pack);
    if (personal.valid()) personal.get();
}

CorrectionResult CorrectionDictionary::apply(std::string_view text, std::span<const DictionaryEntry> entries) const {
    const Indexes indexes = indexesOf(entries);
    if (indexes.all.empty() || text.empty()) return {std::string(text), 0, 0};

    const LiteralTerms::Text prepared(text);
    std::vector<Match> matches;
    if (indexes.personal) collectAliasHits(*indexes.personal, prepared, matches);

    Keyer keyer;
    Windows windows(text, prepared.utf16(), keyer);
    if (windows.wordCount() > 0) {
        // Forms whose key holds a character of several scalars are keyed with
        // this run's keyer, as the windows are.
        std::vector<FormTable> runForms;
        runForms.reserve(indexes.all.size());
        std::vector<RunTables> tables;
        FormKey key;
        for (const auto& index : indexes.all) {
            tables.push_back({*index, &index->forms()});
            if (index->runForms().empty()) continue;
            FormTable& forms = runForms.emplace_back();
            for (const auto& form : index->runForms()) {
                keyer.form(form.text, key);
                forms.add(form.entry, key);
            }
            forms.finish();
            tables.push_back({*index, &forms});
        }
        collectWindowHits(tables, fuzzyEnabled, windows, prepared.utf16(), matches);
    }

    // Addresses and file names are written as they stand (‹jan.novak@seznam.cz›, ‹report.pdf›),
    // unless a term folds to the whole of one exactly (‹node.js› is ‹Node.js›).
    if (!matches.empty() && prepared.utf16().find_first_of(u".@:") != std::u16string::npos) {
        const std::vector<Utf16Range> shielded = AddressSpans::of(prepared.utf16(), {.fileNames = true});
        if (!shielded.empty()) {
            std::erase_if(matches, [&](const Match& m) {
                const bool wholeSpan = !m.fuzzy && std::find(shielded.begin(), shielded.end(), m.range) != shielded.end();
                return !wholeSpan && AddressSpans::intersecting(shielded, m.range);
            });
        }
    }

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

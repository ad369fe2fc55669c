/*
 * Checks the correction from three sides: tables of hand-written sentences, a slow second
 * implementation compared on random input, and direct tests of the folded key, the edit distance,
 * the edit budget and the index. The tables pass through one helper that applies the entries in
 * both orders and compares text and counts. The random test feeds the same dictionary and
 * dictation to both implementations and stops at the first difference. The generators use fixed
 * seeds, so that a failure can be repeated. Expected hits on split words and near hits also rest
 * on the Czech word list, since ordinary words block both.
 */
#include "core/text/correction_dictionary.h"

#include <algorithm>
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "core/text/address_spans.h"
#include "core/text/correction_index.h"
#include "core/text/czech_word_list.h"
#include "core/text/literal_terms.h"
#include "core/text/regex_cache.h"
#include "platform/regex/regex.h"
#include "platform/text/text.h"

namespace velmar {
namespace {

using Source = DictionaryEntry::Source;
using Key = std::vector<std::string>;

// The values passed here make an entry that is used as it stands. A test that needs an unusable
// one changes a field of the result.
DictionaryEntry entry(std::string canonical, std::vector<std::string> aliases = {}, Source source = Source::manual) {
    return DictionaryEntry(platform::Uuid::random(), std::move(canonical), std::move(aliases), "personal", source, 0,
                           0, 1.0, 0, std::nullopt, true);
}

// A pack entry differs from a personal one in two ways: its aliases are compared only as folded
// forms, never searched for literally, and without an alias the entry is not used at all.
DictionaryEntry packEntry(std::string canonical, std::vector<std::string> aliases = {}) {
    return entry(std::move(canonical), std::move(aliases), Source::globalCzech);
}

// `count` covers replacements of both kinds, so a near hit raises `count` and `fuzzyCount`
// together: three replacements with one near hit are written 3, 1.
struct Case {
    const char* name;
    std::vector<DictionaryEntry> entries;
    bool fuzzy;
    std::string text;
    std::string expected;
    int count;
    int fuzzyCount;
};

// Runs the cases with EXPECT, so one failing row does not hide the rows after it; the name tells
// which row it was, though not which of the two orders failed.
void check(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        // The outcome does not depend on the order of the entries.
        const std::vector<DictionaryEntry> reversed(c.entries.rbegin(), c.entries.rend());
        for (const std::vector<DictionaryEntry>* entries : {&c.entries, &reversed}) {
            // The counts are compared besides the text because the text alone can't tell a
            // replacement by identical letters from no replacement.
            const CorrectionResult result = CorrectionDictionary(c.fuzzy).apply(c.text, *entries);
            EXPECT_EQ(result.text, c.expected) << c.name;
            EXPECT_EQ(result.count, c.count) << c.name;
            EXPECT_EQ(result.fuzzyCount, c.fuzzyCount) << c.name;
        }
    }
}

// ‹git hub› is a window of two words tried against a form of one word, so it passes only while the
// word list does not call both words ordinary. ‹Git-Hub› is one word to the word pattern and needs
// no such check. The decomposed accent is no letter to that pattern, so ‹ji› and ‹ra› are two
// words; nothing blank stands between them, and the ordinary-word check is skipped. The emoji has
// no entry in the fold table, so that text has its windows keyed one by one.
TEST(CorrectionDictionary, FoldedHits) {
    check({
        {"two words fold into one", {entry("GitHub")}, false, "pushni to na git hub", "pushni to na GitHub", 1, 0},
        {"also with fuzzy matching", {entry("GitHub")}, true, "pushni to na git hub", "pushni to na GitHub", 1, 0},
        {"hyphen dropped", {entry("GitHub")}, false, "na Git-Hub", "na GitHub", 1, 0},
        {"capitals", {entry("GitHub")}, false, "GITHUB funguje", "GitHub funguje", 1, 0},
        {"diacritics folded", {entry("Jira")}, true, "tiket v jíra", "tiket v Jira", 1, 0},
        {"folded name", {entry("Novák")}, true, "pan novák", "pan Novák", 1, 0},
        {"case ending is left alone", {entry("Novák")}, true, "pana Nováka", "pana Nováka", 0, 0},
        {"letter case of the stretch not carried over", {entry("iPhone")}, false, "Iphone je nový.",
         "iPhone je nový.", 1, 0},
        {"three-word form in two words", {entry("Visual Studio Code")}, false, "v visual studiocode",
         "v Visual Studio Code", 1, 0},
        {"one-letter canonical form", {entry("X")}, false, "a x b", "a X b", 1, 0},
        {"canonical form already there", {entry("GitHub")}, true, "na GitHub dnes", "na GitHub dnes", 0, 0},
        {"several replacements", {entry("Novák")}, false, "novák a NOVÁK", "Novák a Novák", 2, 0},
        {"replacements of other lengths", {entry("GitHub"), entry("Kubernetes")}, true,
         "git hub, kubernetis, git hub", "GitHub, Kubernetes, GitHub", 3, 1},
        {"decomposed accents", {entry("Jira")}, false, "tiket v ji\u0301ra!", "tiket v Jira!", 1, 0},
        {"text beyond Latin", {entry("GitHub")}, false, "git hub 👍 и всё", "GitHub 👍 и всё", 1, 0},
    });
}

// Traced through the budget: ‹git, hub› has the key ‹git,hub›, one insertion away from the six
// letters of ‹github›, whose budget is 1. ‹kubernetes› has ten letters and a budget of 2, which
// ‹kubrnetis› uses up with a dropped and a changed letter; the extra letter of ‹kubrnetisy› makes
// three. ‹gubernetes› is one edit away, yet near forms are looked up by the first character of the
// window. ‹kubernete› is a prefix of the form and is skipped before any distance is computed.
TEST(CorrectionDictionary, NearHits) {
    check({
        {"one edit", {entry("Kubernetes")}, true, "nasaď to do kubernetis", "nasaď to do Kubernetes", 1, 1},
        {"not without fuzzy matching", {entry("Kubernetes")}, false, "nasaď to do kubernetis",
         "nasaď to do kubernetis", 0, 0},
        {"no budget below five letters", {entry("Jira")}, true, "tiket v jera", "tiket v jera", 0, 0},
        {"the comma costs one edit", {entry("GitHub")}, true, "na git, hub", "na GitHub", 1, 1},
        {"the comma without fuzzy matching", {entry("GitHub")}, false, "na git, hub", "na git, hub", 0, 0},
        {"first character must agree", {entry("Kubernetes")}, true, "do gubernetes", "do gubernetes", 0, 0},
        {"a transposition is one edit", {entry("Kubernetes")}, true, "do kubrenetes", "do Kubernetes", 1, 1},
        {"two edits in a long form", {entry("Kubernetes")}, true, "do kubrnetis", "do Kubernetes", 1, 1},
        {"three edits are too many for ten letters", {entry("Kubernetes")}, true, "do kubrnetisy", "do kubrnetisy",
         0, 0},
        {"lost letters at the end are no near hit", {entry("Kubernetes")}, true, "do kubernete", "do kubernete", 0,
         0},
        {"alias as near form", {entry("GitHub", {"gitchab"})}, true, "na gitchap", "na GitHub", 1, 1},
    });
}

// Personal aliases are searched for in the text as written, which is why ‹ahoj!› can match with
// its exclamation mark. A window ends with the last letter or digit of a word, so the same alias
// in a pack entry, compared only by key, finds nothing. The alias search also does not ask whether
// the canonical form already stands there: ‹GitHub› with the alias ‹github› counts as one
// replacement, while the folded comparison leaves it uncounted.
TEST(CorrectionDictionary, AliasHits) {
    check({
        {"whole word in any case", {entry("Novák", {"novak"})}, false, "NOVAK přišel", "Novák přišel", 1, 0},
        {"only whole words", {entry("Novák", {"novak"})}, false, "novakovi", "novakovi", 0, 0},
        {"an alias may hold punctuation", {entry("Pozdrav", {"ahoj!"})}, false, "řekl ahoj! a šel",
         "řekl Pozdrav a šel", 1, 0},
        {"pack aliases only fold", {packEntry("Pozdrav", {"ahoj!"})}, false, "řekl ahoj! a šel",
         "řekl ahoj! a šel", 0, 0},
        {"pack alias through the folded comparison", {packEntry("Kubernetes", {"kubernetis"})}, false,
         "do kubernetis", "do Kubernetes", 1, 0},
        {"identical stretch still counts", {entry("GitHub", {"github"})}, false, "na GitHub dnes", "na GitHub dnes",
         1, 0},
        {"alias that differs only in diacritics", {entry("Jiří", {"jiri"})}, false, "ahoj Jiri", "ahoj Jiří", 1, 0},
        // Surrounding white space of an alias is trimmed, or it would swallow
        // the neighbouring space and glue the words together.
        {"trailing space of an alias", {entry("GitHub", {"git hub "})}, false, "pushni to na git hub dnes",
         "pushni to na GitHub dnes", 1, 0},
        {"leading space of an alias", {entry("GitHub", {" \tgitchab"})}, false, "dej to na gitchab dnes",
         "dej to na GitHub dnes", 1, 0},
        {"trailing no-break space after a letter with a diacritic", {entry("Kovář", {"kovařík\u00A0"})}, false,
         "je to kovařík\u00A0, dnes", "je to Kovář\u00A0, dnes", 1, 0},
        {"blank alias ignored", {entry("GitHub", {"  ", ""})}, false, "a b c", "a b c", 0, 0},
    });
}

// For ‹abcdefghik› the form ‹Abcdefghij› is one edit away and ‹Abcdefxyik› two, both within the
// budget of 2, so the smaller distance wins. Against ‹Abcdefghij› and ‹Abcdefghiz› the distance is
// 1 both times and neither is taken. With Anna, Hana and Ana, three folded hits claim ‹ana›: the
// first two cancel each other, and the third must find the stretch blocked, or the outcome would
// depend on the order of the entries.
TEST(CorrectionDictionary, RankingAndBlocking) {
    check({
        {"claimed twice and equal folded hits block", {entry("Anna", {"ana"}), entry("Hana", {"ana"})}, true,
         "ahoj ana", "ahoj ana", 0, 0},
        {"longer stretch first", {entry("Visual Studio Code"), entry("Code")}, false, "otevři visual studio code",
         "otevři Visual Studio Code", 1, 0},
        {"exact before fuzzy", {entry("Kubernetes"), entry("Kubernetís")}, true, "do kubernetis", "do Kubernetís",
         1, 0},
        {"smaller distance first", {entry("Abcdefxyik"), entry("Abcdefghij")}, true, "to abcdefghik",
         "to Abcdefghij", 1, 1},
        {"equal distance is ambiguous", {entry("Abcdefghij"), entry("Abcdefghiz")}, true, "to abcdefghik",
         "to abcdefghik", 0, 0},
        {"the same replacement twice is one", {entry("GitHub", {"git hub"}), entry("GitHub")}, false,
         "na git hub", "na GitHub", 1, 0},
        {"a blocked stretch stays blocked", {entry("Anna", {"ana"}), entry("Hana", {"ana"}), entry("Ana")}, false,
         "ahoj ana", "ahoj ana", 0, 0},
        {"blocking leaves other stretches", {entry("Anna", {"ana"}), entry("Hana", {"ana"}), entry("Novák")}, false,
         "ana a novák", "ana a Novák", 1, 0},
    });
}

// Each rejected entry would match the text if it were used, so an unchanged text shows that the
// entry itself was left out.
TEST(CorrectionDictionary, UnusableEntries) {
    auto lowConfidence = entry("Kubernetes");
    lowConfidence.confidence = 0.79;
    auto nanConfidence = entry("Kubernetes");
    // Any ordered comparison with NaN is false, so `confidence >= 0.8` rejects it. Turning the
    // check round into "skip when below 0.8" would let it through.
    nanConfidence.confidence = std::nan("");
    auto disabled = entry("Kubernetes");
    disabled.enabled = false;
    auto enough = entry("Kubernetes");
    // The limit is inclusive; together with 0.79 above, this pins both sides of it.
    enough.confidence = 0.8;
    check({
        {"low confidence", {lowConfidence}, true, "do kubernetes", "do kubernetes", 0, 0},
        {"NaN confidence", {nanConfidence}, true, "do kubernetes", "do kubernetes", 0, 0},
        {"disabled", {disabled}, true, "do kubernetes", "do kubernetes", 0, 0},
        {"pack entry without aliases", {packEntry("Kubernetes")}, true, "do kubernetes", "do kubernetes", 0, 0},
        {"empty canonical", {entry("", {"kubernetes"})}, true, "do kubernetes", "do kubernetes", 0, 0},
        {"confidence 0.8 is enough", {enough}, true, "do kubernetes", "do Kubernetes", 1, 0},
        {"empty text", {entry("GitHub")}, true, "", "", 0, 0},
        {"no entries", {}, true, "git hub", "git hub", 0, 0},
        {"no words", {entry("GitHub")}, true, " ,. ", " ,. ", 0, 0},
    });
}

// The folding the key must equal: the Czech fold of the whole text split into
// characters, without white space and hyphens.
Key referenceKey(std::string_view text) {
    // Folds before splitting, so the characters are those of the folded text. This is slower than
    // the table lookup that `compactKey` tries first, but has no second path that could disagree.
    Key out;
    for (auto& c : platform::text::graphemes(platform::text::foldedCzech(text))) {
        if (!platform::text::isWhitespace(c) && c != "-" && c != "\u2011") out.push_back(c);
    }
    return out;
}

// The hyphen and U+2011 vanish from the key, while the en dash and the comma stay; the comma kept
// here is what costs an edit in ‹git, hub›. The emoji with a skin tone is two scalars but one
// element of the key. Text made of blanks and hyphens alone gives an empty key.
TEST(CorrectionDictionaryCompactKey, FoldsCaseDiacriticsSpacesAndHyphens) {
    const std::pair<const char*, Key> cases[] = {
        {"Git-Hub", {"g", "i", "t", "h", "u", "b"}},
        {"ŽLUŤOUČKÝ kůň", {"z", "l", "u", "t", "o", "u", "c", "k", "y", "k", "u", "n"}},
        {"Ď Ě Ň Ř Š Ť Ů", {"d", "e", "n", "r", "s", "t", "u"}},
        {"a\u2011b\u00A0c\td\ne", {"a", "b", "c", "d", "e"}},
        {"git, hub", {"g", "i", "t", ",", "h", "u", "b"}},
        {"ji\u0301ra", {"j", "i", "r", "a"}},
        {"1–2", {"1", "–", "2"}},
        {"👍🏽ok", {"👍🏽", "o", "k"}},
        {"", {}},
        {" - ", {}},
    };
    for (const auto& [text, key] : cases) EXPECT_EQ(CorrectionDictionary::compactKey(text), key) << text;
}

TEST(CorrectionDictionaryCompactKey, AgreesWithTheFullFoldingOnEveryCharacter) {
    // The first range takes in the Latin letters with diacritics and the combining marks from
    // U+0300, the second the general punctuation with its special spaces, dashes and joiners.
    std::vector<char32_t> scalars;
    for (char32_t c = 1; c < 0x600; ++c) scalars.push_back(c);
    for (char32_t c = 0x2000; c < 0x2100; ++c) scalars.push_back(c);
    for (char32_t c : scalars) {
        const std::string text = platform::text::fromScalars(std::u32string(1, c));
        EXPECT_EQ(CorrectionDictionary::compactKey(text), referenceKey(text)) << std::hex << static_cast<int>(c);
        // A combining mark joins the letter before it, so a character can fold rightly alone and
        // still go wrong between neighbours.
        const std::string between = "A" + text + "é";
        EXPECT_EQ(CorrectionDictionary::compactKey(between), referenceKey(between)) << std::hex << static_cast<int>(c);
    }
    // Whole sentences, decomposed accents, letters with unusual case mappings, and CR LF, which
    // counts as one character though it is two scalars.
    const char* texts[] = {"Příliš žluťoučký kůň úpěl ďábelské ódy — „citace“ a… konec.",
                           "e\u0301 a\u030C s combining", "İstanbul ß ǅ ﬁ", "CR\r\nLF"};
    for (const char* text : texts) EXPECT_EQ(CorrectionDictionary::compactKey(text), referenceKey(text)) << text;
}

// ‹ca› to ‹abc› costs 3 because a swapped pair may not be edited again; were that allowed,
// swapping to ‹ac› and inserting ‹b› would cost 2. ‹axy› to ‹abcde› with limit 2 returns 4, not 3:
// the lengths differ by just 2 and the smallest value of the last row is 2, so neither early exit
// is taken and the last cell is returned as it is.
TEST(CorrectionDictionaryEditDistance, BoundedOptimalStringAlignment) {
    struct Case {
        const char* a;
        const char* b;
        int limit;
        int expected;
    };
    const Case cases[] = {
        {"kubernetes", "kubernetis", 3, 1},
        {"kubernetes", "kubernetes", 0, 0},
        {"ab", "ba", 2, 1},               // a transposition is one edit
        {"ca", "abc", 3, 3},              // no stretch is edited twice
        {"", "abcdef", 1, 6},             // against an empty key: the other length
        {"abcdef", "", 1, 6},
        {"abc", "abcdef", 2, 3},          // lengths too far apart
        {"abcdef", "uvwxyz", 2, 3},       // a row above the limit stops early
        {"axy", "abcde", 2, 4},           // the last cell may still exceed the limit
        {"žluť", "zlut", 4, 2},           // characters compare as they are
        {"👍🏽a", "👍a", 2, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CorrectionDictionary::editDistance(platform::text::graphemes(c.a), platform::text::graphemes(c.b),
                                                     c.limit),
                  c.expected)
            << c.a << " / " << c.b;
    }
}

TEST(CorrectionDictionaryEditDistance, BandedFormAgreesWithinTheLimit) {
    // Random keys over a small alphabet, so that matches, transpositions and
    // near misses are frequent.
    std::mt19937 random(7);
    // Letters a to d, so that even short keys repeat them.
    auto key = [&](std::size_t length) {
        std::u32string out;
        for (std::size_t i = 0; i < length; ++i) out.push_back(U'a' + static_cast<char32_t>(random() % 4));
        return out;
    };
    // The two functions take different key types. One byte for each character is enough here,
    // since the keys hold ASCII letters only.
    auto characters = [](const std::u32string& k) {
        std::vector<std::string> out;
        for (char32_t c : k) out.push_back(std::string(1, static_cast<char>(c)));
        return out;
    };
    for (int round = 0; round < 5000; ++round) {
        // Lengths run from 0 to 11 and limits from 0 to 3, which covers empty keys and the four
        // values `editBudget` can return.
        const std::u32string a = key(random() % 12), b = key(random() % 12);
        const int limit = static_cast<int>(random() % 4);
        const int full = CorrectionDictionary::editDistance(characters(a), characters(b), limit);
        const int banded = correction_detail::distanceWithinLimit(a, b, limit);
        // Beyond the limit the two may differ: `editDistance` can return more than limit + 1, for
        // instance the other key's length against an empty key, while the banded form gives
        // exactly limit + 1. Callers may therefore only ask whether the result exceeds the limit.
        if (full <= limit) {
            ASSERT_EQ(banded, full) << platform::toUtf8(std::u16string(a.begin(), a.end())) << " / "
                                    << platform::toUtf8(std::u16string(b.begin(), b.end())) << " limit " << limit;
        } else {
            ASSERT_EQ(banded, limit + 1);
        }
    }
}

// The correction as its rules read, without the shortcuts of the real one:
// nothing kept between runs, every form keyed with compactKey and tried on
// every window of its sizes.
CorrectionResult referenceApply(bool fuzzy, std::string_view text, const std::vector<DictionaryEntry>& entries) {
    namespace t = platform::text;
    // The conditions are written out again instead of shared with the correction, so that a change
    // to one of them there shows up as a difference.
    std::vector<const DictionaryEntry*> usable;
    for (const auto& e : entries) {
        if (e.enabled && e.confidence >= 0.8 && !e.canonical.empty() &&
            !(e.source == Source::globalCzech && e.aliases.empty())) {
            usable.push_back(&e);
        }
    }
    if (usable.empty() || text.empty()) return {std::string(text), 0, 0};
    const std::u16string utf16 = platform::toUtf16(text);
    struct Found {
        platform::Utf16Range range;
        std::string replacement;
        int distance;
        bool fuzzy;
    };
    std::vector<Found> found;

    // Maps each trimmed, lowercased alias to the distinct canonical forms that claim it. Two
    // entries with the same canonical form count as one claim, as they would write the same text.
    std::map<std::string, std::vector<std::string>> claims;
    for (const DictionaryEntry* e : usable) {
        if (e->source == Source::globalCzech) continue;
        for (const auto& alias : e->aliases) {
            const std::string trimmed = t::trimmingWhitespaceAndNewlines(alias);
            if (trimmed.empty()) continue;
            auto& canonicals = claims[t::lowercased(trimmed)];
            if (std::find(canonicals.begin(), canonicals.end(), e->canonical) == canonicals.end()) {
                canonicals.push_back(e->canonical);
            }
        }
    }
    for (const auto& [key, canonicals] : claims) {
        // An alias claimed by several terms gives no literal hit: ‹ana› for both Anna and Hana is
        // dropped here. Both still take part as folded forms below, where they cancel each other.
        if (canonicals.size() != 1) continue;
        auto re = RegexCache::shared().regex(LiteralTerms::pattern(key), platform::RegexOptions::caseInsensitive);
        if (!re) continue;
        for (const auto& m : re->matches(std::u16string_view(utf16))) found.push_back({m.range(), canonicals[0], 0, false});
    }

    std::vector<platform::Utf16Range> words;
    for (const auto& m : RegexCache::shared().regex(CorrectionDictionary::kWordPattern)->matches(std::u16string_view(utf16))) {
        words.push_back(m.range());
    }
    // Keys by window size and first word. Many forms look at the same windows, and the text does
    // not change during a run, so each window is keyed once.
    std::map<std::pair<std::size_t, std::size_t>, Key> windowKeys;
    auto allOrdinary = [&](std::size_t start, std::size_t size) {
        for (std::size_t i = start; i < start + size; ++i) {
            const std::string word = platform::toUtf8(platform::slice(utf16, words[i]));
            // Without an answer from the word list a word counts as ordinary, which holds back
            // near hits instead of risking a wrong one.
            if (!CzechWordList::isOrdinaryWord(word).value_or(true)) return false;
        }
        return true;
    };
    for (const DictionaryEntry* e : usable) {
        const std::u16string canonical = platform::toUtf16(e->canonical);
        // The canonical form and its aliases are all compared, and each leads to the same
        // canonical replacement. Forms that fold alike add repeated hits, which the selection
        // below reduces to one.
        std::vector<std::string> forms{e->canonical};
        forms.insert(forms.end(), e->aliases.begin(), e->aliases.end());
        for (const auto& written : forms) {
            const std::string form = t::trimmingWhitespaceAndNewlines(written);
            if (form.empty()) continue;
            const Key key = CorrectionDictionary::compactKey(form);
            const std::size_t n = t::words(form).size();
            const int budget = fuzzy ? CorrectionDictionary::editBudget(key.size()) : 0;
            // A form of three words is tried on windows of two to four. Raising n to at least 2
            // before subtracting keeps the smallest window at one word; for n = 0 the unsigned
            // subtraction would otherwise wrap round.
            for (std::size_t size = std::max<std::size_t>(n, 2) - 1; size <= n + 1 && size <= words.size(); ++size) {
                for (std::size_t start = 0; start + size <= words.size(); ++start) {
                    const platform::Utf16Range range{words[start].location,
                                                     words[start + size - 1].end() - words[start].location};
                    const std::u16string_view stretch = platform::slice(utf16, range);
                    // Leaves a stretch that already reads as the canonical form uncounted. Literal
                    // alias hits were collected before this loop and are not affected.
                    if (stretch == canonical) continue;
                    auto [at, fresh] = windowKeys.try_emplace({size, start});
                    if (fresh) at->second = CorrectionDictionary::compactKey(platform::toUtf8(stretch));
                    const Key& window = at->second;
                    if (window == key) {
                        // A single word, or a window with as many words as the form, counts as it
                        // stands. Where the word counts differ, at least one word must lie outside
                        // the ordinary ones.
                        if (size < 2 || n == size || !allOrdinary(start, size)) found.push_back({range, e->canonical, 0, false});
                        continue;
                    }
                    if (budget == 0) continue;
                    const bool sameFirst = (window.empty() && key.empty()) ||
                                           (!window.empty() && !key.empty() && window[0] == key[0]);
                    const auto difference = static_cast<int>(window.size()) - static_cast<int>(key.size());
                    auto isPrefix = [](const Key& a, const Key& b) {
                        return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
                    };
                    // A length difference above the budget already means too many edits. The
                    // prefix test runs both ways, so ‹novaka› is no near hit of ‹novak›, nor
                    // ‹kubernete› of ‹kubernetes›.
                    if (!sameFirst || std::abs(difference) > budget || isPrefix(window, key) || isPrefix(key, window)) {
                        continue;
                    }
                    const int distance = CorrectionDictionary::editDistance(window, key, budget);
                    if (distance <= budget && !allOrdinary(start, size)) found.push_back({range, e->canonical, distance, true});
                }
            }
        }
    }

    const auto shielded = AddressSpans::of(utf16, {.fileNames = true});
    std::erase_if(found, [&](const Found& m) { return AddressSpans::intersecting(shielded, m.range); });
    // Exact hits come before near ones, then longer stretches, smaller distances and earlier
    // positions. The order decides the result, because a candidate gives way to those chosen
    // before it.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.fuzzy != b.fuzzy) return !a.fuzzy;
        if (a.range.length != b.range.length) return a.range.length > b.range.length;
        if (a.distance != b.distance) return a.distance < b.distance;
        return a.range.location < b.range.location;
    });
    std::vector<Found> chosen;
    std::vector<platform::Utf16Range> blocked;
    for (const Found& m : found) {
        if (std::find(blocked.begin(), blocked.end(), m.range) != blocked.end()) continue;
        // Chosen stretches never overlap one another, so a candidate with the same range as a
        // chosen one meets no other, and the two flags are never both set.
        bool skip = false, ambiguous = false;
        for (const Found& c : chosen) {
            if (!c.range.intersects(m.range)) continue;
            if (c.range != m.range || c.replacement == m.replacement || c.distance != m.distance || c.fuzzy != m.fuzzy) {
                skip = true;
            } else {
                ambiguous = true;
            }
        }
        // Removing the chosen match frees its stretch for overlapping candidates of another range,
        // while the blocked list keeps out later ones of exactly this range.
        if (ambiguous) {
            std::erase_if(chosen, [&](const Found& c) { return c.range == m.range; });
            blocked.push_back(m.range);
        } else if (!skip) {
            chosen.push_back(m);
        }
    }
    // Replacing from the end keeps the earlier offsets valid. Done from the start, turning ‹git
    // hub› into ‹GitHub› would shift everything after it by one unit.
    std::sort(chosen.begin(), chosen.end(), [](const Found& a, const Found& b) { return a.range.location > b.range.location; });
    std::u16string out = utf16;
    int fuzzyCount = 0;
    for (const Found& c : chosen) {
        out.replace(static_cast<std::size_t>(c.range.location), static_cast<std::size_t>(c.range.length),
                    platform::toUtf16(c.replacement));
        fuzzyCount += c.fuzzy ? 1 : 0;
    }
    return {platform::toUtf8(out), static_cast<int>(chosen.size()), fuzzyCount};
}

// Random dictionaries and dictations over a few syllables, so that folded,
// near, alias and ambiguous hits are frequent; a dictionary is used for
// several dictations and then changed a little, as the personal list is.
TEST(CorrectionDictionary, AgreesWithTheRulesOnRandomDictionariesAndDictations) {
    std::mt19937 random(2026);
    // Gives 0 to n - 1. n must not be zero, so callers check for empty strings and lists first.
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    // Besides Czech syllables there are capitals, a Cyrillic letter and an emoji of two scalars.
    // The emoji brings in texts that can't use one shared key and forms that have to be keyed in
    // each run.
    const char* syllables[] = {"ka", "ro", "mi", "ne", "tu", "la", "vo", "de", "ši", "po", "za", "bre", "ják",
                               "lov", "Hor", "STAN", "ček", "mír", "ves", "Kol", "tin", "dal", "ó", "ж", "👍🏽"};
    auto word = [&] {
        std::string w;
        for (std::size_t k = 1 + pick(4); k > 0; --k) w += syllables[pick(std::size(syllables))];
        return w;
    };
    auto phrase = [&] {
        std::string p = word();
        for (std::size_t k = pick(3); k > 0; --k) p += (pick(5) == 0 ? "-" : " ") + word();
        return p;
    };
    // A misheard form of a phrase: a letter changed, dropped or doubled, the
    // words joined or split, capitals, or blanks around it.
    auto misheard = [&](std::string p) {
        // Works on scalars, not characters, so an edit may also part the emoji from its skin tone.
        std::u32string s = platform::text::scalars(p);
        switch (pick(7)) {
            case 0: if (!s.empty()) s[pick(s.size())] = U'a'; break;
            case 1: if (s.size() > 1) s.erase(pick(s.size()), 1); break;
            case 2: if (!s.empty()) { const std::size_t at = pick(s.size()); s.insert(at, 1, s[at]); } break;
            case 3: std::erase(s, U' '); break;
            // The blank goes between the second and the last place, so a letter or other scalar
            // remains on both sides of it.
            case 4: if (s.size() > 2) s.insert(1 + pick(s.size() - 2), 1, U' '); break;
            case 5: return platform::text::uppercased(p);
            default: return " " + p + "\n";
        }
        return platform::text::fromScalars(s);
    };
    auto dictionary = [&] {
        std::vector<DictionaryEntry> entries;
        // At least one entry, since the dictation and the later change both pick from the list.
        for (std::size_t i = 1 + pick(25); i > 0; --i) {
            const std::string canonical = pick(3) == 0 ? platform::text::capitalizedFirst(phrase()) : phrase();
            std::vector<std::string> aliases;
            for (std::size_t a = pick(4); a > 0; --a) aliases.push_back(pick(4) == 0 ? phrase() : misheard(canonical));
            // About a third of the entries each are pack, manual and learned ones.
            const Source source = pick(3) == 0 ? Source::globalCzech : (pick(2) == 0 ? Source::manual : Source::learned);
            entries.push_back(entry(canonical, aliases, source));
            if (pick(15) == 0) entries.back().enabled = false;
            if (pick(15) == 0) entries.back().confidence = 0.79;
        }
        // An alias two terms claim.
        if (entries.size() > 1 && pick(3) == 0) entries[1].aliases.push_back(entries[0].aliases.empty() ? "ka" : entries[0].aliases[0]);
        return entries;
    };
    auto dictation = [&](const std::vector<DictionaryEntry>& entries) {
        std::string text;
        for (std::size_t k = 3 + pick(25); k > 0; --k) {
            const DictionaryEntry& e = entries[pick(entries.size())];
            std::string piece;
            switch (pick(4)) {
                case 0: piece = e.canonical; break;
                case 1: piece = e.aliases.empty() ? word() : e.aliases[pick(e.aliases.size())]; break;
                case 2: piece = misheard(e.canonical); break;
                default: piece = word(); break;
            }
            // Blanks and the spaced hyphen vanish from a window's key, so words on either side can
            // still join into a form; the comma and the full stop stay in it and cost an edit.
            const char* separators[] = {" ", " ", " ", ", ", ". ", " - ", "  "};
            text += (text.empty() ? "" : separators[pick(std::size(separators))]) + piece;
        }
        return text;
    };

    std::vector<DictionaryEntry> entries = dictionary();
    for (int round = 0; round < 100; ++round) {
        // Every third round starts a new dictionary, and the two after it change one alias each.
        // Indexes are kept between runs, so one taken for the former list would show here as a
        // wrong result.
        if (round % 3 == 0) {
            entries = dictionary();
        } else {
            // One alias changed in a copy: the dictionary store hands out new copies every time.
            entries = std::vector<DictionaryEntry>(entries);
            DictionaryEntry& changed = entries[pick(entries.size())];
            if (changed.aliases.empty()) changed.aliases.push_back(misheard(changed.canonical));
            else changed.aliases[pick(changed.aliases.size())] = misheard(changed.canonical);
        }
        for (int d = 0; d < 3; ++d) {
            const std::string text = dictation(entries);
            // Both settings run on the same entries, and so on the same index; the setting matters
            // only when windows are compared.
            for (bool fuzzy : {false, true}) {
                const CorrectionResult expected = referenceApply(fuzzy, text, entries);
                const CorrectionResult result = CorrectionDictionary(fuzzy).apply(text, entries);
                ASSERT_EQ(result.text, expected.text) << text << (fuzzy ? " (fuzzy)" : "");
                ASSERT_EQ(result.count, expected.count) << text;
                ASSERT_EQ(result.fuzzyCount, expected.fuzzyCount) << text;
            }
        }
    }
}

// Tests both sides of each step: 4 and 5, 8 and 9, 12 and 13 letters.
TEST(CorrectionDictionary, EditBudgetGrowsWithTheFormLength) {
    const std::pair<std::size_t, int> cases[] = {{0, 0}, {4, 0}, {5, 1}, {8, 1}, {9, 2}, {12, 2}, {13, 3}, {40, 3}};
    for (const auto& [length, budget] : cases) EXPECT_EQ(CorrectionDictionary::editBudget(length), budget) << length;
}

// A pack-sized list with what keying treats apart: forms that fold to an
// earlier form of their entry, blank and padded aliases, several words and
// characters of several scalars, a flag here (keyed again by each run).
std::vector<DictionaryEntry> generatedEntries(std::size_t count, Source source) {
    static const char* syllables[] = {"ka", "ro", "mi", "ně", "tu", "la", "vo", "dé", "ši", "po", "za", "bře"};
    std::mt19937 random(11);
    auto word = [&] {
        std::string out;
        for (int k = 2 + static_cast<int>(random() % 3); k > 0; --k) out += syllables[random() % 12];
        return out;
    };
    std::vector<DictionaryEntry> out;
    for (std::size_t i = 0; i < count; ++i) {
        std::string canonical = word();
        if (i % 4 == 0) canonical += " " + word();
        std::vector<std::string> aliases{word()};
        // The remainders of 4 and 6 combine, so one-word and two-word canonical forms each meet
        // several kinds of alias. The flag is two scalars that form one character, and it first
        // appears in the fourth entry.
        switch (i % 6) {
            case 0: aliases.push_back(canonical); break;
            case 1: aliases.push_back("  " + aliases[0] + "\n"); break;
            case 2: aliases.push_back("   "); break;
            case 3: aliases.push_back(word() + "\U0001F1E8\U0001F1FF"); break;
            case 4: aliases.push_back(word() + "-" + word()); break;
            default: break;
        }
        out.push_back(entry(std::move(canonical), std::move(aliases), source));
    }
    return out;
}

TEST(CorrectionIndex, KeyingInPartsGivesTheIndexOfKeyingInOne) {
    using correction_detail::CorrectionIndex;
    struct Case {
        std::size_t entries;
        CorrectionIndex::Kind kind;
    };
    // 5000 does not divide evenly by 3 or 7, nor 4001 by 2, 3 or 7, so parts of unequal size
    // occur. Two entries in three or seven parts leave some empty, and no entries leave all of
    // them empty.
    const Case cases[] = {{5000, CorrectionIndex::Kind::pack},
                          {4001, CorrectionIndex::Kind::personal},
                          {2, CorrectionIndex::Kind::pack},
                          {0, CorrectionIndex::Kind::pack}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        const std::vector<DictionaryEntry> entries = generatedEntries(
            c.entries, c.kind == CorrectionIndex::Kind::pack ? Source::globalCzech : Source::manual);
        // The index is built from pointers into `entries`, which must stay alive and unchanged
        // while the indexes are built.
        std::vector<const DictionaryEntry*> usable;
        for (const auto& e : entries) usable.push_back(&e);
        const CorrectionIndex serial(c.kind, usable, 1);
        // Comparing two empty tables would prove nothing, so the large lists must fill both kinds.
        // The list of two entries has no flag alias and can't.
        if (c.entries > 100) {
            ASSERT_FALSE(serial.forms().empty());
            ASSERT_FALSE(serial.runForms().empty());
        }
        // More parts than entries leaves some parts empty.
        for (std::size_t parts : {0u, 2u, 3u, 7u}) {
            SCOPED_TRACE(parts);
            const CorrectionIndex split(c.kind, usable, parts);
            // Forms name their entry by its position in `entries()`, so positions found within a
            // part must come out as positions in the whole list, in the same order as when keyed
            // in one go.
            EXPECT_EQ(split.entries(), serial.entries());
            EXPECT_TRUE(split.forms() == serial.forms());
            EXPECT_EQ(split.runForms(), serial.runForms());
            EXPECT_EQ(split.aliasKeys(), serial.aliasKeys());
        }
    }
}

}  // namespace
}  // namespace velmar

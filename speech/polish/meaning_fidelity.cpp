#include "speech/polish/meaning_fidelity.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <unicode/uchar.h>

#include "core/text/czech_word_list.h"
#include "core/text/fast_polish_engine.h"
#include "core/text/learning_classifier.h"
#include "core/text/regex_cache.h"
#include "platform/text/text.h"
#include "platform/text/utf16_range.h"

namespace velmar::MeaningFidelity {
namespace {

struct Word {
    std::u32string folded;  // case and diacritics folded
    std::string text;       // as written, without the punctuation around it
    bool capitalised = false;
    bool startsSentence = false;
    std::size_t sentence = 0;
    std::int64_t utf16Start = 0;  // where it begins in the text
};

using Words = std::vector<Word>;

bool isWordScalar(char32_t c) { return platform::text::isLetterScalar(c) || platform::text::isNumberScalar(c); }

bool isLineBreak(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

bool isClosingScalar(char32_t c) {
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_END_PUNCTUATION || type == U_FINAL_PUNCTUATION || type == U_INITIAL_PUNCTUATION || c == U'"' ||
           c == U'\'';
}

bool endsSentence(std::u32string_view token) {
    while (!token.empty() && isClosingScalar(token.back())) token.remove_suffix(1);
    if (token.empty()) return false;
    const char32_t last = token.back();
    return last == U'.' || last == U'!' || last == U'?' || last == U'…';
}

// The words of a text, stripped of the punctuation around them; a token without a letter or a
// digit is no word but may still end a sentence.
Words wordsOf(std::string_view text) {
    Words words;
    const std::u32string scalars = platform::text::scalars(text);
    std::vector<std::int64_t> utf16At(scalars.size() + 1, 0);
    for (std::size_t k = 0; k < scalars.size(); ++k) utf16At[k + 1] = utf16At[k] + (scalars[k] > 0xFFFF ? 2 : 1);

    bool sentenceStart = true;
    std::size_t sentence = 0;
    std::size_t i = 0;
    while (i < scalars.size()) {
        if (platform::text::isWhitespaceScalar(scalars[i])) {
            if (isLineBreak(scalars[i])) sentenceStart = true;
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < scalars.size() && !platform::text::isWhitespaceScalar(scalars[end])) ++end;
        const std::u32string_view token(scalars.data() + i, end - i);

        std::size_t first = 0;
        while (first < token.size() && !isWordScalar(token[first])) ++first;
        std::size_t last = token.size();
        while (last > first && !isWordScalar(token[last - 1])) --last;
        if (first < last) {
            if (sentenceStart && !words.empty()) ++sentence;
            std::string core = platform::text::fromScalars(token.substr(first, last - first));
            const std::string folded = platform::text::foldedCzech(core);
            words.push_back({platform::text::scalars(folded), std::move(core),
                             u_isupper(static_cast<UChar32>(token[first])) || u_istitle(static_cast<UChar32>(token[first])),
                             sentenceStart, sentence, utf16At[i + first]});
            sentenceStart = false;
        }
        if (endsSentence(token)) sentenceStart = true;
        i = end;
    }
    return words;
}

// Equal but for one letter inserted, dropped, replaced or swapped with its neighbour.
bool oneEditApart(std::u32string_view a, std::u32string_view b) {
    if (a.size() > b.size()) std::swap(a, b);
    if (b.size() - a.size() > 1) return false;
    std::size_t prefix = 0;
    while (prefix < a.size() && a[prefix] == b[prefix]) ++prefix;
    if (a.size() == b.size()) {
        if (prefix == a.size()) return true;
        if (a.substr(prefix + 1) == b.substr(prefix + 1)) return true;
        return prefix + 1 < a.size() && a[prefix] == b[prefix + 1] && a[prefix + 1] == b[prefix] &&
               a.substr(prefix + 2) == b.substr(prefix + 2);
    }
    return a.substr(prefix) == b.substr(prefix + 1);
}

// The same word, a fixed slip of it, or the same stem with another ending.
bool counterparts(std::u32string_view a, std::u32string_view b) {
    if (a == b) return true;
    if (a.size() >= 4 && b.size() >= 4 && a.substr(0, 4) == b.substr(0, 4)) return true;
    return a.size() >= 3 && b.size() >= 3 && oneEditApart(a, b);
}

bool hasCounterpart(std::u32string_view word, const Words& in) {
    return std::any_of(in.begin(), in.end(), [&](const Word& other) { return counterparts(word, other.folded); });
}

// A spoken or misheard word and its written form: one letter off («von», «on»), or two with the
// same first and last letters («zejtra», «zítra»; «můžu», «mohu»), so that «šest» never stands for
// «sedm» nor «tři» for «čtyři».
bool writtenFormOf(std::u32string_view written, std::u32string_view spoken) {
    if (spoken.size() < 3 || written.size() < 2) return false;
    if (oneEditApart(written, spoken)) return true;
    if (written.size() < 4 || spoken.size() < 4 || written.front() != spoken.front() || written.back() != spoken.back()) {
        return false;
    }
    if (std::max(written.size(), spoken.size()) - std::min(written.size(), spoken.size()) > 2) return false;
    std::vector<std::size_t> row(spoken.size() + 1);
    for (std::size_t j = 0; j <= spoken.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= written.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= spoken.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (written[i - 1] == spoken[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[spoken.size()] <= 2;
}

// --- Self-corrections ---

// The words a spoken correction replaces are about as many as those that replace them.
constexpr std::size_t kCorrectionReach = 4;

// What a spoken self-correction lets go: the words just before its cue (as many as follow the
// cue in its sentence, up to kCorrectionReach) and the cue itself. What follows a cue is the
// correction: a rewrite that drops it keeps what the speaker took back.
struct Corrections {
    std::vector<bool> retracted;  // may be missing from the rewrite
    std::vector<bool> cue;
    bool correctionLost = false;
};

Corrections correctionsOf(std::string_view text, const Words& from, const Words& to) {
    Corrections found{std::vector<bool>(from.size(), false), std::vector<bool>(from.size(), false)};
    const auto cuePattern = RegexCache::shared().regex(FastPolishEngine::selfCorrectionCuePattern);
    if (!cuePattern || from.empty()) return found;
    const std::u16string utf16 = platform::toUtf16(text);
    for (const platform::RegexMatch& match : cuePattern->matches(std::u16string_view(utf16))) {
        const platform::Utf16Range range = match.range();
        std::optional<std::size_t> firstCue;
        std::size_t lastCue = 0;
        for (std::size_t i = 0; i < from.size(); ++i) {
            if (from[i].utf16Start >= range.location && from[i].utf16Start < range.end()) {
                if (!firstCue) firstCue = i;
                lastCue = i;
            }
        }
        if (!firstCue) continue;
        for (std::size_t i = *firstCue; i <= lastCue; ++i) found.cue[i] = true;
        const std::size_t sentence = from[*firstCue].sentence;
        std::size_t after = 0;
        bool kept = true;
        for (std::size_t i = lastCue + 1; i < from.size() && from[i].sentence == sentence && after < kCorrectionReach;
             ++i) {
            ++after;
            kept = kept && hasCounterpart(from[i].folded, to);
        }
        if (!kept) found.correctionLost = true;
        if (!kept || after == 0) continue;
        for (std::size_t i = *firstCue; i-- > 0 && after > 0 && from[i].sentence == sentence; --after) {
            found.retracted[i] = true;
        }
    }
    return found;
}

bool isFiller(const Word& word) {
    return LearningClassifier::knownFillers().contains(platform::text::lowercased(word.text));
}

// --- The edges ---

// Words of the text that a rewrite may leave out at an edge without losing what was said: a
// filler («že jo» whole), a self-correction's cue and what it takes back, or a word the rewrite
// holds elsewhere (moved, not lost).
std::vector<bool> spareWords(const Words& from, const Words& to, const Corrections& corrections) {
    std::vector<bool> spare(from.size(), false);
    for (std::size_t i = 0; i < from.size(); ++i) {
        spare[i] = corrections.cue[i] || corrections.retracted[i] || isFiller(from[i]) ||
                   platform::text::lowercased(from[i].text) == "že" ||
                   hasCounterpart(from[i].folded, to) ||
                   std::any_of(to.begin(), to.end(),
                               [&](const Word& word) { return writtenFormOf(word.folded, from[i].folded); });
    }
    return spare;
}

// At most this many words of the text before or after the rewrite's copy of it.
constexpr std::size_t kEdgeSlack = 4;
// Words of the text that may be dropped between two words of an anchor (a resolved
// self-correction such as «Janě teda ne»).
constexpr std::size_t kAnchorGap = 4;

// The lengths of run tried as an anchor, longest first: three words, else two; one only for a
// one-word side, or at the end, where the words that follow it must still be spare (a
// dictation whose words the rewrite turned round).
std::pair<std::size_t, std::size_t> anchorLengths(std::size_t n, std::size_t m, bool atTheEnd) {
    const std::size_t longest = std::min<std::size_t>({3, n, m});
    return {longest, atTheEnd ? std::min<std::size_t>(longest, 1) : std::min<std::size_t>(longest, 2)};
}

// Where the rewrite's copy of the text begins: the first place where two or three consecutive
// rewrite words stand for words of the text in order, the first of them after nothing but spare
// words of the text.
std::optional<std::size_t> startAnchor(const Words& from, const Words& to, const std::vector<bool>& spare) {
    const std::size_t n = from.size();
    const std::size_t m = to.size();
    const auto [longest, shortest] = anchorLengths(n, m, false);
    for (std::size_t k = longest; k >= shortest && k > 0; --k) {
        for (std::size_t p = 0; p + k <= m; ++p) {
            for (std::size_t i = 0; i < n && i <= kEdgeSlack; ++i) {
                if (i > 0 && !spare[i - 1]) break;
                if (!counterparts(to[p].folded, from[i].folded)) continue;
                std::size_t at = i;
                bool run = true;
                for (std::size_t t = 1; t < k && run; ++t) {
                    run = false;
                    for (std::size_t j = at + 1; j < n && j <= at + 1 + kAnchorGap; ++j) {
                        if (counterparts(to[p + t].folded, from[j].folded)) {
                            at = j;
                            run = true;
                            break;
                        }
                    }
                }
                if (run) return p;
            }
        }
    }
    return std::nullopt;
}

// Where it ends: the last rewrite word of the last such run whose last word stands for a word of
// the text followed by nothing but spare words.
std::optional<std::size_t> endAnchor(const Words& from, const Words& to, const std::vector<bool>& spare) {
    const std::size_t n = from.size();
    const std::size_t m = to.size();
    const auto [longest, shortest] = anchorLengths(n, m, true);
    for (std::size_t k = longest; k >= shortest && k > 0; --k) {
        for (std::size_t q = m; q-- > k - 1;) {
            for (std::size_t back = 0; back < n && back <= kEdgeSlack; ++back) {
                const std::size_t i = n - 1 - back;
                if (back > 0 && !spare[i + 1]) break;
                if (!counterparts(to[q].folded, from[i].folded)) continue;
                std::size_t at = i;
                bool run = true;
                for (std::size_t t = 1; t < k && run; ++t) {
                    run = false;
                    for (std::size_t j = at; j-- > 0 && at - j <= 1 + kAnchorGap;) {
                        if (counterparts(to[q - t].folded, from[j].folded)) {
                            at = j;
                            run = true;
                            break;
                        }
                    }
                }
                if (run) return q;
            }
        }
    }
    return std::nullopt;
}

// A word of the text equal to `word` that nothing has taken yet, now taken.
bool takeSameWord(const Word& word, const Words& from, std::vector<bool>& taken) {
    for (std::size_t i = 0; i < from.size(); ++i) {
        if (!taken[i] && from[i].folded == word.folded) {
            taken[i] = true;
            return true;
        }
    }
    return false;
}

// A word of the text left over by the rest that `word` writes out, now taken; no filler, which
// a rewrite drops rather than writes out.
bool takeWrittenForm(const Word& word, const Words& from, std::vector<bool>& taken) {
    for (std::size_t i = 0; i < from.size(); ++i) {
        if (!taken[i] && !isFiller(from[i]) && writtenFormOf(word.folded, from[i].folded)) {
            taken[i] = true;
            return true;
        }
    }
    return false;
}

// The rewrite keeps the text's end, and every word it has before the copy of the text's start
// or after that of its end is a word of the text that the copy did not use.
bool edgesHold(const Words& from, const Words& to, const std::vector<bool>& spare) {
    if (from.empty()) return true;
    const std::optional<std::size_t> last = endAnchor(from, to, spare);
    if (!last) return false;
    // A rewrite that dropped the text's first words still begins its copy where the next ones stand.
    std::optional<std::size_t> start = startAnchor(from, to, spare);
    if (!start) start = startAnchor(from, to, std::vector<bool>(from.size(), true));
    const std::size_t first = start.value_or(0);
    const std::size_t lo = std::min(first, *last);
    const std::size_t hi = std::max(first, *last);
    std::vector<bool> taken(from.size(), false);
    for (std::size_t r = lo; r <= hi; ++r) takeSameWord(to[r], from, taken);
    std::vector<std::size_t> outside;
    for (std::size_t r = 0; r < to.size(); ++r) {
        if (r >= lo && r <= hi) continue;
        if (!takeSameWord(to[r], from, taken)) outside.push_back(r);
    }
    // Written forms only once every same word has been taken.
    return std::all_of(outside.begin(), outside.end(),
                       [&](std::size_t r) { return takeWrittenForm(to[r], from, taken); });
}

// --- How much is kept ---

// A text of three or more words keeps at least half of them; the cue, and a retracted word or a
// filler the rewrite dropped, do not count.
bool keepsEnough(const Words& from, const Words& to, const Corrections& corrections) {
    std::vector<bool> used(to.size(), false);
    std::vector<bool> paired(from.size(), false);
    auto pair = [&](bool retracted, bool exact) {
        for (std::size_t i = 0; i < from.size(); ++i) {
            if (paired[i] || corrections.cue[i] || corrections.retracted[i] != retracted) continue;
            for (std::size_t r = 0; r < to.size(); ++r) {
                if (used[r]) continue;
                if (exact ? to[r].folded == from[i].folded : counterparts(to[r].folded, from[i].folded)) {
                    used[r] = paired[i] = true;
                    break;
                }
            }
        }
    };
    pair(false, true);
    pair(false, false);
    pair(true, true);
    pair(true, false);
    std::size_t counted = 0;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < from.size(); ++i) {
        if (corrections.cue[i] || ((corrections.retracted[i] || isFiller(from[i])) && !paired[i])) continue;
        ++counted;
        if (paired[i]) ++kept;
    }
    return counted < 3 || 2 * kept >= counted;
}

// --- Negation ---

// The positive form of a word negated with «ne», if it is one; short stems must match whole.
std::optional<std::u32string> positiveOf(const std::u32string& word) {
    if (word == U"neni") return U"je";
    if (word.size() < 4 || word.substr(0, 2) != U"ne") return std::nullopt;
    return word.substr(2);
}

bool holdsStem(const std::u32string& stem, const Words& in) {
    if (stem.size() >= 4) return hasCounterpart(stem, in);
    return std::any_of(in.begin(), in.end(), [&](const Word& word) { return word.folded == stem; });
}

// Whether the text negates the stem too. Stems are compared, not whole words: «nepřines» and
// «nepřišel» share their first four letters but not their meaning.
bool holdsNegated(const std::u32string& stem, const Words& in) {
    return std::any_of(in.begin(), in.end(), [&](const Word& word) {
        const std::optional<std::u32string> other = positiveOf(word.folded);
        return other && counterparts(*other, stem);
    });
}

// A word negated in one text whose positive form stands in the other, which lacks the negation.
bool negates(const Words& negated, const Words& positive) {
    for (const Word& word : negated) {
        const std::optional<std::u32string> stem = positiveOf(word.folded);
        if (stem && holdsStem(*stem, positive) && !holdsNegated(*stem, positive)) return true;
    }
    return false;
}

bool endsWith(const std::u32string& word, std::u32string_view suffix) {
    return word.size() >= suffix.size() && std::u32string_view(word).substr(word.size() - suffix.size()) == suffix;
}

// Contractions written without their apostrophe, as a recogniser may give them («dont»).
constexpr std::array<std::u32string_view, 18> kBareContractions{
    U"dont", U"doesnt", U"didnt",   U"isnt",   U"arent", U"wasnt", U"werent", U"cant",   U"couldnt",
    U"wont", U"wouldnt", U"shouldnt", U"havent", U"hasnt", U"hadnt", U"mustnt", U"neednt", U"aint"};

bool isEnglishNegation(const Word& word) {
    return word.folded == U"not" || word.folded == U"never" || word.folded == U"cannot" || endsWith(word.folded, U"n't") ||
           endsWith(word.folded, U"n\u2019t") ||
           std::find(kBareContractions.begin(), kBareContractions.end(), word.folded) != kBareContractions.end();
}

std::size_t englishNegations(const Words& words) {
    return static_cast<std::size_t>(std::count_if(words.begin(), words.end(), isEnglishNegation));
}

// --- Numbers said in words ---

// The value of a Czech cardinal said in words, in its usual cases, folded.
std::optional<int> spokenNumber(const std::u32string& word) {
    static const std::vector<std::pair<std::u32string_view, int>> kNumbers{
        {U"nula", 0},      {U"jeden", 1},      {U"jedna", 1},     {U"jedno", 1},      {U"jednu", 1},
        {U"jednoho", 1},   {U"jednomu", 1},    {U"jedne", 1},     {U"dva", 2},        {U"dve", 2},
        {U"dvou", 2},      {U"dvema", 2},      {U"tri", 3},       {U"trech", 3},      {U"trem", 3},
        {U"tremi", 3},     {U"ctyri", 4},      {U"ctyr", 4},      {U"ctyrech", 4},    {U"ctyrem", 4},
        {U"ctyrmi", 4},    {U"pet", 5},        {U"peti", 5},      {U"sest", 6},       {U"sesti", 6},
        {U"sedm", 7},      {U"sedmi", 7},      {U"osm", 8},       {U"osmi", 8},       {U"devet", 9},
        {U"deviti", 9},    {U"deset", 10},     {U"deseti", 10},   {U"jedenact", 11},  {U"dvanact", 12},
        {U"trinact", 13},  {U"ctrnact", 14},   {U"patnact", 15},  {U"sestnact", 16},  {U"sedmnact", 17},
        {U"osmnact", 18},  {U"devatenact", 19}, {U"dvacet", 20},  {U"tricet", 30},    {U"ctyricet", 40},
        {U"padesat", 50},  {U"sedesat", 60},   {U"sedmdesat", 70}, {U"osmdesat", 80}, {U"devadesat", 90},
        {U"sto", 100},     {U"tisic", 1000},
    };
    for (const auto& [form, value] : kNumbers) {
        if (word == form) return value;
    }
    return std::nullopt;
}

// The digits are guarded elsewhere; a number said in words («v šest» → «v sedm») is kept here.
std::vector<int> spokenNumbers(const Words& words) {
    std::vector<int> values;
    for (const Word& word : words) {
        if (const std::optional<int> value = spokenNumber(word.folded)) values.push_back(*value);
    }
    std::sort(values.begin(), values.end());
    return values;
}

// --- Names ---

// A capitalised word inside a sentence, or one opening a sentence that is no ordinary Czech word
// (when the word list can tell) and no filler («Ehm, takže…»).
bool isName(const Word& word) {
    if (!word.capitalised) return false;
    if (!std::any_of(word.folded.begin(), word.folded.end(), platform::text::isLetterScalar)) return false;
    if (!word.startsSentence) return true;
    if (isFiller(word)) return false;
    const std::optional<bool> ordinary = CzechWordList::isOrdinaryWord(word.text);
    return ordinary && !*ordinary;
}

// A name's counterpart begins with the same letter: a changed ending or a fixed slip keeps it,
// another name one letter away (Jana, Hana) does not.
bool hasNameCounterpart(const Word& name, const Words& in) {
    return std::any_of(in.begin(), in.end(), [&](const Word& other) {
        return !other.folded.empty() && other.folded.front() == name.folded.front() &&
               counterparts(name.folded, other.folded);
    });
}

bool losesNames(const Words& from, const Words& to) {
    return std::any_of(from.begin(), from.end(),
                       [&](const Word& word) { return isName(word) && !hasNameCounterpart(word, to); });
}

}  // namespace

bool preservesMeaning(std::string_view from, std::string_view to) {
    const Words source = wordsOf(from);
    const Words rewrite = wordsOf(to);
    const Corrections corrections = correctionsOf(from, source, rewrite);
    // What the text still says once its own corrections are taken back.
    Words standing;
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (!corrections.retracted[i] && !corrections.cue[i]) standing.push_back(source[i]);
    }
    return !corrections.correctionLost && keepsEnough(source, rewrite, corrections) &&
           edgesHold(source, rewrite, spareWords(source, rewrite, corrections)) && !negates(rewrite, standing) &&
           !negates(standing, rewrite) && englishNegations(standing) == englishNegations(rewrite) &&
           !losesNames(standing, rewrite) && spokenNumbers(standing) == spokenNumbers(rewrite);
}

bool keepsTheEnd(std::string_view from, std::string_view to) {
    const Words source = wordsOf(from);
    const Words rewrite = wordsOf(to);
    return source.empty() ||
           endAnchor(source, rewrite, spareWords(source, rewrite, correctionsOf(from, source, rewrite))).has_value();
}

std::size_t wordsLetGo(std::string_view from, std::string_view to) {
    const Words source = wordsOf(from);
    const Words rewrite = wordsOf(to);
    const Corrections corrections = correctionsOf(from, source, rewrite);
    std::size_t count = 0;
    for (std::size_t i = 0; i < source.size(); ++i) {
        const bool takenBack = !corrections.correctionLost && (corrections.cue[i] || corrections.retracted[i]);
        const bool droppedFiller = isFiller(source[i]) && !hasCounterpart(source[i].folded, rewrite);
        if (takenBack || droppedFiller) ++count;
    }
    return count;
}

namespace {

// The quotation marks that may wrap a whole answer: opening, closing.
constexpr std::array<std::pair<char32_t, char32_t>, 12> kQuotePairs{{
    {U'"', U'"'},
    {U'\'', U'\''},
    {U'\u201E', U'\u201C'},  // „ “
    {U'\u201E', U'\u201D'},  // „ ”
    {U'\u201C', U'\u201D'},  // “ ”
    {U'\u201D', U'\u201D'},  // ” ”
    {U'\u201A', U'\u2018'},  // ‚ ‘
    {U'\u2018', U'\u2019'},  // ‘ ’
    {U'\u00AB', U'\u00BB'},  // « »
    {U'\u00BB', U'\u00AB'},  // » «
    {U'\u2039', U'\u203A'},  // ‹ ›
    {U'\u203A', U'\u2039'},  // › ‹
}};

constexpr std::string_view kFence = "```";

// The inside of a code fence around the whole text, without a language name on the opening line.
std::optional<std::string> insideFence(const std::string& answer) {
    if (answer.size() < 2 * kFence.size() || !answer.starts_with(kFence) || !answer.ends_with(kFence)) {
        return std::nullopt;
    }
    std::string inner = answer.substr(kFence.size(), answer.size() - 2 * kFence.size());
    if (inner.find(kFence) != std::string::npos) return std::nullopt;
    const std::size_t lineEnd = inner.find('\n');
    if (lineEnd != std::string::npos) {
        const std::string_view tag = std::string_view(inner).substr(0, lineEnd);
        const bool isTag = std::all_of(tag.begin(), tag.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '_' || c == '\r';
        });
        if (isTag) inner.erase(0, lineEnd + 1);
    }
    return platform::text::trimmingWhitespaceAndNewlines(inner);
}

}  // namespace

std::string unwrapped(std::string_view answer, std::string_view text) {
    const std::string trimmed = platform::text::trimmingWhitespaceAndNewlines(answer);
    const std::string source = platform::text::trimmingWhitespaceAndNewlines(text);
    if (!source.starts_with(kFence)) {
        if (std::optional<std::string> inner = insideFence(trimmed)) return *inner;
    }
    const std::u32string outer = platform::text::scalars(trimmed);
    const std::u32string own = platform::text::scalars(source);
    if (outer.size() < 2) return std::string(answer);
    for (const auto& [open, close] : kQuotePairs) {
        if (outer.front() != open || outer.back() != close) continue;
        if (own.size() >= 2 && own.front() == open && own.back() == close) continue;
        const std::u32string_view inner = std::u32string_view(outer).substr(1, outer.size() - 2);
        if (inner.find(open) != std::u32string_view::npos || inner.find(close) != std::u32string_view::npos) continue;
        return platform::text::trimmingWhitespaceAndNewlines(platform::text::fromScalars(inner));
    }
    return std::string(answer);
}

}  // namespace velmar::MeaningFidelity

#include "speech/polish/meaning_fidelity.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <unicode/uchar.h>

#include "platform/text/text.h"

namespace velmar::MeaningFidelity {
namespace {

struct Word {
    std::u32string folded;  // case and diacritics folded
    bool capitalised = false;
    bool startsSentence = false;
};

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
std::vector<Word> wordsOf(std::string_view text) {
    std::vector<Word> words;
    const std::u32string scalars = platform::text::scalars(text);
    bool sentenceStart = true;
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
        i = end;

        std::size_t first = 0;
        while (first < token.size() && !isWordScalar(token[first])) ++first;
        std::size_t last = token.size();
        while (last > first && !isWordScalar(token[last - 1])) --last;
        if (first < last) {
            const std::string core = platform::text::fromScalars(token.substr(first, last - first));
            const std::string folded = platform::text::foldedCzech(core);
            words.push_back({platform::text::scalars(folded),
                             u_isupper(static_cast<UChar32>(token[first])) || u_istitle(static_cast<UChar32>(token[first])),
                             sentenceStart});
        }
        sentenceStart = endsSentence(token);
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

bool hasCounterpart(std::u32string_view word, const std::vector<Word>& in) {
    return std::any_of(in.begin(), in.end(), [&](const Word& other) { return counterparts(word, other.folded); });
}

// How far from the edges an anchor is looked for: a rewrite that dropped more than this is
// not judged by its edges.
constexpr std::size_t kAnchorReach = 64;

// Words of the rewrite before the counterpart of the text's first word, or after that of its
// last one, that the text has nothing for.
bool addsWordsAtTheEdges(const std::vector<Word>& from, const std::vector<Word>& to) {
    const std::size_t reach = std::min(from.size(), kAnchorReach);
    for (std::size_t i = 0; i < reach; ++i) {
        const auto anchor = std::find_if(to.begin(), to.end(),
                                         [&](const Word& word) { return counterparts(word.folded, from[i].folded); });
        if (anchor == to.end()) continue;
        if (std::any_of(to.begin(), anchor, [&](const Word& word) { return !hasCounterpart(word.folded, from); })) {
            return true;
        }
        break;
    }
    for (std::size_t i = 0; i < reach; ++i) {
        const Word& last = from[from.size() - 1 - i];
        const auto anchor = std::find_if(to.rbegin(), to.rend(),
                                         [&](const Word& word) { return counterparts(word.folded, last.folded); });
        if (anchor == to.rend()) continue;
        return std::any_of(to.rbegin(), anchor, [&](const Word& word) { return !hasCounterpart(word.folded, from); });
    }
    return false;
}

// The positive form of a word negated with «ne», if it is one; short stems must match whole.
std::optional<std::u32string> positiveOf(const std::u32string& word) {
    if (word == U"neni") return U"je";
    if (word.size() < 4 || word.substr(0, 2) != U"ne") return std::nullopt;
    return word.substr(2);
}

bool holdsStem(const std::u32string& stem, const std::vector<Word>& in) {
    if (stem.size() >= 4) return hasCounterpart(stem, in);
    return std::any_of(in.begin(), in.end(), [&](const Word& word) { return word.folded == stem; });
}

// Whether the text negates the stem too. Stems are compared, not whole words: «nepřines» and
// «nepřišel» share their first four letters but not their meaning.
bool holdsNegated(const std::u32string& stem, const std::vector<Word>& in) {
    return std::any_of(in.begin(), in.end(), [&](const Word& word) {
        const std::optional<std::u32string> other = positiveOf(word.folded);
        return other && counterparts(*other, stem);
    });
}

// A word negated in one text whose positive form stands in the other, which lacks the negation.
bool negates(const std::vector<Word>& negated, const std::vector<Word>& positive) {
    for (const Word& word : negated) {
        const std::optional<std::u32string> stem = positiveOf(word.folded);
        if (stem && holdsStem(*stem, positive) && !holdsNegated(*stem, positive)) return true;
    }
    return false;
}

bool losesNames(const std::vector<Word>& from, const std::vector<Word>& to) {
    for (const Word& word : from) {
        if (!word.capitalised || word.startsSentence) continue;
        if (!std::any_of(word.folded.begin(), word.folded.end(), platform::text::isLetterScalar)) continue;
        if (!hasCounterpart(word.folded, to)) return true;
    }
    return false;
}

}  // namespace

bool preservesMeaning(std::string_view from, std::string_view to) {
    const std::vector<Word> source = wordsOf(from);
    const std::vector<Word> rewrite = wordsOf(to);
    return !addsWordsAtTheEdges(source, rewrite) && !negates(rewrite, source) && !negates(source, rewrite) &&
           !losesNames(source, rewrite);
}

}  // namespace velmar::MeaningFidelity

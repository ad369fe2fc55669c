/*
 * Rewrites generated phonemes by a fixed sequence of rules, several of which compare them with the
 * written word. The phonemes are held as UTF-32 so that one index is one scalar, and the regex
 * steps convert them and back. The compiled patterns are the shared state and are not changed
 * after they are built. The order matters: symbols are mapped first, because the later rules and
 * tables know the mapped forms alone.
 */
#include "engine/tts-frontend/french_generated_adjustment.h"

#include <memory>
#include <string>
#include <vector>

#include "engine/tts-frontend/french_phonology.h"
#include "platform/regex/regex.h"
#include "platform/text/text.h"
#include "platform/text/utf16_range.h"

namespace coravox::FrenchPhonology {
namespace {

using platform::Regex;

struct AdjustmentPatterns {
    std::shared_ptr<const Regex> voicedBSpelling = Regex::compileFixed("b[tsc]");
    // The lookahead keeps the following consonant out of the match, so the replacement touches the
    // p alone.
    std::shared_ptr<const Regex> devoicedP = Regex::compileFixed("p(?=[tsk])");
    std::shared_ptr<const Regex> doubledAfterE = Regex::compileFixed("e(ll|ss|tt|nn|mm|rr)");
    std::shared_ptr<const Regex> doubledAfterO = Regex::compileFixed("o(mm|nn|pp|ll|tt|rr|ff|cc)");
    std::shared_ptr<const Regex> innerPalatalNasal = Regex::compileFixed("ɲ(?!$)");
    // A final ɲ is split after a, e or ɛ: "taɲ" becomes "tanj" while "liɲ" stays.
    std::shared_ptr<const Regex> finalPalatalNasal = Regex::compileFixed("(?<=[aeɛ])ɲ$");
    // After a cluster the j is dropped before a vowel: "plije" becomes "plie", while "pije" has no
    // cluster and stays.
    std::shared_ptr<const Regex> glideAfterCluster =
        Regex::compileFixed("(?<=[bdfɡkpstv][lʁ])ij(?=[aeiouyøœɛɔɑə])");
    // After the circumflex just consonants and a final e, s or es may follow, so "côtes" matches
    // and "rôti" does not.
    std::shared_ptr<const Regex> longVowelSpelling =
        Regex::compileFixed("[ôû][^aeiouyéèêàâîôû]*e?s?$");
};

const AdjustmentPatterns& adjustmentPatterns() {
    static const AdjustmentPatterns patterns;
    return patterns;
}


void replaceScalar(std::u32string& s, char32_t from, char32_t to) {
    for (char32_t& c : s) {
        if (c == from) c = to;
    }
}

void removeScalar(std::u32string& s, char32_t gone) { std::erase(s, gone); }

// Rule 5: a written b before t, s or c is voiced even when the phonemes devoiced it.
void voiceSpelledB(std::u32string& s, std::string_view written) {
    const auto& patterns = adjustmentPatterns();
    if (!patterns.voicedBSpelling->found(written)) return;
    // The match range counts UTF-16 units, so the replacement has to be made on the same UTF-16
    // string. One match is changed: "apstɛpt" for "abstempt" becomes "abstɛpt".
    const std::u16string utf16 = platform::toUtf16(platform::text::fromScalars(s));
    const auto match = patterns.devoicedP->firstMatch(utf16);
    if (!match) return;
    s = platform::text::scalars(platform::toUtf8(
        platform::replacingRanges(utf16, {{match->range(), std::u16string(u"b")}})));
}

bool isSpelledOneOf(const std::string& character, std::u32string_view letters) {
    const std::u32string cs = platform::text::scalars(character);
    return cs.size() == 1 && letters.find(cs[0]) != std::u32string_view::npos;
}

// Rule 6: petit → pəti. A written "Ce" start before a single consonant keeps its schwa.
void restoreFirstSchwa(std::u32string& s, std::string_view written) {
    const std::vector<std::string> c = platform::text::graphemes(written);
    if (s.size() < 2 || c.size() < 3) return;
    if (c[1] != "e") return;
    if (isSpelledOneOf(c[0], U"aeiouy")) return;
    if (isSpelledOneOf(c[2], U"aeiouysxz")) return;
    // The size test comes first because a three-letter word has no c[3]. A doubled consonant, as
    // in "pett", keeps the schwa out.
    if (c.size() != 3 && c[2] == c[3]) return;
    // Two leading consonants mean that the schwa is absent; "pəti" already has a vowel at s[1] and
    // is left alone.
    if (!isConsonantPhoneme(s[0]) || !isConsonantPhoneme(s[1])) return;
    if (isClusterSecondConsonant(s[1])) return;
    s.insert(s.begin() + 1, U'ə');
}

// Rule 7: e before a written double consonant is open (belle → bɛl).
void openEBeforeDoubleConsonant(std::u32string& s, std::string_view written) {
    const std::u16string w16 = platform::toUtf16(written);
    for (const auto& match : adjustmentPatterns().doubledAfterE->matches(w16)) {
        const std::u16string pair(match.groupText(w16, 1));
        const std::u32string consonant = pair == u"rr" ? std::u32string(U"ʁ")
                                                       : std::u32string(1, pair[0]);
        const std::u32string closed = U"e" + consonant;
        // Each written pair opens the first matching e still closed, so for "ellettel" the
        // phonemes "eletel" become "ɛletel" and then "ɛlɛtel".
        const auto at = s.find(closed);
        if (at != std::u32string::npos) s[at] = U'ɛ';
    }
}

// Rule 8: œ and ɔ before the stressed vowel close to ø and o.
void adjustVowelsAroundStress(std::u32string& s, std::string_view written) {
    // The index stays valid through the loop because each change replaces one scalar by one.
    const int k = stressIndex(s);
    const bool mayCloseO = !adjustmentPatterns().doubledAfterO->found(written);
    const bool spelledWithOE = written.find("œ") != std::string_view::npos;
    const auto n = static_cast<int>(s.size());
    for (int i = 0; i < n; ++i) {
        const bool hasNext = i + 1 < n;
        if (s[i] == U'œ') {
            if (!hasNext) {
                if (i < k) s[i] = U'ø';
            } else if (s[i + 1] == combiningTilde) {
                // nasal vowel: left alone
            } else if (i < k) {
                s[i] = U'ø';
            } else if (std::u32string_view(U"vptb").find(s[i + 1]) != std::u32string_view::npos &&
                       !spelledWithOE) {
                s[i] = U'ø';
            }
        } else if (s[i] == U'ɔ' && i < k && !(hasNext && s[i + 1] == combiningTilde)) {
            // Before two consonants ɔ closes just when the second is ʁ, l or j: "ɔbʁi" becomes
            // "obʁi", and "pɔʁte" stays.
            if (i + 2 < n && isConsonantPhoneme(s[i + 1]) && isConsonantPhoneme(s[i + 2])) {
                if (mayCloseO && isClusterSecondConsonant(s[i + 2])) s[i] = U'o';
            } else if (mayCloseO) {
                s[i] = U'o';
            }
        }
    }
}

// Rule 9: a schwa between two vowel–consonant pairs is dropped (samədi → samdi).
void dropInnerSchwa(std::u32string& s) {
    if (s.size() < 5) return;
    // Starting at 2 also spares the schwa that restoreFirstSchwa puts at index 1. After an erase
    // the checks see the shortened string, so "amədəma" becomes "amdəma" and its second schwa
    // stays.
    for (std::size_t i = 2; i + 2 < s.size(); ++i) {
        if (s[i] == U'ə' && isConsonantPhoneme(s[i - 1]) && isVowelPhoneme(s[i - 2]) &&
            isConsonantPhoneme(s[i + 1]) && isVowelPhoneme(s[i + 2])) {
            s.erase(s.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

std::u32string replacingEveryMatch(const Regex& pattern, const std::u32string& s,
                            std::string_view replacement) {
    return platform::text::scalars(
        pattern.replacing(platform::text::fromScalars(s), replacement));
}

// Rule 13: a written ô or û in the last syllable lengthens a stressed o or y.
void lengthenCircumflexVowel(std::u32string& s, std::string_view written) {
    if (!adjustmentPatterns().longVowelSpelling->found(written)) return;
    const int k = stressIndex(s);
    if (k < 0) return;
    const auto at = static_cast<std::size_t>(k);
    // For "kot" and "côte" the stressed o is at 1, so the length mark goes in at 2 and gives
    // "koːt".
    if (s[at] == U'o' || s[at] == U'y') s.insert(s.begin() + k + 1, U'ː');
}

}  // namespace

std::string adjustGeneratedPhonemes(std::string_view phonemes, std::string_view writtenForm) {
    const auto& patterns = adjustmentPatterns();
    std::u32string s = platform::text::scalars(phonemes);
    // Must precede the rules below: the consonant table and the cluster pattern contain ɡ, not the
    // ASCII g.
    replaceScalar(s, U'g', U'ɡ');
    replaceScalar(s, U'ɥ', U'y');
    removeScalar(s, U'\u02BC');
    removeScalar(s, U'\u203F');
    voiceSpelledB(s, writtenForm);
    restoreFirstSchwa(s, writtenForm);
    openEBeforeDoubleConsonant(s, writtenForm);
    adjustVowelsAroundStress(s, writtenForm);
    dropInnerSchwa(s);
    s = replacingEveryMatch(*patterns.innerPalatalNasal, s, "nj");
    s = replacingEveryMatch(*patterns.finalPalatalNasal, s, "nj");
    s = replacingEveryMatch(*patterns.glideAfterCluster, s, "i");
    lengthenCircumflexVowel(s, writtenForm);
    return platform::text::fromScalars(s);
}

}  // namespace coravox::FrenchPhonology

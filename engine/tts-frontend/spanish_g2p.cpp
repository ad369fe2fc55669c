/*
 * Turns one Spanish word into a string of phonemes with stress marks. The word is lowercased and
 * reduced to Spanish letters, the letters become segments (consonant, vowel or glide), the
 * segments are grouped into syllables, and a stressed syllable is chosen before everything is
 * joined. Syllables hold indices into the segment vector, not phones, so the vector must keep its
 * order and size once it is syllabified. Syllabification also rewrites segment kinds in place, and
 * the later nucleus split relies on those updated kinds. The letter, cluster and diphthong tables
 * are function-local statics, built on first use and then only read.
 */
#include "engine/tts-frontend/spanish_g2p.h"

#include <cstddef>
#include <optional>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "platform/text/text.h"

namespace coravox::SpanishG2P {

namespace {

using SpanishSegments = std::vector<Segment>;

// Takes a pointer so that the end of the word, passed as null, simply counts as "no front vowel".
bool isSpanishFrontVowel(const std::string* letter) {
    return letter && (*letter == "e" || *letter == "i" || *letter == "é" || *letter == "í");
}

// The index is not checked here; callers test for the word's edges first.
bool isSpanishConsonantAt(const SpanishSegments& segments, std::int64_t index) {
    return segments[static_cast<std::size_t>(index)].kind == SegmentKind::consonant;
}

std::string spanishJoinedPhones(const SpanishSegments& segments, const std::vector<std::int64_t>& indices) {
    std::string out;
    for (std::int64_t index : indices) out += segments[static_cast<std::size_t>(index)].phone;
    return out;
}

// Canonical decomposition; ICU is the platform's Unicode library.
std::string spanishDecomposed(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    // On failure the text comes back undecomposed, so a foreign accented letter is later dropped
    // instead of folded to its base letter.
    if (U_FAILURE(status) || nfd == nullptr) return std::string(text);
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString decomposed = nfd->normalize(source, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    decomposed.toUTF8String(out);
    return out;
}

bool spanishEndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

const std::set<std::string>& spanishLetters() {
    static const std::set<std::string> letters = [] {
        std::set<std::string> out;
        for (char c = 'a'; c <= 'z'; ++c) out.insert(std::string(1, c));
        for (const char* letter : {"á", "é", "í", "ó", "ú", "ü", "ñ"}) out.insert(letter);
        return out;
    }();
    return letters;
}

const std::set<std::string>& vowelLetters() {
    static const std::set<std::string> letters{"a", "e", "i", "o", "u", "á", "é", "í", "ó", "ú", "ü"};
    return letters;
}

// Keyed by phones, not spelling: "br" is looked up as "bɾ", and the ɡ is the IPA letter rather
// than ASCII g. A pair not listed here is split between syllables, so "isla" divides as is-la.
const std::set<std::string>& onsetClusters() {
    static const std::set<std::string> clusters{"pɾ", "bɾ", "tɾ", "dɾ", "kɾ", "ɡɾ", "fɾ",
                                                "pl", "bl", "kl", "ɡl", "fl", "tl"};
    return clusters;
}

// Keys are the unaccented phones of a vowel and the glide after it. "ái" and "ai" therefore share
// one entry, because baseVowel has already removed the accent.
const std::map<std::string, std::string>& diphthongSymbols() {
    static const std::map<std::string, std::string> symbols{
        {"ai", "I"}, {"au", "W"}, {"ei", "A"}, {"oi", "oɪ"}, {"eu", "eʊ"}, {"ui", "uj"}, {"ou", "oʊ"}};
    return symbols;
}

std::string baseVowel(std::string_view letter) {
    if (letter == "á") return "a";
    if (letter == "é") return "e";
    if (letter == "í") return "i";
    if (letter == "ó") return "o";
    if (letter == "ú" || letter == "ü") return "u";
    return std::string(letter);
}

// Works scalar by scalar and removes marks only where they stand alone. A composed "é" is a single
// scalar and passes unchanged, so the text has to be decomposed first.
std::string stripDiacritics(std::string_view text) {
    std::u32string kept;
    for (char32_t scalar : platform::text::scalars(text)) {
        if (!u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_DIACRITIC)) kept.push_back(scalar);
    }
    return platform::text::fromScalars(kept);
}

// Expects lowercase, composed text. An "é" given as e plus a combining accent would miss the
// letter set, be folded to "e" and lose the accent that decides the stress.
std::string normalizeLetters(std::string_view lower) {
    const auto& letters = spanishLetters();
    std::string out;
    for (const std::string& character : platform::text::graphemes(lower)) {
        // Tested before any folding, so that á, ü and ñ keep their marks; only other characters,
        // such as "à", are reduced to a base letter.
        if (letters.count(character) != 0) {
            out += character;
            continue;
        }
        const std::string folded = stripDiacritics(spanishDecomposed(character));
        if (folded.empty()) continue;
        // A character is kept whole or dropped whole: if any part of its folded form is not a
        // Spanish letter, none of it reaches the output.
        bool allSpanish = true;
        for (const std::string& part : platform::text::graphemes(folded)) {
            if (letters.count(part) == 0) {
                allSpanish = false;
                break;
            }
        }
        if (allSpanish) out += folded;
    }
    return out;
}

// Reads left to right with up to two letters of lookahead. Each turn consumes one letter, or two
// where a pair has a single sound ("ch", "ll", "rr", "qu", "gu" before e or i). Some rules also
// look back at the last segment, so they depend on the phone already emitted and not on the
// letter.
std::vector<Segment> lettersToSegments(const std::vector<std::string>& letters) {
    SpanishSegments segments;
    const std::size_t count = letters.size();
    auto consonant = [&segments](std::string phone) {
        segments.push_back(Segment{std::move(phone), SegmentKind::consonant, false});
    };
    std::size_t i = 0;
    while (i < count) {
        const std::string& letter = letters[i];
        const std::string* next = i + 1 < count ? &letters[i + 1] : nullptr;
        const std::string* afterNext = i + 2 < count ? &letters[i + 2] : nullptr;
        const bool isLast = i + 1 == count;
        const bool nextIsU = next && *next == "u";
        std::size_t used = 1;

        if (letter == "a" || letter == "e" || letter == "o" || letter == "á" || letter == "é" ||
            letter == "ó") {
            const bool accented = letter != "a" && letter != "e" && letter != "o";
            segments.push_back(Segment{baseVowel(letter), SegmentKind::vowel, accented});
        } else if (letter == "í" || letter == "ú") {
            // A written accent makes i or u a full vowel at once, so "día" gets two syllables;
            // without it the letter starts as a glide.
            segments.push_back(Segment{baseVowel(letter), SegmentKind::vowel, true});
        } else if (letter == "i" || letter == "u" || letter == "ü") {
            // Only provisional: syllabify turns the glide into a vowel where it has to carry a
            // syllable. An ü arrives here as a plain u, which is how "güe" keeps its u while "gue"
            // loses it.
            segments.push_back(Segment{baseVowel(letter), SegmentKind::glide, false});
        } else if (letter == "y") {
            if (isLast && !segments.empty() && segments.back().phone == "u") {
                // "muy": the u carries the syllable and the y closes it.
                segments.back().kind = SegmentKind::vowel;
                consonant("j");
            } else if (!isLast && vowelLetters().count(*next) != 0) {
                consonant("ʝ");
            } else {
                // Reached by a final y ("rey") or one before a consonant. The word "y" alone also
                // lands here, and syllabify then makes it a vowel.
                segments.push_back(Segment{"i", SegmentKind::glide, false});
            }
        } else if (letter == "c") {
            if (next && *next == "h") {
                consonant("ʧ");
                used = 2;
            } else if (isSpanishFrontVowel(next)) {
                consonant("θ");
            } else {
                consonant("k");
            }
        } else if (letter == "q") {
            consonant("k");
            if (nextIsU) used = 2;
        } else if (letter == "g") {
            if (isLast && !segments.empty() && segments.back().phone == "n") {
                // Final "ng" becomes one phone by rewriting the n already emitted; no segment is
                // added for the g.
                segments.back().phone = "ŋ";
            } else if (isSpanishFrontVowel(next)) {
                consonant("x");
            } else if (nextIsU && isSpanishFrontVowel(afterNext)) {
                consonant("ɡ");
                used = 2;
            } else {
                consonant("ɡ");
            }
        } else if (letter == "j") {
            consonant("x");
        } else if (letter == "h") {
            // An h inside the word leaves a consonant with an empty phone. It is silent but still
            // separates its neighbours: in "prohibir" it keeps o and i from joining into the
            // diphthong "oɪ". At either end of the word the h leaves nothing.
            if (i != 0 && !isLast) consonant("");
        } else if (letter == "l") {
            if (next && *next == "l") {
                consonant("ʎ");
                used = 2;
            } else {
                consonant("l");
            }
        } else if (letter == "r") {
            if (next && *next == "r") {
                consonant("r");
                used = 2;
            } else if (i == 0) {
                // The trill is used at the start of the word and after n, l or s ("honra"); any
                // other single r is a tap.
                consonant("r");
            } else if (!segments.empty() && (segments.back().phone == "n" || segments.back().phone == "l" ||
                                              segments.back().phone == "s")) {
                consonant("r");
            } else {
                consonant("ɾ");
            }
        } else if (letter == "ñ") {
            consonant("ɲ");
        } else if (letter == "v") {
            consonant("b");
        } else if (letter == "z") {
            consonant("θ");
        } else if (letter == "x") {
            // Two segments, so that a syllable break can fall between them: "taxi" divides as
            // tak-si.
            consonant("k");
            consonant("s");
        } else if (letter == "b" || letter == "d" || letter == "f" || letter == "k" || letter == "m" ||
                   letter == "n" || letter == "p" || letter == "s" || letter == "t" || letter == "w") {
            consonant(letter);
        }
        // Anything else is not a Spanish letter; normalisation has already removed such letters.
        i += used;
    }
    return segments;
}

// Settles the kind of each glide in three passes, then groups vowels and glides into nuclei and
// shares out the consonants between them. The passes must run in this order, since each reads
// kinds the earlier ones may have changed. Returns no syllables when the segments hold no vowel or
// glide.
std::vector<Syllable> syllabify(std::vector<Segment>& segments) {
    const auto n = static_cast<std::int64_t>(segments.size());
    if (n == 0) return {};
    auto at = [&segments](std::int64_t index) -> Segment& { return segments[static_cast<std::size_t>(index)]; };

    // A glide between consonants (or alone) carries its syllable.
    for (std::int64_t i = 0; i < n; ++i) {
        if (at(i).kind != SegmentKind::glide) continue;
        const bool consonantBefore = i == 0 || isSpanishConsonantAt(segments, i - 1);
        const bool consonantAfter = i == n - 1 || isSpanishConsonantAt(segments, i + 1);
        if (consonantBefore && consonantAfter) at(i).kind = SegmentKind::vowel;
    }

    // After a liquid, i or u before a vowel is said in hiatus (cli-en-te).
    for (std::int64_t i = 1; i < n - 1; ++i) {
        if (at(i).kind != SegmentKind::glide || at(i + 1).kind != SegmentKind::vowel) continue;
        const std::string& liquid = at(i - 1).phone;
        if (liquid != "l" && liquid != "r" && liquid != "ɾ") continue;
        // The hiatus needs the liquid to start the word, to follow a consonant, or to be a trill.
        // In "serie" the tap follows a vowel, so the i stays a glide and the word has two
        // syllables.
        if (i == 1 || isSpanishConsonantAt(segments, i - 2) || liquid == "r") at(i).kind = SegmentKind::vowel;
    }

    // Of two glides in a row the second is the vowel (ciu-dad); kinds are read as updated.
    if (n > 1) {
        for (std::int64_t i = 1; i < n; ++i) {
            if (at(i - 1).kind == SegmentKind::glide && at(i).kind == SegmentKind::glide) {
                at(i).kind = SegmentKind::vowel;
            }
        }
    }

    // Nucleus groups, one vowel each.
    std::vector<std::vector<std::int64_t>> groups;
    bool inRun = false;
    bool groupHasVowel = false;
    for (std::int64_t i = 0; i < n; ++i) {
        const SegmentKind kind = at(i).kind;
        if (kind == SegmentKind::consonant) {
            inRun = false;
            continue;
        }
        // A second vowel opens a new group even without a consonant between, while a glide never
        // does. A glide between two vowels thus stays with the first one.
        if (!inRun || (kind == SegmentKind::vowel && groupHasVowel)) {
            groups.emplace_back();
            groupHasVowel = false;
            inRun = true;
        }
        groups.back().push_back(i);
        if (kind == SegmentKind::vowel) groupHasVowel = true;
    }
    if (groups.empty()) return {};

    std::vector<Syllable> syllables;
    std::int64_t previousEnd = 0;  // first index after the previous group
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const std::vector<std::int64_t>& group = groups[g];
        std::vector<std::int64_t> cluster;
        for (std::int64_t i = previousEnd; i < group.front(); ++i) cluster.push_back(i);
        Syllable syllable;
        // Consonants before the first nucleus all belong to its onset, and a lone consonant
        // between nuclei starts the next syllable.
        if (g == 0 || cluster.size() < 2) {
            syllable.onset = cluster;
        } else {
            const std::size_t size = cluster.size();
            // "hombre" has m, b, ɾ between its vowels: "bɾ" is a listed cluster, so m closes the
            // first syllable. In "instante" the run is n, s, t; "st" is not listed, so n and s
            // close the syllable and only t moves on.
            const std::string lastTwo = at(cluster[size - 2]).phone + at(cluster[size - 1]).phone;
            const std::size_t onsetSize = onsetClusters().count(lastTwo) != 0 ? 2 : 1;
            syllables.back().coda.assign(cluster.begin(), cluster.end() - static_cast<std::ptrdiff_t>(onsetSize));
            syllable.onset.assign(cluster.end() - static_cast<std::ptrdiff_t>(onsetSize), cluster.end());
        }
        syllable.nucleus = group;
        syllables.push_back(std::move(syllable));
        previousEnd = group.back() + 1;
    }
    // Codas are otherwise filled in when the following syllable is built, so the consonants after
    // the last nucleus are added here.
    for (std::int64_t i = previousEnd; i < n; ++i) syllables.back().coda.push_back(i);
    return syllables;
}

// The first accented nucleus wins; otherwise the last letter decides. "casa" ends in a vowel and
// is stressed on syllable 0 of 2, "reloj" on syllable 1. Returns a zero-based index, and 0 when
// there is at most one syllable.
std::int64_t stressedSyllable(std::string_view lower, const std::vector<Segment>& segments,
                              const std::vector<Syllable>& syllables) {
    for (std::size_t s = 0; s < syllables.size(); ++s) {
        for (std::int64_t index : syllables[s].nucleus) {
            if (segments[static_cast<std::size_t>(index)].accented) return static_cast<std::int64_t>(s);
        }
    }
    const auto count = static_cast<std::int64_t>(syllables.size());
    if (count <= 1) return 0;
    const std::string last = platform::text::lastGrapheme(lower);
    const bool paroxytone = last.size() == 1 && std::string_view("aeiouns").find(last[0]) != std::string_view::npos;
    return paroxytone ? count - 2 : count - 1;
}

// Splits a nucleus at the place where a stress mark goes: glides before the vowel come first, the
// vowel and what follows it second. The nucleus of "bueno" gives "w" and "e", so the mark lands as
// bwˈeno.
std::pair<std::string, std::string> nucleusParts(const std::vector<Segment>& segments, const Syllable& syllable) {
    std::vector<std::string> phones;
    std::vector<SegmentKind> kinds;
    for (std::int64_t index : syllable.nucleus) {
        const Segment& segment = segments[static_cast<std::size_t>(index)];
        kinds.push_back(segment.kind);
        if (segment.kind == SegmentKind::glide) {
            phones.push_back(segment.phone == "i" ? "j" : "w");
        } else {
            phones.push_back(segment.phone);
        }
    }
    auto join = [&phones](std::size_t from, std::size_t to) {
        std::string out;
        for (std::size_t i = from; i < to; ++i) out += phones[i];
        return out;
    };
    const std::size_t size = phones.size();
    if (size >= 2 && kinds[size - 1] == SegmentKind::glide && kinds[size - 2] == SegmentKind::vowel) {
        // The glide's own phone (i or u), not its written j or w, keys the table.
        const std::string key = segments[static_cast<std::size_t>(syllable.nucleus[size - 2])].phone +
                                segments[static_cast<std::size_t>(syllable.nucleus[size - 1])].phone;
        // A listed diphthong replaces its last two phones with one symbol, and anything earlier
        // stays in front of the mark: i, a, i gives "j" and "I".
        const auto found = diphthongSymbols().find(key);
        if (found != diphthongSymbols().end()) return {join(0, size - 2), found->second};
    }
    // Guards the subtraction against an empty nucleus, which then yields two empty strings.
    std::size_t vowel = size == 0 ? 0 : size - 1;
    for (std::size_t i = 0; i < size; ++i) {
        if (kinds[i] == SegmentKind::vowel) {
            vowel = i;
            break;
        }
    }
    return {join(0, vowel), join(vowel, size)};
}

std::string wordToPhonemes(std::string_view word, Stress stress) {
    const std::string lower = platform::text::lowercased(platform::text::normalizedNFC(word));

    // Adverbs in -mente carry two primary stresses: "rápidamente" becomes "rápida" plus the
    // ending, giving rˈapidamˈente. The fixed ending keeps a plain e, whereas "mente" as its own
    // word goes through the rules below and comes out as mˈɛnte. With any other stress setting the
    // whole word takes the ordinary path.
    if (stress == Stress::primary && spanishEndsWith(lower, "mente")) {
        const std::vector<std::string> characters = platform::text::graphemes(lower);
        // At least two characters must remain as a stem, so "mente" itself is not split into an
        // empty stem.
        if (characters.size() > 6) {
            std::string stem;
            for (std::size_t i = 0; i + 5 < characters.size(); ++i) stem += characters[i];
            return wordToPhonemes(stem, Stress::primary) + "mˈente";
        }
    }

    std::vector<Segment> segments = lettersToSegments(platform::text::graphemes(normalizeLetters(lower)));
    const std::vector<Syllable> syllables = syllabify(segments);
    // Without a nucleus there is nowhere to put a stress mark, so the bare consonant phones are
    // returned.
    if (syllables.empty()) {
        std::string out;
        for (const Segment& segment : segments) out += segment.phone;
        return out;
    }

    const std::int64_t stressed = stressedSyllable(lower, segments, syllables);
    std::string out;
    for (std::size_t s = 0; s < syllables.size(); ++s) {
        const Syllable& syllable = syllables[s];
        const auto i = static_cast<std::int64_t>(s);
        auto [before, after] = nucleusParts(segments, syllable);
        std::string mark;
        if (i == stressed) {
            if (stress == Stress::primary) {
                mark = "ˈ";
                // Stressed e before n closing the syllable with more to come is open (gen-te, ten-go).
                const bool nThenMore =
                    !syllable.coda.empty() && segments[static_cast<std::size_t>(syllable.coda.front())].phone == "n" &&
                    (syllable.coda.size() >= 2 || (s + 1 < syllables.size() && !syllables[s + 1].onset.empty()));
                // Needs exactly "e" after the mark, so a diphthong symbol is left alone. In "tren"
                // the n ends the word with nothing after it, and the e stays closed.
                if (after == "e" && nThenMore) after = "ɛ";
            } else if (stress == Stress::secondary) {
                mark = "ˌ";
            }
        } else if (stress == Stress::primary && i % 2 == 0 && i < stressed - 1) {
            // Even-numbered syllables get a secondary mark, except the one directly before the
            // main stress. "universidad" is stressed on index 4, so indices 0 and 2 are marked:
            // ˌunibˌeɾsidˈad.
            mark = "ˌ";
        }
        out += spanishJoinedPhones(segments, syllable.onset);
        out += before;
        out += mark;
        out += after;
        out += spanishJoinedPhones(segments, syllable.coda);
    }
    return out;
}

}  // namespace coravox::SpanishG2P

/*
 * Turns written text and recogniser tokens into the forms the rescorer compares.
 * normalizeForMatching is the common key: the forms of a term and the set of all vocabulary forms
 * are both built with it, so a change there shifts every match at once. Tokens take another path,
 * where the boundary test decides where a word begins and the prefix stripper removes the marker
 * before pieces are joined. The similarity measures do their own lower-casing and do not
 * normalise. Nothing here keeps state between calls; the two member functions only read the
 * vocabulary.
 */
#include "engine/vocabulary/rescorer/rescorer_text.h"

#include <algorithm>
#include <cmath>
#include <unicode/uchar.h>

#include "engine/foundation/text/string_utils.h"
#include "platform/text/text.h"

namespace coravox {

namespace rescorer_text {
namespace {

// Letters, marks and numbers: the alphanumerics that survive normalisation.
bool isAlphanumericScalar(char32_t c) {
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_UPPERCASE_LETTER:
        case U_LOWERCASE_LETTER:
        case U_TITLECASE_LETTER:
        case U_MODIFIER_LETTER:
        case U_OTHER_LETTER:
        // Marks must count, or a decomposed "é" (e followed by U+0301) would lose its accent and
        // become a plain "e".
        case U_NON_SPACING_MARK:
        case U_ENCLOSING_MARK:
        case U_COMBINING_SPACING_MARK:
        case U_DECIMAL_DIGIT_NUMBER:
        case U_LETTER_NUMBER:
        case U_OTHER_NUMBER:
            return true;
        default:
            return false;
    }
}

// Empty pieces are left out, so runs of spaces and spaces at either end add nothing to a word
// count.
std::vector<std::string> splitOnSpaces(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        if (end > start) pieces.emplace_back(text.substr(start, end - start));
        // After the last piece end equals the size, so start passes it and the loop stops.
        start = end + 1;
    }
    return pieces;
}

bool isSpecialToken(std::string_view token) { return token.empty() || token == "<blank>" || token == "<pad>"; }

}  // namespace
}  // namespace rescorer_text

bool isWordBoundary(std::string_view token) {
    if (!token.starts_with(wordBoundaryMarker) && !token.starts_with(' ')) return false;
    // The first character, not its first scalar: a marker carrying a combining mark is no marker.
    const std::size_t prefix = token.starts_with(' ') ? 1 : wordBoundaryMarker.size();
    // A bare prefix, or one followed by an ASCII byte, cannot have a combining mark joined to it,
    // so the costlier grapheme lookup is kept for the remaining tokens.
    if (token.size() == prefix || static_cast<unsigned char>(token[prefix]) < 0x80) return true;
    const std::string first = platform::text::firstGrapheme(token);
    return first == wordBoundaryMarker || first == " ";
}

// Removes one marker at most: two markers before "x" leave one.
std::string stripWordBoundaryPrefix(std::string_view token) {
    if (!isWordBoundary(token)) return std::string(token);
    return std::string(token.substr(token.starts_with(' ') ? 1 : wordBoundaryMarker.size()));
}

std::string normalizeForMatching(std::string_view text) {
    // Lower-casing comes before the filter because it can produce new scalars: "İ" becomes "i"
    // plus a combining dot, which the filter then has to judge.
    const std::u32string lowered = platform::text::scalars(platform::text::lowercased(text));
    std::u32string kept;
    kept.reserve(lowered.size());
    // Starting as if after a separator drops leading blanks. Dropped characters leave the flag
    // alone, so in "a — b" the second space finds it still set and just one space remains.
    bool afterSeparator = true;
    for (const char32_t c : lowered) {
        if (rescorer_text::isAlphanumericScalar(c) || c == U'\'' || c == U'-') {
            kept.push_back(c);
            afterSeparator = false;
        } else if (c == U'\t' || c == U'\n' || c == U' ') {
            if (!afterSeparator) kept.push_back(U' ');
            afterSeparator = true;
        }
        // Anything else is dropped and joins its neighbours.
    }
    // A separator at the end has already pushed its space, which this trim removes.
    return platform::text::trimmingWhitespaceAndNewlines(platform::text::fromScalars(kept));
}

float levenshteinSimilarity(std::string_view a, std::string_view b) {
    const std::string lowerA = platform::text::lowercased(a);
    const std::string lowerB = platform::text::lowercased(b);
    // The lengths come from the lower-cased texts, the same ones the distance is measured on,
    // since lower-casing may change a text. For "kitten" and "sitting" that is 3 edits over 7
    // characters, about 0.57.
    const std::size_t longer = std::max(platform::text::graphemeCount(lowerA), platform::text::graphemeCount(lowerB));
    if (longer == 0) return 1.0f;
    const std::int64_t distance = StringUtils::levenshteinDistance(lowerA, lowerB);
    return 1.0f - static_cast<float>(distance) / static_cast<float>(longer);
}

float lengthWeightedSimilarity(std::string_view a, std::string_view b) {
    const std::size_t lengthA = platform::text::graphemeCount(a);
    const std::size_t lengthB = platform::text::graphemeCount(b);
    const std::size_t longer = std::max(lengthA, lengthB);
    // Two empty texts are equal; the ratio would be 0 ÷ 0.
    if (longer == 0) return 1.0f;
    // For "cat" and "cats" the ratio is 3/4, so 0.75 × sqrt(0.75) gives about 0.65. If just one
    // text is empty the ratio, and so the result, is 0.
    const float ratio = static_cast<float>(std::min(lengthA, lengthB)) / static_cast<float>(longer);
    return levenshteinSimilarity(a, b) * std::sqrt(ratio);
}

std::string transferLeadingCapital(std::string_view from, std::string_view to) {
    if (from.empty()) return std::string(to);
    // Both tests are needed: a replacement that starts with a capital, digit or symbol keeps its
    // own spelling, so "2go" stays as it is.
    if (platform::text::isUppercase(platform::text::firstGrapheme(from)) &&
        platform::text::isLowercase(platform::text::firstGrapheme(to))) {
        return platform::text::capitalizedFirst(to);
    }
    return std::string(to);
}

std::vector<VocabularyRescorer::NormalizedForm> makeNormalizedForms(std::string_view text,
                                                                    const std::vector<std::string>& aliases) {
    std::vector<VocabularyRescorer::NormalizedForm> forms;
    const auto add = [&forms](std::string_view written, std::optional<std::string> alias) {
        std::string normalized = normalizeForMatching(written);
        if (normalized.empty()) return;
        const bool seen = std::any_of(forms.begin(), forms.end(),
                                      [&](const auto& form) { return form.normalized == normalized; });
        if (seen) return;  // the first occurrence wins
        // Counted before the text is moved into the form on the next line.
        const auto wordCount = static_cast<std::int64_t>(rescorer_text::splitOnSpaces(normalized).size());
        forms.push_back({std::move(normalized), wordCount, std::move(alias)});
    };
    // The text goes first, so an alias that normalises to the same form is the one dropped. Should
    // the text normalise to nothing, the list starts with an alias form.
    add(text, std::nullopt);
    for (const std::string& alias : aliases) add(alias, alias);
    return forms;
}

// Ranges are half-open indexes into the tokens as passed, skipped ones included. For "▁hel", "lo",
// "▁wor", "<blank>", "ld" the result is "hello" with range 0 to 2 and "world" without a range,
// because the blank at index 3 lies inside it.
std::vector<VocabularyRescorer::WordTiming> buildIndexedWordTimings(std::span<const TokenTiming> tokens) {
    std::vector<VocabularyRescorer::WordTiming> words;
    std::string text;
    double start = 0;
    double end = 0;
    std::int64_t firstIndex = 0;
    std::int64_t lastTaken = -1;
    bool contiguous = true;

    // Emits the word gathered so far, or nothing if it trims to empty. It does not reset the
    // state; the caller overwrites it when the next word starts.
    const auto flush = [&] {
        std::string word = platform::text::trimmingWhitespace(text);
        if (word.empty()) return;
        std::optional<IndexRange> range;
        if (contiguous) range = IndexRange{firstIndex, lastTaken + 1};
        words.push_back({std::move(word), start, end, range});
    };

    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const TokenTiming& token = tokens[i];
        const auto index = static_cast<std::int64_t>(i);
        if (rescorer_text::isSpecialToken(token.token)) continue;
        // Empty text means no word is open: at the first token, or after a lone marker. The token
        // then starts a word even without a marker, and supplies its start time.
        if (isWordBoundary(token.token) || text.empty()) {
            flush();
            text = stripWordBoundaryPrefix(token.token);
            start = token.startTime;
            end = token.endTime;
            firstIndex = index;
            contiguous = true;
        } else {
            text += token.token;
            end = token.endTime;
            if (index != lastTaken + 1) contiguous = false;  // a blank or padding lay inside the word
        }
        // Skipped tokens never reach this line, and that gap is what the contiguity check above
        // detects.
        lastTaken = index;
    }
    // No boundary follows the last word, so it has to be emitted here.
    flush();
    return words;
}

std::unordered_set<std::string> VocabularyRescorer::normalizedVocabularyForms() const {
    std::unordered_set<std::string> forms;
    const auto add = [&forms](std::string_view written) {
        std::string normalized = normalizeForMatching(written);
        // Text made up of dropped characters, such as "?!", must not put an empty string in the
        // set, or an empty phrase would count as a vocabulary term.
        if (!normalized.empty()) forms.insert(std::move(normalized));
    };
    for (const CustomVocabularyTerm& term : vocabulary.terms) {
        add(term.text);
        if (term.aliases) {
            for (const std::string& alias : *term.aliases) add(alias);
        }
    }
    return forms;
}

std::vector<VocabularyRescorer::NormalizedForm> VocabularyRescorer::normalizedForms(
    const CustomVocabularyTerm& term) const {
    // Entries spelled the same apart from case pool their aliases.
    std::vector<std::string> pool;
    for (const CustomVocabularyTerm& entry : vocabulary.terms) {
        if (entry.textLowercased == term.textLowercased && entry.aliases) {
            pool.insert(pool.end(), entry.aliases->begin(), entry.aliases->end());
        }
    }
    // Brings in the aliases of a term that is not in the vocabulary. For one that is, they are
    // already pooled, and makeNormalizedForms drops the repeats.
    if (term.aliases) pool.insert(pool.end(), term.aliases->begin(), term.aliases->end());
    return makeNormalizedForms(term.text, pool);
}

}  // namespace coravox

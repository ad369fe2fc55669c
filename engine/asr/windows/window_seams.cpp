/*
 * Decides where words begin and end in token texts and uses that to join the tokens of overlapping
 * windows without losing or doubling words. Two separate ways lead to a trimmed window:
 * reconcileWindowSeam compares words and then tokens by text, id and frame, and may also give up
 * the previous last word, while removeDuplicateTokenSequence only cuts the head of the current
 * ids. The functions keep no state between calls; the caller applies the returned counts. Word
 * ranges are half-open, and token texts, ids and frames are parallel lists that share an index.
 */
#include "engine/asr/windows/window_seams.h"

#include <algorithm>
#include <cstdlib>

#include "engine/foundation/core/asr_constants.h"
#include "platform/text/text.h"

namespace coravox::WindowSeams {

namespace {

constexpr std::string_view kWordBoundary = ASRConstants::sentencePieceWordBoundary;

bool isPunctuationScalar(char32_t c) { return platform::text::isPunctuation(platform::text::fromScalars({&c, 1})); }

// What normalizedWord strips from both ends of a word; the same characters inside a word stay.
bool isSpaceOrPunctuationScalar(char32_t c) {
    return platform::text::isTrimWhitespaceOrNewline(c) || isPunctuationScalar(c);
}

bool isJoinerText(std::string_view text) { return text == "'" || text == "\u2019" || text == "-"; }

// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty, because an empty one is found at every position
// and the loop would not end.
std::string replacingAll(std::string text, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

// A word continues over a text without marker that is no punctuation.
bool continuesWord(std::string_view text) {
    // An empty or blank unmarked text also continues a word, since isPunctuationToken answers
    // false for it.
    return !hasWordMarker(text) && !isPunctuationToken(text);
}

std::int64_t distance(std::int64_t a, std::int64_t b) { return a > b ? a - b : b - a; }

// A word of token texts: its normalized text, the frame of its first token and its tokens.
struct WordSpan {
    std::string text;
    std::int64_t frame = 0;
    // The tokens are [begin, end), indices into the list the word was read from.
    std::size_t begin = 0;
    std::size_t end = 0;
};

}  // namespace

bool hasWordMarker(std::string_view text) {
    return text.starts_with(kWordBoundary) || text.starts_with(' ');
}

// One leading marker is ignored, so a marked comma still counts as punctuation. Every remaining
// character has to be punctuation: "'" qualifies, "'s" does not. A bare marker leaves nothing and
// is not punctuation.
bool isPunctuationToken(std::string_view text) {
    if (text.starts_with(kWordBoundary)) text.remove_prefix(kWordBoundary.size());
    const auto trimmed = platform::text::trimmingWhitespaceAndNewlines(text);
    if (trimmed.empty()) return false;
    const auto scalars = platform::text::scalars(trimmed);
    return std::all_of(scalars.begin(), scalars.end(), isPunctuationScalar);
}

// Only an unmarked apostrophe or hyphen joins; a marked one is judged by isWordStart instead.
bool isWordJoiner(std::string_view text) { return !hasWordMarker(text) && isJoinerText(text); }

// An unmarked text never starts a word, not even at index 0, where it is the tail of a word begun
// earlier. A bare marker does start one, and its normalized text may be empty.
bool isWordStart(std::span<const std::string> texts, std::size_t index) {
    if (index >= texts.size()) return false;
    const auto& text = texts[index];
    if (!hasWordMarker(text)) return false;
    if (!isPunctuationToken(text)) return true;
    // A marked apostrophe or hyphen that leads into a word fragment ("▁'" + "s").
    const auto bare = platform::text::trimmingWhitespaceAndNewlines(replacingAll(text, kWordBoundary, ""));
    return isJoinerText(bare) && index + 1 < texts.size() && continuesWord(texts[index + 1]);
}

// Returns the index after the word's last token and takes it for granted that `start` begins a
// word. For "▁don", "'", "t", "." the joiner and "t" are taken together, the full stop ends the
// word, and the result is start + 3.
std::size_t wordEndIndex(std::span<const std::string> texts, std::size_t start) {
    std::size_t i = start + 1;
    while (i < texts.size()) {
        if (continuesWord(texts[i])) {
            i += 1;
        } else if (isWordJoiner(texts[i]) && i + 1 < texts.size() && continuesWord(texts[i + 1])) {
            // The joiner only counts together with the fragment behind it; a trailing apostrophe
            // or hyphen stays outside the word.
            i += 2;
        } else {
            break;
        }
    }
    return i;
}

// Gives the form in which words are compared, so case, apostrophe style and outer punctuation
// cannot keep two copies apart: "▁Don", "’", "t", "." becomes "don't". Tokens with nothing but
// spaces and punctuation, or no tokens, give an empty string, which callers must not take for a
// match.
std::string normalizedWord(std::span<const std::string> texts) {
    std::string joined;
    for (const auto& text : texts) joined += text;
    joined = replacingAll(std::move(joined), kWordBoundary, " ");
    joined = replacingAll(std::move(joined), "\u2019", "'");
    auto scalars = platform::text::scalars(platform::text::lowercased(joined));
    const auto first = std::find_if_not(scalars.begin(), scalars.end(), isSpaceOrPunctuationScalar);
    auto last = scalars.end();
    while (last != first && isSpaceOrPunctuationScalar(*(last - 1))) --last;
    return platform::text::fromScalars(std::u32string(first, last));
}

namespace {

std::vector<WordSpan> wordSpans(std::span<const std::string> texts, const std::vector<std::int64_t>& frames,
                                std::size_t limit) {
    // Lists of unequal length are cut to the shortest, and the word functions see only that part,
    // so a word crossing the limit ends there.
    const std::size_t m = std::min({limit, texts.size(), frames.size()});
    const auto visible = texts.first(m);
    std::vector<WordSpan> words;
    std::size_t i = 0;
    while (i < m) {
        // Leading fragments and loose punctuation belong to no word and are passed over.
        if (!isWordStart(visible, i)) {
            ++i;
            continue;
        }
        const std::size_t end = std::min(m, wordEndIndex(visible, i));
        words.push_back({normalizedWord(visible.subspan(i, end - i)), frames[i], i, end});
        i = end;
    }
    return words;
}

}  // namespace

std::vector<TimedWord> extractWords(std::span<const std::string> texts, const std::vector<std::int64_t>& frames,
                                    std::size_t limit) {
    std::vector<TimedWord> words;
    for (auto& word : wordSpans(texts, frames, limit)) words.push_back({std::move(word.text), word.frame});
    return words;
}

// Empty when no word starts in the texts; normalizedWord then yields an empty string, which the
// seam logic reads as no word.
std::vector<std::string> firstWordTokens(std::span<const std::string> texts) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (isWordStart(texts, i)) {
            const auto end = wordEndIndex(texts, i);
            return {texts.begin() + static_cast<std::ptrdiff_t>(i), texts.begin() + static_cast<std::ptrdiff_t>(end)};
        }
    }
    return {};
}

std::optional<std::size_t> lastWordStartIndex(std::span<const std::string> texts) {
    // The test precedes the decrement, so the last index looked at is 1: a marker at index 0 gives
    // no result, and neither do empty texts. Any marker counts here, including one on punctuation.
    for (std::size_t i = texts.size(); i-- > 1;) {
        if (hasWordMarker(texts[i])) return i;
    }
    return std::nullopt;
}

EmissionBoundary computeEmissionBoundary(
    bool hasPrevious, const std::vector<std::int64_t>& /*previousTokens*/,
    const std::optional<std::vector<std::int64_t>>& previousTimestamps, std::int64_t windowStartFrame,
    std::optional<std::int64_t> wordStartFrame) {
    if (!hasPrevious || !previousTimestamps) return {};
    // The start of the last word is preferred, so that the window can decode that word again in
    // full; otherwise the last timestamp serves, or 0 when there is none.
    const std::int64_t reference =
        wordStartFrame.value_or(previousTimestamps->empty() ? 0 : previousTimestamps->back());
    // Converts to window frames and steps back by the margin of 5, never below 0: reference 120
    // with a window start of 112 gives 3, reference 115 gives 0.
    return {std::int64_t{0}, std::max<std::int64_t>(reference - windowStartFrame - emissionMarginFrames, 0)};
}

namespace {

// The candidate nearest to `frame` among those from `first` on that `fits` and lie within
// `tolerance`; the earlier one on a tie.
template <class Fits>
std::optional<std::size_t> nearest(std::size_t first, std::size_t count, std::int64_t frame, std::int64_t tolerance,
                                   Fits&& fits, const std::function<std::int64_t(std::size_t)>& frameOf) {
    std::optional<std::size_t> best;
    std::int64_t bestDistance = 0;
    for (std::size_t k = first; k < count; ++k) {
        if (!fits(k)) continue;
        const std::int64_t d = distance(frameOf(k), frame);
        // Only a strictly smaller distance replaces the best one: for frame 15, candidates at 10
        // and 20 are both 5 away and the one at 10 stays.
        if (d > tolerance || (best && d >= bestDistance)) continue;
        best = k;
        bestDistance = d;
    }
    return best;
}

}  // namespace

// Works in order: pass over leading fragments, pass over words repeated from before the previous
// last word, decide who keeps that last word, then pass over remaining repeated tokens. With
// previous the@10 cat@14 vermar@20 and window the@11 cat@15 vermar@21 sat@30, slack 5 and
// tolerance 10, the result drops nothing before and three tokens of the window. With previous
// the@10 ver@20 and window the@11 vermar@21 sat@30 it drops "ver" and the window's "the".
SeamDecision reconcileWindowSeam(const std::vector<std::int64_t>& previousIds,
                                 const std::vector<std::int64_t>& previousFrames, std::size_t lastWordStart,
                                 const std::vector<std::int64_t>& currentIds,
                                 const std::vector<std::int64_t>& currentFrames,
                                 const std::vector<std::string>& currentTexts,
                                 const std::vector<std::string>& previousTexts,
                                 const std::vector<std::string>& suppressedTexts,
                                 const std::vector<std::int64_t>& suppressedFrames, std::int64_t slack,
                                 std::int64_t tolerance) {
    const std::size_t p = previousIds.size();
    const std::size_t n = currentIds.size();
    const std::size_t w = lastWordStart;
    // The unchecked accesses below, such as previousFrames[p - 1] and cf.back(), depend on this;
    // inconsistent or empty input drops nothing.
    if (w >= p || previousFrames.size() != p || previousTexts.size() != p || currentFrames.size() != n ||
        currentTexts.size() != n || n == 0) {
        return {};
    }
    const auto& ct = currentTexts;
    const auto& cf = currentFrames;
    const std::int64_t wordStartFrame = previousFrames[w];
    const std::int64_t limit = previousFrames[p - 1] + slack;
    const auto currentSpan = std::span<const std::string>(ct);
    const auto previousLastWord = normalizedWord(std::span<const std::string>(previousTexts).subspan(w));

    // Fragments that finish a word begun before the window.
    std::size_t lead = 0;
    // These tokens are always part of the dropped head, because every later step starts at or
    // after `lead`.
    while (lead < n) {
        if (continuesWord(ct[lead])) {
            lead += 1;
        } else if (isWordJoiner(ct[lead]) && lead + 1 < n && continuesWord(ct[lead + 1])) {
            lead += 2;
        } else {
            break;
        }
    }

    // The previous words, the last one included; a window word is the copy of the nearest
    // previous word of its text that no earlier window word took.
    auto previousWords = wordSpans(previousTexts, previousFrames, w);
    // Added by hand so that the last entry is always the previous last word, whatever wordSpans
    // would make of the tokens from w on.
    previousWords.push_back({previousLastWord, wordStartFrame, w, p});
    const std::size_t lastWord = previousWords.size() - 1;
    std::size_t nextWord = 0;
    const auto wordFrame = [&](std::size_t k) { return previousWords[k].frame; };
    // Reads nextWord by reference, so calls after the loop below also skip the words already
    // taken.
    const auto copiedWord = [&](const std::string& text, std::int64_t frame) {
        return nearest(nextWord, previousWords.size(), frame, tolerance,
                       [&](std::size_t k) { return previousWords[k].text == text; }, wordFrame);
    };

    // Words the window repeats from before the previous last word.
    std::size_t i = lead;
    while (i < n) {
        const bool start = isWordStart(ct, i);
        // Loose punctuation no later than the last word's start lies in a stretch the previous
        // side covers, so it goes without a match.
        if (!start && isPunctuationToken(ct[i]) && cf[i] <= wordStartFrame) {
            ++i;
            continue;
        }
        if (!start) break;
        const std::size_t end = wordEndIndex(ct, i);
        if (cf[i] > wordStartFrame + slack) break;
        const auto word = normalizedWord(currentSpan.subspan(i, end - i));
        if (word.empty()) break;
        const auto copy = copiedWord(word, cf[i]);
        // The copy of the last word is left for the steps below, which decide between replacing
        // the previous one and dropping this one.
        if (!copy || *copy == lastWord) break;
        nextWord = *copy + 1;
        i = end;
    }
    std::size_t skip = i;
    // Previous tokens from here on are still free to be matched.
    std::size_t nextToken = nextWord > 0 ? previousWords[nextWord - 1].end : 0;

    const bool extendsPast = cf.back() > limit;
    const auto windowFirstWord = normalizedWord(firstWordTokens(currentSpan.subspan(skip)));
    std::optional<std::size_t> windowWordStart;
    for (std::size_t j = skip; j < n; ++j) {
        if (isWordStart(ct, j)) {
            windowWordStart = j;
            break;
        }
    }

    // The window's word takes over only if the window reaches past the previous tokens and its
    // word starts within their range. It must also extend the old text, as "vermar" does "ver", or
    // the window must have no leading fragments, or begin before the old word. Fragments from that
    // word's start onwards may be its own tail, so the next full word is no substitute for it.
    const bool replace = extendsPast && !windowFirstWord.empty() && !previousLastWord.empty() &&
                         windowFirstWord != previousLastWord && windowWordStart && cf[*windowWordStart] <= limit &&
                         (windowFirstWord.starts_with(previousLastWord) || lead == 0 || cf[0] < wordStartFrame);
    const std::int64_t dropPrevious = replace ? static_cast<std::int64_t>(p - w) : 0;
    const std::size_t keep = replace ? w : p;
    // With nothing kept, -1 stands in for a frame, and the token matching below has no candidates.
    const std::int64_t lastKept = keep > 0 ? previousFrames[keep - 1] : -1;

    if (!replace) {
        // A suppressed copy of the previous last word, not of an earlier word of the same text.
        bool suppressedMatch = false;
        // Lists that do not pair up are ignored, as if nothing had been suppressed.
        if (suppressedTexts.size() == suppressedFrames.size()) {
            const auto words = extractWords(suppressedTexts, suppressedFrames, suppressedTexts.size());
            suppressedMatch = std::any_of(words.begin(), words.end(), [&](const TimedWord& word) {
                return word.text == previousLastWord && copiedWord(word.text, word.frame) == lastWord;
            });
        }
        // The window's copy of the previous last word goes when the decoder did not already hold
        // it back as suppressed.
        if (windowWordStart && windowFirstWord == previousLastWord && !suppressedMatch &&
            copiedWord(windowFirstWord, cf[*windowWordStart]) == lastWord) {
            skip = wordEndIndex(ct, *windowWordStart);
            // Every previous token now counts as taken, so a word repeated right after this copy
            // is kept as new speech.
            nextToken = p;
            // The previous side already has its closing punctuation, so the window's goes with the
            // copy; without one, this step leaves the window's in place.
            if (isPunctuationToken(previousTexts.back())) {
                while (skip < n && isPunctuationToken(ct[skip]) && !isWordStart(ct, skip)) ++skip;
            }
        }
    }

    // Tokens the window repeats from the kept previous tokens, each matched with one of them.
    const auto tokenFrame = [&](std::size_t k) { return previousFrames[k]; };
    i = skip;
    while (i < n) {
        const bool start = isWordStart(ct, i);
        if (!start && isPunctuationToken(ct[i]) && cf[i] <= wordStartFrame) {
            ++i;
            continue;
        }
        if (cf[i] > lastKept + slack) break;
        // A word is matched as a whole and anything else as a single token, so a word is never cut
        // in the middle.
        const std::size_t end = start ? wordEndIndex(ct, i) : i + 1;
        // Progress is kept in a local cursor and handed to nextToken only when all tokens of the
        // word matched, in order and by id.
        std::size_t cursor = nextToken;
        bool repeated = true;
        for (std::size_t j = i; j < end && repeated; ++j) {
            const auto copy = nearest(cursor, keep, cf[j], tolerance,
                                      [&](std::size_t k) { return previousIds[k] == currentIds[j]; }, tokenFrame);
            repeated = copy.has_value();
            if (copy) cursor = *copy + 1;
        }
        if (!repeated) break;
        nextToken = cursor;
        i = end;
    }
    return {dropPrevious, static_cast<std::int64_t>(i)};
}

std::vector<TimedToken> makeTimedTokens(const std::vector<std::int64_t>& ids,
                                                    const std::optional<std::vector<std::int64_t>>& frames) {
    // Frames are used only when there is one for each id; otherwise every token gets -1, rather
    // than some being paired wrongly.
    const bool paired = frames && frames->size() == ids.size();
    std::vector<TimedToken> tokens;
    tokens.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) tokens.push_back({ids[i], paired ? (*frames)[i] : -1});
    return tokens;
}

bool timedTokensMatch(const TimedToken& a, const TimedToken& b, std::int64_t tolerance) {
    // The qualified name selects the function of the enclosing namespace, not this one.
    return coravox::timedTokensMatch(a, b, tolerance);
}

std::pair<std::vector<std::int64_t>, std::int64_t> removeDuplicateTokenSequence(
    const std::vector<std::int64_t>& previous, const std::vector<std::int64_t>& current, std::int64_t maxOverlap,
    const std::optional<std::vector<std::int64_t>>& previousFrames,
    const std::optional<std::vector<std::int64_t>>& currentFrames, std::int64_t tolerance,
    const std::optional<std::set<std::int64_t>>& punctuationTokenIds, std::int64_t boundarySearchFrames,
    const std::function<void(const std::string&)>& debug) {
    // The default set applies only when none is passed; an empty set passed in turns the
    // punctuation step off.
    const std::set<std::int64_t> punctuation =
        punctuationTokenIds.value_or(std::set<std::int64_t>(ASRConstants::punctuationTokens.begin(),
                                                            ASRConstants::punctuationTokens.end()));
    auto remaining = current;
    auto remainingFrames = currentFrames;
    std::int64_t removed = 0;
    // A mark that ends the previous ids and opens the current ones is dropped by id alone, without
    // regard to frames, and before the sequences are compared.
    if (!previous.empty() && !remaining.empty() && previous.back() == remaining.front() &&
        punctuation.contains(remaining.front())) {
        remaining.erase(remaining.begin());
        // The frames shift with the ids, or their sizes would differ and makeTimedTokens would
        // discard them all.
        if (remainingFrames && !remainingFrames->empty()) remainingFrames->erase(remainingFrames->begin());
        removed = 1;
    }

    const auto left = makeTimedTokens(previous, previousFrames);
    const auto right = makeTimedTokens(remaining, remainingFrames);
    // Moves `remaining` out, so it may run only once, as the last act before returning. The count
    // includes a punctuation mark removed earlier.
    const auto dropFront = [&](std::int64_t count) {
        remaining.erase(remaining.begin(), remaining.begin() + std::min<std::int64_t>(count, remaining.size()));
        return std::pair{std::move(remaining), removed + count};
    };
    // An overlap of the previous end with the current start is tried first; the looser search
    // further on runs only when there is none.
    if (const auto overlap = SequenceMatch::suffixPrefixOverlap(left, right, maxOverlap, tolerance)) {
        if (debug) debug("Found exact suffix-prefix overlap of length " + std::to_string(overlap->length));
        return dropFront(overlap->length);
    }
    // At most 15 tokens are searched, fewer when the previous list is shorter.
    const auto searchLength = std::min<std::int64_t>(static_cast<std::int64_t>(left.size()), contiguousSearchLength);
    const auto boundary = boundarySearchFrames;
    if (const auto match = SequenceMatch::boundedContiguousMatch(left, right, searchLength, boundary, tolerance)) {
        if (debug) debug("Found duplicate sequence length=" + std::to_string(match->length) +
                      " at currStart=" + std::to_string(match->rightStartIndex) +
                      " (boundarySearch=" + std::to_string(boundary) + ")");
        // Whatever stands before the match goes as well: a match of length 3 at index 2 drops 5
        // tokens, or 6 counting a punctuation mark removed first.
        return dropFront(match->rightStartIndex + match->length);
    }
    return {std::move(remaining), removed};
}

}  // namespace coravox::WindowSeams

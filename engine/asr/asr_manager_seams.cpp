// Window seams of the sliding-window recogniser: the last word of the
// previous tokens is decoded again, and the seam keeps one copy of it.

#include <algorithm>
#include <cstdlib>
#include <string>

#include "engine/asr/asr_manager.h"
#include "engine/asr/asr_manager_loaded.h"
#include "engine/foundation/asr_constants.h"
#include "platform/text/text.h"

namespace coravox {

namespace {

constexpr std::string_view kWordBoundary = ASRConstants::sentencePieceWordBoundary;

bool isPunctuationScalar(char32_t c) { return platform::text::isPunctuation(platform::text::fromScalars({&c, 1})); }

bool isSpaceOrPunctuationScalar(char32_t c) {
    return platform::text::isTrimWhitespaceOrNewline(c) || isPunctuationScalar(c);
}

bool isJoinerText(std::string_view text) { return text == "'" || text == "\u2019" || text == "-"; }

// Searching resumes behind the inserted text, so a replacement that contains the needle is not
// replaced again. The needle must not be empty: it would be found at every position and the loop
// would not end.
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
    // An empty text counts as a continuation too, because isPunctuationToken rejects it and it
    // carries no marker.
    return !AsrManager::hasWordMarker(text) && !AsrManager::isPunctuationToken(text);
}

std::int64_t distance(std::int64_t a, std::int64_t b) { return a > b ? a - b : b - a; }

}  // namespace

bool AsrManager::hasWordMarker(std::string_view text) {
    return text.starts_with(kWordBoundary) || text.starts_with(' ');
}

// Strips one leading marker and the outer whitespace, then requires every remaining scalar to be
// punctuation, so "▁." and "." both pass while ".5" does not.
bool AsrManager::isPunctuationToken(std::string_view text) {
    if (text.starts_with(kWordBoundary)) text.remove_prefix(kWordBoundary.size());
    const auto trimmed = platform::text::trimmingWhitespaceAndNewlines(text);
    // A bare marker leaves nothing here. Without this test all_of would return true on the empty
    // range, and isWordStart would no longer count a lone "▁" as the start of a word.
    if (trimmed.empty()) return false;
    const auto scalars = platform::text::scalars(trimmed);
    return std::all_of(scalars.begin(), scalars.end(), isPunctuationScalar);
}

bool AsrManager::isWordJoiner(std::string_view text) { return !hasWordMarker(text) && isJoinerText(text); }

// The answer for a marked joiner depends on the following text, so a span that ends right after it
// gives false. "▁'" before "s" starts a word; "▁-" before "▁x" does not.
bool AsrManager::isWordStart(std::span<const std::string> texts, std::size_t index) {
    if (index >= texts.size()) return false;
    const auto& text = texts[index];
    if (!hasWordMarker(text)) return false;
    if (!isPunctuationToken(text)) return true;
    // A marked apostrophe or hyphen that leads into a word fragment ("▁'" + "s").
    const auto bare = platform::text::trimmingWhitespaceAndNewlines(replacingAll(text, kWordBoundary, ""));
    return isJoinerText(bare) && index + 1 < texts.size() && continuesWord(texts[index + 1]);
}

// Returns the index one past the word that begins at start, without checking that a word does
// begin there. For "▁do", "n", "'", "t", "▁it" and start 0, "n" moves i to 2, the joiner with "t"
// moves it to 4, and "▁it" ends the word. The result is at least start + 1, which is what lets the
// calling loops move forward.
std::size_t AsrManager::wordEndIndex(std::span<const std::string> texts, std::size_t start) {
    std::size_t i = start + 1;
    while (i < texts.size()) {
        if (continuesWord(texts[i])) {
            i += 1;
        } else if (isWordJoiner(texts[i]) && i + 1 < texts.size() && continuesWord(texts[i + 1])) {
            // The joiner and the fragment behind it are taken together. A joiner with no fragment
            // after it stays outside the word, as in "▁well", "-", "▁known".
            i += 2;
        } else {
            break;
        }
    }
    return i;
}

std::string AsrManager::normalizedWord(std::span<const std::string> texts) {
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

// Collects each word among the first limit tokens with the frame of its first token. Tokens before
// the first word start, and loose punctuation between words, are passed over.
std::vector<AsrManager::TimedWord> AsrManager::extractWords(std::span<const std::string> texts,
                                                            const std::vector<std::int64_t>& frames,
                                                            std::size_t limit) {
    // Taking the smallest of the three sizes keeps frames[i] in range even when the lists differ
    // in length. Since only this prefix is visible below, a word that crosses the limit is cut
    // there.
    const std::size_t m = std::min({limit, texts.size(), frames.size()});
    const auto visible = texts.first(m);
    std::vector<TimedWord> words;
    std::size_t i = 0;
    while (i < m) {
        if (!isWordStart(visible, i)) {
            ++i;
            continue;
        }
        const std::size_t end = std::min(m, wordEndIndex(visible, i));
        words.push_back({normalizedWord(visible.subspan(i, end - i)), frames[i]});
        i = end;
    }
    return words;
}

std::vector<std::string> AsrManager::firstWordTokens(std::span<const std::string> texts) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (isWordStart(texts, i)) {
            const auto end = wordEndIndex(texts, i);
            return {texts.begin() + static_cast<std::ptrdiff_t>(i), texts.begin() + static_cast<std::ptrdiff_t>(end)};
        }
    }
    return {};
}

// Scans backwards and stops at index 1: with three texts it tests 2, then 1. Index 0 is left out
// because reconcileWindowSeam rejects a last word that has no token before it. Only the marker is
// tested, so marked punctuation can be the result as well.
std::optional<std::size_t> AsrManager::lastWordStartIndex(std::span<const std::string> texts) {
    for (std::size_t i = texts.size(); i-- > 1;) {
        if (hasWordMarker(texts[i])) return i;
    }
    return std::nullopt;
}

AsrManager::EmissionBoundary AsrManager::computeEmissionBoundary(
    bool hasPrevious, const std::vector<std::int64_t>& /*previousTokens*/,
    const std::optional<std::vector<std::int64_t>>& previousTimestamps, std::int64_t windowStartFrame,
    std::optional<std::int64_t> wordStartFrame) {
    if (!hasPrevious || !previousTimestamps) return {};
    // The last word's start is preferred, so that the word is decoded again as a whole; without it
    // the last timestamp serves. Subtracting windowStartFrame turns the recording's frame into one
    // relative to the window, so 120 in a window starting at 100 gives 20 less the margin, and
    // anything negative becomes 0.
    const std::int64_t reference =
        wordStartFrame.value_or(previousTimestamps->empty() ? 0 : previousTimestamps->back());
    return {std::int64_t{0}, std::max<std::int64_t>(reference - windowStartFrame - emissionMarginFrames, 0)};
}

// Decides how many trailing previous tokens and how many leading current tokens to drop.
// previousFrames and currentFrames must count from the same origin, since they are compared
// directly; transcribeWindow shifts the window's frames before the call. The steps run in order,
// each starting where the last one stopped: lead fragments, repeated earlier words, the last word
// itself, then repeated tokens.
AsrManager::SeamDecision AsrManager::reconcileWindowSeam(
    const std::vector<std::int64_t>& previousIds, const std::vector<std::int64_t>& previousFrames,
    std::size_t lastWordStart, const std::vector<std::int64_t>& currentIds,
    const std::vector<std::int64_t>& currentFrames, const std::vector<std::string>& currentTexts,
    const std::vector<std::string>& previousTexts, const std::vector<std::string>& suppressedTexts,
    const std::vector<std::int64_t>& suppressedFrames, std::int64_t slack, std::int64_t tolerance) {
    const std::size_t p = previousIds.size();
    const std::size_t n = currentIds.size();
    const std::size_t w = lastWordStart;
    // These checks come before any indexing. They guarantee that previousFrames[w], cf[0] and
    // cf.back() exist and that at least one previous token remains if the last word is dropped.
    if (w == 0 || w >= p || previousFrames.size() != p || previousTexts.size() != p || currentFrames.size() != n ||
        currentTexts.size() != n || n == 0) {
        return {};
    }
    const auto& ct = currentTexts;
    const auto& cf = currentFrames;
    const std::int64_t wordStartFrame = previousFrames[w];
    const std::int64_t limit = previousFrames[p - 1] + slack;
    const auto currentSpan = std::span<const std::string>(ct);

    // Fragments that finish a word begun before the window.
    std::size_t lead = 0;
    // For "ing", "▁home" this stops at 1. The final result is not smaller than lead, so these
    // fragments go in either outcome, and a window made only of fragments is dropped whole.
    while (lead < n) {
        if (continuesWord(ct[lead])) {
            lead += 1;
        } else if (isWordJoiner(ct[lead]) && lead + 1 < n && continuesWord(ct[lead + 1])) {
            lead += 2;
        } else {
            break;
        }
    }

    // Words the window repeats from before the previous last word.
    const auto previousWords = extractWords(previousTexts, previousFrames, w);
    std::size_t i = lead;
    while (i < n) {
        const bool start = isWordStart(ct, i);
        // Loose punctuation no later than the last word's start belongs to the stretch already
        // transcribed, so it is passed over without looking for a match.
        if (!start && isPunctuationToken(ct[i]) && cf[i] <= wordStartFrame) {
            ++i;
            continue;
        }
        if (!start) break;
        const std::size_t end = wordEndIndex(ct, i);
        if (cf[i] > wordStartFrame + slack) break;
        const auto word = normalizedWord(currentSpan.subspan(i, end - i));
        if (word.empty()) break;
        // Text and time must both agree. With a tolerance of 2, "the" at frame 41 repeats "the" at
        // 40, but one at 45 is a new utterance and stays.
        const bool repeated = std::any_of(previousWords.begin(), previousWords.end(), [&](const TimedWord& earlier) {
            return earlier.text == word && distance(earlier.frame, cf[i]) <= tolerance;
        });
        // The first word that is not a repeat ends the scan, because only a leading run of tokens
        // can be dropped.
        if (!repeated) break;
        i = end;
    }
    std::size_t skip = i;

    // True when the window has a token later than the previous tokens plus slack, so it heard
    // audio beyond them. Without that, its reading of the last word is no better founded than the
    // old one.
    const bool extendsPast = cf.back() > limit;
    const auto previousLastWord =
        normalizedWord(std::span<const std::string>(previousTexts).subspan(w));
    const auto windowFirstWord = normalizedWord(firstWordTokens(currentSpan.subspan(skip)));
    std::optional<std::size_t> windowWordStart;
    for (std::size_t j = skip; j < n; ++j) {
        if (isWordStart(ct, j)) {
            windowWordStart = j;
            break;
        }
    }

    // The window's reading wins if its first remaining word differs and begins by the limit. It
    // must also extend the old word, or the window must open without fragments, or open before the
    // old word. With the last word "trans" at frame 50, last previous frame 51 and slack 3, the
    // limit is 54; a window holding "transfer" at 50 and a last token at 60 replaces it.
    const bool replace = extendsPast && !windowFirstWord.empty() && !previousLastWord.empty() &&
                         windowFirstWord != previousLastWord && windowWordStart && cf[*windowWordStart] <= limit &&
                         (windowFirstWord.starts_with(previousLastWord) || lead == 0 || cf[0] < wordStartFrame);
    // Counts the last word and everything after it: with 10 previous tokens and the word at 8, two
    // are dropped and eight kept.
    const std::int64_t dropPrevious = replace ? static_cast<std::int64_t>(p - w) : 0;
    const std::size_t keep = replace ? w : p;
    const std::int64_t lastKept = keep > 0 ? previousFrames[keep - 1] : -1;

    // The old word stays here, so the window's copy may have to go. If the decoder already
    // suppressed a copy near the same frame, an equal word still in the window is a second
    // utterance and must survive.
    if (!replace) {
        bool suppressedMatch = false;
        if (suppressedTexts.size() == suppressedFrames.size()) {
            const auto words = extractWords(suppressedTexts, suppressedFrames, suppressedTexts.size());
            suppressedMatch = std::any_of(words.begin(), words.end(), [&](const TimedWord& word) {
                return word.text == previousLastWord && distance(word.frame, wordStartFrame) <= tolerance;
            });
        }
        // The window's copy of the previous last word goes when the decoder
        // did not already hold it back as suppressed.
        if (windowWordStart && windowFirstWord == previousLastWord && !suppressedMatch &&
            distance(cf[*windowWordStart], wordStartFrame) <= tolerance) {
            skip = wordEndIndex(ct, *windowWordStart);
            // When the previous text ends in punctuation, the window's marks after the copied word
            // repeat it. For "home." against "▁home", "." both window tokens go; a marked joiner
            // that starts a new word is spared.
            if (isPunctuationToken(previousTexts.back())) {
                while (skip < n && isPunctuationToken(ct[skip]) && !isWordStart(ct, skip)) ++skip;
            }
        }
    }

    // Tokens the window repeats from the kept previous tokens.
    i = skip;
    // This pass compares token ids, not normalised text, and only with the previous tokens that
    // are kept. Anything later than the last kept frame plus slack counts as new speech.
    while (i < n) {
        const bool start = isWordStart(ct, i);
        if (!start && isPunctuationToken(ct[i]) && cf[i] <= wordStartFrame) {
            ++i;
            continue;
        }
        if (cf[i] > lastKept + slack) break;
        const std::size_t end = start ? wordEndIndex(ct, i) : i + 1;
        // A word is dropped only if each of its tokens has a partner with the same id and a near
        // frame. One token without a partner keeps the whole word and ends the scan.
        bool repeated = true;
        for (std::size_t j = i; j < end && repeated; ++j) {
            repeated = false;
            for (std::size_t k = 0; k < keep; ++k) {
                if (previousIds[k] == currentIds[j] && distance(previousFrames[k], cf[j]) <= tolerance) {
                    repeated = true;
                    break;
                }
            }
        }
        if (!repeated) break;
        i = end;
    }
    return {dropPrevious, static_cast<std::int64_t>(i)};
}

std::vector<TimedToken> AsrManager::makeTimedTokens(const std::vector<std::int64_t>& ids,
                                                    const std::optional<std::vector<std::int64_t>>& frames) {
    // Frames are used only when there is one for each id. Otherwise all tokens get -1, so a
    // partial list cannot pair ids with the wrong frames.
    const bool paired = frames && frames->size() == ids.size();
    std::vector<TimedToken> tokens;
    tokens.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) tokens.push_back({ids[i], paired ? (*frames)[i] : -1});
    return tokens;
}

bool AsrManager::timedTokensMatch(const TimedToken& a, const TimedToken& b, std::int64_t tolerance) {
    // The namespace qualifier is needed: the member hides the free function of the same name, and
    // an unqualified call would recurse without end.
    return coravox::timedTokensMatch(a, b, tolerance);
}

// Returns the tokens left and the number removed from the front, which the caller needs to shorten
// its parallel lists. A doubled punctuation mark is removed first, then an exact overlap at the
// border is tried, and only without one a bounded search for a common run.
std::pair<std::vector<std::int64_t>, std::int64_t> AsrManager::removeDuplicateTokenSequence(
    const std::vector<std::int64_t>& previous, const std::vector<std::int64_t>& current, std::int64_t maxOverlap,
    const std::optional<std::vector<std::int64_t>>& previousFrames,
    const std::optional<std::vector<std::int64_t>>& currentFrames, std::int64_t tolerance,
    const std::optional<std::set<std::int64_t>>& punctuationTokenIds) const {
    const std::set<std::int64_t> punctuation =
        punctuationTokenIds.value_or(std::set<std::int64_t>(ASRConstants::punctuationTokens.begin(),
                                                            ASRConstants::punctuationTokens.end()));
    auto remaining = current;
    auto remainingFrames = currentFrames;
    std::int64_t removed = 0;
    if (!previous.empty() && !remaining.empty() && previous.back() == remaining.front() &&
        punctuation.contains(remaining.front())) {
        remaining.erase(remaining.begin());
        // The frame goes with its token; otherwise the sizes would differ and makeTimedTokens
        // would give up all frames.
        if (remainingFrames && !remainingFrames->empty()) remainingFrames->erase(remainingFrames->begin());
        removed = 1;
    }

    const auto left = makeTimedTokens(previous, previousFrames);
    const auto right = makeTimedTokens(remaining, remainingFrames);
    // Moves remaining out, so it may run only once; both uses return at once. The count adds to a
    // punctuation mark already removed.
    const auto dropFront = [&](std::int64_t count) {
        remaining.erase(remaining.begin(), remaining.begin() + std::min<std::int64_t>(count, remaining.size()));
        return std::pair{std::move(remaining), removed + count};
    };
    if (const auto overlap = SequenceMatch::suffixPrefixOverlap(left, right, maxOverlap, tolerance)) {
        logger_.debug("Found exact suffix-prefix overlap of length " + std::to_string(overlap->length));
        return dropFront(overlap->length);
    }
    const auto searchLength = std::min<std::int64_t>(static_cast<std::int64_t>(left.size()), contiguousSearchLength);
    const auto boundary = config_.tdtConfig().boundarySearchFrames;
    if (const auto match = SequenceMatch::boundedContiguousMatch(left, right, searchLength, boundary, tolerance)) {
        logger_.debug("Found duplicate sequence length=" + std::to_string(match->length) +
                      " at currStart=" + std::to_string(match->rightStartIndex) +
                      " (boundarySearch=" + std::to_string(boundary) + ")");
        // Tokens in front of the match go too. A match of length 3 at index 2 drops 5, or 6 in
        // total after a removed punctuation mark.
        return dropFront(match->rightStartIndex + match->length);
    }
    return {std::move(remaining), removed};
}

// Decodes one window and removes what it repeats from the previous tokens. The returned frames
// stay relative to the window; only the copies used for comparison are shifted by
// windowStartFrame. The previous tokens are not changed here: the caller gets dropPrevious and has
// to cut them itself.
AsrManager::WindowTranscriptionResult AsrManager::transcribeWindow(
    const std::vector<float>& windowSamples, TdtDecoderState& decoderState,
    const std::vector<std::int64_t>& previousTokens, const std::optional<std::vector<std::int64_t>>& previousTimestamps,
    std::int64_t windowStartFrame, bool isFinalChunk, std::optional<Language> language, const std::stop_token& stop) {
    const bool hasPrevious = !previousTokens.empty();
    auto [framed, validLength] = padToEncoderFrame(windowSamples, !hasPrevious);
    const auto window = padAudioIfNeeded(std::move(framed), ASRConstants::maxModelSamples);

    std::optional<std::size_t> wordStart;
    std::optional<std::int64_t> wordStartFrame;
    std::vector<std::string> previousTexts;
    // Without one timestamp per token there is no reliable word start, so the seam step is skipped
    // and only the duplicate search runs.
    if (hasPrevious && previousTimestamps && previousTimestamps->size() == previousTokens.size()) {
        previousTexts = tokenTexts(previousTokens);
        wordStart = lastWordStartIndex(previousTexts);
        if (wordStart) wordStartFrame = (*previousTimestamps)[*wordStart];
    }
    const auto boundary =
        computeEmissionBoundary(hasPrevious, previousTokens, previousTimestamps, windowStartFrame, wordStartFrame);
    // Decoding restarts at the beginning of the window, so the state left at the end of the
    // previous one does not fit. This must happen before inference, and it overwrites the caller's
    // state.
    if (boundary.emissionStartFrame) decoderState = TdtDecoderState::make(decoderLayerCount());

    auto [hypothesis, encoderSequenceLength] =
        executeMLInference(window, validLength, std::nullopt, decoderState, 0, isFinalChunk, 0, language,
                           boundary.emissionStartFrame, boundary.startFrame, stop);
    auto tokens = hypothesis.ySequence;
    auto frames = hypothesis.timestamps;
    auto confidences = hypothesis.tokenConfidences;

    // Tokens, frames and confidences have to be cut by the same count, or later indices would pair
    // a token with another token's frame.
    const auto dropFront = [](auto& list, std::int64_t count) {
        list.erase(list.begin(), list.begin() + std::min<std::int64_t>(count, static_cast<std::int64_t>(list.size())));
    };
    std::vector<std::int64_t> baseTokens = previousTokens;
    std::optional<std::vector<std::int64_t>> baseTimestamps = previousTimestamps;
    std::int64_t dropPrevious = 0;
    if (boundary.emissionStartFrame && wordStart && previousTimestamps) {
        std::vector<std::int64_t> globalFrames(frames);
        for (auto& frame : globalFrames) frame += windowStartFrame;
        const auto decision = reconcileWindowSeam(
            previousTokens, *previousTimestamps, *wordStart, tokens, globalFrames, tokenTexts(tokens), previousTexts,
            tokenTexts(hypothesis.suppressedTokens), hypothesis.suppressedTimestamps, seamSlackFrames,
            seamToleranceFrames);
        if (decision.dropCurrent > 0) {
            dropFront(tokens, decision.dropCurrent);
            dropFront(frames, decision.dropCurrent);
            dropFront(confidences, decision.dropCurrent);
        }
        // The seam has already dealt with the last word, so the duplicate search compares only
        // with the tokens before it. Leaving it in could remove a genuine second utterance that
        // the seam chose to keep.
        baseTokens.resize(*wordStart);
        baseTimestamps->resize(*wordStart);
        dropPrevious = decision.dropPrevious;
        if (decision.dropPrevious > 0 || decision.dropCurrent > 0) {
            logger_.debug("Window seam: dropped " + std::to_string(decision.dropPrevious) +
                          " trailing previous token(s), " + std::to_string(decision.dropCurrent) +
                          " leading current token(s)");
        }
    }
    if (!baseTokens.empty() && !tokens.empty()) {
        std::optional<std::vector<std::int64_t>> matchFrames;
        if (baseTimestamps) {
            matchFrames = frames;
            for (auto& frame : *matchFrames) frame += windowStartFrame;
        }
        const auto tolerance = boundary.emissionStartFrame ? matchToleranceWithEmissionStart
                                                           : matchToleranceWithoutEmissionStart;
        auto [remaining, removed] = removeDuplicateTokenSequence(baseTokens, tokens, overlapSearchLength,
                                                                 baseTimestamps, matchFrames, tolerance,
                                                                 punctuationTokenIds());
        tokens = std::move(remaining);
        if (removed > 0) {
            dropFront(frames, removed);
            dropFront(confidences, removed);
        }
    }
    return {std::move(tokens), std::move(frames), std::move(confidences), encoderSequenceLength, dropPrevious};
}

}  // namespace coravox

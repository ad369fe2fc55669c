#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/foundation/text/sequence_match.h"

// The pure functions behind the window seams of the sliding-window recogniser: word boundaries
// over token texts, where a window starts emitting, which tokens on either side of a seam repeat
// the other side, and the removal of a repeated head. Frames are encoder frames.
namespace coravox::WindowSeams {

inline constexpr std::int64_t emissionMarginFrames = 5;
inline constexpr std::int64_t seamSlackFrames = 5;
inline constexpr std::int64_t seamToleranceFrames = 10;
inline constexpr std::int64_t overlapSearchLength = 12;
inline constexpr std::int64_t contiguousSearchLength = 15;
inline constexpr std::int64_t matchToleranceWithEmissionStart = 10;
inline constexpr std::int64_t matchToleranceWithoutEmissionStart = 25;

// Where the decoder starts emitting in a window (window frames).
struct EmissionBoundary {
    std::optional<std::int64_t> startFrame;
    std::optional<std::int64_t> emissionStartFrame;
    friend bool operator==(const EmissionBoundary&, const EmissionBoundary&) = default;
};

// Tokens to drop on either side of a window seam.
struct SeamDecision {
    std::int64_t dropPrevious = 0;
    std::int64_t dropCurrent = 0;
    friend bool operator==(const SeamDecision&, const SeamDecision&) = default;
};

// A word of token texts with the frame of its first token.
struct TimedWord {
    std::string text;
    std::int64_t frame = 0;
    friend bool operator==(const TimedWord&, const TimedWord&) = default;
};

// Word functions over token texts.
bool hasWordMarker(std::string_view text);
bool isPunctuationToken(std::string_view text);
bool isWordJoiner(std::string_view text);
bool isWordStart(std::span<const std::string> texts, std::size_t index);
std::size_t wordEndIndex(std::span<const std::string> texts, std::size_t start);
std::string normalizedWord(std::span<const std::string> texts);
std::vector<TimedWord> extractWords(std::span<const std::string> texts, const std::vector<std::int64_t>& frames,
                                    std::size_t limit);
std::vector<std::string> firstWordTokens(std::span<const std::string> texts);
std::optional<std::size_t> lastWordStartIndex(std::span<const std::string> texts);

EmissionBoundary computeEmissionBoundary(bool hasPrevious, const std::vector<std::int64_t>& previousTokens,
                                         const std::optional<std::vector<std::int64_t>>& previousTimestamps,
                                         std::int64_t windowStartFrame, std::optional<std::int64_t> wordStartFrame);

// Which trailing previous tokens the window replaces and which of its leading tokens repeat the
// previous ones. Every match pairs one window word or token with one previous one, in order, and
// with the nearest of the candidates of the same text: a word spoken twice in a row is two words,
// each kept once. A last word start of 0 is a lone previous word, which the window may replace
// whole.
SeamDecision reconcileWindowSeam(const std::vector<std::int64_t>& previousIds,
                                 const std::vector<std::int64_t>& previousFrames, std::size_t lastWordStart,
                                 const std::vector<std::int64_t>& currentIds,
                                 const std::vector<std::int64_t>& currentFrames,
                                 const std::vector<std::string>& currentTexts,
                                 const std::vector<std::string>& previousTexts,
                                 const std::vector<std::string>& suppressedTexts,
                                 const std::vector<std::int64_t>& suppressedFrames, std::int64_t slack,
                                 std::int64_t tolerance);

std::vector<TimedToken> makeTimedTokens(const std::vector<std::int64_t>& ids,
                                        const std::optional<std::vector<std::int64_t>>& frames);
bool timedTokensMatch(const TimedToken& a, const TimedToken& b, std::int64_t tolerance);

// The current ids without their duplicated head, and how many were removed. `boundarySearchFrames`
// bounds where a contiguous duplicate may start in the current ids; `debug` receives the lines
// that tell which match was found.
std::pair<std::vector<std::int64_t>, std::int64_t> removeDuplicateTokenSequence(
    const std::vector<std::int64_t>& previous, const std::vector<std::int64_t>& current, std::int64_t maxOverlap,
    const std::optional<std::vector<std::int64_t>>& previousFrames,
    const std::optional<std::vector<std::int64_t>>& currentFrames, std::int64_t tolerance,
    const std::optional<std::set<std::int64_t>>& punctuationTokenIds, std::int64_t boundarySearchFrames,
    const std::function<void(const std::string&)>& debug = {});

}  // namespace coravox::WindowSeams

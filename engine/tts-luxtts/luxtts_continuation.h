#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/tts-luxtts/luxtts_constants.h"
#include "engine/tts-luxtts/luxtts_synthesis_result.h"

namespace coravox {

// The LuxTTS continuation run: a long target is cut into spans that each fit the models' fixed
// shapes, every span after the first is spoken with the previous span's output as its prompt,
// spans that pause where the text gives no reason are drawn again, and the spans are joined.
// Everything but `run` and `runSpanPass` is a pure function of its arguments.
namespace LuxTtsContinuation {

using TokenId = std::int64_t;
using TokenSet = std::unordered_set<TokenId>;

// A half-open range of analysis windows.
struct Run {
    std::int64_t lowerBound = 0;
    std::int64_t upperBound = 0;
    friend bool operator==(const Run&, const Run&) = default;
};

struct SpeechRuns {
    // Runs of speech in increasing order.
    std::vector<Run> runs;
    // Samples per analysis window.
    std::int64_t windowSize = 1;
    friend bool operator==(const SpeechRuns&, const SpeechRuns&) = default;
};

struct TokenSets {
    // ",", ".", ";", ":", "!", "?" and "-", those the table holds.
    TokenSet pauses;
    // The pauses plus " ", if the table holds it.
    TokenSet breaks;
};

// Built once per synthesis from the tokenizer's token-to-id table.
TokenSets tokenSets(const std::unordered_map<std::string, TokenId>& tokenToId);

// Whether T target tokens fit one pass after a prompt of P frames and Q tokens.
bool fitsSinglePass(std::int64_t targetCount, std::int64_t promptFrames, std::int64_t promptCount,
                    double speed);
// The most target tokens a span may hold; at least 1.
std::int64_t spanTokenLimit(std::int64_t promptFrames, std::int64_t promptCount, double speed);
// Cuts `ids` into the fewest spans of at most `limit` (≥ 1) tokens, of balanced lengths, each
// cut preferably just after a break token.
std::vector<std::vector<TokenId>> balancedSpans(const std::vector<TokenId>& ids, std::int64_t limit,
                                                const TokenSet& breaks);
// Pause tokens of the span, not counting its closing punctuation.
std::int64_t expectedPauseCount(std::span<const TokenId> span, const TokenSet& pauses, const TokenSet& breaks);
// Places, as fractions of the text's grapheme clusters, of the pauses that its ellipses, quotes,
// parentheses, brackets and guillemets allow.
std::vector<double> pausePositions(std::string_view text);
// One allowance per span: how many of the positions fall into it.
std::vector<std::int64_t> distributePauseAllowance(const std::vector<std::int64_t>& spanLengths,
                                                   const std::vector<double>& positions);
// Cuts or zero-pads the samples to `frames` mel frames at 24 kHz.
void fitPromptLength(std::vector<float>& samples, std::int64_t frames);
// Whether the span's last token, past trailing spaces, is a pause token.
bool endsAtPause(std::span<const TokenId> span, const TokenSet& pauses, const TokenSet& breaks);
// Runs of 10 ms windows louder than 45 dB below the peak, at least 50 ms long.
SpeechRuns detectSpeechRuns(std::span<const float> samples, std::int64_t sampleRate);
// Gaps of at least 80 ms between consecutive runs.
std::int64_t interiorPauseCount(const std::vector<Run>& runs, std::int64_t windowSize, std::int64_t sampleRate);
// Appends `added` to `output`, blending the first `crossfade` samples of `added` into the
// output's tail linearly.
void appendCrossfaded(std::vector<float>& output, std::span<const float> added, std::int64_t crossfade);

// One pass of the synthesizer: (prompt ids, span ids, prompt samples at 24 kHz, seed, speed).
using Draw = std::function<LuxTtsSynthesisResult(const std::vector<TokenId>& promptIds,
                                                 const std::vector<TokenId>& spanIds,
                                                 const std::vector<float>& promptSamples, std::uint64_t seed,
                                                 float speed)>;
// Samples at a source rate to 24 kHz (the manager passes AudioConverter::resample).
using Resample = std::function<std::vector<float>(std::span<const float> samples, double sourceRate)>;

// The kept draw of one span.
struct SpanPass {
    LuxTtsSynthesisResult result;
    SpeechRuns speech;
    // Extra draws made for the span.
    std::int64_t redraws = 0;
    // Spurious pauses left in the kept draw.
    std::int64_t residualPauses = 0;
};

// Draws a span, and while it pauses more often than `allowed` allows and re-draws are left, draws
// it again with the next seeds; keeps the cleanest draw. Checks `stop` before every draw.
SpanPass runSpanPass(const Draw& draw, const std::vector<TokenId>& spanIds, const std::vector<TokenId>& promptIds,
                     const std::vector<float>& promptSamples, std::uint64_t seed, std::int64_t maxRedraws,
                     std::int64_t allowed, const std::string& label, float speed, const AppLogger& logger,
                     const std::stop_token& stop = {});

struct RunInput {
    // The prompt as read, at 24 kHz, not cut.
    std::vector<float> promptSamples;
    std::vector<TokenId> promptIds;
    std::vector<TokenId> targetIds;
    float speed = LuxTtsConstants::defaultSpeed;
    std::uint64_t seed = LuxTtsConstants::defaultSeed;
    std::int64_t maxRedraws = LuxTtsConstants::spuriousPauseRetries;
    std::vector<double> pausePositions;
};

// Plans the spans, runs one span pass each and joins them into one 48 kHz result. Throws
// LuxTtsError::inputTooLong for a prompt that leaves no room for a span, passes every error of a
// draw on, and throws platform::CancellationError when `stop` is requested before a draw.
LuxTtsSynthesisResult run(const RunInput& input, const std::unordered_map<std::string, TokenId>& tokenToId,
                          const Draw& draw, const Resample& resample, const AppLogger& logger,
                          const std::stop_token& stop = {});

}  // namespace LuxTtsContinuation

}  // namespace coravox

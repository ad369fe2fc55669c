/*
 * Turns target tokens into one stretch of audio, in a single pass when they fit the fixed model
 * shapes and otherwise as a chain of balanced spans. Each span is drawn through a callback,
 * checked for pauses the text does not explain, and drawn again with another seed if it has too
 * many. The audio and tokens of one span become the prompt of the next, so spans must run in order
 * and cannot be drawn in parallel. The pieces are trimmed near their speech edges and crossfaded
 * into the result.
 */
#include "engine/tts-luxtts/luxtts_continuation.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "engine/foundation/text/number_text.h"
#include "engine/tts-luxtts/luxtts_constants.h"
#include "engine/tts-luxtts/luxtts_mel_extractor.h"
#include "engine/tts-luxtts/luxtts_synthesizer.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/text/text.h"

namespace coravox::LuxTtsContinuation {

namespace {

// 10^(-45/10): the silence floor as a power ratio below the peak.
constexpr float luxTtsPauseFloorRatio = 3.1622778e-5f;
// 0.03 s at 48 kHz.
constexpr std::int64_t luxTtsCrossfadeSamples = 1440;

bool luxTtsContains(const TokenSet& set, TokenId id) { return set.find(id) != set.end(); }

std::int64_t luxTtsCeilPositive(double value) { return static_cast<std::int64_t>(std::ceil(value)); }

// Counts measured pauses beyond the allowed number. Three pauses with one allowed give 2; none
// with two allowed give 0, since a missing pause is no credit.
std::int64_t luxTtsSpuriousPauses(const LuxTtsSynthesisResult& result, const SpeechRuns& speech,
                                  std::int64_t allowed) {
    const std::int64_t pauses = interiorPauseCount(speech.runs, speech.windowSize, result.sampleRate);
    return std::max<std::int64_t>(0, pauses - allowed);
}

}  // namespace

// Looks up punctuation and space in the vocabulary; a token the vocabulary lacks is skipped, so
// either set may be empty.
TokenSets tokenSets(const std::unordered_map<std::string, TokenId>& tokenToId) {
    TokenSets sets;
    for (const char* token : {",", ".", ";", ":", "!", "?", "-"}) {
        if (const auto found = tokenToId.find(token); found != tokenToId.end()) sets.pauses.insert(found->second);
    }
    // Copied after the pauses are complete, so pauses are a subset of breaks. expectedPauseCount
    // needs this to strip closing punctuation along with spaces.
    sets.breaks = sets.pauses;
    if (const auto space = tokenToId.find(" "); space != tokenToId.end()) sets.breaks.insert(space->second);
    return sets;
}

// Tests the token limits first, then a frame estimate that scales the prompt's frames per token to
// the target. With 200 prompt frames, 50 prompt tokens and speed 1, 100 target tokens need 400
// frames: 600 in total is within 1024 and 400 is within the 555 vocoder bucket, so one pass is
// enough.
bool fitsSinglePass(std::int64_t targetCount, std::int64_t promptFrames, std::int64_t promptCount, double speed) {
    if (targetCount > LuxTtsConstants::continuationSpanTokens) return false;
    // The extra 1 keeps one of the 256 token slots free after prompt and target.
    if (promptCount + targetCount + 1 > LuxTtsConstants::maxTokens) return false;
    // The synthesizer reports such input itself.
    if (promptFrames < 1 || promptCount < 1 || !(speed > 0)) return true;
    const double ratio = static_cast<double>(promptFrames) / static_cast<double>(promptCount);
    const double estimated = std::ceil(static_cast<double>(targetCount) * ratio / speed);
    if (estimated + static_cast<double>(promptFrames) > static_cast<double>(LuxTtsConstants::maxFrames)) return false;
    return estimated <= static_cast<double>(LuxTtsConstants::vocoderBuckets.back());
}

// Gives the largest span that respects both the token slots and the frame budget. A prompt of 300
// frames and 50 tokens has 6 frames per token, so 468 / 6 = 78 tokens wins over the cap of 102.
std::int64_t spanTokenLimit(std::int64_t promptFrames, std::int64_t promptCount, double speed) {
    std::int64_t limit = std::min(LuxTtsConstants::maxTokens - 1 - promptCount, LuxTtsConstants::continuationSpanTokens);
    if (promptFrames >= 1 && promptCount >= 1 && speed > 0) {
        const double ratio = static_cast<double>(promptFrames) / static_cast<double>(promptCount);
        // The budget also has to leave room for the previous span as prompt: two spans of 468
        // frames take 936 of the 1024.
        const double byFrames =
            std::floor(speed * static_cast<double>(LuxTtsConstants::continuationSpanFrameBudget) / ratio);
        // Compared as doubles first: a huge speed would not fit an integer.
        if (byFrames < static_cast<double>(limit)) limit = static_cast<std::int64_t>(byFrames);
    }
    // A prompt of 255 or more tokens pushes the limit to zero or below. The result stays at least
    // 1, and run() then refuses it as shorter than the minimum span.
    return std::max<std::int64_t>(limit, 1);
}

// Splits ids into the fewest spans of at most limit tokens, near equal in length and cut after a
// break token where one is close. Order is kept and no token is lost. Ten tokens with limit 4 and
// no breaks become spans of 3, 4 and 3; an empty input gives no spans.
std::vector<std::vector<TokenId>> balancedSpans(const std::vector<TokenId>& ids, std::int64_t limit,
                                                const TokenSet& breaks) {
    const auto n = static_cast<std::int64_t>(ids.size());
    limit = std::max<std::int64_t>(limit, 1);
    if (n <= limit) {
        if (n == 0) return {};
        return {ids};
    }
    // Division rounded up: 10 tokens with limit 4 need (10 + 3) / 4 = 3 spans.
    const std::int64_t k = (n + limit - 1) / limit;
    const std::int64_t radius = std::max<std::int64_t>(limit, 4) / 4;
    std::vector<std::vector<TokenId>> spans;
    spans.reserve(static_cast<std::size_t>(k));
    std::int64_t start = 0;
    for (std::int64_t j = 0; j + 1 < k; ++j) {
        // The ideal cut is worked out again from what is left, so a cut that moved to reach a
        // break is evened out over the later spans.
        const std::int64_t remaining = k - j;
        const std::int64_t ideal =
            start + static_cast<std::int64_t>(std::round(static_cast<double>(n - start) / static_cast<double>(remaining)));
        // Cutting before lo would leave more tokens than the later spans can hold; cutting after
        // hi would exceed the limit or leave a later span empty. For 10 tokens and limit 4 the
        // first cut lies between 2 and 4.
        const std::int64_t lo = std::max(start + 1, n - (remaining - 1) * limit);
        const std::int64_t hi = std::min(start + limit, n - (remaining - 1));
        std::int64_t cut = -1;
        // e is the exclusive end of the span, so the token tested is the one at e - 1 and the
        // break stays with the span it closes.
        for (std::int64_t e = std::max(ideal - radius, lo); e <= std::min(ideal + radius, hi); ++e) {
            if (!luxTtsContains(breaks, ids[static_cast<std::size_t>(e - 1)])) continue;
            // The strict comparison keeps the earlier of two breaks that are equally far from the
            // ideal cut.
            if (cut < 0 || std::abs(e - ideal) < std::abs(cut - ideal)) cut = e;
        }
        // No break within the radius: cut at the ideal place, even inside a word, clamped so that
        // the length limits still hold.
        if (cut < 0) cut = std::min(std::max(ideal, lo), hi);
        spans.emplace_back(ids.begin() + start, ids.begin() + cut);
        start = cut;
    }
    spans.emplace_back(ids.begin() + start, ids.end());
    return spans;
}

// Counts the pause tokens inside a span. Trailing breaks are dropped first because silence at the
// end is not an interior pause: "Hi, you." expects 1, for the comma.
std::int64_t expectedPauseCount(std::span<const TokenId> span, const TokenSet& pauses, const TokenSet& breaks) {
    std::size_t end = span.size();
    while (end > 0 && luxTtsContains(breaks, span[end - 1])) --end;
    return std::count_if(span.begin(), span.begin() + static_cast<std::ptrdiff_t>(end),
                         [&](TokenId id) { return luxTtsContains(pauses, id); });
}

// Finds marks that may cause a pause but are not in the pause token set, and returns each as a
// fraction of the text length in graphemes. In "a... b" the dots start at index 1 of 6, giving
// 1/6. Empty text skips the loop, so the division by n is not reached.
std::vector<double> pausePositions(std::string_view text) {
    const std::vector<std::string> characters = platform::text::graphemes(text);
    const std::size_t n = characters.size();
    std::vector<double> positions;
    const auto position = [n](std::size_t i) { return static_cast<double>(i) / static_cast<double>(n); };
    std::size_t i = 0;
    while (i < n) {
        const std::string& c = characters[i];
        if (c == "." && i + 2 < n && characters[i + 1] == "." && characters[i + 2] == ".") {
            positions.push_back(position(i));
            // Skips all three dots so that an ellipsis counts as one pause; a lone full stop is
            // not recorded here.
            i += 3;
            continue;
        }
        if (c == "\u2026" || c == "\"" || c == "(" || c == ")" || c == "[" || c == "]" || c == "\u00AB" ||
            c == "\u00BB") {
            positions.push_back(position(i));
        }
        ++i;
    }
    return positions;
}

std::vector<std::int64_t> distributePauseAllowance(const std::vector<std::int64_t>& spanLengths,
                                                   const std::vector<double>& positions) {
    std::vector<std::int64_t> allowance(spanLengths.size(), 0);
    std::int64_t total = 0;
    for (const std::int64_t length : spanLengths) total += length;
    if (total < 1 || allowance.empty()) return allowance;
    for (const double p : positions) {
        // Kept as a double: a position outside [0, 1] must not overflow the conversion.
        const double target = std::trunc(p * static_cast<double>(total));
        // The last span is the fallback for a position of 1 or more, where no running sum exceeds
        // the target.
        std::size_t chosen = allowance.size() - 1;
        std::int64_t sum = 0;
        for (std::size_t s = 0; s < spanLengths.size(); ++s) {
            sum += spanLengths[s];
            // The comparison is strict, so an offset equal to a span's end belongs to the next
            // span: offset 40 with a first length of 40 goes to the second.
            if (static_cast<double>(sum) > target) {
                chosen = s;
                break;
            }
        }
        ++allowance[chosen];
    }
    return allowance;
}

// Cuts or zero-pads the samples to exactly 256 per frame, so 400 frames give 102400 samples. A
// negative count empties the vector.
void fitPromptLength(std::vector<float>& samples, std::int64_t frames) {
    const std::int64_t target = std::max<std::int64_t>(frames, 0) * LuxTtsConstants::hopLength;
    samples.resize(static_cast<std::size_t>(target), 0.0f);
}

// Skips trailing breaks that are not pauses, such as a space, and looks at the token before them.
// "Wait, " ends at a pause, "wait" does not, and neither does an empty span.
bool endsAtPause(std::span<const TokenId> span, const TokenSet& pauses, const TokenSet& breaks) {
    std::size_t end = span.size();
    while (end > 0 && luxTtsContains(breaks, span[end - 1]) && !luxTtsContains(pauses, span[end - 1])) --end;
    return end > 0 && luxTtsContains(pauses, span[end - 1]);
}

// Measures power in windows of about 10 ms and returns the loud stretches as half-open window
// ranges, with the window size needed to turn them back into samples. Silent input, or input
// shorter than one window, gives no runs.
SpeechRuns detectSpeechRuns(std::span<const float> samples, std::int64_t sampleRate) {
    if (sampleRate <= 0 || samples.empty()) return {{}, 1};
    const std::int64_t window = sampleRate >= 100 ? sampleRate / 100 : 1;
    const auto count = static_cast<std::int64_t>(samples.size());
    if (window > count) return {{}, window};
    float peak = 0.0f;
    for (const float sample : samples) peak = std::max(peak, std::fabs(sample));
    if (!(peak > 0.0f)) return {{}, window};

    // At 48 kHz a window is 480 samples, so 50 ms makes 2400 / 480 = 5 windows.
    const std::int64_t minRun = std::max<std::int64_t>(
        1, luxTtsCeilPositive(static_cast<double>(sampleRate) * 0.05 / static_cast<double>(window)));
    // Relative to the clip's own peak, so a quiet recording is judged like a loud one. The peak is
    // squared because it is compared with mean power.
    const float threshold = peak * peak * luxTtsPauseFloorRatio;
    // Rounds down, so leftover samples at the end that do not fill a window are not examined.
    const std::int64_t windows = count / window;

    SpeechRuns speech{{}, window};
    std::int64_t open = -1;
    const auto close = [&](std::int64_t upper) {
        // A run under the minimum is dropped, so a short click inside a silence does not split it
        // in two.
        if (upper - open >= minRun) speech.runs.push_back({open, upper});
        open = -1;
    };
    for (std::int64_t index = 0; index < windows; ++index) {
        const float* first = samples.data() + index * window;
        float sum = 0.0f;
        for (std::int64_t i = 0; i < window; ++i) sum += first[i] * first[i];
        const bool loud = sum / static_cast<float>(window) > threshold;
        if (loud && open < 0) open = index;
        if (!loud && open >= 0) close(index);
    }
    // Audio that is still loud at the end has no quiet window to close its run.
    if (open >= 0) close(windows);
    return speech;
}

// Counts gaps of at least 80 ms between neighbouring runs; silence before the first run and after
// the last is left out. At 48 kHz with windows of 480 samples the minimum is 8 windows, so a gap
// of 7 does not count.
std::int64_t interiorPauseCount(const std::vector<Run>& runs, std::int64_t windowSize, std::int64_t sampleRate) {
    if (runs.size() < 2) return 0;
    const double window = static_cast<double>(std::max<std::int64_t>(windowSize, 1));
    const std::int64_t minGap =
        std::max<std::int64_t>(1, luxTtsCeilPositive(static_cast<double>(sampleRate) *
                                                      LuxTtsConstants::pauseMinimumSeconds / window));
    std::int64_t pauses = 0;
    for (std::size_t i = 1; i < runs.size(); ++i) {
        if (runs[i].lowerBound - runs[i - 1].upperBound >= minGap) ++pauses;
    }
    return pauses;
}

// Blends the start of added into the end of output, so the result is shorter than the two lengths
// together: 5000 and 4000 samples with a fade of 1440 give 7560. added must not point into output,
// which may reallocate here.
void appendCrossfaded(std::vector<float>& output, std::span<const float> added, std::int64_t crossfade) {
    if (output.empty()) {
        output.assign(added.begin(), added.end());
        return;
    }
    if (added.empty()) return;
    const std::int64_t k = std::min({crossfade, static_cast<std::int64_t>(output.size()),
                                     static_cast<std::int64_t>(added.size())});
    if (k < 1) {
        output.insert(output.end(), added.begin(), added.end());
        return;
    }
    const std::size_t n = output.size();
    const auto overlap = static_cast<std::size_t>(k);
    // One overlapping sample is averaged, as the ramp below would divide zero by zero.
    if (k == 1) {
        output[n - 1] = (output[n - 1] + added[0]) / 2.0f;
    } else {
        for (std::size_t i = 0; i < overlap; ++i) {
            // Runs from 0 to 1 inclusive; an overlap of three uses weights 0, 0.5 and 1, starting
            // on the old sample and ending on the new one.
            const float t = static_cast<float>(i) / static_cast<float>(k - 1);
            float& sample = output[n - overlap + i];
            sample = t * added[i] + (1.0f - t) * sample;
        }
    }
    output.insert(output.end(), added.begin() + static_cast<std::ptrdiff_t>(overlap), added.end());
}

// Draws a span and repeats with new seeds until it has no spurious pause or maxRedraws is used up,
// keeping the draw with the fewest. Cancellation is checked before each draw. With maxRedraws at
// zero or below, the first draw is returned whatever it holds.
SpanPass runSpanPass(const Draw& draw, const std::vector<TokenId>& spanIds, const std::vector<TokenId>& promptIds,
                     const std::vector<float>& promptSamples, std::uint64_t seed, std::int64_t maxRedraws,
                     std::int64_t allowed, const std::string& label, float speed, const AppLogger& logger,
                     const std::stop_token& stop) {
    platform::throwIfCancelled(stop);
    SpanPass best;
    best.result = draw(promptIds, spanIds, promptSamples, seed, speed);
    best.speech = detectSpeechRuns(best.result.samples, best.result.sampleRate);
    best.residualPauses = luxTtsSpuriousPauses(best.result, best.speech, allowed);
    if (best.residualPauses == 0 || maxRedraws <= 0) return best;

    std::int64_t attempt = 1;
    while (true) {
        logger.info("LuxTTS " + label + ": " + std::to_string(best.residualPauses) + " spurious pause(s) beyond the " +
                    std::to_string(allowed) + " the text allows; re-drawing (attempt " + std::to_string(attempt) +
                    ")");
        platform::throwIfCancelled(stop);
        LuxTtsSynthesisResult again =
            draw(promptIds, spanIds, promptSamples, seed + static_cast<std::uint64_t>(attempt), speed);
        SpeechRuns speech = detectSpeechRuns(again.samples, again.sampleRate);
        const std::int64_t spurious = luxTtsSpuriousPauses(again, speech, allowed);
        // On a tie the earlier draw stays.
        if (spurious < best.residualPauses) {
            // Audio and runs must be replaced together, because run() uses the runs to find trim
            // points in these samples.
            best.result = std::move(again);
            best.speech = std::move(speech);
            best.residualPauses = spurious;
        }
        if (best.residualPauses == 0 || attempt >= maxRedraws) break;
        ++attempt;
    }
    if (best.residualPauses >= 1) {
        logger.warning("LuxTTS " + label + ": " + std::to_string(best.residualPauses) +
                       " spurious pause(s) remain after " + std::to_string(attempt) +
                       " re-draws; keeping the cleanest pass");
    }
    // Counts the extra draws made, not which one was kept: if attempt 1 of 3 was best but not free
    // of pauses, this is still 3.
    best.redraws = attempt;
    return best;
}

// Plans the spans, draws them in order and joins them. A failure or cancellation in any span
// leaves by exception, so no partial audio is returned.
LuxTtsSynthesisResult run(const RunInput& input, const std::unordered_map<std::string, TokenId>& tokenToId,
                          const Draw& draw, const Resample& resample, const AppLogger& logger,
                          const std::stop_token& stop) {
    const TokenSets sets = tokenSets(tokenToId);
    // The frames of the part of the prompt that the synthesizer keeps.
    const std::int64_t promptFrames = LuxTtsMelExtractor::frameCount(
        std::min(static_cast<std::int64_t>(input.promptSamples.size()), LuxTtsConstants::maxPromptSamples));
    const auto targetCount = static_cast<std::int64_t>(input.targetIds.size());
    const auto promptCount = static_cast<std::int64_t>(input.promptIds.size());

    std::vector<std::vector<TokenId>> plan;
    if (fitsSinglePass(targetCount, promptFrames, promptCount, input.speed)) {
        // An empty target is drawn too: the synthesizer reports it ("text produced no tokens").
        plan.push_back(input.targetIds);
    } else {
        const std::int64_t limit = spanTokenLimit(promptFrames, promptCount, input.speed);
        const double ratio = static_cast<double>(promptFrames) / static_cast<double>(std::max<std::int64_t>(promptCount, 1));
        // Reached when one pass does not fit. A prompt of 480 frames for 30 tokens has 16 frames
        // per token, above 12, and is refused here, although a short target with the same prompt
        // may still pass as a single draw.
        if (ratio > LuxTtsConstants::maxPromptFramesPerToken || limit < LuxTtsConstants::minimumSpanTokens) {
            throw LuxTtsError::inputTooLong(
                "prompt yields " + fixedText(ratio, 1) + " mel frames per token (plausible ≤ " +
                std::to_string(static_cast<std::int64_t>(LuxTtsConstants::maxPromptFramesPerToken)) +
                ") at speed " + floatTextWithPoint(input.speed) + ", leaving spans of " + std::to_string(limit) +
                " tokens (minimum " + std::to_string(LuxTtsConstants::minimumSpanTokens) +
                "); trim prompt silence or check that the transcript matches the clip");
        }
        plan = balancedSpans(input.targetIds, limit, sets.breaks);
        logger.info("LuxTTS continuation synthesis: " + std::to_string(targetCount) + " target tokens in " +
                    std::to_string(plan.size()) + " balanced spans (≤ " + std::to_string(limit) + " tokens each)");
    }

    std::vector<std::int64_t> lengths;
    lengths.reserve(plan.size());
    for (const auto& span : plan) lengths.push_back(static_cast<std::int64_t>(span.size()));
    // Has one entry per planned span in the same order, so allowance[j] belongs to plan[j].
    const std::vector<std::int64_t> allowance = distributePauseAllowance(lengths, input.pausePositions);

    LuxTtsSynthesisResult joined;
    joined.sampleRate = LuxTtsConstants::outputSampleRate;
    if (plan.empty()) return joined;

    const std::size_t spanCount = plan.size();
    std::vector<float> promptSamples = input.promptSamples;
    std::vector<TokenId> promptIds = input.promptIds;
    std::int64_t redraws = 0;
    std::int64_t residualPauses = 0;
    std::int64_t generatedFrames = 0;
    std::int64_t firstPromptFrames = 0;

    for (std::size_t j = 0; j < spanCount; ++j) {
        const std::vector<TokenId>& span = plan[j];
        const std::string label = "span " + std::to_string(j + 1) + "/" + std::to_string(spanCount);
        const std::int64_t allowed = expectedPauseCount(span, sets.pauses, sets.breaks) + allowance[j];
        // Spans start 64 seeds apart and redraws add the attempt number, so the ranges stay apart
        // for up to 63 redraws. From seed 42 with 3 redraws, span 1 uses 42 to 45 and span 2 uses
        // 106 to 109.
        const std::uint64_t seed = input.seed + LuxTtsConstants::continuationSeedStride * static_cast<std::uint64_t>(j);
        // Later spans are prompted with audio that already has the requested pace. At speed 2 a
        // prompt of 6 frames per token leads to about 3; applying the speed again would halve that
        // to 1.5.
        const float speed = j == 0 ? input.speed : 1.0f;

        SpanPass pass = runSpanPass(draw, span, promptIds, promptSamples, seed, input.maxRedraws, allowed, label,
                                    speed, logger, stop);
        redraws += pass.redraws;
        residualPauses += pass.residualPauses;
        generatedFrames += pass.result.generatedFrames;
        // Later prompts are generated audio that generatedFrames already counts, so the first
        // prompt alone is reported.
        if (j == 0) firstPromptFrames = pass.result.promptFrames;

        // A single pass is returned whole, with its edges untrimmed and its own frame counts.
        if (spanCount == 1) {
            pass.result.redraws = pass.redraws;
            pass.result.residualPauses = pass.residualPauses;
            return std::move(pass.result);
        }

        const std::vector<float>& samples = pass.result.samples;
        const auto m = static_cast<std::int64_t>(samples.size());
        const std::int64_t sampleRate = pass.result.sampleRate;
        // 30 ms, which is 1440 samples at 48 kHz and equals the crossfade. When both edges are
        // trimmed at full margin, the fade lies in the margins and does not blend detected speech.
        const auto margin = static_cast<std::int64_t>(static_cast<double>(sampleRate) *
                                                      LuxTtsConstants::continuationCrossfadeSeconds);
        const bool last = j + 1 == spanCount;
        std::int64_t start = 0;
        std::int64_t end = m;
        const auto& runs = pass.speech.runs;
        // Without detected speech there is nothing to trim against, so the whole pass is joined.
        if (!runs.empty()) {
            const std::int64_t window = pass.speech.windowSize;
            if (j > 0) start = std::min(m, std::max<std::int64_t>(0, runs.front().lowerBound * window - margin));
            // The tail is kept when the text ends in punctuation, since that silence is a wanted
            // pause, and on the last span, which has nothing after it.
            if (!last && !endsAtPause(span, sets.pauses, sets.breaks)) {
                end = std::min(m, runs.back().upperBound * window + margin);
            }
            // Keeps end - start from going negative, which would become a huge size in subspan
            // below.
            end = std::max(end, start);
        }
        appendCrossfaded(joined.samples,
                         std::span<const float>(samples).subspan(static_cast<std::size_t>(start),
                                                                 static_cast<std::size_t>(end - start)),
                         luxTtsCrossfadeSamples);

        if (!last) {
            try {
                // The untrimmed samples are used, because generatedFrames below describes the
                // whole pass and not the trimmed piece.
                promptSamples = resample(samples, static_cast<double>(sampleRate));
            } catch (const std::exception& error) {
                throw LuxTtsError::inferenceFailed("continuation prompt resample", error.what());
            }
            // The resampler may return a slightly different length; this makes the prompt match
            // the frames that were generated.
            fitPromptLength(promptSamples, pass.result.generatedFrames);
            // Has to change together with the audio: the tokens must be those spoken in the new
            // prompt, as frames per token are derived from the pair.
            promptIds = span;
        }
    }

    joined.promptFrames = firstPromptFrames;
    joined.generatedFrames = generatedFrames;
    joined.featuresLength = firstPromptFrames + generatedFrames;
    joined.redraws = redraws;
    joined.residualPauses = residualPauses;
    return joined;
}

}  // namespace coravox::LuxTtsContinuation

/*
 * Advances a streaming diarization state by one chunk. New embeddings enter a FIFO, its overflow
 * moves to a speaker cache, and a cache above its limit is compressed. streamingUpdate drives this
 * and returns the chunk's confirmed and tentative predictions; the silence profile is updated
 * before compression, which uses its mean. Compression scores every frame and speaker pair,
 * disables weak pairs, boosts the best and keeps the top ones. Embeddings are stored flat with D
 * values per frame and predictions with S, so lengths in frames must stay in step with the
 * vectors.
 */
#include "engine/diarization-streaming/sortformer_state_updater.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "engine/diarization-streaming/sortformer_error.h"

namespace coravox {

namespace {

// Used in two roles: as -log(0.5), which puts the zero of a score at a probability of one half,
// and as the weak boost.
constexpr float kLn2 = 0.6931472f;
constexpr float kTwoLn2 = 1.3862944f;
// Marks a frame and speaker pair as disabled. Adding a finite boost leaves it unchanged, so a
// disabled pair cannot come back.
constexpr float kNegInf = -std::numeric_limits<float>::infinity();
// Given to the silence slots, so they outrank all real scores.
constexpr float kPosInf = std::numeric_limits<float>::infinity();

std::string decimal(std::int64_t value) { return std::to_string(value); }

// Shared by the three checked operations below, which throw here where plain signed arithmetic
// would be undefined on overflow.
[[noreturn]] void sizesTooLarge() {
    throw SortformerError::invalidState("the sizes of this streaming update do not fit 64 bits");
}

std::int64_t add(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r)) sizesTooLarge();
    return r;
}

std::int64_t sub(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_sub_overflow(a, b, &r)) sizesTooLarge();
    return r;
}

std::int64_t mul(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_mul_overflow(a, b, &r)) sizesTooLarge();
    return r;
}

std::int64_t count(std::span<const float> values) { return static_cast<std::int64_t>(values.size()); }

// values[begin, end) clamped to what exists.
std::span<const float> slice(std::span<const float> values, std::int64_t begin, std::int64_t end) {
    const std::int64_t n = count(values);
    begin = std::clamp<std::int64_t>(begin, 0, n);
    end = std::clamp<std::int64_t>(end, begin, n);
    return values.subspan(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

void append(std::vector<float>& to, std::span<const float> values) { to.insert(to.end(), values.begin(), values.end()); }

void dropFront(std::vector<float>& values, std::int64_t n) {
    const auto drop = static_cast<std::size_t>(std::clamp<std::int64_t>(n, 0, static_cast<std::int64_t>(values.size())));
    values.erase(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(drop));
}

float clip(float value, float low, float high) { return std::min(std::max(value, low), high); }

// The Float product of a rate and a count, truncated toward zero; none when it is no integer.
std::optional<std::int64_t> truncatedProduct(float rate, std::int64_t count) {
    const float product = rate * static_cast<float>(count);
    // 2^63 is exact as a float but one too large for the integer, hence >= here; -2^63 still fits,
    // hence < there. The test comes before the cast because casting a float that is out of range
    // is undefined.
    constexpr float limit = 9.2233720368547758e18f;  // 2^63
    if (!std::isfinite(product) || product >= limit || product < -limit) return std::nullopt;
    // Truncation drops the fraction on either side of zero: 0.75 * 45 = 33.75 gives 33, and -1.5
    // gives -1.
    return static_cast<std::int64_t>(product);
}

}  // namespace

SortformerStateUpdater::SortformerStateUpdater(SortformerConfig config)
    : logger("SortformerStateUpdater"), config(std::move(config)) {}

std::vector<float> SortformerStateUpdater::applySigmoid(std::span<const float> values) {
    std::vector<float> out(values.size());
    // For a very negative input the exponential overflows to infinity and the result is 0, so no
    // special case is needed.
    for (std::size_t i = 0; i < values.size(); ++i) out[i] = 1.0f / (1.0f + std::exp(-values[i]));
    return out;
}

// Checks sizes first, then refreshes the FIFO predictions, appends the chunk's core, pops overflow
// into the cache and compresses if needed. The caller must pass predictions made for this very
// state, since rows are found by the current cache and FIFO lengths.
StreamingUpdateResult SortformerStateUpdater::streamingUpdate(SortformerStreamingState& state,
                                                              std::span<const float> chunk,
                                                              std::span<const float> preds,
                                                              std::int64_t leftContext,
                                                              std::int64_t rightContext) const {
    const std::int64_t S = config.numSpeakers;
    const std::int64_t D = config.preEncoderDims;
    const std::int64_t spk0 = state.spkcacheLength;
    const std::int64_t fifo0 = state.fifoLength;

    // Everything that would make the arithmetic below meaningless is refused before any change.
    if (D <= 0) {
        throw SortformerError::invalidState("a streaming update needs an embedding width above 0, not " + decimal(D));
    }
    if (S < 0) {
        throw SortformerError::invalidState("a streaming update needs a speaker count of 0 or more, not " +
                                            decimal(S));
    }
    if (leftContext < 0) {
        throw SortformerError::invalidState("a streaming update needs a left context of 0 or more frames, not " +
                                            decimal(leftContext));
    }
    if (spk0 < 0 || fifo0 < 0) {
        throw SortformerError::invalidState("speaker cache and FIFO lengths must not be negative, not " +
                                            decimal(spk0) + " and " + decimal(fifo0));
    }
    // Whole frames only; values after the last complete frame are ignored.
    const std::int64_t frames = count(chunk) / D;
    const std::int64_t contexts = add(leftContext, rightContext);
    if (frames < contexts) {
        throw SortformerError::insufficientChunkLength(
            "a chunk of " + decimal(frames) + " frames cannot hold its " + decimal(leftContext) + " left and " +
            decimal(rightContext) + " right context frames");
    }
    // The core is what remains between the contexts: 14 frames with 1 left and 7 right leave 6.
    // Just these enter the FIFO.
    const std::int64_t core = frames - contexts;
    const std::int64_t coreBegin = mul(leftContext, D);
    const std::int64_t coreEnd = mul(add(leftContext, core), D);
    // Prediction rows are ordered cache, FIFO, left context, core, right context. With 188 cached
    // and 40 queued frames and 1 frame of left context, base is 229, so a core of 6 takes rows 229
    // to 234 and a right context of 7 takes rows 235 to 241.
    const std::int64_t base = add(add(spk0, fifo0), leftContext);
    const std::int64_t confirmedBegin = mul(base, S);
    const std::int64_t confirmedEnd = mul(add(base, core), S);
    // Only a negative right context gets past the check above with a core the chunk cannot hold;
    // it fails below, where the look-ahead's end would be meaningless.
    const bool chunkHoldsCore = coreEnd <= count(chunk);
    const std::int64_t tentativeEnd = chunkHoldsCore ? mul(add(add(base, core), rightContext), S) : 0;
    const std::int64_t fifoNeeded = mul(add(spk0, fifo0), S);

    // Whether this call will compress the cache, so that a compression it cannot do fails now.
    const std::int64_t fifoAfter = add(fifo0, core);
    std::int64_t popCount = 0;
    if (chunkHoldsCore && fifoAfter > config.fifoLen) {
        // Pops at least a full update period, so that popping does not happen on every chunk, but
        // no more than the FIFO holds. With a limit of 40, 46 frames and a period of 30, the
        // overflow is 6 and 30 are popped, leaving 16.
        popCount = std::min(std::max(config.spkcacheUpdatePeriod, sub(fifoAfter, config.fifoLen)), fifoAfter);
        const std::int64_t cacheAfter = add(spk0, popCount);
        if (cacheAfter > config.spkcacheLen) {
            if (S == 0) {
                throw SortformerError::invalidState("the speaker cache cannot be compressed without speakers");
            }
            if (config.spkcacheLen < 0 || config.spkcacheSilFramesPerSpk < 0) {
                throw SortformerError::invalidState(
                    "the speaker cache cannot be compressed to " + decimal(config.spkcacheLen) + " frames with " +
                    decimal(config.spkcacheSilFramesPerSpk) + " silence frames per speaker");
            }
            // The results of these calls are dropped; they are made for their exceptions.
            // compressSpeakerCache repeats the same calculations once the state has changed, and a
            // failure there would leave it half updated.
            mul(add(cacheAfter, config.spkcacheSilFramesPerSpk), S);
            mul(config.spkcacheLen, D);
            cacheQuota();
        }
    }

    // The FIFO frames carry the newest predictions; the cache's are kept as they are.
    if (fifo0 > 0) {
        // An empty FIFO needs no refresh, and any stored predictions are then left alone.
        if (count(preds) < fifoNeeded) {
            throw SortformerError::insufficientPredsLength("Not enough predictions for FIFO in streaming update: " +
                                                           decimal(fifoNeeded) + " > " + decimal(count(preds)));
        }
        const auto refreshed = slice(preds, mul(spk0, S), fifoNeeded);
        state.fifoPreds = std::vector<float>(refreshed.begin(), refreshed.end());
    }

    // These checks run after the FIFO predictions were replaced but before embeddings or lengths
    // move. A caller that catches the error therefore finds the same frames, with newer
    // predictions for the FIFO.
    if (!chunkHoldsCore) {
        throw SortformerError::insufficientChunkLength("Not enough chunk embeddings for streaming update: " +
                                                       decimal(coreEnd) + " > " + decimal(count(chunk)));
    }
    if (count(preds) < confirmedEnd) {
        throw SortformerError::insufficientPredsLength("Not enough predictions for chunk in streaming update: " +
                                                       decimal(confirmedEnd) + " > " + decimal(count(preds)));
    }
    if (count(preds) < tentativeEnd) {
        throw SortformerError::insufficientPredsLength(
            "Not enough predictions for tentative predictions in streaming update: " + decimal(tentativeEnd) + " > " +
            decimal(count(preds)));
    }
    const auto confirmed = slice(preds, confirmedBegin, confirmedEnd);
    const auto tentative = slice(preds, confirmedEnd, tentativeEnd);

    // Embeddings, length and predictions of the FIFO grow together by the core; the context frames
    // are left out of all three.
    append(state.fifo, slice(chunk, coreBegin, coreEnd));
    state.fifoLength = fifoAfter;
    if (!state.fifoPreds) {
        state.fifoPreds = std::vector<float>(confirmed.begin(), confirmed.end());
    } else {
        append(*state.fifoPreds, confirmed);
    }

    if (popCount > 0) {
        const std::int64_t poppedValues = mul(popCount, D);
        const std::int64_t poppedPredValues = mul(popCount, S);
        // Copied and not viewed, because the front of the FIFO is erased below while these values
        // are still needed for the cache.
        const std::vector<float> poppedEmbeddings(
            state.fifo.begin(), state.fifo.begin() + std::min<std::int64_t>(poppedValues, count(state.fifo)));
        const std::vector<float> poppedPreds(
            state.fifoPreds->begin(),
            state.fifoPreds->begin() + std::min<std::int64_t>(poppedPredValues, count(*state.fifoPreds)));

        // Comes before the compression, so that the mean written into silence slots already
        // includes the frames popped now.
        updateSilenceProfile(state, poppedEmbeddings, poppedPreds, popCount);

        dropFront(state.fifo, poppedValues);
        dropFront(*state.fifoPreds, poppedPredValues);
        state.fifoLength -= popCount;

        append(state.spkcache, poppedEmbeddings);
        state.spkcacheLength = spk0 + popCount;
        // Until the first compression the cache has no predictions of its own, and none are
        // collected here.
        if (state.spkcachePreds) append(*state.spkcachePreds, poppedPreds);

        if (state.spkcacheLength > config.spkcacheLen) {
            // Built once, at the first compression, from this call's predictions for the cache.
            if (!state.spkcachePreds) {
                // Takes the rows for spk0, the cache length before this pop, because the
                // predictions passed in were made for that cache. The popped frames follow, which
                // matches the order of the embeddings.
                const auto cached = slice(preds, 0, mul(spk0, S));
                std::vector<float> created(cached.begin(), cached.end());
                append(created, poppedPreds);
                state.spkcachePreds = std::move(created);
            }
            compressSpeakerCache(state);
        }
    }

    // Confirmed and tentative rows are copied out, so the result does not depend on the caller's
    // prediction buffer.
    return StreamingUpdateResult(std::vector<float>(confirmed.begin(), confirmed.end()),
                                 std::vector<float>(tentative.begin(), tentative.end()), S);
}

// Adds popped frames that count as silence to a running mean embedding. The caller passes
// predictions and embeddings of the same frames in the same order.
void SortformerStateUpdater::updateSilenceProfile(SortformerStreamingState& state,
                                                  std::span<const float> poppedEmbeddings,
                                                  std::span<const float> poppedPreds, std::int64_t popCount) const {
    const std::int64_t S = std::max<std::int64_t>(config.numSpeakers, 0);
    const std::int64_t D = std::max<std::int64_t>(config.preEncoderDims, 0);
    auto& mean = state.meanSilenceEmbedding;
    for (std::int64_t i = 0; i < popCount; ++i) {
        float sum = 0.0f;
        const auto framePreds = slice(poppedPreds, i * S, (i + 1) * S);
        for (float p : framePreds) sum += p;
        // Speaker probabilities are summed over the frame, so several faint voices together can
        // lift it above the threshold. Written as a negation so that a NaN sum also skips the
        // frame.
        if (!(sum < config.silenceThreshold)) continue;
        const auto n = static_cast<float>(state.silenceFrameCount);
        const auto embedding = slice(poppedEmbeddings, i * D, (i + 1) * D);
        const std::size_t shared = std::min(mean.size(), embedding.size());
        // Updates the mean without keeping old frames: with n = 3, a mean of 2 and a new value of
        // 6, the result is (2 * 3 + 6) / 4 = 3. The count must rise after the loop, as all
        // dimensions share the same n.
        for (std::size_t d = 0; d < shared; ++d) mean[d] = (mean[d] * n + embedding[d]) / (n + 1.0f);
        state.silenceFrameCount += 1;
    }
}

// Splits the cache evenly and sets silence aside. For 188 frames, 4 speakers and 3 silence frames
// each, a speaker gets 47 - 3 = 44; rates of 0.75, 1.5 and 0.5 then give 33, 66 and 22.
SortformerStateUpdater::CacheQuota SortformerStateUpdater::cacheQuota() const {
    if (config.numSpeakers <= 0) {
        throw SortformerError::invalidState("cache quotas need at least one speaker, not " +
                                            decimal(config.numSpeakers));
    }
    CacheQuota quota;
    // May come out negative when the silence share exceeds the speaker's part of the cache. The
    // boosts are then skipped by their checks for a count above 0.
    quota.perSpeaker = sub(config.spkcacheLen / config.numSpeakers, config.spkcacheSilFramesPerSpk);
    const auto strong = truncatedProduct(config.strongBoostRate, quota.perSpeaker);
    const auto weak = truncatedProduct(config.weakBoostRate, quota.perSpeaker);
    const auto minPositive = truncatedProduct(config.minPosScoresRate, quota.perSpeaker);
    if (!strong || !weak || !minPositive) {
        throw SortformerError::invalidState("the cache boost rates give no frame counts for " +
                                            decimal(quota.perSpeaker) + " frames per speaker");
    }
    quota.strong = *strong;
    quota.weak = *weak;
    quota.minPositive = *minPositive;
    return quota;
}

void SortformerStateUpdater::compressSpeakerCache(SortformerStreamingState& state) const {
    // Without stored predictions there is nothing to rank by, so the cache stays as it is;
    // streamingUpdate creates them before calling.
    if (!state.spkcachePreds) return;
    const std::int64_t S = config.numSpeakers;
    const std::int64_t D = config.preEncoderDims;
    const std::int64_t L = config.spkcacheLen;
    const std::int64_t sil = config.spkcacheSilFramesPerSpk;
    const std::int64_t n = state.spkcacheLength;
    // Requires more frames than the limit, so this must not be called on a cache that already
    // fits.
    if (S <= 0 || D <= 0 || L < 0 || sil < 0 || n <= L) {
        throw SortformerError::invalidState("the speaker cache of " + decimal(n) + " frames cannot be compressed to " +
                                            decimal(L) + " with " + decimal(S) + " speakers, " + decimal(D) +
                                            " values per frame and " + decimal(sil) + " silence frames per speaker");
    }
    const CacheQuota quota = cacheQuota();
    const std::vector<float>& preds = *state.spkcachePreds;

    std::vector<float> scores = predictionScores(preds, n);
    // Disabling comes before the boosts; otherwise a boost could go to a pair that is about to be
    // dropped.
    disableLowScores(preds, scores, n, quota.minPositive);
    // Frames from position L onwards are the latest ones, and a positive boost favours them over
    // what the cache held before.
    for (std::int64_t t = L; t < n; ++t) {
        for (std::int64_t s = 0; s < S; ++s) scores[static_cast<std::size_t>(t * S + s)] += config.scoresBoostLatest;
    }
    // The strong boost runs first and the weak one ranks the raised scores. A pair chosen by both
    // gains 2 ln 2 + ln 2, about 2.08.
    if (quota.strong > 0) boostTopScores(scores, std::min(quota.strong, n), n, kTwoLn2);
    if (quota.weak > 0) boostTopScores(scores, std::min(quota.weak, n), n, kLn2);
    // Appends sil extra frames for all speakers at positive infinity, so they are sure of a place
    // as far as L allows. With 4 speakers and 3 such frames, 12 of 188 slots become silence and
    // 176 = 4 * 44 are left for speech.
    scores.resize(static_cast<std::size_t>(mul(add(n, sil), S)), kPosInf);

    const TopK chosen = topKIndices(scores, n + sil, L);

    // Built beside the old cache because rows are read from the old one in any order. Slots not
    // filled by a frame keep zero predictions.
    std::vector<float> cache(static_cast<std::size_t>(mul(L, D)), 0.0f);
    std::vector<float> cachePreds(static_cast<std::size_t>(mul(L, S)), 0.0f);
    const std::span<const float> oldCache = state.spkcache;
    const std::span<const float> oldPreds = preds;
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(chosen.indices.size()) && i < L; ++i) {
        auto row = cache.begin() + i * D;
        // A disabled slot gets the mean silence embedding; its predictions stay at 0 for all
        // speakers.
        if (chosen.disabled[static_cast<std::size_t>(i)]) {
            const auto mean = slice(state.meanSilenceEmbedding, 0, D);
            std::copy(mean.begin(), mean.end(), row);
            continue;
        }
        // A frame chosen for two speakers is copied twice, once in each speaker's part of the
        // cache.
        const std::int64_t f = chosen.indices[static_cast<std::size_t>(i)];
        const auto embedding = slice(oldCache, f * D, (f + 1) * D);
        std::copy(embedding.begin(), embedding.end(), row);
        const auto framePreds = slice(oldPreds, f * S, (f + 1) * S);
        std::copy(framePreds.begin(), framePreds.end(), cachePreds.begin() + i * S);
    }
    // Replaced last, since preds, oldCache and oldPreds still look into the state until here.
    state.spkcache = std::move(cache);
    state.spkcacheLength = L;
    state.spkcachePreds = std::move(cachePreds);
}

// Scores a pair by log(p) plus the sum of log(1 - q) over the other speakers, plus ln 2. A speaker
// alone at 0.9 gets log(1.8), about 0.59; with a second one also at 0.9 it is log(0.18), about
// -1.71. A positive score thus means clear speech by one speaker.
std::vector<float> SortformerStateUpdater::predictionScores(std::span<const float> preds,
                                                            std::int64_t frameCount) const {
    const std::int64_t S = std::max<std::int64_t>(config.numSpeakers, 0);
    const std::int64_t values = mul(std::max<std::int64_t>(frameCount, 0), S);
    const float thr = config.predScoreThreshold;
    std::vector<float> scores(static_cast<std::size_t>(values));
    std::vector<float> b(static_cast<std::size_t>(values));
    for (std::int64_t i = 0; i < values; ++i) {
        // A missing probability counts as 0.
        const float p = i < count(preds) ? preds[static_cast<std::size_t>(i)] : 0.0f;
        // The threshold is a floor under the probability and, in the next line, keeps 1 - p away
        // from 0, so that certain predictions do not turn into infinities.
        const float a = std::log(clip(p, thr, std::numeric_limits<float>::max()));
        b[static_cast<std::size_t>(i)] = std::log1p(-clip(p, 0.0f, 1.0f - thr));
        // Subtracts the speaker's own log(1 - p) here because the frame sum added below contains
        // it; the two cancel and leave the other speakers' terms.
        scores[static_cast<std::size_t>(i)] = (a - b[static_cast<std::size_t>(i)]) + kLn2;
    }
    // The divisor is at least 1, so zero speakers give an empty loop and not a division by zero.
    for (std::int64_t t = 0; t < values / std::max<std::int64_t>(S, 1); ++t) {
        float frameSum = 0.0f;
        for (std::int64_t s = 0; s < S; ++s) frameSum += b[static_cast<std::size_t>(t * S + s)];
        for (std::int64_t s = 0; s < S; ++s) scores[static_cast<std::size_t>(t * S + s)] += frameSum;
    }
    return scores;
}

// Disables pairs without speech, and overlapped speech for speakers who have enough clear frames
// without it.
void SortformerStateUpdater::disableLowScores(std::span<const float> preds, std::vector<float>& scores,
                                              std::int64_t frameCount, std::int64_t minPositive) const {
    const std::int64_t S = std::max<std::int64_t>(config.numSpeakers, 0);
    const std::int64_t frames = S > 0 ? std::min(frameCount, count(scores) / S) : 0;
    auto prob = [&](std::int64_t i) { return i < count(preds) ? preds[static_cast<std::size_t>(i)] : 0.0f; };
    std::vector<std::int64_t> positives(static_cast<std::size_t>(S), 0);
    for (std::int64_t t = 0; t < frames; ++t) {
        for (std::int64_t s = 0; s < S; ++s) {
            const std::int64_t i = t * S + s;
            // Counted in a pass of its own, so the decision for an early frame already knows the
            // speaker's total.
            if (prob(i) > 0.5f && scores[static_cast<std::size_t>(i)] > 0.0f) ++positives[static_cast<std::size_t>(s)];
        }
    }
    for (std::int64_t t = 0; t < frames; ++t) {
        for (std::int64_t s = 0; s < S; ++s) {
            const std::int64_t i = t * S + s;
            float& score = scores[static_cast<std::size_t>(i)];
            // A missing or NaN probability fails this comparison too and is disabled.
            if (!(prob(i) > 0.5f)) {
                score = kNegInf;
            } else if (score <= 0.0f && positives[static_cast<std::size_t>(s)] >= minPositive) {
                score = kNegInf;
            }
        }
    }
}

// Raises the k best scores of each speaker separately, so that a dominant speaker does not use up
// another's boosts.
void SortformerStateUpdater::boostTopScores(std::vector<float>& scores, std::int64_t k, std::int64_t frameCount,
                                            float addend) const {
    const std::int64_t S = std::max<std::int64_t>(config.numSpeakers, 0);
    if (S == 0 || k <= 0) return;
    const std::int64_t frames = std::min(frameCount, count(scores) / S);
    struct Ranked {
        float score;
        std::int64_t frame;
    };
    std::vector<Ranked> top;
    top.reserve(static_cast<std::size_t>(std::min(k, std::max<std::int64_t>(frames, 0))) + 1);
    for (std::int64_t s = 0; s < S; ++s) {
        top.clear();
        for (std::int64_t t = 0; t < frames; ++t) {
            const float score = scores[static_cast<std::size_t>(t * S + s)];
            // Disabled and NaN scores take no place, so a speaker with fewer than k usable frames
            // gets fewer boosts.
            if (!(score > kNegInf)) continue;
            // The list is sorted downwards, so its last entry is the one to beat; an equal score
            // does not displace an earlier frame.
            if (static_cast<std::int64_t>(top.size()) == k && !(score > top.back().score)) continue;
            // After every equal score: the earlier frame ranks first.
            const auto at = std::upper_bound(top.begin(), top.end(), score,
                                             [](float value, const Ranked& r) { return value > r.score; });
            top.insert(at, Ranked{score, t});
            if (static_cast<std::int64_t>(top.size()) > k) top.pop_back();
        }
        // Added after the scan is complete, so a raised score cannot influence the ranking it came
        // from.
        for (const Ranked& r : top) scores[static_cast<std::size_t>(r.frame * S + s)] += addend;
    }
}

// Picks the k best pairs over all speakers and returns exactly k slots, sorted by speaker and then
// by time. Slots for silence or without a usable score are flagged as disabled and have index 0.
SortformerStateUpdater::TopK SortformerStateUpdater::topKIndices(std::span<const float> scores,
                                                                 std::int64_t frameCount, std::int64_t k) const {
    TopK result;
    const std::int64_t S = config.numSpeakers;
    if (k <= 0) return result;
    if (S <= 0 || frameCount < 0) {
        throw SortformerError::invalidState("choosing cache frames needs at least one speaker and frame count 0 or "
                                            "more, not " + decimal(S) + " and " + decimal(frameCount));
    }
    const std::int64_t pairs = mul(frameCount, S);
    const std::int64_t chosenCount = std::min(k, pairs);
    struct Ranked {
        float score;
        std::int64_t flat;
    };
    std::vector<Ranked> top;
    top.reserve(static_cast<std::size_t>(chosenCount) + 1);
    if (chosenCount > 0) {
        // Flat indices rise speaker-major, so among equal scores the one met first wins.
        for (std::int64_t s = 0; s < S; ++s) {
            for (std::int64_t t = 0; t < frameCount; ++t) {
                const std::int64_t i = t * S + s;
                float score = i < count(scores) ? scores[static_cast<std::size_t>(i)] : kNegInf;
                // NaN would break the ordering that the search below relies on, so it ranks as
                // disabled.
                if (std::isnan(score)) score = kNegInf;
                if (static_cast<std::int64_t>(top.size()) == chosenCount && !(score > top.back().score)) continue;
                const auto at = std::upper_bound(top.begin(), top.end(), score,
                                                 [](float value, const Ranked& r) { return value > r.score; });
                // The position is stored speaker by speaker, unlike the scores, which go frame by
                // frame. With 200 frames, frame 50 of speaker 2 becomes 2 * 200 + 50 = 450.
                top.insert(at, Ranked{score, s * frameCount + t});
                if (static_cast<std::int64_t>(top.size()) > chosenCount) top.pop_back();
            }
        }
    }

    // Empty slots carry maxIndex and sort among the chosen by it; they are told apart by a flag,
    // not by their value, so a chosen index equal to maxIndex stays a frame.
    struct Entry {
        std::int64_t key;
        bool empty;
    };
    std::vector<Entry> entries(static_cast<std::size_t>(k), Entry{config.maxIndex, true});
    for (std::size_t i = 0; i < top.size(); ++i) {
        // Disabled pairs can get into the list when usable ones run short; their slots stay empty.
        // The list runs downwards, so the usable ones come first.
        if (top[i].score > kNegInf) entries[i] = Entry{top[i].flat, false};
    }
    // Puts each speaker's frames together in time order, which is the order the compressed cache
    // will have.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });

    const std::int64_t sil = std::max<std::int64_t>(config.spkcacheSilFramesPerSpk, 0);
    result.indices.resize(entries.size(), 0);
    result.disabled.resize(entries.size(), true);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].empty) continue;
        // Undoes the flattening: 450 % 200 = 50. With no frames at all, every entry is empty and
        // was skipped above, so the divisor is not 0 here.
        const std::int64_t frame = entries[i].key % frameCount;
        // The last sil frames are the appended silence. With 200 frames and 3 of silence, position
        // 398 is frame 198 of speaker 1, which is at least 197, so the slot stays disabled.
        if (frame >= frameCount - sil) continue;
        result.indices[i] = frame;
        result.disabled[i] = false;
    }
    return result;
}

}  // namespace coravox

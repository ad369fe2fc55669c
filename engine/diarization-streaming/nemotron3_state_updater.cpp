/*
 * Folds each chunk of a streaming speaker-diarization run into a bounded memory: a FIFO of recent
 * frames and a speaker cache of older ones, each frame held as an embedding plus one prediction
 * per speaker. update() checks its input, returns the high-resolution probabilities of the chunk's
 * core frames, appends those frames to the FIFO and moves the oldest FIFO frames into the cache.
 * When the cache would overflow, compressSpeakerCache() scores frames per speaker, boosts the best
 * ones and keeps the top scorers, with silence in the other slots. The updater's methods are
 * const; what changes between chunks lives in the caller's Nemotron3StreamingState, so the chunks
 * of one stream must arrive in order on the same state.
 */
#include "engine/diarization-streaming/nemotron3_state_updater.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <utility>

namespace coravox {

// Works in place, since each element is read before it is overwritten; logPredScores() passes the
// same buffer twice. The shorter span sets the count.
void elementwiseLog(std::span<const float> input, std::span<float> output) {
    const std::size_t count = std::min(input.size(), output.size());
    for (std::size_t i = 0; i < count; ++i) output[i] = std::log(input[i]);
}

namespace {

constexpr float nemotron3Ln2 = std::numbers::ln2_v<float>;
// Marks a frame and speaker pair that must not be selected. It is recognised by exact comparison
// and stays unchanged when a finite bonus is added.
constexpr float nemotron3MinusInfinity = -std::numeric_limits<float>::infinity();

// A negative frame count becomes zero before the cast, which would otherwise wrap it to a huge
// size.
std::size_t nemotron3Size(std::int64_t frames, std::int64_t width) {
    return static_cast<std::size_t>(std::max<std::int64_t>(frames, 0) * width);
}

// The boost counts are truncated products of a rate and the quota; anything
// that does not land in the integer range is a broken configuration.
std::int64_t nemotron3TruncatedCount(float value, const char* name) {
    const double truncated = std::trunc(static_cast<double>(value));
    // Held as a double because a float cannot represent this limit exactly and would round it up.
    const auto limit = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    // The range is tested before the cast below, because converting a non-finite or out-of-range
    // floating value to an integer is undefined. Negative values within the limit pass.
    if (!std::isfinite(truncated) || std::fabs(truncated) > limit) {
        throw Nemotron3Error::invalidState(std::string("the speaker cache ") + name + " is not a finite count");
    }
    return static_cast<std::int64_t>(truncated);
}

}  // namespace

// The buffers get their full capacity at once and keep that size; spkcacheLength and fifoLength
// tell how many leading frames are in use. update() refuses a state whose sizes differ from its
// own configuration.
Nemotron3StreamingState::Nemotron3StreamingState(const Nemotron3Config& config)
    : spkcache(nemotron3Size(config.spkcacheLen, Nemotron3Config::preEncoderDims), 0.0f),
      spkcachePreds(nemotron3Size(config.spkcacheLen, Nemotron3Config::numSpeakers), 0.0f),
      fifo(nemotron3Size(config.fifoLen, Nemotron3Config::preEncoderDims), 0.0f),
      fifoPreds(nemotron3Size(config.fifoLen, Nemotron3Config::numSpeakers), 0.0f) {}

// The silence embedding is not checked here: its length matters only once the cache has to be
// compressed, and update() tests it then.
Nemotron3StateUpdater::Nemotron3StateUpdater(Nemotron3Config config, std::vector<float> silenceEmbedding)
    : config(std::move(config)), silenceEmbedding(std::move(silenceEmbedding)) {}

// The predictions must cover, in this order, the L cached frames, the F FIFO frames, lc frames of
// left context and the chunk's core. chunkEmbeddings starts at the chunk's left context instead,
// so the two are indexed with different offsets.
Nemotron3ChunkResult Nemotron3StateUpdater::update(Nemotron3StreamingState& state,
                                                   std::span<const float> chunkEmbeddings,
                                                   std::int64_t chunkEncLength, std::span<const float> predictions,
                                                   std::span<const float> highResPredictions, std::int64_t lc,
                                                   std::int64_t rc) const {
    constexpr std::int64_t N = Nemotron3Config::numSpeakers;
    constexpr std::int64_t D = Nemotron3Config::preEncoderDims;
    constexpr std::int64_t U = Nemotron3Config::upsampleFactor;
    const std::int64_t cacheCapacity = std::max<std::int64_t>(config.spkcacheLen, 0);
    const std::int64_t fifoCapacity = std::max<std::int64_t>(config.fifoLen, 0);

    // Every check comes before the first write, so a refused update leaves the state as it was.
    if (state.spkcache.size() != nemotron3Size(cacheCapacity, D) ||
        state.spkcachePreds.size() != nemotron3Size(cacheCapacity, N) ||
        state.fifo.size() != nemotron3Size(fifoCapacity, D) ||
        state.fifoPreds.size() != nemotron3Size(fifoCapacity, N)) {
        throw Nemotron3Error::invalidState("the streaming state was not made for this configuration");
    }
    const std::int64_t L = state.spkcacheLength;
    const std::int64_t F = state.fifoLength;
    if (L < 0 || L > cacheCapacity || F < 0 || F > fifoCapacity) {
        throw Nemotron3Error::invalidState("speaker cache length " + std::to_string(L) + " or FIFO length " +
                                           std::to_string(F) + " is outside the buffers");
    }
    if (lc < 0 || rc < 0) {
        throw Nemotron3Error::invalidState("negative chunk context");
    }
    const std::int64_t coreFrames = config.chunkEncFrames() - lc - rc;
    if (coreFrames < 0) {
        throw Nemotron3Error::invalidState("the chunk contexts exceed the chunk");
    }
    // chunkEncLength includes the left context, and the right context never counts. With 10 chunk
    // frames, lc 1 and rc 2 the core is 7 frames: a length of 6 gives 5 valid frames, 12 gives 7,
    // and 1 gives none.
    const std::int64_t valid = std::min(std::max<std::int64_t>(chunkEncLength - lc, 0), coreFrames);

    // Compared frame by frame so that no product can overflow.
    const auto predFrames = static_cast<std::int64_t>(predictions.size() / N);
    const auto highResFrames = static_cast<std::int64_t>(highResPredictions.size() / (U * N));
    const auto embeddingFrames = static_cast<std::int64_t>(chunkEmbeddings.size() / D);
    const std::int64_t predStart = L + F;
    // lc and valid are bounded on their own first, so the sum in the last test stays small. The
    // two checks after this one rely on that as well.
    if (lc > predFrames || valid > predFrames || predStart + lc + valid > predFrames) {
        throw Nemotron3Error::invalidState("predictions hold " + std::to_string(predFrames) +
                                           " frames, fewer than the cache, the FIFO and the chunk");
    }
    if (predStart + lc + valid > highResFrames) {
        throw Nemotron3Error::invalidState("high-resolution predictions hold " + std::to_string(highResFrames) +
                                           " encoder frames, fewer than the cache, the FIFO and the chunk");
    }
    if (lc + valid > embeddingFrames) {
        throw Nemotron3Error::invalidState("chunk embeddings hold " + std::to_string(embeddingFrames) +
                                           " frames, fewer than the chunk");
    }

    const std::int64_t newFifo = F + valid;
    std::int64_t pop = 0;
    if (newFifo > fifoCapacity) {
        // At least the overflow leaves the FIFO, and normally a whole update period, so that pops
        // are rarer and larger. With capacity 40, F 38 and 6 new frames there are 44: a period of
        // 20 pops 20 and keeps 24, while a period of 100 is cut to 44 and empties the FIFO.
        pop = std::min(std::max(config.spkcacheUpdatePeriod, newFifo - fifoCapacity), newFifo);
    }
    // A chunk without new frames flushes the whole FIFO.
    if (valid == 0) pop = F;
    const std::int64_t newCache = L + pop;
    // After a first compression the cache counts as full, so from then on every pop of at least
    // one frame compresses again.
    const bool compress = newCache > cacheCapacity;
    if (compress) {
        if (silenceEmbedding.size() < static_cast<std::size_t>(D)) {
            throw Nemotron3Error::invalidState("the silence embedding holds " +
                                               std::to_string(silenceEmbedding.size()) + " values, fewer than " +
                                               std::to_string(D));
        }
        // This count becomes extra rows in compressSpeakerCache(); a negative one would cut real
        // frames off the score table instead.
        if (config.spkcacheSilFramesPerSpk < 0 || config.spkcacheSilFramesPerSpk > cacheCapacity) {
            throw Nemotron3Error::invalidState("silence frames per speaker outside the speaker cache");
        }
        // Called only for its exception. compressSpeakerCache() computes the same quota again, but
        // by then the FIFO has already been rewritten.
        cacheQuota();
    }

    const std::int64_t chunkPredStart = predStart + lc;
    Nemotron3ChunkResult result;
    result.numSpeakers = N;
    result.frameCount = valid * U;
    // Only the valid core frames are reported, U rows per encoder frame; both chunk contexts are
    // left out.
    result.probabilities.assign(highResPredictions.begin() + chunkPredStart * U * N,
                                highResPredictions.begin() + (chunkPredStart + valid) * U * N);

    // The FIFO with the chunk's core appended; its predictions always come from this run.
    std::vector<float> fifoEmb(nemotron3Size(newFifo, D));
    std::vector<float> fifoPredsAll(nemotron3Size(newFifo, N));
    std::copy_n(state.fifo.begin(), F * D, fifoEmb.begin());
    std::copy_n(chunkEmbeddings.begin() + lc * D, valid * D, fifoEmb.begin() + F * D);
    std::copy_n(predictions.begin() + L * N, F * N, fifoPredsAll.begin());
    std::copy_n(predictions.begin() + chunkPredStart * N, valid * N, fifoPredsAll.begin() + F * N);

    const std::int64_t kept = newFifo - pop;
    // Clearing first leaves zeros behind the kept frames. The old content is already in fifoEmb,
    // so nothing still needed is lost.
    std::fill(state.fifo.begin(), state.fifo.end(), 0.0f);
    std::fill(state.fifoPreds.begin(), state.fifoPreds.end(), 0.0f);
    std::copy_n(fifoEmb.begin() + pop * D, kept * D, state.fifo.begin());
    std::copy_n(fifoPredsAll.begin() + pop * N, kept * N, state.fifoPreds.begin());
    state.fifoLength = kept;

    if (!compress) {
        if (pop > 0) {
            std::copy_n(fifoEmb.begin(), pop * D, state.spkcache.begin() + L * D);
            std::copy_n(fifoPredsAll.begin(), pop * N, state.spkcachePreds.begin() + L * N);
            state.spkcacheLength = newCache;
        }
        return result;
    }

    std::vector<float> cacheEmb(nemotron3Size(newCache, D));
    std::vector<float> cachePreds(nemotron3Size(newCache, N));
    std::copy_n(state.spkcache.begin(), L * D, cacheEmb.begin());
    std::copy_n(fifoEmb.begin(), pop * D, cacheEmb.begin() + L * D);
    // Until the first compression the model's fresh view of the cache is the better one.
    if (state.spkcacheCompressed) {
        std::copy_n(state.spkcachePreds.begin(), L * N, cachePreds.begin());
    } else {
        std::copy_n(predictions.begin(), L * N, cachePreds.begin());
    }
    std::copy_n(fifoPredsAll.begin(), pop * N, cachePreds.begin() + L * N);

    Compressed compressed = compressSpeakerCache(cacheEmb, cachePreds, newCache);
    std::copy(compressed.embeddings.begin(), compressed.embeddings.end(), state.spkcache.begin());
    std::copy(compressed.predictions.begin(), compressed.predictions.end(), state.spkcachePreds.begin());
    // The compressed cache is full by construction, as slots without a chosen frame hold silence.
    state.spkcacheLength = cacheCapacity;
    state.spkcacheCompressed = true;
    return result;
}

Nemotron3StateUpdater::CacheQuota Nemotron3StateUpdater::cacheQuota() const {
    // The division is an integer one, so a remainder of cache frames belongs to no speaker's
    // quota. The quota turns negative when the silence frames exceed a speaker's share;
    // boostTopkScores() then does nothing for counts below 1.
    const auto quota = static_cast<float>(config.spkcacheLen / Nemotron3Config::numSpeakers -
                                          config.spkcacheSilFramesPerSpk);
    // Fractions are dropped: a quota of 44 with a rate of 0.75 gives 33, and with a rate of 0.33
    // it gives 14, not 15.
    return {nemotron3TruncatedCount(config.strongBoostRate * quota, "strong boost"),
            nemotron3TruncatedCount(config.weakBoostRate * quota, "weak boost"),
            nemotron3TruncatedCount(quota * config.minPosScoresRate, "positive minimum")};
}

// Reduces frameCount frames to exactly cacheCapacity rows. The steps depend on their order: low
// scores are disabled before any bonus can lift them, and the silence rows are added after
// boosting so that they take no speaker's bonus.
Nemotron3StateUpdater::Compressed Nemotron3StateUpdater::compressSpeakerCache(const std::vector<float>& embeddings,
                                                                               const std::vector<float>& predictions,
                                                                               std::int64_t frameCount) const {
    constexpr std::int64_t N = Nemotron3Config::numSpeakers;
    constexpr std::int64_t D = Nemotron3Config::preEncoderDims;
    const std::int64_t cacheCapacity = std::max<std::int64_t>(config.spkcacheLen, 0);
    const std::int64_t silFrames = config.spkcacheSilFramesPerSpk;

    const CacheQuota quota = cacheQuota();

    std::vector<float> scores = logPredScores(predictions, frameCount);
    disableLowScores(predictions, scores, frameCount, quota.minPositive);
    if (config.scoresBoostLatest > 0 && frameCount > cacheCapacity) {
        // Frames from cacheCapacity on were just popped from the FIFO, since the old cache never
        // holds more than that. The bonus favours them over older frames.
        for (std::int64_t t = cacheCapacity; t < frameCount; ++t) {
            for (std::int64_t s = 0; s < N; ++s) {
                float& score = scores[t * N + s];
                if (score != nemotron3MinusInfinity) score += config.scoresBoostLatest;
            }
        }
    }
    // The weak pass ranks the scores already raised by the strong one, so a frame can collect both
    // bonuses, 3 ln 2 in total.
    boostTopkScores(scores, frameCount, quota.strongK, 2.0f);
    boostTopkScores(scores, frameCount, quota.weakK, 1.0f);

    const std::int64_t paddedCount = frameCount + silFrames;
    // Each added row is infinite for every speaker and therefore beats all real frames. This
    // reserves silFrames slots per speaker for silence, as long as they fit into the cache.
    scores.resize(nemotron3Size(paddedCount, N), std::numeric_limits<float>::infinity());
    const TopK chosen = topkIndices(scores, paddedCount, cacheCapacity);

    Compressed out;
    out.embeddings.assign(nemotron3Size(cacheCapacity, D), 0.0f);
    out.predictions.assign(nemotron3Size(cacheCapacity, N), 0.0f);
    for (std::int64_t i = 0; i < cacheCapacity; ++i) {
        float* embeddingRow = out.embeddings.data() + i * D;
        // The prediction row stays zero for silence. In the next compression a prediction of 0 is
        // not above 0.5, so disableLowScores() rules the row out and old silence is not picked as
        // speech.
        if (chosen.silent[i]) {
            std::copy_n(silenceEmbedding.begin(), D, embeddingRow);
            continue;
        }
        const std::int64_t frame = chosen.frames[i];
        // One frame can be chosen for two speakers and then fills two rows, one in each speaker's
        // group.
        std::copy_n(embeddings.begin() + frame * D, D, embeddingRow);
        std::copy_n(predictions.begin() + frame * N, N, out.predictions.begin() + i * N);
    }
    return out;
}

// The score of speaker s is ln(2 · p_s · product of (1 - p_j) over the other speakers), so it is
// positive only when s is likely to be talking alone. With a floor below these values, p_s 0.9 and
// the others at 0 give ln 1.8, about 0.59; a second speaker at 0.9 gives ln 0.18, about -1.71.
std::vector<float> Nemotron3StateUpdater::logPredScores(const std::vector<float>& predictions,
                                                        std::int64_t frameCount) const {
    constexpr std::int64_t N = Nemotron3Config::numSpeakers;
    const std::size_t count = nemotron3Size(frameCount, N);
    const float floor = config.predScoreThreshold;
    const float largest = std::numeric_limits<float>::max();

    std::vector<float> positive(count);
    std::vector<float> negative(count);
    for (std::size_t i = 0; i < count; ++i) {
        // A positive floor keeps the logarithm finite for probabilities of exactly 0 or 1, and the
        // upper bound does so for infinite input.
        positive[i] = std::min(std::max(predictions[i], floor), largest);
        negative[i] = std::min(std::max(1.0f - predictions[i], floor), largest);
    }
    elementwiseLog(positive, positive);
    elementwiseLog(negative, negative);

    std::vector<float> scores(count);
    for (std::int64_t t = 0; t < frameCount; ++t) {
        const float* a = positive.data() + t * N;
        const float* b = negative.data() + t * N;
        float absentSum = 0.0f;
        for (std::int64_t s = 0; s < N; ++s) absentSum += b[s];
        // absentSum contains the speaker's own b[s], so subtracting it leaves the sum over the
        // others.
        for (std::int64_t s = 0; s < N; ++s) scores[t * N + s] = a[s] - b[s] + absentSum + nemotron3Ln2;
    }
    return scores;
}

// Drops every pair predicted at 0.5 or less. Pairs above 0.5 with a score of zero or less,
// typically overlapping speech, are dropped only for speakers who have at least minPositive better
// frames; a speaker with too few keeps them as a fallback.
void Nemotron3StateUpdater::disableLowScores(const std::vector<float>& predictions, std::vector<float>& scores,
                                             std::int64_t frameCount, std::int64_t minPositive) const {
    constexpr std::int64_t N = Nemotron3Config::numSpeakers;
    std::int64_t positiveCount[N] = {};
    // Counting needs a pass of its own, because the second pass compares against each speaker's
    // total over all frames.
    for (std::int64_t t = 0; t < frameCount; ++t) {
        for (std::int64_t s = 0; s < N; ++s) {
            if (predictions[t * N + s] > 0.5f && scores[t * N + s] > 0.0f) ++positiveCount[s];
        }
    }
    for (std::int64_t t = 0; t < frameCount; ++t) {
        for (std::int64_t s = 0; s < N; ++s) {
            float& score = scores[t * N + s];
            if (predictions[t * N + s] <= 0.5f) {
                score = nemotron3MinusInfinity;
            } else if (score <= 0.0f && positiveCount[s] >= minPositive) {
                score = nemotron3MinusInfinity;
            }
        }
    }
}

// Adds factor · ln 2 to the k best frames of each speaker, which in the log domain doubles the
// underlying value factor times. Disabled frames are skipped and take no place, so a speaker may
// receive fewer than k bonuses.
void Nemotron3StateUpdater::boostTopkScores(std::vector<float>& scores, std::int64_t frameCount, std::int64_t k,
                                            float factor) const {
    constexpr std::int64_t N = Nemotron3Config::numSpeakers;
    if (frameCount < 1 || k < 1) return;
    k = std::min(k, frameCount);
    const float bonus = factor * nemotron3Ln2;
    // Frames of one speaker, by descending score; earlier frames first among equals.
    std::vector<std::int64_t> best;
    // One spare place, because a new entry is inserted before the worst one is removed.
    best.reserve(static_cast<std::size_t>(k) + 1);
    for (std::int64_t s = 0; s < N; ++s) {
        best.clear();
        for (std::int64_t t = 0; t < frameCount; ++t) {
            const float score = scores[t * N + s];
            if (score == nemotron3MinusInfinity) continue;
            const bool full = static_cast<std::int64_t>(best.size()) == k;
            // The list is sorted, so its last entry is the lowest. An equal score does not
            // displace it.
            if (full && !(score > scores[best.back() * N + s])) continue;
            // After every entry whose score is at least this one.
            std::size_t low = 0;
            std::size_t high = best.size();
            while (low < high) {
                const std::size_t mid = (low + high) / 2;
                if (scores[best[mid] * N + s] >= score) {
                    low = mid + 1;
                } else {
                    high = mid;
                }
            }
            // With scores 3, 2, 2, 1 in the list, a new 2 goes in at position 3, after its equals;
            // if k is 4, the 1 then drops out.
            best.insert(best.begin() + static_cast<std::ptrdiff_t>(low), t);
            if (static_cast<std::int64_t>(best.size()) > k) best.pop_back();
        }
        // The bonus is added only after the scan, since the list compares through scores and a
        // changed value would upset the ranking.
        for (const std::int64_t t : best) scores[t * N + s] += bonus;
    }
}

// Picks the k best pairs over all speakers together and returns k slots, grouped by speaker and in
// time order within each group. frameCount includes the silence rows at the end.
Nemotron3StateUpdater::TopK Nemotron3StateUpdater::topkIndices(const std::vector<float>& scores,
                                                               std::int64_t frameCount, std::int64_t k) const {
    constexpr std::int64_t N = Nemotron3Config::numSpeakers;
    const std::int64_t maxIndex = Nemotron3Config::maxIndex;
    const std::int64_t kept = std::min(k, frameCount * N);

    // Walked speaker-major, so flat indices only grow: a pair joins a full list
    // only with a strictly higher score, and among equals the earlier pair ranks first.
    struct Pair {
        float score;
        std::int64_t flat;
    };
    std::vector<Pair> best;
    best.reserve(static_cast<std::size_t>(std::max<std::int64_t>(kept, 0)) + 1);
    if (kept > 0) {
        for (std::int64_t s = 0; s < N; ++s) {
            for (std::int64_t t = 0; t < frameCount; ++t) {
                const float score = scores[t * N + s];
                const bool full = static_cast<std::int64_t>(best.size()) == kept;
                if (full && !(score > best.back().score)) continue;
                std::size_t low = 0;
                std::size_t high = best.size();
                while (low < high) {
                    const std::size_t mid = (low + high) / 2;
                    if (best[mid].score >= score) {
                        low = mid + 1;
                    } else {
                        high = mid;
                    }
                }
                best.insert(best.begin() + static_cast<std::ptrdiff_t>(low), Pair{score, s * frameCount + t});
                if (static_cast<std::int64_t>(best.size()) > kept) best.pop_back();
            }
        }
    }

    const auto count = static_cast<std::size_t>(std::max<std::int64_t>(k, 0));
    std::vector<std::int64_t> indices(count, maxIndex);
    for (std::size_t i = 0; i < best.size(); ++i) {
        // Disabled pairs can enter the list when there are too few usable ones. Their slots keep
        // maxIndex, which must not equal a real flat index, and become silence.
        if (best[i].score > nemotron3MinusInfinity) indices[i] = best[i].flat;
    }
    // Sorting replaces the order by score with the order by flat index, that is by speaker and
    // then by frame.
    std::sort(indices.begin(), indices.end());

    TopK out;
    out.frames.assign(count, 0);
    out.silent.assign(count, false);
    const std::int64_t firstPlaceholder = frameCount - config.spkcacheSilFramesPerSpk;
    for (std::size_t i = 0; i < count; ++i) {
        if (indices[i] == maxIndex) {
            out.silent[i] = true;
            continue;
        }
        // The remainder removes the speaker part. With 10 rows of which 2 are silence, index 13 is
        // frame 3 of speaker 1, while index 18 is row 8, a placeholder, and yields silence.
        const std::int64_t frame = indices[i] % frameCount;
        if (frame >= firstPlaceholder) {
            out.silent[i] = true;
        } else {
            out.frames[i] = frame;
        }
    }
    return out;
}

}  // namespace coravox

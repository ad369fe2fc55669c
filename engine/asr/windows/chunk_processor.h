#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "engine/asr/windows/chunk_seam_merging.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/core/asr_result.h"
#include "engine/foundation/audio/audio_sample_source.h"
#include "engine/foundation/core/language.h"

namespace coravox {

class AsrManager;

// Transcribes audio longer than one model window: overlapping chunks planned
// at quiet points, decoded concurrently on a pool of recognition managers,
// each from a fresh decoder state, and joined at their seams.
class ChunkProcessor {
public:
    struct ChunkStartDecision {
        std::int64_t start = 0;  // first sample of the chunk's own audio
        bool useWarmupPrefix = false;

        friend bool operator==(const ChunkStartDecision&, const ChunkStartDecision&) = default;
    };

    struct TaskResult {
        std::int64_t index = 0;  // chunk number in dispatch order
        std::vector<ChunkToken> tokens;
        std::int64_t workerIndex = 0;
    };

    // Samples of a chunk (A), the stride between chunk starts (B), the left
    // mel context of later chunks (C) and the warm-up prefix (D).
    struct ChunkGeometry {
        std::int64_t chunkSamples = 0;
        std::int64_t strideSamples = 0;
        std::int64_t melContextSamples = 0;
        std::int64_t warmupPrefixSamples = 0;

        friend bool operator==(const ChunkGeometry&, const ChunkGeometry&) = default;
    };

    // What the plan depends on of the loaded model.
    struct ModelTraits {
        bool melChunkContext = true;
        bool versionKnown = false;
        bool v3Family = false;               // v3, redux, ultra, phonon2
        bool trimsTrailingSilence = false;  // the v3 family and tdtJa
    };

    struct QuietBoundary {
        std::int64_t position = 0;
        float minimumEnergy = 0;
        float medianEnergy = 0;
    };

    static constexpr std::int64_t frameSamples = 1280;  // one encoder frame
    static constexpr std::int64_t modelInputSamples = 240000;
    // Down to whole encoder frames.
    static constexpr std::int64_t floorToFrame(std::int64_t samples) { return samples / frameSamples * frameSamples; }

    using ProgressHandler = std::function<void(double)>;
    // Decoders of the pool's workers, each used by one chunk at a time.
    using WorkerDecoders = std::vector<ChunkWindowDecoder>;

    ChunkProcessor(std::shared_ptr<const AudioSampleSource> sampleSource, std::int64_t totalSamples, AppLogger logger,
                   double overlapSeconds, std::int64_t melContextSamples, std::int64_t noMelWarmupPrefixFrames);

    // The processor every caller builds over a source: 2 s overlap, 1280
    // samples of mel context, no warm-up prefix.
    static ChunkProcessor forSource(std::shared_ptr<const AudioSampleSource> sampleSource);

    const AudioSampleSource& sampleSource() const { return *sampleSource_; }
    std::int64_t totalSamples() const { return totalSamples_; }
    double overlapSeconds() const { return overlapSeconds_; }
    std::int64_t melContextSamples() const { return melContextSamples_; }
    std::int64_t noMelWarmupPrefixFrames() const { return noMelWarmupPrefixFrames_; }

    // The whole transcription on `manager` and its worker clones; the
    // processing time is measured from `startTime`. Throws the first chunk
    // error, or platform::CancellationError once `stop` is requested.
    ASRResult process(AsrManager& manager, std::chrono::steady_clock::time_point startTime,
                      const ProgressHandler& progressHandler, std::optional<Language> language,
                      std::stop_token stop = {}) const;

    // --- Geometry and plan ---
    std::int64_t chunkWindowSamples(bool melChunkContext) const;
    std::int64_t overlapSamples(std::int64_t chunkLength) const;
    ChunkGeometry chunkGeometry(bool melChunkContext, bool v3Family) const;
    std::vector<ChunkStartDecision> chunkPlan(const ModelTraits& traits) const;
    std::vector<ChunkStartDecision> uniformChunkStarts(std::int64_t stride) const;
    std::vector<ChunkStartDecision> quietChunkStarts(std::int64_t chunkLength, std::int64_t stride,
                                                     bool allowWarmup) const;
    QuietBoundary quietestBoundary(std::int64_t centreFrame, std::int64_t radiusFrames, std::int64_t lowerBound,
                                   std::int64_t upperBound, std::int64_t halfWindow) const;
    bool speechFollows(std::int64_t position) const;
    // The end of the audio without its trailing quiet 80 ms blocks; the full
    // length when every block is quiet.
    std::int64_t effectiveEndSample() const;
    std::vector<float> readSamples(std::int64_t offset, std::int64_t count) const;

    // The chunk decodes of a plan on the workers, at most one chunk per
    // worker at a time, freed workers reused first in first out. Returns one
    // token list per dispatched chunk, in chunk order.
    std::vector<std::vector<ChunkToken>> decodeChunks(const WorkerDecoders& workers, const ModelTraits& traits,
                                                      const ProgressHandler& progressHandler,
                                                      std::stop_token stop) const;

    // Joins chunk token lists: one list only made monotonic; two or more
    // merged at the seams, made monotonic, rid of case-variant repeats and,
    // with a repair decoder, repaired where voiced gaps were left.
    struct GapRepair {
        ChunkWindowDecoder decoder;
        double minGapSeconds = 1.5;
    };
    std::vector<ChunkToken> joinChunkTokens(const std::vector<std::vector<ChunkToken>>& lists,
                                            const ChunkVocabulary& vocabulary,
                                            const std::optional<GapRepair>& repair) const;

    // A decoder that runs windows on `worker`, each from a fresh decoder
    // state, padded to `modelInputSamples`.
    static ChunkWindowDecoder windowDecoder(AsrManager& worker, std::int64_t decoderLayers,
                                            std::int64_t modelInputSamples, std::optional<Language> language);

    // --- Dual-decode arbitration ---
    // Decodes the opening chunks under three plans, keeps the plan the probe
    // favours for the rest, and builds the result on `asrManager`; only the
    // first worker decodes.
    ASRResult processWithDualDecodeArbitration(AsrManager& asrManager, const std::vector<AsrManager*>& workers,
                                               std::int64_t decoderLayers, std::int64_t modelInputSamples,
                                               std::chrono::steady_clock::time_point startTime,
                                               const ProgressHandler& progressHandler,
                                               std::optional<Language> language, std::stop_token stop = {}) const;
    // The arbitration's merged tokens, sorted by time, decoded with `decoder`.
    std::vector<ChunkToken> dualDecodeTokens(const ChunkWindowDecoder& decoder, const ChunkVocabulary& vocabulary,
                                             const ProgressHandler& progressHandler, std::stop_token stop) const;
    // One chunk from `start` with a warm-up prefix of `warmupSamples`; the
    // chunk that reaches the end is cut at `effectiveEnd`.
    std::vector<ChunkToken> decodeProbeChunk(std::int64_t start, std::int64_t chunkSamples,
                                             std::int64_t warmupSamples, std::int64_t effectiveEnd,
                                             const ChunkWindowDecoder& decoder) const;
    static void reportProgress(std::int64_t index, const ProgressHandler& progressHandler, std::int64_t total);

    // --- Seams (on this processor's overlap and source) ---
    static std::optional<WordStartSet> wordStartTokenIds(const ChunkVocabulary& vocabulary) {
        return ChunkSeamMerger::wordStartTokenIds(vocabulary);
    }
    static std::optional<CaseFoldedMap> caseFoldedTokenMap(const ChunkVocabulary& vocabulary) {
        return ChunkSeamMerger::caseFoldedTokenMap(vocabulary);
    }
    static std::vector<ChunkToken> enforceMonotonicTimestamps(std::vector<ChunkToken> tokens) {
        return ChunkSeamMerger::enforceMonotonicTimestamps(std::move(tokens));
    }
    std::vector<ChunkToken> mergeChunkTokens(const std::vector<ChunkToken>& left, const std::vector<ChunkToken>& right,
                                             const std::optional<WordStartSet>& wordStarts,
                                             const std::optional<CaseFoldedMap>& caseFolded) const {
        return merger_.mergeChunkTokens(left, right, wordStarts, caseFolded);
    }
    std::vector<ChunkToken> wordLevelSeamMerge(const std::vector<ChunkToken>& tokens,
                                               const ChunkVocabulary& vocabulary) const {
        return merger_.wordLevelSeamMerge(tokens, vocabulary);
    }
    float estimateSilenceThreshold() const { return ChunkSeamMerger::estimateSilenceThreshold(*sampleSource_); }
    std::vector<ChunkToken> repairSeamGaps(std::vector<ChunkToken> tokens, AsrManager& worker,
                                           std::int64_t decoderLayers, std::int64_t maxModelSamples,
                                           const std::optional<WordStartSet>& wordStarts,
                                           const ChunkVocabulary& vocabulary, std::optional<Language> language,
                                           double minGapSeconds, float silenceThreshold) const;

private:
    // The manager's result of the joined tokens over the whole audio.
    ASRResult resultFrom(const AsrManager& manager, const std::vector<ChunkToken>& tokens,
                         std::chrono::steady_clock::time_point startTime) const;

    std::shared_ptr<const AudioSampleSource> sampleSource_;
    std::int64_t totalSamples_;
    AppLogger logger_;
    double overlapSeconds_;
    std::int64_t melContextSamples_;
    std::int64_t noMelWarmupPrefixFrames_;
    ChunkSeamMerger merger_;
};

}  // namespace coravox

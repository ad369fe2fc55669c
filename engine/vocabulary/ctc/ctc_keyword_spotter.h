#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/vocabulary/ctc/ctc_dp_algorithm.h"
#include "engine/vocabulary/ctc/ctc_models.h"
#include "engine/vocabulary/terms/context_biasing_constants.h"
#include "engine/vocabulary/terms/custom_vocabulary.h"

namespace platform::ml {
class MultiArray;
}

namespace coravox {

// Finds custom vocabulary terms in CTC log-probability frames, given or computed from 16 kHz mono
// audio with the CTC models it holds, and reports for each term where it was heard and how well
// it matched. An immutable value: copies share the read-only models and may be used from any
// thread at once.
class CtcKeywordSpotter {
public:
    // One detection of one term.
    struct KeywordDetection {
        CustomVocabularyTerm term;
        float score = 0;  // log-probability sum over the term's non-wildcard token count
        std::int64_t totalFrames = 0;  // frames searched
        std::int64_t startFrame = 0;   // inclusive
        std::int64_t endFrame = 0;     // one past the term's last token frame
        double startTime = 0;          // seconds
        double endTime = 0;

        friend bool operator==(const KeywordDetection&, const KeywordDetection&) = default;
    };

    struct SpotKeywordsResult {
        std::vector<KeywordDetection> detections;  // grouped by term in vocabulary order, each by start frame
        LogProbFrames logProbs;  // the frames searched, for rescoring
        double frameDuration = 0;  // seconds per frame
        std::int64_t totalFrames = 0;
    };

    // The frames of a stretch of audio.
    struct CtcLogProbResult {
        LogProbFrames logProbs;
        double frameDuration = 0;
        std::int64_t totalFrames = 0;
        std::int64_t audioSamplesUsed = 0;  // samples the frames cover
    };

    // A stretch [start, end) of samples that one model run covers.
    struct SampleRange {
        std::int64_t start = 0;
        std::int64_t end = 0;
        friend bool operator==(const SampleRange&, const SampleRange&) = default;
    };

    static constexpr std::int64_t sampleRate = 16000;
    static constexpr std::int64_t maxModelSamples = 240000;     // the mel model's fixed input: 15 s
    static constexpr std::int64_t chunkOverlapSamples = 32000;  // 2 s shared by consecutive chunks
    static constexpr float temperature = ContextBiasingConstants::ctcTemperature;
    static constexpr float blankBias = ContextBiasingConstants::blankBias;

    // `blankId` is the blank's column in every frame. Loads nothing and cannot fail.
    CtcKeywordSpotter(CtcModels models, std::int64_t blankId);
    // The same with the diagnostic lines switched on or off.
    CtcKeywordSpotter(CtcModels models, std::int64_t blankId, bool debugMode);

    const AppLogger& logger() const { return logger_; }
    const CtcModels& models() const { return models_; }
    std::int64_t blankId() const { return blankId_; }
    bool debugMode() const { return debugMode_; }

    // Spots every term of the vocabulary in the frames. Never fails.
    SpotKeywordsResult spotKeywordsFromLogProbs(LogProbFrames logProbs, double frameDuration,
                                                const CustomVocabularyContext& customVocabulary,
                                                std::optional<float> minScore = std::nullopt) const;

    // Computes the frames of the audio with the models (in overlapping chunks when longer than
    // the mel model's input), then spots the terms in them. Model and feature errors propagate;
    // a missing or malformed model output is ASRError::processingFailed.
    SpotKeywordsResult spotKeywordsWithLogProbs(std::span<const float> audioSamples,
                                                const CustomVocabularyContext& customVocabulary,
                                                std::optional<float> minScore = std::nullopt) const;

    // The frames of at most `maxModelSamples` samples, trimmed to those that cover them.
    CtcLogProbResult computeLogProbs(std::span<const float> chunk) const;
    // The frames of audio of any length: chunks run one after the other, their overlapping
    // frames averaged in the probability domain.
    CtcLogProbResult computeLogProbsChunked(std::span<const float> audioSamples) const;

    // The chunks of `totalSamples` samples: `maxModelSamples` long, each `chunkOverlapSamples`
    // into the one before, the last cut at the end.
    static std::vector<SampleRange> chunkRanges(std::int64_t totalSamples);

    // Log-softmax of every row: divided by `temperature` unless it is 1, then `blankBias`
    // subtracted at `blankId` when it is not 0 and the row has that column.
    static LogProbFrames applyLogSoftmax(const LogProbFrames& rawLogits, std::int64_t blankId, float temperature,
                                         float blankBias);

private:
    // The log-softmax of one row in place, as applyLogSoftmax makes it.
    static void logSoftmaxRow(std::span<float> row, std::int64_t blankId, float temperature, float blankBias);

    void debugLines(const std::vector<std::string>& lines) const;

    platform::ml::MultiArray makeAudioInput(std::span<const float> chunk, std::int64_t valid) const;
    LogProbFrames logProbsFromCtcOutput(const platform::ml::MultiArray& output) const;
    LogProbFrames trimToValidFrames(LogProbFrames frames, std::int64_t validSamples) const;
    CtcLogProbResult mergeChunks(const std::vector<CtcLogProbResult>& chunks, std::int64_t totalSamples) const;

    AppLogger logger_;
    CtcModels models_;
    std::int64_t blankId_;
    bool debugMode_;
};

}  // namespace coravox

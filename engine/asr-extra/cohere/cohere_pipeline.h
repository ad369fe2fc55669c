#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/asr-extra/cohere/cohere_asr_config.h"
#include "engine/asr-extra/cohere/cohere_mel_spectrogram.h"
#include "platform/ml/model.h"
#include "platform/ml/model_configuration.h"

namespace coravox {

// The recogniser of Cohere Transcribe models: an encoder over a fixed 35 s window and a decoder
// whose key/value caches live outside it, decoded greedily with a repetition penalty and a
// no-repeat n-gram rule; longer audio in 35 s chunks every 30 s, joined where they overlap.
// A pipeline keeps nothing between calls but its extractor, so calls may run side by side.
class CoherePipeline {
public:
    enum class DecoderVariant { v2, v1 };

    using Vocabulary = std::map<std::int64_t, std::string>;

    // Owned by the caller; serves any number of calls.
    struct LoadedModels {
        std::shared_ptr<platform::ml::Model> encoder;
        std::shared_ptr<platform::ml::Model> decoder;
        Vocabulary vocabulary;
        DecoderVariant decoderVariant = DecoderVariant::v2;
    };

    struct TranscriptionResult {
        std::string text;
        std::vector<std::int32_t> tokenIds;  // without the prompt and the end token
        double encoderSeconds = 0;
        double decoderSeconds = 0;
        double totalSeconds = 0;
    };

    static constexpr std::int64_t fixedMelFrames = 3500;
    static constexpr std::int64_t encoderFrames = 438;

    explicit CoherePipeline(std::shared_ptr<const CohereMelSpectrogram> mel);
    virtual ~CoherePipeline() = default;

    const CohereMelSpectrogram& melExtractor() const { return *melExtractor_; }

    // Throws CohereAsrError (modelNotFound, decodingFailed) and passes model, file and JSON
    // errors on unchanged.
    static LoadedModels loadModels(const std::filesystem::path& encoderDir, const std::filesystem::path& decoderDir,
                                   const std::filesystem::path& vocabDir, DecoderVariant decoderVariant,
                                   platform::ml::ComputeUnits computeUnits);

    // At most the first 35 s of `audio` (16 kHz mono).
    virtual TranscriptionResult transcribe(std::span<const float> audio, const LoadedModels& models,
                                           CohereAsrConfig::Language language, std::int64_t maxNewTokens,
                                           float repetitionPenalty, std::int64_t noRepeatNgram) const;
    // Audio of any length.
    virtual TranscriptionResult transcribeLong(std::span<const float> audio, const LoadedModels& models,
                                               CohereAsrConfig::Language language, std::int64_t maxNewTokens,
                                               float repetitionPenalty, std::int64_t noRepeatNgram) const;

    static std::int64_t encoderValidFrames(std::int64_t featureLength, std::int64_t encoderSeqLen,
                                           std::int64_t melFrames, std::int64_t encoderFrames);

    // The steps, each usable alone.
    static Vocabulary loadVocabulary(const std::filesystem::path& vocabDir);
    static void applyRepetitionPenalty(std::span<float> scores, std::span<const std::int32_t> history, float penalty);
    static void applyNoRepeatNgram(std::span<float> scores, std::span<const std::int32_t> history, std::int64_t n);
    static std::string detokenize(std::span<const std::int32_t> ids, const Vocabulary& vocabulary);
    static std::vector<std::int32_t> mergeTokens(const std::vector<std::int32_t>& previous,
                                                 const std::vector<std::int32_t>& next);
    // The [start, end) sample ranges of the chunks of long audio; one range for up to 35 s.
    static std::vector<std::pair<std::int64_t, std::int64_t>> chunkRanges(std::int64_t sampleCount);

private:
    std::shared_ptr<const CohereMelSpectrogram> melExtractor_;
};

std::string_view compiledFileName(CoherePipeline::DecoderVariant variant);
bool usesStaticSelfMask(CoherePipeline::DecoderVariant variant);
// "v1" or "v2".
std::string_view variantName(CoherePipeline::DecoderVariant variant);

}  // namespace coravox

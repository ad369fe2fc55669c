#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/audio/audio_converter.h"
#include "engine/foundation/core/asr_result.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/system/environment.h"
#include "engine/multilingual/nemotron_multilingual_tokenizer.h"
#include "engine/multilingual/nemotron_vocabulary_bias.h"
#include "engine/multilingual/shared_nemotron_multilingual_models.h"
#include "engine/streaming/nemotron/nemotron_mel_extractor.h"
#include "engine/streaming/nemotron/nemotron_streaming_config.h"
#include "engine/vocabulary/terms/custom_vocabulary.h"
#include "platform/ml/model.h"
#include "platform/ml/model_configuration.h"
#include "platform/ml/multi_array.h"

namespace coravox {

// Cache-aware streaming recognition with the multilingual Nemotron transducer models: a caller
// loads a model folder or a shared preloaded set, chooses a language (or automatic detection), a
// forced language prefix or a raw encoder prompt, and streams audio in fixed chunks.
//
// Public operations are safe from any thread and run one at a time under the manager's own lock;
// members ending in Locked expect it held. A model prediction (the forced-prefix seeding) runs
// with the lock held, so other calls wait for it.
class StreamingNemotronMultilingualAsrManager {
public:
    // What the last finish left: its token count, its language and the chunks it decoded.
    struct DecodeStats {
        std::int64_t tokenCount = 0;
        std::optional<std::string> detectedLanguage;
        std::int64_t processedChunks = 0;

        friend bool operator==(const DecodeStats&, const DecodeStats&) = default;
    };

    // Receives the whole partial transcript; may be called from any thread.
    using PartialCallback = std::function<void(const std::string& text)>;

    // Without a configuration: CPU and Neural Engine, low-precision accumulation on the GPU
    // allowed. Touches no file, model or environment variable; `environment` is kept for the
    // switches the loading reads.
    explicit StreamingNemotronMultilingualAsrManager(
        std::optional<platform::ml::ModelConfiguration> configuration = std::nullopt,
        Environment environment = processEnvironment());
    ~StreamingNemotronMultilingualAsrManager();
    StreamingNemotronMultilingualAsrManager(const StreamingNemotronMultilingualAsrManager&) = delete;
    StreamingNemotronMultilingualAsrManager& operator=(const StreamingNemotronMultilingualAsrManager&) = delete;

    // Outputs that are never given a preallocated buffer: the decoder's recurrent state and the
    // encoder's caches, which callers keep across predictions.
    static const std::set<std::string, std::less<>>& stateOutputNames();
    // "latin" for codes that begin (after lower-casing) with en, es, fr, it, pt or de, else
    // "multilingual".
    static std::string languageDirectory(std::string_view languageCode);
    // Loads a variant folder once, for any number of managers. ASRError::unsupportedPlatform
    // without Apple silicon, before the folder is read.
    static SharedNemotronMultilingualModels preloadShared(
        const std::filesystem::path& from,
        const std::optional<platform::ml::ModelConfiguration>& configuration = std::nullopt,
        const Environment& environment = processEnvironment());

    // Takes the set's models, tokenizer and configuration and builds this stream's own mel
    // extractors, output buffers, scratch arrays and encoder state; loads nothing. A blank index
    // or default prompt outside 32 bits throws std::out_of_range before anything changes; a
    // failing decoder-state reset throws after the models are taken.
    void loadFromShared(const SharedNemotronMultilingualModels& shared);
    // Loads every model of one variant folder by itself.
    void loadModels(const std::filesystem::path& directory);

    NemotronMultilingualStreamingConfig config() const;
    platform::ml::ModelConfiguration mlConfiguration() const;
    bool appendTerminalPunctuation() const;
    void setAppendTerminalPunctuation(bool append);

    // Running sums over the manager's whole life; reset() leaves all but the last two.
    std::uint64_t prepNanos() const;
    std::uint64_t encNanos() const;
    std::uint64_t decNanos() const;
    std::int64_t chunkCount() const;
    std::int64_t vadSkipCount() const;
    std::int64_t specWindowsTotal() const;
    std::int64_t specWindowsAllBlank() const;
    std::int64_t specWindowsHitNonBlank() const;
    std::int64_t detectedBlankSpanCount() const;
    std::int64_t blankRescueCount() const;

    // Replaces the stored callback; the chunk processing calls it.
    void setPartialCallback(PartialCallback callback);

    // The encoder prompt of the code (the automatic one for none); with the forced prefix on,
    // seeds the decoder with the language's tag. Seeding failures are logged. A prompt id
    // outside 32 bits throws std::out_of_range and changes nothing.
    void setLanguage(std::optional<std::string> languageCode);
    // With the flag set, seeds the decoder at once when it can; turning it off keeps a seeding
    // already done until reset().
    void setForcedPrefix(bool enabled);
    bool forcedPrefixEnabled() const;
    // std::out_of_range outside 32 bits.
    void setPromptId(std::int64_t promptId);
    std::int64_t promptId() const;
    // The first language seen (or seeded) since the last reset.
    std::optional<std::string> detectedLanguage() const;

    // Starts a new stream: empties the audio and tokens, fresh caches and decoder state, and
    // the forced prefix again when it is on. Never throws; failures are logged.
    void reset();
    // reset(), then lets go of the extractors, the encoder, decoder and joint, the tokenizer and
    // the stream's arrays. Never throws.
    void cleanup();

    DecodeStats lastDecodeStats() const;

    // internal, public only for the family's own code and tests:
    // Fresh encoder caches (cache_len 1), encoder state, zero decoder state, the blank as last
    // token and a cleared blank-span rescue. Array creation errors pass through.
    void resetStreamingState();
    // Feeds the current language's tag token through the decoder when the forced prefix is on
    // and everything needed is loaded. Prediction and array errors pass through.
    void seedForcedPrefix();
    // Keeps the first language of the stream.
    void recordDetectedLanguage(std::string languageCode);
    void resetBlankRescueState();

    // Options whose output buffers are new arrays for every fixed-shape multi-array output that
    // is not a state output; none for no model or nothing to back.
    static std::optional<platform::ml::PredictionOptions> makeOutputBackedOptions(
        const std::shared_ptr<platform::ml::Model>& model);
    static std::shared_ptr<platform::ml::Model> loadRequiredSharedModel(
        const std::filesystem::path& directory, std::string_view compiledName, std::string_view packageName,
        const platform::ml::ModelConfiguration& configuration);
    static std::shared_ptr<platform::ml::Model> loadOptionalSharedModel(
        const std::filesystem::path& directory, std::string_view compiledName, std::string_view packageName,
        const platform::ml::ModelConfiguration& configuration, const AppLogger& logger);
    static platform::ml::ModelConfiguration computeUnitsOverride(std::string_view environmentVariable,
                                                                 const platform::ml::ModelConfiguration& base,
                                                                 const AppLogger& logger,
                                                                 const Environment& environment = processEnvironment());

private:
    friend struct StreamingNemotronMultilingualAsrManagerProbe;

    std::filesystem::path requireModelFileLocked(const std::filesystem::path& folder, std::string_view compiledName,
                                                 std::string_view packageName);
    std::optional<std::filesystem::path> loadModelFileLocked(const std::filesystem::path& folder,
                                                             std::string_view compiledName,
                                                             std::string_view packageName);
    void warmUpLocked();
    void resetStreamingStateLocked();
    void resetLocked();
    // Each model's output-backed options and the step buffers of a freshly loaded set; a buffer
    // that cannot be made is left out (the token buffers keep what they held).
    void makeStreamBuffersLocked();
    void resetBlankRescueStateLocked();
    void seedForcedPrefixLocked();
    void recordDetectedLanguageLocked(std::string languageCode);
    // `value` as the signed 32-bit field it is kept in; std::out_of_range naming `what` outside.
    static std::int32_t checkedInt32(std::int64_t value, std::string_view what);
    // The record's constructor, for the family's loaders and their tests.
    static SharedNemotronMultilingualModels makeSharedModels(
        SharedNemotronMultilingualModels::ModelPtr encoder, SharedNemotronMultilingualModels::ModelPtr decoder,
        SharedNemotronMultilingualModels::ModelPtr joint, SharedNemotronMultilingualModels::ModelPtr decoderJoint,
        SharedNemotronMultilingualModels::ModelPtr decoderJointArgmax,
        SharedNemotronMultilingualModels::ModelPtr decoderJointNoEncProj,
        SharedNemotronMultilingualModels::ModelPtr jointNoEncProjBatched, bool encoderIsStateful,
        NemotronMultilingualStreamingConfig config, SharedNemotronMultilingualModels::TokenizerPtr tokenizer,
        platform::ml::ModelConfiguration mlConfiguration);

    mutable std::mutex mutex_;
    const Environment environment_;

    // Models and their plumbing.
    const AppLogger logger_{"NemotronMultilingualStreaming"};
    platform::ml::ModelConfiguration mlConfiguration_;
    std::optional<NemotronMelExtractor> melExtractor_;
    std::optional<NemotronMelExtractor> prefetchMelExtractor_;
    std::shared_ptr<platform::ml::Model> encoder_;
    std::shared_ptr<platform::ml::Model> decoder_;
    std::shared_ptr<platform::ml::Model> joint_;
    std::shared_ptr<platform::ml::Model> decoderJoint_;
    std::shared_ptr<platform::ml::Model> decoderJointArgmax_;
    std::shared_ptr<platform::ml::Model> decoderJointNoEncProj_;
    std::shared_ptr<platform::ml::Model> jointNoEncProjBatched_;
    std::int64_t jointNoEncProjBatchedK_ = 8;
    std::shared_ptr<const NemotronMultilingualTokenizer> tokenizer_;
    const AudioConverter audioConverter_;
    std::optional<platform::ml::PredictionOptions> encoderPredictionOptions_;
    std::optional<platform::ml::PredictionOptions> decoderPredictionOptions_;
    std::optional<platform::ml::PredictionOptions> jointPredictionOptions_;
    std::optional<platform::ml::PredictionOptions> decoderJointPredictionOptions_;
    std::optional<platform::ml::PredictionOptions> decoderJointArgmaxPredictionOptions_;
    std::optional<platform::ml::PredictionOptions> decoderJointNoEncProjPredictionOptions_;
    std::optional<platform::ml::PredictionOptions> jointNoEncProjBatchedPredictionOptions_;
    std::optional<platform::ml::MultiArray> encoderStepBuf_;
    std::optional<platform::ml::MultiArray> encoderProjStepBuf_;
    std::optional<platform::ml::MultiArray> encProjReusable_;
    std::optional<platform::ml::MultiArray> encProjBatchReusable_;
    std::optional<platform::ml::MultiArray> tokenInputBuf_;
    std::optional<platform::ml::MultiArray> tokenLenBuf_;
    std::optional<std::filesystem::path> modelDirectory_;

    // The stream being decoded.
    NemotronMultilingualStreamingConfig config_;
    std::vector<float> audioBuffer_;
    std::int64_t audioBufferOffset_ = 0;
    std::vector<std::int64_t> accumulatedTokenIds_;
    std::vector<TokenTiming> accumulatedTokenTimings_;
    std::int64_t absoluteFrameBase_ = 0;
    std::vector<TokenTiming> lastFinishTokenTimings_;
    std::optional<platform::ml::MultiArray> cacheChannel_;
    std::optional<platform::ml::MultiArray> cacheTime_;
    std::optional<platform::ml::MultiArray> cacheLen_;
    std::shared_ptr<platform::ml::ModelState> encoderState_;
    std::optional<platform::ml::MultiArray> melCache_;
    std::optional<platform::ml::MultiArray> prefetchedMel_;
    std::optional<platform::ml::MultiArray> prefetchedEncoded_;
    std::optional<platform::ml::MultiArray> prefetchedEncoderProj_;
    std::optional<platform::ml::MultiArray> prefetchedCacheChannel_;
    std::optional<platform::ml::MultiArray> prefetchedCacheTime_;
    std::optional<platform::ml::MultiArray> prefetchedCacheLen_;
    std::optional<platform::ml::MultiArray> hState_;
    std::optional<platform::ml::MultiArray> cState_;
    std::int32_t lastToken_ = 0;
    std::int64_t processedChunks_ = 0;
    std::int64_t vadConsecutiveLowChunks_ = 0;
    // Blank-span rescue bookkeeping.
    std::int64_t rescueFrameCursor_ = 0;
    std::int64_t rescueSpanStartFrame_ = 0;
    std::int64_t rescueSpanLastSpeechFrame_ = 0;
    std::int64_t rescueSpanSpeechWindows_ = 0;
    std::int64_t rescueSpanPreRollFrames_ = 0;
    std::int64_t rescueSilentWindowRun_ = 0;
    bool rescueSpanOpen_ = false;
    bool rescueSpanOverflowed_ = false;
    bool inBlankRescue_ = false;
    std::vector<float> rescueSpanAudio_;
    std::vector<float> rescuePreRollTail_;

    // Language, output and vocabulary options.
    std::int32_t currentPromptId_ = 0;
    std::optional<std::string> currentLanguageCode_;
    bool useForcedPrefix_ = false;
    std::optional<std::string> firstDetectedLanguage_;
    bool appendTerminalPunctuation_ = false;
    PartialCallback partialCallback_;
    std::vector<CustomVocabularyTerm> vocabularyTerms_;
    std::unique_ptr<NemotronVocabularyBias> vocabularyBias_;

    // Statistics.
    std::uint64_t prepNanos_ = 0;
    std::uint64_t encNanos_ = 0;
    std::uint64_t decNanos_ = 0;
    std::int64_t chunkCount_ = 0;
    std::int64_t vadSkipCount_ = 0;
    std::int64_t specWindowsTotal_ = 0;
    std::int64_t specWindowsAllBlank_ = 0;
    std::int64_t specWindowsHitNonBlank_ = 0;
    std::int64_t detectedBlankSpanCount_ = 0;
    std::int64_t blankRescueCount_ = 0;

    // The last finish.
    std::int64_t lastFinishTokenCount_ = 0;
    std::optional<std::string> lastFinishDetectedLanguage_;
    std::int64_t lastFinishProcessedChunks_ = 0;
};

}  // namespace coravox

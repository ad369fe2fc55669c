#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/asr/unified/unified_config.h"
#include "engine/asr/unified/unified_mel_extractor.h"
#include "engine/asr/unified/unified_rnnt_decoder.h"
#include "engine/asr/windows/chunk_seam_merging.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/core/asr_result.h"
#include "engine/foundation/audio/audio_converter.h"
#include "engine/foundation/text/tokenizer.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/file_download.h"
#include "engine/streaming/common/streaming_asr_manager.h"
#include "engine/vocabulary/ctc/ctc_models.h"
#include "engine/vocabulary/rescorer/vocabulary_boosting_session.h"
#include "engine/vocabulary/rescorer/vocabulary_rescorer.h"
#include "engine/vocabulary/terms/custom_vocabulary.h"
#include "platform/audio/pcm_buffer.h"
#include "platform/ml/model.h"
#include "platform/ml/model_configuration.h"

namespace coravox {

// Transcribes finished audio of any length with the unified Parakeet models: 15 s windows
// overlapping by 2 s, each encoded on its own and decoded greedily from a fresh decoder state,
// joined at the overlaps into one time-ordered token list. As a streaming engine it buffers the
// appended audio and transcribes it all at once in finish().
//
// Safe from any thread. One mutex guards the state; it is released while the encoder predicts
// and while models load, so other calls can run then. A window takes its own references to the
// mel front end, encoder and decoder before the encoder runs, so a cleanup() meanwhile leaves it
// undisturbed and only the next window fails. The partial callback is called without the lock.
// With a custom vocabulary configured, every transcription's text is rescored against it.
class UnifiedAsrManager : public StreamingAsrManager {
public:
    struct TranscriptionWithTimings {
        std::string text;
        std::vector<TokenTiming> tokenTimings;

        friend bool operator==(const TranscriptionWithTimings&, const TranscriptionWithTimings&) = default;
    };

    static constexpr std::string_view name = "Parakeet Unified 0.6B (offline 15s batch)";
    static constexpr double overlapSeconds = 2.0;
    static constexpr std::int64_t windowSeconds = 15;

    // No configuration: CPU and Neural Engine with low-precision GPU accumulation allowed.
    // Throws std::invalid_argument for a record the windows cannot be built from.
    UnifiedAsrManager(std::optional<platform::ml::ModelConfiguration> configuration, UnifiedConfig config,
                      UnifiedEncoderPrecision encoderPrecision);

    platform::ml::ModelConfiguration mlConfiguration() const;
    // The effective configuration (mlConfiguration), under the name the engine factory reads.
    platform::ml::ModelConfiguration configuration() const { return mlConfiguration(); }
    const UnifiedConfig& config() const { return config_; }
    UnifiedEncoderPrecision encoderPrecision() const { return encoderPrecision_; }
    const UnifiedBatchLayout& layout() const { return layout_; }

    // Loads from a folder that already holds the encoder of the precision, the decoder, the
    // joint and "vocab.json". Each model is stored as soon as it has loaded, so a failure keeps
    // the ones before it. Load, file and vocabulary errors pass on.
    void loadModels(const std::filesystem::path& from);

    // Downloads what is missing from the model hub into `to` (default: the engine's model
    // cache) and loads from its "parakeet-unified-en-0.6b" folder; a given configuration
    // replaces mlConfiguration first. The hub's single re-download after a failed load is the
    // only retry.
    void loadModels(const std::optional<std::filesystem::path>& to,
                    const std::optional<platform::ml::ModelConfiguration>& configuration,
                    const ProgressHandler& progressHandler, const ModelHub::TransferContext& context = {});

    // Attaches a boosting session used by every later transcription (without `config`, the
    // session's preset for recognisers). A failure to make it passes on and keeps the earlier one.
    void configureVocabularyBoosting(const CustomVocabularyContext& vocabulary, const CtcModels& ctcModels,
                                     std::optional<VocabularyRescorer::Config> config = std::nullopt);
    bool hasVocabularyBoosting() const;

    // The files a model folder must hold for this precision.
    std::set<std::string> requiredFiles() const;
    // The model hub variant of the precision: "offline" or "offline-fp16".
    std::string_view hubVariant() const;

    // 16 kHz mono samples to text. ASRError::notInitialized before a load or after cleanup().
    std::string transcribe(std::span<const float> samples);
    TranscriptionWithTimings transcribeWithTimings(std::span<const float> samples);
    // Any format, converted to 16 kHz mono first; conversion errors pass on.
    std::string transcribe(const platform::PcmBuffer& buffer);

    // Timings of merged tokens over `sampleCount` samples: one frame per token, a token's start
    // pulling back the end of the one before it, the last clamped to the audio's end; tokens
    // without a piece get none.
    std::vector<TokenTiming> buildTokenTimings(const std::vector<ChunkToken>& tokens,
                                               const ChunkVocabulary& vocabulary, std::size_t sampleCount) const;

    // StreamingAsrManager
    std::string displayName() const override { return std::string(name); }
    void loadModels() override;
    void appendAudio(const platform::PcmBuffer& buffer) override;
    // Nothing to do: the audio is transcribed in finish().
    void processBufferedAudio() override {}
    // Transcribes the buffered audio; on success empties it, keeps the text as the partial
    // transcript and hands it to the callback. A failure leaves buffer and transcript as they were.
    std::string finish() override;
    // Drops buffered audio and the last transcript; models, callback and configuration stay.
    void reset() override;
    // Resets and drops the models and tokenizer; loading again makes the recogniser usable.
    void cleanup() noexcept override;
    void setPartialTranscriptCallback(PartialTranscriptCallback callback) override;
    std::string getPartialTranscript() const override;

    // All six parts (three models, tokenizer, decoder, mel front end) are in place.
    bool isLoaded() const;
    std::size_t bufferedSampleCount() const;

private:
    std::vector<ChunkToken> decodeAllWindows(std::span<const float> samples, const ChunkVocabulary& vocabulary);
    std::vector<ChunkToken> decodeWindow(std::span<const float> samples, std::int64_t start, std::int64_t end);
    std::shared_ptr<const Tokenizer> loadedTokenizer() const;
    std::string textOf(const std::vector<ChunkToken>& tokens, const Tokenizer& tokenizer) const;
    // The session's text when one is attached and it gives an output, else `text`.
    std::string rescored(std::string text, const std::vector<TokenTiming>& timings,
                         std::span<const float> samples) const;

    const AppLogger logger_;
    const AudioConverter audioConverter_;
    const UnifiedConfig config_;
    const UnifiedEncoderPrecision encoderPrecision_;
    const UnifiedBatchLayout layout_;

    mutable std::mutex mutex_;
    std::shared_ptr<platform::ml::Model> encoder_;
    std::shared_ptr<platform::ml::Model> decoder_;
    std::shared_ptr<platform::ml::Model> jointDecision_;
    std::shared_ptr<UnifiedRnntDecoder> rnntDecoder_;
    std::shared_ptr<const Tokenizer> tokenizer_;
    std::optional<UnifiedMelExtractor> swiftMel_;
    std::vector<float> bufferedSamples_;
    std::string lastTranscript_;
    PartialTranscriptCallback partialCallback_;
    std::shared_ptr<const VocabularyBoostingSession> vocabularyBoosting_;
    platform::ml::ModelConfiguration mlConfiguration_;
};

}  // namespace coravox

#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/core/asr_config.h"
#include "engine/foundation/core/asr_result.h"
#include "engine/foundation/audio/audio_converter.h"
#include "engine/foundation/system/environment.h"
#include "engine/foundation/core/language.h"
#include "engine/foundation/system/progress_emitter.h"
#include "engine/foundation/text/sequence_match.h"
#include "platform/audio/pcm_buffer.h"
#include "platform/ml/feature_provider.h"
#include "platform/ml/model.h"
#include "platform/ml/multi_array.h"

namespace coravox {

struct AsrModels;
enum class AsrModelVersion;
struct TdtDecoderState;
struct TdtHypothesis;

// The recognition manager of the Parakeet transducer: holds one loaded model
// set and turns samples, buffers and files into results. It keeps no decoder
// state; every transcription takes the caller's state in and out, so one
// manager can serve several streams as long as each keeps its own state.
//
// Public operations are safe from any thread. The fields are guarded by one
// mutex that is never held while a model, the decoder, the progress emitter or
// the array cache runs: an operation takes what it needs under the lock and
// works on that, so a cleanup() during a decode makes only the later steps of
// that decode fail with ASRError::notInitialized.
class AsrManager : public std::enable_shared_from_this<AsrManager> {
    struct PrivateTag {};

public:
    using Vocabulary = std::unordered_map<std::int64_t, std::string>;

    // How the true length of the audio is told to the models (an option set).
    struct InferenceLengthPolicy {
        std::int64_t rawValue = 0;

        static const InferenceLengthPolicy encoderFull;       // 1
        static const InferenceLengthPolicy preprocessorFull;  // 2
        static const InferenceLengthPolicy trimmedTail;       // 4

        constexpr InferenceLengthPolicy() = default;
        constexpr explicit InferenceLengthPolicy(std::int64_t raw) : rawValue(raw) {}
        // The bitwise or of the members.
        constexpr InferenceLengthPolicy(std::initializer_list<InferenceLengthPolicy> members) {
            for (auto member : members) rawValue |= member.rawValue;
        }

        constexpr bool isEmpty() const { return rawValue == 0; }
        constexpr bool contains(InferenceLengthPolicy member) const {
            return (rawValue & member.rawValue) == member.rawValue;
        }
        constexpr InferenceLengthPolicy unionWith(InferenceLengthPolicy other) const {
            return InferenceLengthPolicy(rawValue | other.rawValue);
        }
        constexpr InferenceLengthPolicy intersection(InferenceLengthPolicy other) const {
            return InferenceLengthPolicy(rawValue & other.rawValue);
        }
        constexpr InferenceLengthPolicy symmetricDifference(InferenceLengthPolicy other) const {
            return InferenceLengthPolicy(rawValue ^ other.rawValue);
        }
        constexpr InferenceLengthPolicy subtracting(InferenceLengthPolicy other) const {
            return InferenceLengthPolicy(rawValue & ~other.rawValue);
        }
        constexpr bool isSubset(InferenceLengthPolicy of) const { return (rawValue & ~of.rawValue) == 0; }
        constexpr bool isDisjoint(InferenceLengthPolicy with) const { return (rawValue & with.rawValue) == 0; }
        // Whether the member was absent before.
        constexpr bool insert(InferenceLengthPolicy member) {
            const bool absent = !contains(member);
            rawValue |= member.rawValue;
            return absent;
        }
        // The member when it was present, none otherwise.
        constexpr std::optional<InferenceLengthPolicy> remove(InferenceLengthPolicy member) {
            const auto present = intersection(member);
            rawValue &= ~member.rawValue;
            return present.isEmpty() ? std::nullopt : std::optional(present);
        }
        constexpr void formUnion(InferenceLengthPolicy other) { rawValue |= other.rawValue; }

        // The members present in the order encoderFull, preprocessorFull,
        // trimmedTail joined by "+"; "actual" for the empty set.
        std::string description() const;

        friend constexpr bool operator==(InferenceLengthPolicy, InferenceLengthPolicy) = default;
    };

    // The policies an empty decode is retried with, in order.
    static const std::array<InferenceLengthPolicy, 5>& emptyDecodeRetryPolicies();

    // What one decoded window of the sliding-window recogniser hands back.
    struct WindowTranscriptionResult {
        std::vector<std::int64_t> tokens;
        std::vector<std::int64_t> timestamps;  // window frames; the caller adds the window's start frame
        std::vector<float> confidences;
        std::int64_t encoderSequenceLength = 0;
        std::int64_t droppedPreviousTokenCount = 0;  // trailing previous tokens the caller removes first
    };

    // A manager of `config`, empty or with `models` taken in (as loadModels
    // does, without its log lines). It warms the shared array cache and opens a
    // progress session. The environment is read for TDT_EMISSION_DELAY_FRAMES.
    static std::shared_ptr<AsrManager> create(ASRConfig config = ASRConfig::defaultConfig(),
                                              Environment environment = processEnvironment());
    static std::shared_ptr<AsrManager> create(ASRConfig config, const AsrModels& models,
                                              Environment environment = processEnvironment());

    AsrManager(PrivateTag, ASRConfig config, Environment environment);
    ~AsrManager();
    AsrManager(const AsrManager&) = delete;
    AsrManager& operator=(const AsrManager&) = delete;

    const ASRConfig& config() const { return config_; }

    // The loaded bundle's version; none without a bundle.
    std::optional<AsrModelVersion> modelVersion() const;
    // The loaded version's decoder layers; 2 without a bundle.
    std::int64_t decoderLayerCount() const;
    // The configuration's override when set; else true unless a v3-family
    // model is loaded.
    bool melChunkContextEnabled() const;
    // Decoder and joint present, and the front end the bundle needs.
    bool isAvailable() const;
    // The vocabulary of the loaded bundle (empty before a load).
    std::shared_ptr<const Vocabulary> vocabulary() const;
    std::set<std::int64_t> punctuationTokenIds() const;

    // The open progress session's stream (a new session when none is open).
    std::shared_ptr<ProgressStream> transcriptionProgressStream();

    // Takes the bundle in, replacing models, vocabulary and punctuation ids.
    void loadModels(const AsrModels& models);
    // Empties the shared array cache; the manager stays as it is.
    void reset();
    // Drops the bundle and the models; a later loadModels restores the manager.
    void cleanup();

    // Transcriptions. A buffer is converted to 16 kHz mono first; a file goes
    // the disk-backed way when streaming is on and its converted length would
    // exceed the threshold. More than 240000 samples open a progress session,
    // finished or failed at the end. A stop request ends a transcription with
    // platform::CancellationError.
    ASRResult transcribe(const platform::PcmBuffer& buffer, TdtDecoderState& decoderState,
                         std::optional<Language> language = std::nullopt, const std::stop_token& stop = {});
    ASRResult transcribe(const std::filesystem::path& url, TdtDecoderState& decoderState,
                         std::optional<Language> language = std::nullopt, const std::stop_token& stop = {});
    ASRResult transcribeDiskBacked(const std::filesystem::path& url, TdtDecoderState& decoderState,
                                   std::optional<Language> language = std::nullopt, const std::stop_token& stop = {});
    ASRResult transcribe(const std::vector<float>& samples, TdtDecoderState& decoderState,
                         std::optional<Language> language = std::nullopt, const std::stop_token& stop = {});

    // ---- The window pipeline (also driven by the chunk processor) ----

    // One window (already padded to 240000 samples) through the models and the
    // decoder, retried under other length policies when an eligible window of
    // speech decodes to nothing. Returns the hypothesis and the encoder's
    // valid length.
    std::pair<TdtHypothesis, std::int64_t> executeMLInference(
        const std::vector<float>& paddedAudio, std::optional<std::int64_t> validSampleCount,
        std::optional<std::int64_t> audioFrameCount, TdtDecoderState& decoderState, std::int64_t frameAdjustment,
        bool isFinalChunk, std::int64_t frameOffset, std::optional<Language> language,
        std::optional<std::int64_t> emissionStartFrame, std::optional<std::int64_t> startFrame,
        const std::stop_token& stop = {});

    // One pass of executeMLInference under one length policy.
    std::pair<TdtHypothesis, std::int64_t> executeInferencePass(
        const std::vector<float>& paddedAudio, std::optional<std::int64_t> validSampleCount,
        std::optional<std::int64_t> audioFrameCount, InferenceLengthPolicy policy, TdtDecoderState& decoderState,
        std::int64_t frameAdjustment, bool isFinalChunk, std::int64_t frameOffset, std::optional<Language> language,
        std::optional<std::int64_t> emissionStartFrame, std::optional<std::int64_t> startFrame,
        const std::stop_token& stop = {});

    // Zeros up to the next multiple of 1280 when enabled and that stays within
    // 240000; returns the samples and their length.
    static std::pair<std::vector<float>, std::int64_t> padToEncoderFrame(std::vector<float> samples, bool enabled);
    // Zeros appended up to `targetLength`; never shortens.
    static std::vector<float> padAudioIfNeeded(std::vector<float> samples, std::int64_t targetLength);

    // The result of decoded tokens (frames are encoder frames).
    ASRResult processTranscriptionResult(const std::vector<std::int64_t>& tokenIds,
                                         const std::vector<std::int64_t>& timestamps,
                                         const std::vector<float>& confidences,
                                         const std::vector<std::int64_t>& tokenDurations,
                                         std::int64_t encoderSequenceLength, std::int64_t audioSampleCount,
                                         double processingTime) const;
    std::vector<TokenTiming> createTokenTimings(const std::vector<std::int64_t>& tokenIds,
                                                const std::vector<std::int64_t>& timestamps,
                                                const std::vector<float>& confidences,
                                                const std::vector<std::int64_t>& tokenDurations) const;
    float calculateConfidence(std::int64_t tokenCount, bool isEmpty, const std::vector<float>& confidences) const;

    // A buffer of at least 0.3 s: one window for up to 240000 samples, the
    // chunk processor beyond.
    ASRResult transcribeWithState(const std::vector<float>& samples, TdtDecoderState& decoderState,
                                  std::optional<Language> language, const std::stop_token& stop = {});

    // The greedy decode of one encoder output with the version's decoder
    // configuration and language handling.
    TdtHypothesis tdtDecode(const platform::ml::MultiArray& encoderOutput, std::int64_t encoderLength,
                            std::int64_t audioFrameCount, TdtDecoderState& decoderState, std::int64_t frameAdjustment,
                            bool isFinalChunk, std::int64_t frameOffset, std::optional<Language> language,
                            std::optional<std::int64_t> emissionStartFrame, std::optional<std::int64_t> startFrame,
                            const std::stop_token& stop = {});

    // "audio_signal" [1, n] float32 (from the shared array cache; the caller
    // returns it) and "audio_length" [1] int32.
    static std::shared_ptr<platform::ml::DictionaryFeatureProvider> preparePreprocessorInput(
        std::span<const float> samples, std::optional<std::int64_t> actualLength);
    // The encoder's input from the preprocessor output, else the fallback.
    static std::shared_ptr<platform::ml::FeatureProvider> prepareEncoderInput(
        const platform::ml::Model& encoder, const std::shared_ptr<platform::ml::FeatureProvider>& preprocessorOutput,
        const platform::ml::FeatureProvider& fallback);
    // "mel_length" set to the time size of "mel" when both are there.
    static std::shared_ptr<platform::ml::FeatureProvider> applyFullMelLength(
        const std::shared_ptr<platform::ml::FeatureProvider>& input);
    // The named multi-array; ASRError::processingFailed(message) otherwise.
    static platform::ml::MultiArray extractFeatureValue(const platform::ml::FeatureProvider& provider,
                                                        std::string_view name, std::string_view message);

    // The length of `frames` frames at `fileSampleRate` once converted to
    // `targetSampleRate`, rounded up; none when the file's rate is not a
    // positive finite number.
    static std::optional<double> estimatedConvertedLength(std::int64_t frames, double fileSampleRate,
                                                          double targetSampleRate);

    // At least 32000 of the valid samples and their RMS at least 0.003.
    static bool hasSpeechEnergy(std::span<const float> samples, std::int64_t validSampleCount);
    // The info line of an empty decode recovered under `policy`.
    static std::string recoveryMessage(std::int64_t validSamples, InferenceLengthPolicy policy, std::size_t tokens);
    // Two or more tokens whose mean confidence is at least 0.7.
    static bool isConfidentRecovery(const TdtHypothesis& hypothesis);

    std::string convertTokensToText(const std::vector<std::int64_t>& tokenIds) const;
    static std::string normalizeTokenText(std::string_view piece);

    // A new manager with this configuration and bundle; none without a bundle.
    std::shared_ptr<AsrManager> makeWorker() const;

    // ---- Window seams of the sliding-window recogniser ----

    WindowTranscriptionResult transcribeWindow(const std::vector<float>& windowSamples, TdtDecoderState& decoderState,
                                               const std::vector<std::int64_t>& previousTokens,
                                               const std::optional<std::vector<std::int64_t>>& previousTimestamps,
                                               std::int64_t windowStartFrame, bool isFinalChunk,
                                               std::optional<Language> language, const std::stop_token& stop = {});

    // The vocabulary pieces of ids ("" for ids without one).
    std::vector<std::string> tokenTexts(const std::vector<std::int64_t>& ids) const;

private:
    // What a decode needs, taken under the lock.
    struct Loaded;
    std::shared_ptr<const Loaded> loaded() const;
    void takeIn(const AsrModels& models);
    const platform::ml::PredictionOptions& predictionOptions();
    std::int64_t emissionDelayFrames() const;
    ASRResult transcribeLongAudio(const std::vector<float>& samples, std::optional<Language> language,
                                  std::chrono::steady_clock::time_point startTime, const std::stop_token& stop);
    // Forwards chunk progress to the emitter while the manager exists.
    std::function<void(double)> weakProgressHandler();

    AppLogger logger_;
    const ASRConfig config_;
    const Environment environment_;
    AudioConverter audioConverter_;
    ProgressEmitter progressEmitter_;

    mutable std::mutex mutex_;
    std::shared_ptr<const Loaded> loaded_;
    std::shared_ptr<const Vocabulary> vocabulary_;
    std::set<std::int64_t> punctuationTokenIds_;
    std::once_flag predictionOptionsOnce_;
    std::unique_ptr<platform::ml::PredictionOptions> predictionOptions_;
};

inline constexpr AsrManager::InferenceLengthPolicy AsrManager::InferenceLengthPolicy::encoderFull{std::int64_t{1}};
inline constexpr AsrManager::InferenceLengthPolicy AsrManager::InferenceLengthPolicy::preprocessorFull{std::int64_t{2}};
inline constexpr AsrManager::InferenceLengthPolicy AsrManager::InferenceLengthPolicy::trimmedTail{std::int64_t{4}};

}  // namespace coravox

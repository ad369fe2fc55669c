#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "engine/foundation/audio/audio_converter.h"
#include "engine/foundation/core/asr_result.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/system/environment.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/file_download.h"
#include "engine/multilingual/nemotron_multilingual_tokenizer.h"
#include "engine/multilingual/nemotron_vocabulary_bias.h"
#include "engine/multilingual/reentry_checked_mutex.h"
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

    // Receives the whole partial transcript; may be called from any thread. It is called from
    // inside the chunk's processing with the manager's lock held: a call into the manager from it,
    // on the thread running it, throws std::logic_error (hand the text on instead); what it throws
    // is logged and dropped.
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

    // ---- Fetching a variant from the model hub ----
    // The folder <root>/nemotron-multilingual/<family>/<chunkMs>ms of the language's family, the
    // root being `directory` or the per-user models folder (ModelsDirectoryError without one).
    // Without its metadata.json the hub's sub-folder is fetched (compiled models only) and a
    // failure thrown; a cached folder is returned as it is, except that a tokenizer.json with
    // "<blank>" under an id other than the blank index is fetched again, the old copy coming back
    // when that fails (which is logged, not thrown). Progress goes to the handler from the
    // download's own threads.
    static std::filesystem::path downloadVariant(std::string_view languageCode, int chunkMs,
                                                 const std::optional<std::filesystem::path>& directory = std::nullopt,
                                                 const ProgressHandler& progressHandler = {},
                                                 const ModelHub::TransferContext& context = {});
    // downloadVariant, then preloadShared of the folder; a refused preload leaves the files.
    static SharedNemotronMultilingualModels downloadAndPreloadShared(
        std::string_view languageCode, int chunkMs, const std::optional<std::filesystem::path>& directory = std::nullopt,
        const std::optional<platform::ml::ModelConfiguration>& configuration = std::nullopt,
        const ProgressHandler& progressHandler = {}, const ModelHub::TransferContext& context = {});
    // Whether the tokenizer, an object of decimal ids to pieces, gives "<blank>" to an id other
    // than the metadata's blank index; false whenever either file cannot be read or has another
    // shape.
    static bool tokenizerHasDuplicateBlank(const std::filesystem::path& tokenizer,
                                           const std::filesystem::path& metadata);
    // The download's skip rule: model sources, which the hub also holds, are never fetched.
    static bool isPackagePath(std::string_view path);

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

    // ---- Streaming audio through the recognizer ----

    // A finished utterance's text with the timings of its tokens.
    struct TimedTranscript {
        std::string text;
        std::vector<TokenTiming> timings;
    };

    // Converts the buffer to 16 kHz mono and buffers it; decodes nothing. A conversion failure is
    // passed on with nothing appended. Here and in process, processChunk and decodeChunk, a
    // sample that is not finite is taken as 0 (silence) before any conversion.
    void appendAudio(const platform::PcmBuffer& buffer);
    // Buffers the audio and decodes every complete chunk, each with the following one as
    // look-ahead when it is already buffered. Always returns empty text: the transcript comes
    // through the partial callback, getPartialTranscript or finish. ASRError::notInitialized
    // without the encoder, the mel front end or a decode path, before anything changes; a chunk
    // that fails stays unread and its error is passed on; a failed blank-span rescue is logged and
    // its chunk counts as done.
    std::string process(const platform::PcmBuffer& buffer);
    std::string process(std::span<const float> samples);
    // Decodes every complete chunk still buffered, then the rest padded with zeros to one chunk,
    // closes an open blank span and returns the utterance's text (with terminal punctuation when
    // asked for). Keeps the caches and decoder state for the next utterance and stores its
    // summary (lastDecodeStats). Also needs the tokenizer.
    std::string finish();
    TimedTranscript finishWithTokenTimings();
    // The text of the utterance so far, without terminal punctuation; empty without a tokenizer.
    std::string getPartialTranscript();
    // The timings of the unfinished utterance (empty right after finish).
    std::vector<TokenTiming> getTokenTimings() const;
    // Trimmed, the first character fully upper-cased and, unless it already ends in one, a
    // closing mark: the ideographic full stop for a language code starting "zh" or "ja", else
    // ".". A blank text comes back as it is.
    static std::string applyTerminalPunctuation(std::string_view text, const std::optional<std::string>& language);

private:
    bool readyLocked() const;
    // config_.chunkMelFrames x 160; std::out_of_range when it is not positive or 16 chunks overflow.
    std::int64_t chunkSamplesLocked() const;
    // Decodes the complete chunks after the read position, compacting the buffer on the way.
    void processBufferedChunksLocked();
    std::string finishLocked();

public:
    // ---- end of streaming audio ----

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

    // Stores the terms and builds the bias from them and the model vocabulary; an empty list (or
    // no tokenizer) turns biasing off. Loads the logits-producing fused decoder from the model
    // folder when only the arg-max one is loaded. Never throws; failures are logged.
    void setCustomVocabulary(std::vector<CustomVocabularyTerm> terms);
    // A bias is set and a decoder that yields logits (the fused one or the bare pair) is loaded;
    // while it holds, the arg-max decoder is passed over.
    bool vocabularyBiasActive() const;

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

    // ---- The per-chunk work ----

    // What the encoder stage made of one chunk: its frames ([1, D, T]), their projection
    // ([1, T, P]) when the encoder has one, the caches after it and the tail of its mel.
    struct EncoderStageOutput {
        platform::ml::MultiArray encoded;
        std::optional<platform::ml::MultiArray> encoderProj;
        platform::ml::MultiArray cacheChannel;
        platform::ml::MultiArray cacheTime;
        platform::ml::MultiArray cacheLen;
        platform::ml::MultiArray melCache;
    };

    // What the prefetch of the next chunk is handed when it starts: references taken from the
    // manager at that moment, which the manager replaces and never writes into.
    struct PrefetchInputs {
        std::optional<std::vector<float>> nextChunkSamples;
        bool encoderIsStateful = false;
        std::optional<platform::ml::MultiArray> cacheChannel;
        std::optional<platform::ml::MultiArray> cacheTime;
        std::optional<platform::ml::MultiArray> cacheLen;
        std::optional<NemotronMelExtractor> melExtractor;  // the second extractor, the prefetch's own
        std::optional<platform::ml::MultiArray> melCache;
        std::int32_t promptId = 0;
        std::int64_t totalMelFrames = 0;
        std::int64_t melFeatures = 0;
        std::int64_t preEncodeCache = 0;
        std::shared_ptr<platform::ml::Model> encoder;
    };

    // The next chunk's encoder stage on a worker thread of its own, started at construction. The
    // destructor cancels and joins it, so it never outlives the chunk that started it.
    class PrefetchTask {
    public:
        PrefetchTask(PrefetchInputs inputs, Environment environment);
        ~PrefetchTask();
        PrefetchTask(const PrefetchTask&) = delete;
        PrefetchTask& operator=(const PrefetchTask&) = delete;

        // Waits for the child; its error is rethrown. Call once.
        std::optional<EncoderStageOutput> get();
        // Asks the child to stop, waits for it and drops its result.
        void cancelAndWait() noexcept;

    private:
        std::optional<EncoderStageOutput> result_;
        std::exception_ptr error_;
        std::jthread worker_;
    };

    // One greedy transducer step: the token chosen and the decoder state after it.
    struct StepResult {
        std::int64_t token = 0;
        platform::ml::MultiArray hOut;
        platform::ml::MultiArray cOut;
    };

    // Encodes one chunk off the manager, from its arguments alone: none for a chunk the energy
    // gate finds low (no model run) or when the encoder lacks "encoded" or a cache output.
    // Writes into none of the arrays it is given. Other errors pass through.
    static std::optional<EncoderStageOutput> runEncoderStage(
        std::span<const float> samples, const std::optional<platform::ml::MultiArray>& melCache,
        const platform::ml::MultiArray& cacheChannel, const platform::ml::MultiArray& cacheTime,
        const platform::ml::MultiArray& cacheLen, std::int32_t promptId, std::int64_t totalMelFrames,
        std::int64_t melFeatures, std::int64_t preEncodeCache, const NemotronMelExtractor& melExtractor,
        const platform::ml::Model& encoder);
    // The encoder's "mel" input: Float32 [1, melFeatures, totalMelFrames], the cache from
    // column 0, the chunk's frames from column preEncodeCache, zeros elsewhere.
    static platform::ml::MultiArray makeEncoderMelInput(const std::optional<platform::ml::MultiArray>& melCache,
                                                        const platform::ml::MultiArray& mel,
                                                        std::int64_t totalMelFrames, std::int64_t melFeatures,
                                                        std::int64_t preEncodeCache);
    // The last min(T, preEncodeCache) frames of the chunk's mel, for the next chunk.
    static platform::ml::MultiArray makeMelCacheTail(const platform::ml::MultiArray& mel, std::int64_t melFeatures,
                                                     std::int64_t preEncodeCache);
    // Frame t of "encoded" ([1, D, T]) or of "encoder_proj" ([1, T, D]), read through the
    // source's strides, into a step buffer or a new array. The copying forms write nothing past
    // the buffer: a frame wider than it is refused with ASRError::processingFailed.
    static void copyEncoderFrame(platform::ml::MultiArray& into, const platform::ml::MultiArray& from,
                                 std::int64_t frame);
    static void copyEncoderProjFrame(platform::ml::MultiArray& into, const platform::ml::MultiArray& from,
                                     std::int64_t frame);
    static platform::ml::MultiArray encoderFrame(const platform::ml::MultiArray& from, std::int64_t frame);
    static platform::ml::MultiArray encoderProjFrame(const platform::ml::MultiArray& from, std::int64_t frame);
    // Position 0 of the last axis of a [1, D, U] array, as a new Float32 [1, D, 1].
    static platform::ml::MultiArray firstColumn(const platform::ml::MultiArray& of);
    // The body of the prefetch: none when there is no next chunk, CORAVOX_DISABLE_TRIPLE_STAGE is
    // present in `environment` (read at every call), the encoder is stateful, or a cache or the
    // extractor is missing; else runEncoderStage of the next chunk.
    static std::optional<EncoderStageOutput> prefetchEncoderStage(const PrefetchInputs& inputs,
                                                                  const Environment& environment,
                                                                  std::stop_token stop = {});

    // Decodes one chunk (with the next chunk's samples, when the caller holds them, for the
    // prefetch) and adds its tokens, timings and language to the utterance.
    void decodeChunk(std::span<const float> samples,
                     std::optional<std::span<const float>> nextChunkSamples = std::nullopt);

    // ---- Blank-span tracking and rescue ----

    // The entry for every chunk of a stream: decodeChunk, then the chunk's energy is watched one
    // encoder frame (1280 samples) at a time for spans of speech; a span that yielded no lexical
    // token is decoded again from a fresh stream state and what it recovers is merged in. Errors
    // of the decode pass through; a rescue that fails is logged and dropped, the stream as it was.
    void processChunk(std::span<const float> samples,
                      std::optional<std::span<const float>> nextChunkSamples = std::nullopt);
    // Judges (and rescues) a span still open when the utterance ends; the last step of finish
    // before its transcript.
    void flushBlankSpan();
    // CORAVOX_DISABLE_BLANK_RESCUE: on when unset or, lower-cased, exactly "0", "false" or "no".
    // Read once per process.
    static bool blankRescueEnabled();
    // CORAVOX_RESCUE_RMS_THRESHOLD as a number (0 or below switches the tracking off); 0.0025
    // when unset or not a number. Read once per process.
    static float rescueRmsThreshold();
    // Test hook: both switches read again, from `environment`.
    static void resetBlankRescueSwitchesForTesting(const Environment& environment);
    // A letter, mark or number anywhere in the text.
    static bool containsLexicalContent(std::string_view text);
    struct MergedTokens {
        std::vector<std::int64_t> ids;
        std::vector<TokenTiming> timings;
    };
    // The new tokens placed where their first start time belongs: after every record that does
    // not start later, and after a language tag (an id in `untimedIds`) at that place.
    static MergedTokens mergeRescuedTokens(const std::vector<std::int64_t>& ids, const std::vector<TokenTiming>& timings,
                                           const std::vector<std::int64_t>& newIds,
                                           const std::vector<TokenTiming>& newTimings,
                                           const std::set<std::int64_t>& untimedIds, double fallbackTime);

    // ---- end of blank-span tracking and rescue ----

    // The index of the largest value in linear order (read through the array's strides), the
    // first one on ties; NaN is never chosen, and a row without a value above the lowest finite
    // float gives `none`.
    static std::int64_t multiArrayArgmax(const platform::ml::MultiArray& logits, std::int64_t none);
    // Whether CORAVOX_BIAS_LOG switches the bias-flip lines on: read once per process.
    static bool biasFlipLoggingEnabled();
    // Test hook: the switch read again, from `environment`.
    static void resetBiasFlipLoggingForTesting(const Environment& environment);
    // "<tag>" for a language-tag id, else the id's decoded text; none when it decodes to nothing.
    static std::optional<std::string> languageTagText(std::int64_t tokenId,
                                                      const NemotronMultilingualTokenizer& tokenizer);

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

    // The per-chunk work, all with the lock held.
    void decodeChunkLocked(std::span<const float> samples, std::optional<std::span<const float>> nextChunkSamples);

    // ---- Blank-span tracking and rescue ----
    void processChunkLocked(std::span<const float> samples, std::optional<std::span<const float>> nextChunkSamples);
    void trackBlankSpansLocked(std::span<const float> samples, std::int64_t startFrame);
    void closeBlankSpanLocked();
    void flushBlankSpanLocked();
    // Decodes the span's audio on its own and merges lexical results; every piece of streaming
    // state the second decode touches is put back, also when it fails.
    void rescueBlankSpanLocked(std::span<const float> audio, std::int64_t startFrame, std::int64_t endFrame);
    // The stream state of a new stream (caches, encoder state, mel cache, prefetch slots, decoder
    // state and the blank as last token), the blank-span fields left alone. A blank index outside
    // 32 bits throws std::out_of_range before anything changes.
    void resetModelStateLocked();
    // ---- end of blank-span tracking and rescue ----

    // The actor form of the encoder stage: runs the encoder on the chunk's mel with the
    // manager's caches, prompt and state, replaces the caches and the mel cache.
    // ASRError::processingFailed("Encoder failed to produce output") without "encoded".
    std::pair<platform::ml::MultiArray, std::optional<platform::ml::MultiArray>> runEncoderStageLocked(
        const platform::ml::MultiArray& mel);
    platform::ml::MultiArray makeEncoderMelInputLocked(const platform::ml::MultiArray& mel) const;
    platform::ml::MultiArray makeMelCacheTailLocked(const platform::ml::MultiArray& mel) const;
    // The macOS 15 gate and an encoder state held: the encoder keeps its caches in the state.
    bool encoderIsStatefulLocked() const;
    // Drops the step buffers whose size disagrees with the loaded models' declared outputs, so
    // that a frame is never copied past a buffer. Run at the end of both loaders.
    void checkDeclaredShapesLocked();
    // What the steps report when a model lacks an output, by path, and whether the bare pair runs
    // with its stored options (the drain gives it fresh ones).
    struct StepFailures {
        const char* decoderJointNoEncProj;
        const char* decoderJointArgmax;
        const char* decoderJoint;
        const char* decoder;
        const char* joint;
        bool storedBareOptions;
    };
    // The per-frame loop's.
    static constexpr StepFailures kFrameStepFailures{"B3+B1 fused decoder_joint_noencproj failed",
                                                     "Triple-fused decoder_joint_argmax failed",
                                                     "Fused decoder_joint failed", "Decoder failed", "Joint failed",
                                                     true};
    // The drain's: its own messages, and fresh options for the bare pair.
    static constexpr StepFailures kDrainStepFailures{"Drain B3+B1 failed", "Drain B2 failed", "Drain B1 failed",
                                                     "Drain decoder failed", "Drain joint failed", false};
    // The four step decoders. Each throws its ASRError::processingFailed of `failures` when its
    // model lacks an output; prediction errors pass through.
    StepResult decoderJointNoEncProjStepLocked(const platform::ml::MultiArray& token,
                                               const platform::ml::MultiArray& tokenLength,
                                               const platform::ml::MultiArray& h, const platform::ml::MultiArray& c,
                                               const platform::ml::MultiArray& encoderProjColumn,
                                               const StepFailures& failures = kFrameStepFailures);
    StepResult decoderJointArgmaxStepLocked(const platform::ml::MultiArray& token,
                                            const platform::ml::MultiArray& tokenLength,
                                            const platform::ml::MultiArray& h, const platform::ml::MultiArray& c,
                                            const platform::ml::MultiArray& encoderColumn,
                                            const StepFailures& failures = kFrameStepFailures);
    StepResult decoderJointStepLocked(const platform::ml::MultiArray& token, const platform::ml::MultiArray& tokenLength,
                                      const platform::ml::MultiArray& h, const platform::ml::MultiArray& c,
                                      const platform::ml::MultiArray& encoderColumn,
                                      const StepFailures& failures = kFrameStepFailures);
    StepResult bareDecoderJointStepLocked(const platform::ml::MultiArray& token,
                                          const platform::ml::MultiArray& tokenLength,
                                          const platform::ml::MultiArray& h, const platform::ml::MultiArray& c,
                                          const platform::ml::MultiArray& encoderColumn,
                                          const StepFailures& failures = kFrameStepFailures);
    // One step on the first path that applies: B3 (with a projected frame), B2 (no active
    // bias), B1, the bare pair; ASRError::processingFailed("No decode path: ...") without one.
    StepResult decodeStepLocked(const platform::ml::MultiArray& token, const platform::ml::MultiArray& tokenLength,
                                const platform::ml::MultiArray& h, const platform::ml::MultiArray& c,
                                const platform::ml::MultiArray& encoderColumn,
                                const platform::ml::MultiArray* encoderProjColumn, const StepFailures& failures);
    // The token of a logits step: the arg-max, or a bias candidate whose logit plus boost beats
    // it (ties keep the earlier choice); a flip is reported by logBiasFlipLocked.
    std::int64_t biasedArgmaxLocked(const platform::ml::MultiArray& logits);
    std::int64_t biasedArgmaxLocked(std::span<const float> logits);
    // Builds the bias from vocabularyTerms_ and the loaded tokenizer and models, or drops it when
    // they cannot bias; the lines of setCustomVocabulary are logged. Never throws.
    void rebuildVocabularyBiasLocked();
    // "bias-flip: '<from>'(logit) -> '<to>'(logit)" on standard error when the switch is on.
    void logBiasFlipLocked(float argmaxLogit, float chosenLogit, std::int64_t argmaxId, std::int64_t chosenId) const;
    bool vocabularyBiasActiveLocked() const;
    // The "token" and "token_length" inputs of one step: the preallocated buffers (the token
    // written into element 0) unless a buffer is missing or `freshArrays` asks for new arrays.
    struct TokenInputs {
        platform::ml::MultiArray token;
        platform::ml::MultiArray length;
    };
    TokenInputs tokenInputsLocked(std::int32_t token, bool freshArrays = false);
    // The per-token record of an emitted token: the bias tail, and its timing unless it is a tag.
    void recordEmittedTokenLocked(std::int64_t tokenId, std::int64_t frameIndex,
                                  const NemotronMultilingualTokenizer& tokenizer);

    // ---- Speculative windowed decoding and its drain ----
    // Whether a chunk with a projection takes the windowed route: on unless
    // CORAVOX_ENABLE_SMART_SPECULATIVE is "0", "false" or "no" (any case), and only with the
    // batched joint and the bare decoder loaded.
    bool speculativeRouteChosenLocked() const;
    // Decodes the chunk's T frames a window of up to K frames at a time: one decoder and one
    // batched joint prediction judge the window; its first non-blank frame is drained with the
    // step models and the next window starts after it. h, c, lastToken and newTokens are the
    // chunk's own and are advanced in place; what was emitted before a failure stays.
    void decodeSpeculativelyLocked(const platform::ml::MultiArray& encoded, const platform::ml::MultiArray& encProj,
                                   std::int64_t frameCount, const std::shared_ptr<platform::ml::Model>& decoder,
                                   const std::shared_ptr<platform::ml::Model>& jointBatched, platform::ml::MultiArray& h,
                                   platform::ml::MultiArray& c, std::int32_t& lastToken,
                                   std::vector<std::int64_t>& newTokens, const NemotronMultilingualTokenizer& tokenizer);
    // Emits the window's token k at `frame` with the window's decoder state, then decodes the same
    // frame symbol by symbol, through the per-frame loop's steps with the drain's own messages,
    // until a blank or the tenth token of the frame.
    void drainSpeculativeFrameLocked(const platform::ml::MultiArray& encoded, const platform::ml::MultiArray& encProj,
                                     std::int64_t frame, std::int64_t token, platform::ml::MultiArray hOut,
                                     platform::ml::MultiArray cOut, platform::ml::MultiArray& h, platform::ml::MultiArray& c, std::int32_t& lastToken,
                                     std::vector<std::int64_t>& newTokens,
                                     const NemotronMultilingualTokenizer& tokenizer);
    // The bookkeeping of one emitted token, the same as the per-frame loop's.
    void emitSpeculativeTokenLocked(std::int64_t token, std::int64_t frame, platform::ml::MultiArray hOut,
                                    platform::ml::MultiArray cOut, platform::ml::MultiArray& h,
                                    platform::ml::MultiArray& c, std::int32_t& lastToken,
                                    std::vector<std::int64_t>& newTokens,
                                    const NemotronMultilingualTokenizer& tokenizer);
    // ---- end of the speculative block ----

    void resetStreamingStateLocked();
    void resetLocked();
    // Each model's output-backed options and the step buffers of a freshly loaded set; a buffer
    // that cannot be made is left out (the token buffers keep what they held), and one that
    // disagrees with the models' declared shapes is dropped.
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

    mutable ReentryCheckedMutex mutex_{
        "StreamingNemotronMultilingualAsrManager was called from its own partial transcript callback, on the thread "
        "that holds it; the callback must hand the text on instead of calling the manager"};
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
    // Logits of a layout the arg-max cannot read in place, copied to contiguous floats.
    std::vector<float> logitsScratch_;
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

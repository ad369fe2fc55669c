#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/audio/audio_converter.h"
#include "engine/foundation/audio/audio_mel_spectrogram.h"
#include "engine/foundation/system/environment.h"
#include "engine/foundation/text/tokenizer.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/file_download.h"
#include "engine/streaming/eou/rnnt_decoder.h"
#include "engine/streaming/common/streaming_asr_manager.h"
#include "engine/streaming/eou/streaming_chunk_size.h"
#include "platform/audio/pcm_buffer.h"
#include "platform/ml/model.h"
#include "platform/ml/model_configuration.h"
#include "platform/ml/multi_array.h"

namespace coravox {

// English streaming recognition with the Parakeet realtime end-of-utterance
// model. Pending 16 kHz audio is cut into fixed windows (overlapping for the two
// smaller chunk sizes); each window becomes log-mel features, runs the
// cache-aware encoder, whose four cache tensors carry over from window to
// window, and is decoded by the transducer decoder. Tokens, their times and raw
// pieces accumulate; the text so far goes to the partial callback after every
// window that produced tokens. An utterance end is confirmed once the decoder
// has reported it and no token came for the debounce time.
//
// Every public operation is safe from any thread and runs one at a time under
// the engine's lock. The callbacks are called on the thread of the operation
// that produced the text, before it returns but after the lock is released, so
// a callback may read the engine; callbacks of operations that run at once on
// different threads are not ordered with each other. Downloads run without the
// lock, so the progress handler may read the engine too.
class StreamingEouAsrManager : public StreamingAsrManager,
                               public StreamingAsrTokenTimestampProvider,
                               public StreamingAsrRawTokenProvider,
                               public StreamingAsrEouProvider {
public:
    using TranscriptCallback = PartialTranscriptCallback;

    static constexpr const char* kFusedSwitch = "VANTREL_EOU_FUSED";

    // `environment` is where the fused-decoder switch is read.
    explicit StreamingEouAsrManager(platform::ml::ModelConfiguration configuration = {},
                                    StreamingChunkSize chunkSize = StreamingChunkSize::ms160,
                                    int eouDebounceMs = 1280, bool debugFeatures = false,
                                    Environment environment = processEnvironment());
    ~StreamingEouAsrManager() override;
    StreamingEouAsrManager(const StreamingEouAsrManager&) = delete;
    StreamingEouAsrManager& operator=(const StreamingEouAsrManager&) = delete;

    // "Parakeet EOU 120M (<window ms>ms)".
    std::string displayName() const override;

    // Downloads into and loads from the default cache with the configuration
    // given at construction.
    void loadModels() override;
    // Loads the three models, the vocabulary and (when "VANTREL_EOU_FUSED" is
    // exactly "1" and the folder holds it) the fused decoder; zeroes the caches
    // and drops pending audio. Models loaded before a failure stay set; tokens
    // and counters stay.
    void loadModels(const std::filesystem::path& folder);
    // Through the model hub: the repository folder of the chunk size under
    // `directory` (the default cache when none) is completed and then loaded;
    // a given configuration replaces the engine's first.
    void loadModels(const std::optional<std::filesystem::path>& directory,
                    const std::optional<platform::ml::ModelConfiguration>& configuration,
                    const ProgressHandler& progressHandler, const ModelHub::TransferContext& context = {});
    // The application-support folder, "Coravox", "Models", "parakeet-eou-streaming".
    static std::filesystem::path defaultCacheDirectory();

    // On a conversion error nothing is appended.
    void appendAudio(const platform::PcmBuffer& buffer) override;
    // Appends the buffer and runs the due windows; always "" (the text comes
    // through the callbacks and getPartialTranscript()).
    std::string process(const platform::PcmBuffer& audioBuffer);
    // Runs every full window of the pending audio. A failing window stops the
    // loop and stays pending.
    void processBufferedAudio() override;
    // Pads what is pending to one window and processes it (samples past that
    // window are dropped), then hands out the text and empties the token, time,
    // piece and utterance-end lists. Counters, caches and decoder state stay.
    std::string finish() override;
    // Back to the loaded state: pending audio, lists and counters emptied, zero
    // caches, a fresh decoder state. Never fails.
    void reset() override;
    // Resets and releases the models, tokenizer and caches; callbacks stay.
    void cleanup() noexcept override;
    // Appends seconds × 16000 zero samples (truncated); a duration that is not
    // a positive finite number adds nothing, one longer than a buffer can hold
    // throws std::length_error.
    void injectSilence(double seconds);

    void setEouCallback(TranscriptCallback callback);
    void setPartialCallback(TranscriptCallback callback);
    void setPartialTranscriptCallback(PartialTranscriptCallback callback) override;
    std::string getPartialTranscript() const override;
    std::vector<int> getTokenTimestampsMs() const override;
    std::vector<std::string> getRawTokenStrings() const override;
    std::vector<int> getEouTimestampsMs() const override;

    // The collected mel features as {"mel_features": [...], "count": n},
    // replacing the file. Serialisation and write errors pass through.
    void saveDebugFeatures(const std::filesystem::path& url) const;

    bool eouDetected() const;
    int eouDebounceMs() const;
    // Applies from the next window.
    void setEouDebounceMs(int debounceMs);
    platform::ml::ModelConfiguration configuration() const;
    StreamingChunkSize chunkSize() const { return chunkSize_; }
    bool debugFeatures() const { return debugFeatures_; }

    struct DebounceDecision {
        std::optional<std::int64_t> firstDetectedAt;
        bool confirmed = false;
    };
    // A window with tokens cancels a pending utterance end; otherwise a pending
    // (or newly reported) end is confirmed once `debounceMs` have passed since
    // it was first reported, unless one is already confirmed. Times in samples.
    static DebounceDecision evaluateEouDebounce(bool hasTokens, bool eouNow, std::int64_t now,
                                                std::optional<std::int64_t> firstAt, bool alreadyConfirmed,
                                                int debounceMs, int sampleRate);

private:
    using Notifications = std::vector<std::pair<TranscriptCallback, std::string>>;

    // Runs `body` under the lock, then calls the callbacks it queued, also when it threw.
    template <class Body>
    auto runDelivering(Body&& body);
    static void deliver(const Notifications& notifications);

    void loadModelsLocked(const std::filesystem::path& folder);
    void resetEncoderCachesLocked();
    void resetLocked();
    void processWindowsLocked(Notifications& notifications);
    void processChunkLocked(std::span<const float> window, Notifications& notifications);
    // The encoder and decoder part of a window, after its features are made.
    void processEncodedChunkLocked(const AudioMelSpectrogram::FlatResult& mel,
                                   const platform::ml::MultiArray& audioSignal,
                                   const platform::ml::MultiArray& audioLength, Notifications& notifications);
    std::string transcriptLocked() const;

    AppLogger logger_;
    const StreamingChunkSize chunkSize_;
    const bool debugFeatures_;
    const Environment environment_;
    const AudioConverter audioConverter_;

    mutable std::mutex mutex_;
    std::int64_t processedChunks_ = 0;
    std::shared_ptr<platform::ml::Model> streamingEncoder_;
    std::shared_ptr<platform::ml::Model> decoder_;
    std::shared_ptr<platform::ml::Model> joint_;
    std::unique_ptr<RnntDecoder> rnntDecoder_;
    std::shared_ptr<const Tokenizer> tokenizer_;
    AudioMelSpectrogram melProcessor_;
    std::vector<float> audioBuffer_;
    std::vector<std::int64_t> accumulatedTokenIds_;
    std::vector<int> accumulatedTokenTimestampsMs_;
    std::vector<std::string> accumulatedRawTokenStrings_;
    std::vector<int> accumulatedEouTimestampsMs_;
    bool eouDetected_ = false;
    TranscriptCallback eouCallback_;
    TranscriptCallback partialCallback_;
    int eouDebounceMs_ = 1280;
    std::optional<std::int64_t> eouFirstDetectedAt_;
    std::int64_t totalSamplesProcessed_ = 0;
    platform::ml::ModelConfiguration configuration_;
    std::vector<float> debugFeatureBuffer_;
    std::optional<platform::ml::MultiArray> preCache_;
    std::optional<platform::ml::MultiArray> cacheLastChannel_;
    std::optional<platform::ml::MultiArray> cacheLastTime_;
    std::optional<platform::ml::MultiArray> cacheLastChannelLen_;
};

}  // namespace coravox

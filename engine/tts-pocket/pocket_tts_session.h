#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "engine/foundation/core/engine_enums.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/tts-pocket/pocket_tts_constants_bundle.h"
#include "engine/tts-pocket/pocket_tts_frame_stream.h"
#include "engine/tts-pocket/pocket_tts_generation_step.h"
#include "engine/tts-pocket/pocket_tts_kv_cache.h"
#include "engine/tts-pocket/pocket_tts_model_keys.h"
#include "engine/tts-pocket/pocket_tts_records.h"
#include "engine/tts-pocket/pocket_tts_seeded_rng.h"
#include "engine/tts-pocket/pocket_tts_state_engine.h"
#include "platform/concurrency/channel.h"
#include "platform/ml/model.h"
#include "platform/ml/multi_array.h"

namespace coravox {

// Speech for text that arrives piece by piece: texts go in one by one, and one stream of frames
// comes out, each frame tagged with the index of the text it speaks. The voice is prepared once;
// every chunk starts from it and conditions only its own text. One generation thread speaks the
// texts in order; the Mimi state and the noise source run on across chunks and texts.
//
// Made only by the synthesizer's factories, which start it. A session lives until finish(),
// cancel() or the end of frames(): while its input is open the generation thread holds it.
class PocketTtsSession : public std::enable_shared_from_this<PocketTtsSession> {
public:
    using ModelPtr = std::shared_ptr<platform::ml::Model>;
    using AudioFrame = PocketTtsSynthesizer::AudioFrame;

    // The session of the cache-carrying placements; voiceKVSnapshot holds the conditioned voice
    // and is only ever copied. prefillModel is condModel again when no separate prefill model is
    // used. Throws effectiveMaxTokens' errors, or cachePosition's for a cache whose first position
    // counter is missing or unreadable.
    static std::shared_ptr<PocketTtsSession> makeIO(
        float temperature, PocketTtsSynthesizer::KVCacheState voiceKVSnapshot, PocketTtsSynthesizer::MimiState mimiState,
        PocketTtsConstantsBundle constants, ModelPtr condModel, ModelPtr prefillModel, bool useCondPrefill,
        ModelPtr stepModel, ModelPtr flowModel, ModelPtr mimiModel, PocketTtsLayerKeys condLayerKeys,
        std::optional<PocketTtsLayerKeys> condPrefillLayerKeys, PocketTtsLayerKeys flowlmLayerKeys,
        PocketTtsMimiKeys mimiKeys, platform::ml::MultiArray bosEmb, std::uint64_t seed, PocketTtsLanguage language,
        std::int64_t maxTokensPerChunk);

    // The session of the stateful placement: the cache lives inside the state models. Throws
    // effectiveMaxTokens' errors.
    static std::shared_ptr<PocketTtsSession> makeAneState(float temperature, PocketTtsStateModels stateModels,
                                                          PocketTtsVoiceData voiceData,
                                                          PocketTtsSynthesizer::MimiState mimiState,
                                                          PocketTtsConstantsBundle constants, ModelPtr mimiModel,
                                                          PocketTtsMimiKeys mimiKeys, platform::ml::MultiArray bosEmb,
                                                          std::uint64_t seed, PocketTtsLanguage language,
                                                          std::int64_t maxTokensPerChunk);

    PocketTtsSession(const PocketTtsSession&) = delete;
    PocketTtsSession& operator=(const PocketTtsSession&) = delete;
    // Joins what is still running, unless it runs on that very thread.
    virtual ~PocketTtsSession();

    // Starts the generation thread (which holds the session weakly until it runs) and ties the end
    // of frames() to cancel(). Called once, by the factory; later calls do nothing.
    void start();

    // Hands one text over without waiting; dropped once the input has ended (finish, cancel or
    // the end of frames).
    virtual void enqueue(std::string text);
    // Ends the input: what is enqueued is still spoken, then frames() ends normally.
    virtual void finish();
    // Stops generation, ends the input and returns once the generation thread has ended, so no
    // frame comes after it: frames() has then been finished. Never holds the session's lock
    // while waiting.
    virtual void cancel();

    // The one output stream of the session's life, for one consumer. Closing it (or dropping it)
    // cancels the session.
    PocketTtsSynthesizer::FrameStream& frames() { return frames_; }

    // True once cancel() or the consumer's end has asked generation to stop; the loops test it
    // before each text, chunk, flow step and capacity check.
    bool stopRequested() const { return stop_.stop_requested(); }

    // Token limit per chunk, already reduced by the voice, and the positions the voice occupies.
    std::int64_t maxTokensPerChunk() const { return maxTokensPerChunk_; }
    std::int64_t voiceCachePosition() const { return voiceCachePosition_; }

    // A voice's stored cache as a half-precision snapshot for a model of `modelLayers` layers
    // (forwards to the free fp16VoiceSnapshot).
    static PocketTtsStateEngine::Fp16Snapshot fp16VoiceSnapshot(
        const std::vector<PocketTtsVoiceCacheSnapshot::LayerCache>& layers, std::int64_t seqLen,
        std::int64_t modelLayers);

private:
    struct IOModels {
        ModelPtr condModel = nullptr;
        ModelPtr condPrefillModel = nullptr;
        ModelPtr stepModel = nullptr;
        ModelPtr flowModel = nullptr;
        std::optional<PocketTtsLayerKeys> condLayerKeys = std::nullopt;
        std::optional<PocketTtsLayerKeys> condPrefillLayerKeys = std::nullopt;
        std::optional<PocketTtsLayerKeys> flowlmLayerKeys = std::nullopt;
        std::optional<PocketTtsSynthesizer::KVCacheState> voiceKVSnapshot = std::nullopt;
        bool useCondPrefill = false;
    };

    PocketTtsSession(float temperature, IOModels io, std::optional<PocketTtsStateModels> stateModels,
                     std::optional<PocketTtsVoiceData> stateVoiceData, PocketTtsSynthesizer::MimiState mimiState,
                     PocketTtsConstantsBundle constants, ModelPtr mimiModel, PocketTtsMimiKeys mimiKeys,
                     platform::ml::MultiArray bosEmb, std::uint64_t seed, PocketTtsLanguage language,
                     std::int64_t maxTokensPerChunk, std::int64_t voiceCachePosition,
                     PocketTtsSynthesizer::FrameStreamPair streams);

    // The text loop of the generation thread; always finishes the frame stream and ends the input.
    void runGeneration();
    // One chunk of one utterance into the frame stream; returns early, without error, on a stop.
    void generateChunk(const std::string& text, bool isMidSentence, std::int64_t chunkIndex, std::int64_t chunkCount,
                       std::int64_t utteranceIndex);
    // The chunk through the cache-carrying models.
    void generateChunkWithIO(const std::string& text, bool isMidSentence, std::int64_t chunkIndex,
                             std::int64_t chunkCount, std::int64_t utteranceIndex);

    // The stateful path. The engine and the voice's snapshot are made on first use and kept.
    PocketTtsStateEngine& stateEngine();
    const PocketTtsStateEngine::Fp16Snapshot& stateVoiceSnapshot(PocketTtsStateEngine& engine);
    void generateChunkWithState(const std::string& text, bool isMidSentence, std::int64_t chunkIndex,
                                std::int64_t chunkCount, std::int64_t utteranceIndex);

    // Closes the text input and wakes the text wait; never waits.
    void endInput();
    // The consumer's end of frames(): stops generation at once and starts cancel() on a thread
    // of its own, so that the closing thread never waits for generation.
    void consumerStopped();

    // Category "PocketTtsSession", default subsystem; made on first use.
    static const AppLogger& logger();

    // Set once by the constructor; touched afterwards only by the generation thread.
    IOModels io_;
    const ModelPtr mimiModel_;
    const PocketTtsMimiKeys mimiKeys_;
    const PocketTtsConstantsBundle constants_;
    const platform::ml::MultiArray bosEmb_;
    const float temperature_;
    const PocketTtsLanguage language_;
    const std::int64_t maxTokensPerChunk_;
    const std::int64_t voiceCachePosition_;

    // Generation state, touched only by the generation thread: carried across chunks and texts.
    PocketTtsSynthesizer::MimiState mimiState_;
    SeededRNG rng_;

    // The stateful path's fields (absent on the IO path); the engine and snapshot are made lazily
    // on the generation thread.
    std::optional<PocketTtsStateModels> stateModels_;
    std::optional<PocketTtsVoiceData> stateVoiceData_;
    std::optional<PocketTtsStateEngine> stateEngine_;
    std::optional<PocketTtsStateEngine::Fp16Snapshot> stateVoiceSnapshot_;

    // The hand-over points: the text queue (enqueue/finish write it, the generation thread reads
    // it) and the frame stream (the generation thread writes it, the consumer reads frames_).
    platform::Channel<std::string> texts_;
    PocketTtsSynthesizer::FrameStream frames_;
    PocketTtsSynthesizer::FrameContinuation frameContinuation_;
    std::stop_source stop_;

    // Guards the threads and the flags below; never held while joining.
    std::mutex mutex_;
    std::condition_variable generationEnded_;
    bool started_ = false;
    bool ended_ = false;
    std::thread generationThread_;
    std::vector<std::thread> cancelThreads_;
    // Runs when the consumer stops reading: requests the stop and starts cancel() on a thread.
    std::optional<std::stop_callback<std::function<void()>>> consumerGone_;
};

}  // namespace coravox

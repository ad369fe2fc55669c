#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "engine/asr/manager/asr_models.h"
#include "engine/asr/windows/sliding_window_asr_manager.h"
#include "engine/asr/manager/streaming_model_variant.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/audio/audio_sample_source.h"
#include "engine/streaming/common/streaming_asr_manager.h"

namespace coravox {

// Several audio sources recognised at once over one loaded Parakeet bundle: per
// source at most one running sliding-window recogniser and at most one streaming
// engine of another family. Safe from any thread. Creation for one source is
// exclusive: a second caller for a source whose recogniser or engine is being
// made waits for that creation and gets its result, so no second one is made
// and leaked.
class SlidingWindowAsrSession {
public:
    using EngineFactory = std::function<std::shared_ptr<StreamingAsrManager>(StreamingModelVariant)>;

    // Engines come from StreamingModelVariant's factory without a configuration.
    SlidingWindowAsrSession();
    // Engines come from `engineFactory` (for tools and tests).
    explicit SlidingWindowAsrSession(EngineFactory engineFactory);
    SlidingWindowAsrSession(const SlidingWindowAsrSession&) = delete;
    SlidingWindowAsrSession& operator=(const SlidingWindowAsrSession&) = delete;

    // Downloads and loads the v3 int8 bundle once; errors leave the session as it was.
    void loadModels();

    // The source's running recogniser, created, loaded with the shared bundle and
    // started when there is none (then `config` is not used).
    std::shared_ptr<SlidingWindowAsrManager> createStream(AudioSource source, const SlidingWindowAsrConfig& config);
    std::shared_ptr<SlidingWindowAsrManager> getStream(AudioSource source) const;
    // Forgets the recogniser without finishing or cancelling it.
    void removeStream(AudioSource source);
    std::map<AudioSource, std::shared_ptr<SlidingWindowAsrManager>> activeStreams() const;

    // The source's engine, created and loaded when there is none (the variant is
    // not compared with an existing engine's).
    std::shared_ptr<StreamingAsrManager> createEngine(StreamingModelVariant variant, AudioSource source);
    std::shared_ptr<StreamingAsrManager> getEngine(AudioSource source) const;
    // Forgets the engine without resetting it.
    void removeEngine(AudioSource source);

    // Cancels every recogniser, resets every engine (ignoring its errors), forgets
    // them and drops the bundle.
    void cleanup();

    bool hasLoadedModels() const;

private:
    enum class Slot { stream, engine };
    // Held while one source's creation runs; waits for and releases the claim.
    class CreationClaim;

    AppLogger logger_{"SlidingWindowSession"};
    EngineFactory engineFactory_;

    mutable std::mutex mutex_;
    std::condition_variable creationDone_;
    std::set<std::pair<Slot, AudioSource>> creating_;
    std::optional<AsrModels> loadedModels_;
    std::map<AudioSource, std::shared_ptr<SlidingWindowAsrManager>> streams_;
    std::map<AudioSource, std::shared_ptr<StreamingAsrManager>> engines_;

    // Serialises the bundle's download and load, so it happens once.
    std::mutex loadMutex_;
};

}  // namespace coravox

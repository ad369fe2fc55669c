/*
 * Keeps at most one recogniser and one engine per audio source in maps guarded by mutex_, and does
 * the slow work (download, model load, start) with that mutex released. A creation locks, waits
 * out a rival claim on the same slot and source, looks for an entry, marks its own claim, unlocks,
 * builds, locks again and stores. A waiting caller then finds the stored entry, or builds its own
 * if the first attempt threw. loadModels() takes loadMutex_ before mutex_, so code that holds
 * mutex_ must not call it.
 */
#include "engine/asr/windows/sliding_window_asr_session.h"

#include <string>
#include <utility>

namespace coravox {

// Must be declared after the lock it refers to, so that it is destroyed first, while that lock can
// still be used.
class SlidingWindowAsrSession::CreationClaim {
public:
    // Waits, on `lock` (held), until no other creation for the slot and source runs.
    CreationClaim(SlidingWindowAsrSession& session, std::unique_lock<std::mutex>& lock, Slot slot, AudioSource source)
        : session_(session), lock_(lock), key_(slot, source) {
        // The wait gives up the mutex while it sleeps. The key pairs slot with source, so a stream
        // and an engine for one source do not block each other.
        session_.creationDone_.wait(lock_, [&] { return !session_.creating_.contains(key_); });
    }
    CreationClaim(const CreationClaim&) = delete;
    CreationClaim& operator=(const CreationClaim&) = delete;
    ~CreationClaim() {
        if (!held_) return;
        // An exception may arrive while the mutex is released, for instance from a failed
        // download. On success the mutex has stayed locked since the entry was stored, so no
        // waiter sees the claim gone without the entry.
        if (!lock_.owns_lock()) lock_.lock();
        session_.creating_.erase(key_);
        // Waiters for different keys share this condition variable; waking just one could pick a
        // caller whose key is still claimed.
        session_.creationDone_.notify_all();
    }

    // Called with the lock held, once no existing entry was found.
    void hold() {
        session_.creating_.insert(key_);
        held_ = true;
    }

private:
    SlidingWindowAsrSession& session_;
    std::unique_lock<std::mutex>& lock_;
    std::pair<Slot, AudioSource> key_;
    bool held_ = false;
};

SlidingWindowAsrSession::SlidingWindowAsrSession()
    : SlidingWindowAsrSession([](StreamingModelVariant variant) { return createManager(variant, std::nullopt); }) {}

SlidingWindowAsrSession::SlidingWindowAsrSession(EngineFactory engineFactory)
    : engineFactory_(std::move(engineFactory)) {
    logger_.info("Created new SlidingWindowAsrSession");
}

void SlidingWindowAsrSession::loadModels() {
    // Held through download and load: a second caller waits here, then finds the bundle and
    // returns. mutex_ is taken just for the check and the store, so lookups go on meanwhile.
    std::lock_guard loading(loadMutex_);
    {
        std::lock_guard lock(mutex_);
        if (loadedModels_) {
            logger_.info("Models already loaded, skipping initialization");
            return;
        }
    }
    logger_.info("Loading ASR models for session...");
    const auto folder = AsrModels::download(std::nullopt, false, AsrModelVersion::v3, ParakeetEncoderPrecision::int8);
    AsrModels models =
        AsrModels::load(folder, std::nullopt, AsrModelVersion::v3, ParakeetEncoderPrecision::int8, std::nullopt);
    {
        std::lock_guard lock(mutex_);
        loadedModels_ = std::move(models);
    }
    logger_.info("ASR models loaded successfully");
}

std::shared_ptr<SlidingWindowAsrManager> SlidingWindowAsrSession::createStream(AudioSource source,
                                                                               const SlidingWindowAsrConfig& config) {
    const std::string name = audioSourceName(source);
    std::unique_lock lock(mutex_);
    CreationClaim claim(*this, lock, Slot::stream, source);
    if (const auto found = streams_.find(source); found != streams_.end()) {
        logger_.warning("Stream already exists for source: " + name + ". Returning existing stream.");
        return found->second;
    }
    claim.hold();
    bool haveModels = loadedModels_.has_value();
    lock.unlock();

    // Runs unlocked because loadModels() locks mutex_ itself, and std::mutex is not recursive.
    if (!haveModels) loadModels();
    lock.lock();
    // cleanup() on another thread may have dropped the bundle while the mutex was free.
    if (!loadedModels_) throw SlidingWindowAsrError::modelsNotLoaded();
    const AsrModels models = *loadedModels_;
    lock.unlock();

    logger_.info("Creating new stream for source: " + name);
    auto stream = std::make_shared<SlidingWindowAsrManager>(config);
    stream->loadModels(models);
    stream->startStreaming(source);

    lock.lock();
    // Stored last: if construction, loading or starting throws, streams_ gets no half-made entry.
    streams_[source] = stream;
    return stream;
}

std::shared_ptr<SlidingWindowAsrManager> SlidingWindowAsrSession::getStream(AudioSource source) const {
    std::lock_guard lock(mutex_);
    const auto found = streams_.find(source);
    return found == streams_.end() ? nullptr : found->second;
}

void SlidingWindowAsrSession::removeStream(AudioSource source) {
    std::lock_guard lock(mutex_);
    if (streams_.erase(source) > 0) logger_.info("Removed stream for source: " + audioSourceName(source));
}

std::map<AudioSource, std::shared_ptr<SlidingWindowAsrManager>> SlidingWindowAsrSession::activeStreams() const {
    std::lock_guard lock(mutex_);
    return streams_;
}

std::shared_ptr<StreamingAsrManager> SlidingWindowAsrSession::createEngine(StreamingModelVariant variant,
                                                                           AudioSource source) {
    const std::string name = audioSourceName(source);
    std::unique_lock lock(mutex_);
    CreationClaim claim(*this, lock, Slot::engine, source);
    if (const auto found = engines_.find(source); found != engines_.end()) {
        logger_.warning("Engine already exists for source: " + name + ". Returning existing engine.");
        return found->second;
    }
    claim.hold();
    lock.unlock();

    logger_.info("Creating " + std::string(displayName(variant)) + " engine for source: " + name);
    std::shared_ptr<StreamingAsrManager> engine = engineFactory_(variant);
    // The engine loads its own models; loadedModels_ plays no part here.
    engine->loadModels();

    lock.lock();
    engines_[source] = engine;
    return engine;
}

std::shared_ptr<StreamingAsrManager> SlidingWindowAsrSession::getEngine(AudioSource source) const {
    std::lock_guard lock(mutex_);
    const auto found = engines_.find(source);
    return found == engines_.end() ? nullptr : found->second;
}

void SlidingWindowAsrSession::removeEngine(AudioSource source) {
    std::lock_guard lock(mutex_);
    if (engines_.erase(source) > 0) logger_.info("Removed engine for source: " + audioSourceName(source));
}

void SlidingWindowAsrSession::cleanup() {
    logger_.info("Cleaning up SlidingWindowAsrSession...");
    std::map<AudioSource, std::shared_ptr<SlidingWindowAsrManager>> streams;
    std::map<AudioSource, std::shared_ptr<StreamingAsrManager>> engines;
    {
        std::lock_guard lock(mutex_);
        // Swapping empties the session in one step, so other threads no longer find these entries
        // while they are being cancelled and reset below.
        streams.swap(streams_);
        engines.swap(engines_);
        loadedModels_.reset();
    }
    // The recognisers and engines are called outside the session's lock.
    for (const auto& [source, stream] : streams) {
        stream->cancel();
        logger_.info("Cancelled stream for source: " + audioSourceName(source));
    }
    for (const auto& [source, engine] : engines) {
        try {
            engine->reset();
        } catch (...) {
            // A failed reset must not stop the clean-up of the others.
        }
        // Also reached after a failed reset, so this record does not prove that the reset
        // succeeded.
        logger_.info("Reset engine for source: " + audioSourceName(source));
    }
    logger_.info("SlidingWindowAsrSession cleanup complete");
}

bool SlidingWindowAsrSession::hasLoadedModels() const {
    std::lock_guard lock(mutex_);
    return loadedModels_.has_value();
}

}  // namespace coravox

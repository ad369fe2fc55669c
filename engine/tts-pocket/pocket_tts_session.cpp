/*
 * Turns queued texts into one stream of audio frames on a dedicated thread. A factory fixes the
 * voice's position count and the token limit, then start() launches the thread, which takes texts
 * in order, splits them into chunks and runs each chunk through the models into the frame stream.
 * Stopping has two parts that work together: the stop request ends running loops, and closing the
 * text queue refuses further input. The mutex covers thread handles and flags, while model state
 * belongs to the generation thread and needs no lock.
 */
#include "engine/tts-pocket/pocket_tts_session.h"

#include <algorithm>
#include <exception>
#include <span>
#include <utility>

#include "engine/foundation/system/system_info.h"
#include "engine/tts-pocket/pocket_tts_config.h"
#include "engine/tts-pocket/pocket_tts_frame_loop.h"
#include "engine/tts-pocket/pocket_tts_latent_sampling.h"
#include "engine/tts-pocket/pocket_tts_text_chunking.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/text/text.h"

namespace coravox {

namespace pts = PocketTtsSynthesizer;

std::shared_ptr<PocketTtsSession> PocketTtsSession::makeIO(
    float temperature, pts::KVCacheState voiceKVSnapshot, pts::MimiState mimiState, PocketTtsConstantsBundle constants,
    ModelPtr condModel, ModelPtr prefillModel, bool useCondPrefill, ModelPtr stepModel, ModelPtr flowModel,
    ModelPtr mimiModel, PocketTtsLayerKeys condLayerKeys, std::optional<PocketTtsLayerKeys> condPrefillLayerKeys,
    PocketTtsLayerKeys flowlmLayerKeys, PocketTtsMimiKeys mimiKeys, platform::ml::MultiArray bosEmb,
    std::uint64_t seed, PocketTtsLanguage language, std::int64_t maxTokensPerChunk) {
    // Only the first layer's counter says where the voice ends; a cache without one, or with an
    // unreadable one, is refused as cachePosition refuses it.
    std::vector<platform::ml::MultiArray> firstPosition;
    if (!voiceKVSnapshot.positions.empty()) firstPosition.push_back(voiceKVSnapshot.positions.front());
    // Must be read before the snapshot is moved into io below; the limit on the next line depends
    // on it.
    const std::int64_t position = pts::cachePosition(firstPosition);
    const std::int64_t tokens = pts::effectiveMaxTokens(maxTokensPerChunk, position);

    IOModels io;
    io.condModel = std::move(condModel);
    io.condPrefillModel = std::move(prefillModel);
    io.stepModel = std::move(stepModel);
    io.flowModel = std::move(flowModel);
    io.condLayerKeys = std::move(condLayerKeys);
    io.condPrefillLayerKeys = std::move(condPrefillLayerKeys);
    io.flowlmLayerKeys = std::move(flowlmLayerKeys);
    io.voiceKVSnapshot = std::move(voiceKVSnapshot);
    io.useCondPrefill = useCondPrefill;
    // The constructor is private, so std::make_shared cannot reach it. The two empty optionals
    // leave stateModels_ unset, which is what later sends each chunk down the cache-carrying path.
    return std::shared_ptr<PocketTtsSession>(new PocketTtsSession(
        temperature, std::move(io), std::nullopt, std::nullopt, std::move(mimiState), std::move(constants),
        std::move(mimiModel), std::move(mimiKeys), std::move(bosEmb), seed, language, tokens, position,
        pts::makeFrameStreamPair()));
}

std::shared_ptr<PocketTtsSession> PocketTtsSession::makeAneState(float temperature, PocketTtsStateModels stateModels,
                                                                 PocketTtsVoiceData voiceData,
                                                                 pts::MimiState mimiState,
                                                                 PocketTtsConstantsBundle constants,
                                                                 ModelPtr mimiModel, PocketTtsMimiKeys mimiKeys,
                                                                 platform::ml::MultiArray bosEmb, std::uint64_t seed,
                                                                 PocketTtsLanguage language,
                                                                 std::int64_t maxTokensPerChunk) {
    // Read while voiceData is still whole, since the constructor call below moves it away.
    const std::int64_t position = pts::voiceCachePosition(voiceData);
    const std::int64_t tokens = pts::effectiveMaxTokens(maxTokensPerChunk, position);
    return std::shared_ptr<PocketTtsSession>(new PocketTtsSession(
        temperature, IOModels{}, std::move(stateModels), std::move(voiceData), std::move(mimiState),
        std::move(constants), std::move(mimiModel), std::move(mimiKeys), std::move(bosEmb), seed, language, tokens,
        position, pts::makeFrameStreamPair()));
}

// Starts no thread: weak_from_this() yields nothing until a shared_ptr owns the object, so that
// work is left to start(). The seed is used once here, and the noise then runs on for the
// session's whole life.
PocketTtsSession::PocketTtsSession(float temperature, IOModels io, std::optional<PocketTtsStateModels> stateModels,
                                   std::optional<PocketTtsVoiceData> stateVoiceData, pts::MimiState mimiState,
                                   PocketTtsConstantsBundle constants, ModelPtr mimiModel, PocketTtsMimiKeys mimiKeys,
                                   platform::ml::MultiArray bosEmb, std::uint64_t seed, PocketTtsLanguage language,
                                   std::int64_t maxTokensPerChunk, std::int64_t voiceCachePosition,
                                   pts::FrameStreamPair streams)
    : io_(std::move(io)),
      mimiModel_(std::move(mimiModel)),
      mimiKeys_(std::move(mimiKeys)),
      constants_(std::move(constants)),
      bosEmb_(std::move(bosEmb)),
      temperature_(temperature),
      language_(language),
      maxTokensPerChunk_(maxTokensPerChunk),
      voiceCachePosition_(voiceCachePosition),
      mimiState_(std::move(mimiState)),
      rng_(seed),
      stateModels_(std::move(stateModels)),
      stateVoiceData_(std::move(stateVoiceData)),
      frames_(std::move(streams.stream)),
      frameContinuation_(std::move(streams.continuation)) {}

PocketTtsSession::~PocketTtsSession() {
    // No consumer callback may start a thread from here on (one running on this thread is fine).
    consumerGone_.reset();
    stop_.request_stop();
    texts_.finish();
    std::thread generation;
    std::vector<std::thread> cancels;
    {
        // The handles are moved out under the lock and joined after it is released, because a
        // thread that is ending takes the same mutex.
        std::lock_guard lock(mutex_);
        generation = std::move(generationThread_);
        cancels = std::move(cancelThreads_);
    }
    // The last holder may be one of the session's own threads, releasing it as its last act: it
    // touches nothing of the session afterwards, and it cannot wait for itself.
    const auto here = std::this_thread::get_id();
    // Destroying a joinable std::thread terminates the process, so each handle is either joined or
    // detached. One that was never started, or that cancel() has already taken, is not joinable
    // and is skipped.
    const auto release = [here](std::thread& thread) {
        if (!thread.joinable()) return;
        if (thread.get_id() == here) {
            thread.detach();
        } else {
            thread.join();
        }
    };
    release(generation);
    for (auto& thread : cancels) release(thread);
}

const AppLogger& PocketTtsSession::logger() {
    static const AppLogger instance("PocketTtsSession");
    return instance;
}

void PocketTtsSession::start() {
    const std::weak_ptr<PocketTtsSession> weak = weak_from_this();
    {
        // Held while the thread is created, so a cancel() that sees started_ set also finds the
        // handle in place.
        std::lock_guard lock(mutex_);
        if (started_) return;
        started_ = true;
        generationThread_ = std::thread([weak] {
            // One strong hold spans the whole run, so the session cannot be destroyed under
            // runGeneration(). If the last owner left before the thread got here, the lock fails
            // and nothing of the session is touched.
            auto self = weak.lock();
            if (!self) return;
            self->runGeneration();
            {
                // Set under the mutex so that a cancel() between testing ended_ and going to sleep
                // cannot miss the notification.
                std::lock_guard ended(self->mutex_);
                self->ended_ = true;
            }
            self->generationEnded_.notify_all();
            // Releasing the hold may end the session here; nothing of it is touched afterwards.
        });
    }
    // Made outside the lock: a consumer already gone runs the callback at once.
    consumerGone_.emplace(frameContinuation_.stopToken(), std::function<void()>([weak] {
                              if (auto self = weak.lock()) self->consumerStopped();
                          }));
}

void PocketTtsSession::consumerStopped() {
    stop_.request_stop();
    endInput();
    const std::weak_ptr<PocketTtsSession> weak = weak_from_this();
    std::lock_guard lock(mutex_);
    // The handle is kept so that the destructor can join it. The new thread may have to wait for
    // mutex_ in cancel() until this function returns, and it does nothing if the session is
    // already gone.
    cancelThreads_.emplace_back([weak] {
        if (auto self = weak.lock()) self->cancel();
    });
}

void PocketTtsSession::enqueue(std::string text) { texts_.send(std::move(text)); }

// Leaves stop_ alone, which is why texts already queued are still taken; cancel() requests the
// stop as well.
void PocketTtsSession::finish() { texts_.finish(); }

// Not virtual, unlike finish(), so the session's own shutdown does not pass through an override,
// even from the destructor.
void PocketTtsSession::endInput() { texts_.finish(); }

// Has three outcomes: before start() it finishes the frames itself, on the generation thread it
// returns without waiting, and otherwise it waits for that thread to end, by joining it or through
// ended_.
void PocketTtsSession::cancel() {
    stop_.request_stop();
    endInput();
    std::thread generation;
    {
        std::lock_guard lock(mutex_);
        if (!started_) {
            // Nothing will ever finish the frames otherwise.
            frameContinuation_.finish();
            return;
        }
        // On the generation thread itself there is nothing to wait for: it is on its way out.
        if (generationThread_.joinable() && generationThread_.get_id() == std::this_thread::get_id()) return;
        // Moving the handle out under the lock makes one caller the joiner. Of two concurrent
        // cancels, the first gets the thread and the second gets an empty handle, so it goes on to
        // the wait below.
        generation = std::move(generationThread_);
    }
    if (generation.joinable()) {
        generation.join();
        return;
    }
    // Another cancel() is joining it: its end is still to be waited for.
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping, so a cancel() that comes after the thread has ended
    // returns at once.
    generationEnded_.wait(lock, [this] { return ended_; });
}

// An exception leaving a thread function would terminate the process, so every failure is caught
// and handed to the frame stream. Both ways out finish the frames first and then close the input,
// so texts enqueued afterwards are dropped.
void PocketTtsSession::runGeneration() {
    const std::stop_token stop = stop_.get_token();
    std::int64_t utterance = 0;
    try {
        while (true) {
            std::optional<std::string> text;
            try {
                text = texts_.next(stop);
            } catch (const platform::CancellationError&) {
                // A stop during the wait is a normal end, so the frames finish without an error.
                // This inner try covers the wait alone; exceptions from chunking or generation
                // reach the outer catch.
                break;
            }
            // Also catches a stop that arrived while a text was being taken; that text is dropped
            // unspoken.
            if (!text || stopRequested()) break;
            const std::string trimmed = platform::text::trimmingWhitespaceAndNewlines(*text);
            // Blank texts use up no index: after "Hi", "  " and "Bye", the two spoken texts are
            // utterances 0 and 1.
            if (trimmed.empty()) continue;

            // The preferred size is capped by the hard limit, so a voice that leaves little room
            // lowers both: with a limit below the preference, the same number is passed twice.
            const auto chunks = pts::chunkText(trimmed, constants_.tokenizer, maxTokensPerChunk_,
                                               std::min(maxTokensPerChunk_, PocketTtsConstants::preferredTokensPerChunk), voiceCachePosition_,
                                               language_);
            const auto chunkCount = static_cast<std::int64_t>(chunks.size());
            logger().info("Session enqueued '" + trimmed + "', " + std::to_string(chunkCount) + " chunk(s)");
            for (std::int64_t i = 0; i < chunkCount; ++i) {
                // Leaves the chunk loop only; the outer loop then ends at its own wait or stop
                // test.
                if (stopRequested()) break;
                const auto& chunk = chunks[static_cast<std::size_t>(i)];
                generateChunk(chunk.text, chunk.isMidSentence, i, chunkCount, utterance);
            }
            ++utterance;
        }
    } catch (...) {
        frameContinuation_.finish(std::current_exception());
        endInput();
        return;
    }
    frameContinuation_.finish();
    endInput();
}

void PocketTtsSession::generateChunk(const std::string& text, bool isMidSentence, std::int64_t chunkIndex,
                                     std::int64_t chunkCount, std::int64_t utteranceIndex) {
    // Which factory made the session decides the path: makeAneState sets stateModels_, makeIO does
    // not. The runtime check comes before any stateful work, and its exception ends the whole
    // session through runGeneration().
    if (stateModels_) {
        if (!SystemInfo::capabilities().macOS15OrLater) {
            throw PocketTTSError::processingFailed(
                "PocketTTS `.aneState` placement requires a model runtime with stateful predictions");
        }
        generateChunkWithState(text, isMidSentence, chunkIndex, chunkCount, utteranceIndex);
        return;
    }
    generateChunkWithIO(text, isMidSentence, chunkIndex, chunkCount, utteranceIndex);
}

// Conditions a copy of the voice's cache on the chunk's token embeddings, then hands that cache to
// the frame loop, which produces the audio.
void PocketTtsSession::generateChunkWithIO(const std::string& text, bool isMidSentence, std::int64_t chunkIndex,
                                           std::int64_t chunkCount, std::int64_t utteranceIndex) {
    // These fields are empty by default, so they are checked before being dereferenced. The
    // prefill model and its keys are left out because the code below has a fallback for each.
    if (!io_.condModel || !io_.stepModel || !io_.flowModel || !io_.condLayerKeys || !io_.flowlmLayerKeys ||
        !io_.voiceKVSnapshot) {
        throw PocketTTSError::processingFailed("PocketTTS session misconfigured: IO models missing");
    }
    const auto [prepared, extra] = pts::prepareText(text, isMidSentence, language_);
    logger().info("Session chunk " + std::to_string(chunkIndex) + ": '" + prepared + "'");

    const auto ids = pts::preparedTokenIds(prepared, constants_.tokenizer);
    const auto embeddings = pts::embedTokens(ids, constants_);

    // The voice stays as the factory conditioned it: every chunk works on its own copy.
    pts::KVCacheState cache = pts::copyKVState(*io_.voiceKVSnapshot);
    // Two ways to feed the same rows: for 12 tokens, one prefill call with 12 * embeddingDim
    // floats, or 12 single steps in token order on the same cache. Without prefill keys the steps
    // are used even when prefill was asked for.
    if (io_.useCondPrefill && io_.condPrefillLayerKeys) {
        // With no tokens there is nothing to prefill and the cache stays a plain copy of the
        // voice; the step loop gets the same result by running zero times.
        if (!ids.empty()) {
            std::vector<float> rows;
            rows.reserve(embeddings.size() * PocketTtsConstants::embeddingDim);
            for (const auto& row : embeddings) rows.insert(rows.end(), row.begin(), row.end());
            // condModel was checked above, so the fallback is not null.
            const auto& prefill = io_.condPrefillModel ? *io_.condPrefillModel : *io_.condModel;
            pts::runCondPrefill(rows, static_cast<std::int64_t>(ids.size()), cache, prefill,
                                *io_.condPrefillLayerKeys);
        }
    } else {
        for (const auto& row : embeddings) {
            const auto conditioning = pts::conditioningRow(row, 0, PocketTtsConstants::embeddingDim);
            pts::runCondStep(conditioning, cache, *io_.condModel, *io_.condLayerKeys);
        }
    }

    // Holds borrowed pointers into the session's members, valid for this call because the
    // generation thread keeps the session alive.
    pts::FrameLoopModels models;
    models.stepModel = io_.stepModel.get();
    models.flowlmLayerKeys = &*io_.flowlmLayerKeys;
    models.bosEmb = &bosEmb_;
    models.flowModel = io_.flowModel.get();
    models.mimiModel = mimiModel_.get();
    models.mimiKeys = &mimiKeys_;
    models.temperature = temperature_;
    pts::FrameLoopChunk chunk;
    // The chunk's text as it was split, not the prepared form that was tokenized.
    chunk.plannedText = text;
    chunk.extraFrames = extra;
    chunk.chunkIndex = chunkIndex;
    chunk.chunkCount = chunkCount;
    chunk.utteranceIndex = utteranceIndex;
    chunk.eosLinePrefix = "Session chunk " + std::to_string(chunkIndex);
    // The cache belongs to this chunk and is dropped on return, while mimiState_ and rng_ carry on
    // from the previous chunk. A chunk's noise therefore depends on what was generated before it,
    // not on the seed alone.
    pts::runFrameLoop(cache, constants_.bosEmbedding, models, chunk, mimiState_, rng_, logger(), stop_.get_token(),
                      frameContinuation_);
}

}  // namespace coravox

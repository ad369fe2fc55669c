/*
 * Runs buffered mel chunks through the model and turns its output into timeline updates, under one
 * lock per public call. nextStreamingChunk cuts the chunks, and runPendingChunks feeds each to the
 * model together with state_, then to stateUpdater_, which splits the probabilities into confirmed
 * and tentative ones. processPendingChunks and finalizeSession advance the frame count and hand
 * the predictions to the timeline. Models must be installed before anything is processed, and a
 * finalized session stays closed until resetSession clears the flag.
 */
#include "engine/diarization-streaming/sortformer_diarizer.h"

#include <optional>
#include <string>
#include <utility>

#include "engine/diarization-streaming/sortformer_config.h"
#include "engine/foundation/text/number_text.h"
#include "platform/concurrency/cancellation_error.h"

namespace coravox {

namespace {

std::string sfdGeometryText(std::int64_t chunkLen, std::int64_t leftContext, std::int64_t rightContext,
                            std::int64_t fifoLen, std::int64_t spkcacheLen) {
    return "chunkLen=" + std::to_string(chunkLen) + ", leftCtx=" + std::to_string(leftContext) +
           ", rightCtx=" + std::to_string(rightContext) + ", fifoLen=" + std::to_string(fifoLen) +
           ", spkcacheLen=" + std::to_string(spkcacheLen);
}

// (chunkMelFrames + coreFrames) × melFeatures; none when it does not fit 64 bits.
std::optional<std::int64_t> sfdFeatureBufferHint(const SortformerConfig& config) {
    std::int64_t frames = 0;
    std::int64_t core = 0;
    std::int64_t values = 0;
    // For chunkLen 6, contexts 1 and 7 and a factor of 8, the frames come to (6 + 1 + 7) × 8 + 6 ×
    // 8 = 160, which is then multiplied by melFeatures.
    const std::int64_t chunkOutputFrames[] = {config.chunkLen, config.chunkLeftContext, config.chunkRightContext};
    for (std::int64_t part : chunkOutputFrames) {
        if (__builtin_add_overflow(frames, part, &frames)) return std::nullopt;
    }
    // The conditions run left to right and stop at the first overflow, so a wrapped value never
    // enters the next step. Negative contexts are possible, hence the last test: a negative count
    // cast to size_t would ask for an enormous reservation.
    if (__builtin_mul_overflow(frames, config.subsamplingFactor, &frames) ||
        __builtin_mul_overflow(config.chunkLen, config.subsamplingFactor, &core) ||
        __builtin_add_overflow(frames, core, &frames) ||
        __builtin_mul_overflow(frames, config.melFeatures, &values) || values < 0) {
        return std::nullopt;
    }
    return values;
}

}  // namespace

// The ownership check has to come before the lock, because locking a std::mutex twice from one
// thread is undefined. When the constructor throws, the destructor does not run, so the outer call
// keeps both the mutex and its recorded id.
SortformerDiarizer::CallLock::CallLock(const SortformerDiarizer& owner) : owner_(owner) {
    // Only this thread can have stored its own id, so the relaxed read cannot see it by mistake.
    if (owner.lockOwner_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
        throw SortformerError::invalidState(
            "SortformerDiarizer was called again from the thread that holds it; a progress callback must not "
            "call back into its diarizer");
    }
    owner.lock_.lock();
    owner.lockOwner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

SortformerDiarizer::CallLock::~CallLock() {
    // Cleared while the mutex is still held. After the unlock another thread could already have
    // stored its id, and this write would erase it.
    owner_.lockOwner_.store(std::thread::id{}, std::memory_order_relaxed);
    owner_.lock_.unlock();
}

// The initializers read the parameter, not config_: members are initialized in declaration order,
// and timeline_ and state_ are declared before config_.
SortformerDiarizer::SortformerDiarizer(SortformerConfig config, DiarizerTimelineConfig timelineConfig)
    : timeline_(std::make_shared<DiarizerTimeline>(
          timelineConfigShapedBy(timelineConfig, config.numSpeakers, config.frameDurationSeconds()))),
      state_(config),
      config_(config),
      logger_("SortformerDiarizerPipeline"),
      stateUpdater_(config),
      melSpectrogram_(defaults::makeMelSpectrogram()) {
    resetFeatureStream();
}

void SortformerDiarizer::initialize(const std::filesystem::path& mainModelPath,
                                    std::optional<platform::ml::ComputeUnits> computeUnits) {
    logger_.info("Initializing Sortformer diarizer (combined pipeline mode)");
    SortformerModels models = SortformerModels::load(config_, mainModelPath, computeUnits);
    // A mismatch is logged and does not stop the installation. No lock is needed, since config_ is
    // constant and the models are still local.
    validateAgainstModel(models);
    // Read before the models are moved away; the log line after the locked block still needs it.
    const double duration = models.compilationDuration;
    {
        const CallLock guard = lockForCall();
        installModels(std::move(models));
    }
    logger_.info("Sortformer initialized in " + fixedText(duration, 2) + "s");
}

void SortformerDiarizer::initialize(SortformerModels models) {
    validateAgainstModel(models);
    const CallLock guard = lockForCall();
    installModels(std::move(models));
    logger_.info("Sortformer initialized with pre-loaded models");
}

// Models without an embedded configuration are not checked. Otherwise all five geometry values
// must be equal; an equal window sum is not enough here.
void SortformerDiarizer::validateAgainstModel(const SortformerModels& models) const {
    const std::optional<SortformerModels::EmbeddedConfig> embedded = models.embeddedConfig();
    if (!embedded) return;
    const SortformerModels::EmbeddedConfig ours{config_.chunkLen, config_.chunkLeftContext, config_.chunkRightContext,
                                                config_.fifoLen, config_.spkcacheLen};
    if (ours == *embedded) return;
    logger_.error(
        "Sortformer config mismatch \u2014 diarizer config does not match the loaded model. This produces incorrect "
        "and much slower diarization (issue #726). diarizer(" +
        sfdGeometryText(ours.chunkLen, ours.chunkLeftContext, ours.chunkRightContext, ours.fifoLen, ours.spkcacheLen) +
        ") vs model(" +
        sfdGeometryText(embedded->chunkLen, embedded->chunkLeftContext, embedded->chunkRightContext,
                        embedded->fifoLen, embedded->spkcacheLen) +
        "). Construct SortformerDiarizer with the SortformerConfig matching the model variant.");
}

// The caller holds the lock. state_ is replaced here because resetSession leaves it alone; reset
// and cleanup also deal with it themselves.
void SortformerDiarizer::installModels(SortformerModels models) {
    models_ = std::move(models);
    state_ = SortformerStreamingState(config_);
    resetSession(false);
}

// Needs the lock held. It restarts the front end, the counters and the timeline but touches
// neither models_ nor state_, so a caller that wants an empty speaker cache must clear state_ as
// well.
void SortformerDiarizer::resetSession(bool keepingSpeakers) {
    resetFeatureStream();
    diarizerChunkIndex_ = 0;
    numFramesProcessed_ = 0;
    finalized_ = false;
    timeline_->reset(keepingSpeakers);
    // One chunk plus one core: the most the buffer holds between two cuts. Only a hint, so a
    // geometry too large for 64 bits goes without it.
    if (const std::optional<std::int64_t> values = sfdFeatureBufferHint(config_)) {
        featureBuffer_.reserve(static_cast<std::size_t>(*values));
    }
}

void SortformerDiarizer::reset() {
    const CallLock guard = lockForCall();
    state_ = SortformerStreamingState(config_);
    resetSession(false);
    logger_.debug("Sortformer state reset");
}

void SortformerDiarizer::cleanup() {
    const CallLock guard = lockForCall();
    models_.reset();
    state_.cleanup();
    resetSession(false);
    logger_.info("Sortformer resources cleaned up");
}

// The pointer never changes: a reset empties the same timeline object, so a pointer handed out
// earlier shows the new session too.
std::shared_ptr<DiarizerTimeline> SortformerDiarizer::timeline() const {
    const CallLock guard = lockForCall();
    return timeline_;
}

bool SortformerDiarizer::isAvailable() const {
    const CallLock guard = lockForCall();
    return models_.has_value();
}

// Returns a copy, so the caller's snapshot does not move with later chunks. Like the other locked
// getters, it waits for a model run in progress.
SortformerStreamingState SortformerDiarizer::state() const {
    const CallLock guard = lockForCall();
    return state_;
}

std::int64_t SortformerDiarizer::numFramesProcessed() const {
    const CallLock guard = lockForCall();
    return numFramesProcessed_;
}

// Waits for the current call to finish, so a new token cannot interrupt a run already under way.
// Requesting a stop on the token already installed does, as that needs no lock.
void SortformerDiarizer::setStopToken(std::stop_token stop) {
    const CallLock guard = lockForCall();
    stopToken_ = std::move(stop);
}

void SortformerDiarizer::throwIfCancelled() const { platform::throwIfCancelled(stopToken_); }

// Drains every ready chunk into one result; the caller holds the lock. numFramesProcessed_ is only
// read here, as the start frame of the result, so callers must advance it afterwards and not
// before.
std::optional<DiarizerChunkResult> SortformerDiarizer::runPendingChunks() {
    if (!models_) throw SortformerError::notInitialized();
    const std::int64_t dims = config_.preEncoderDims;
    const std::int64_t factor = config_.subsamplingFactor;
    std::vector<float> confirmed;
    std::int64_t confirmedCount = 0;
    std::vector<float> tentative;
    std::int64_t tentativeCount = 0;

    while (std::optional<StreamingChunk> chunk = nextStreamingChunk()) {
        throwIfCancelled();
        SortformerModels::MainModelOutput output =
            models_->runMainModel(chunk->features, chunk->length, state_.spkcache, state_.spkcacheLength, state_.fifo,
                                  state_.fifoLength, config_);
        // Only the valid embedding frames go on; the updater refuses what falls short.
        const auto available = static_cast<std::int64_t>(output.chunkEmbeddings.size());
        std::int64_t kept = 0;
        // Computes the smaller of chunkLength × dims and the available values. Comparing against
        // the quotient avoids an overflowing product: with dims 4 and 10 values, a length of 2
        // keeps 8, while a length of 3 exceeds 10 / 4 = 2 and keeps all 10. The dims test also
        // prevents a division by zero.
        if (dims > 0 && output.chunkLength > 0) {
            kept = output.chunkLength > available / dims ? available : output.chunkLength * dims;
        }
        // The left context actually in front of the core, in output frames: none for a
        // session's first chunk, chunkLeftContext once the buffer holds that much.
        const std::int64_t leftContext = factor > 0 ? (chunk->leftOffset + factor / 2) / factor : 0;
        // leftContext is rounded to the nearest output frame: with a factor of 8, an offset of 8
        // gives (8 + 4) / 8 = 1 and an offset of 0 gives 4 / 8 = 0.
        const StreamingUpdateResult result = stateUpdater_.streamingUpdate(
            state_, std::span<const float>(output.chunkEmbeddings.data(), static_cast<std::size_t>(kept)),
            output.predictions, leftContext, config_.chunkRightContext);
        confirmed.insert(confirmed.end(), result.confirmed().begin(), result.confirmed().end());
        confirmedCount += result.confirmedFrameCount();
        // Replaced rather than appended: confirmed frames add up over the chunks, but only the
        // latest look-ahead still stands.
        tentative = result.tentative();
        tentativeCount = result.tentativeFrameCount();
        ++diarizerChunkIndex_;
    }
    if (confirmed.empty()) return std::nullopt;
    return DiarizerChunkResult(numFramesProcessed_, std::move(confirmed), confirmedCount, std::move(tentative),
                               tentativeCount);
}

std::optional<DiarizerTimelineUpdate> SortformerDiarizer::processPendingChunks(bool addToTimeline) {
    std::optional<DiarizerChunkResult> result = runPendingChunks();
    if (!result) return std::nullopt;
    // Follows the run because the result already carries the old count as its start. The frames
    // count even when addToTimeline is false and the caller gets nothing back.
    numFramesProcessed_ += result->finalizedFrameCount();
    if (!addToTimeline) return std::nullopt;
    return timeline_->addChunk(*result);
}

std::optional<DiarizerTimelineUpdate> SortformerDiarizer::process() {
    const CallLock guard = lockForCall();
    return processPendingChunks(true);
}

std::optional<DiarizerTimelineUpdate> SortformerDiarizer::process(std::span<const float> samples,
                                                                  std::optional<double> sourceSampleRate) {
    const CallLock guard = lockForCall();
    // Samples are appended before the models are checked. If processing then throws
    // notInitialized, they are already buffered, and sending them again would append them twice.
    if (!appendAtModelRate(samples, sourceSampleRate)) return std::nullopt;
    return processPendingChunks(true);
}

std::optional<DiarizerTimelineUpdate> SortformerDiarizer::finalizeSession() {
    const CallLock guard = lockForCall();
    if (!models_) throw SortformerError::notInitialized();
    if (finalized_) return std::nullopt;
    flushAudioInput();

    std::vector<float> pending;
    // Absent means that no result came out of the flush, which differs from an empty look-ahead.
    // In that case the tail is the tentative part the timeline still holds from an earlier process
    // call.
    std::optional<std::vector<float>> lastTentative;
    // The confirmed parts are collected instead of being added one by one, so the timeline
    // receives them and the tail as a single update.
    while (std::optional<DiarizerChunkResult> result = runPendingChunks()) {
        pending.insert(pending.end(), result->finalizedPredictions().begin(), result->finalizedPredictions().end());
        numFramesProcessed_ += result->finalizedFrameCount();
        lastTentative = result->tentativePredictions();
    }
    // The last look-ahead becomes final: no later chunk will supersede it.
    const std::vector<float> tail = lastTentative ? std::move(*lastTentative) : timeline_->tentativePredictions();
    pending.insert(pending.end(), tail.begin(), tail.end());
    // The tail is a flat list with one value per speaker slot and frame: 28 values for 4 speakers
    // are 7 frames.
    if (config_.numSpeakers > 0) numFramesProcessed_ += static_cast<std::int64_t>(tail.size()) / config_.numSpeakers;

    std::optional<DiarizerTimelineUpdate> update;
    // The empty second argument leaves no tentative part, since the look-ahead is already in
    // pending.
    if (!pending.empty()) update = timeline_->addPredictions(std::move(pending), {});
    timeline_->finalize();
    // Set last, so an exception on the way, such as a cancellation, does not mark the session as
    // finalized.
    finalized_ = true;
    return update;
}

}  // namespace coravox

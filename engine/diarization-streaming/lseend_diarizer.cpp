/*
 * Turns streamed or whole audio into speaker frames by passing it through a feature provider, a
 * model and a timeline. Audio is queued in the provider, and one private loop takes out whole
 * chunks, predicts them in order and hands the collected probabilities to the timeline in a single
 * call. Streaming, whole-input, finalizing and enrolment calls all go through that loop and share
 * its count of frames fed, which decides how much of the stream's start is marked as warm-up.
 * Until a model is installed, a timeline exists but processing calls throw. Finalizing pads with
 * silence before the last chunks are predicted, and enrolment works on snapshots it can restore.
 */
#include "engine/diarization-streaming/lseend_diarizer.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

namespace coravox {

namespace {

constexpr std::string_view kLseendDiarizerCategory = "LSEENDDiarizer";

DiarizerTimelineConfig lseendTimelineConfigFor(DiarizerTimelineConfig config, const LSEENDMetadata& metadata) {
    return timelineConfigShapedBy(config, metadata.maxSpeakers, metadata.frameDurationSeconds);
}

}  // namespace

// The speaker count and frame length here hold only until a model is installed, whose metadata
// then replaces both. The thresholds, pads and minimum lengths carry over.
DiarizerTimelineConfig LSEENDDiarizer::defaultTimelineConfig() {
    DiarizerTimelineConfig config;
    config.numSpeakers = 1;
    config.frameDurationSeconds = 0.1f;
    config.onsetThreshold = 0.5f;
    config.offsetThreshold = 0.5f;
    config.onsetPadFrames = 0;
    config.offsetPadFrames = 0;
    config.minFramesOn = 0;
    config.minFramesOff = 0;
    config.maxStoredFrames = std::nullopt;
    config.activityType = DiarizerActivityType::sigmoids;
    config.storeSegments = true;
    return config;
}

// With no session or model, only the timeline is built, so the frame count and timeline can be
// queried before initialize is called.
LSEENDDiarizer::LSEENDDiarizer(std::optional<DiarizerTimelineConfig> timelineConfig)
    : timelineConfig_(timelineConfig.value_or(defaultTimelineConfig())),
      logger_(AppLogger::defaultSubsystem(), std::string(kLseendDiarizerCategory)) {
    timeline_ = std::make_shared<DiarizerTimeline>(timelineConfig_);
}

LSEENDDiarizer::LSEENDDiarizer(std::shared_ptr<LSEENDModel> model, std::optional<DiarizerTimelineConfig> timelineConfig)
    : timelineConfig_(timelineConfig.value_or(defaultTimelineConfig())),
      logger_(AppLogger::defaultSubsystem(), std::string(kLseendDiarizerCategory)) {
    if (!model) throw std::invalid_argument("LSEENDDiarizer needs a model");
    // Must come before install, which builds the timeline from timelineConfig_.
    timelineConfig_ = lseendTimelineConfigFor(timelineConfig_, model->metadata());
    // Built while model still holds the pointer, because the next line moves it away.
    auto provider = std::make_shared<LSEENDFeatureProvider>(model->metadata(), std::nullopt);
    install(std::move(model), std::move(provider));
}

LSEENDDiarizer::LSEENDDiarizer(ModelNames::LSEEND::Variant variant, ModelNames::LSEEND::StepSize stepSize,
                               std::optional<DiarizerTimelineConfig> timelineConfig,
                               const ModelHub::TransferContext& context)
    : LSEENDDiarizer(LSEENDModel::loadFromHuggingFace(variant, stepSize, std::nullopt,
                                                      platform::ml::ComputeUnits::cpuOnly, {}, context),
                     std::move(timelineConfig)) {}

void LSEENDDiarizer::install(std::shared_ptr<LSEENDModel> model, std::shared_ptr<LSEENDFeatureProvider> provider) {
    // The reference outlives the move into model_ below, since moving the shared pointer leaves
    // the model object where it is.
    const LSEENDMetadata& metadata = model->metadata();
    // The timeline refuses a record without speakers; made first so that nothing is half replaced.
    auto timeline = std::make_shared<DiarizerTimeline>(timelineConfig_);
    session_ = std::move(provider);
    model_ = std::move(model);
    timeline_ = std::move(timeline);
    targetSampleRate_ = metadata.sampleRate;
    // Frames per second are the inverse of the frame length: 0.1 s gives 10 Hz.
    modelFrameHz_ = 1.0 / static_cast<double>(metadata.frameDurationSeconds);
    numSpeakers_ = metadata.maxSpeakers;
    isAvailable_ = true;
}

void LSEENDDiarizer::initialize(std::shared_ptr<LSEENDModel> model) {
    if (!model) throw std::invalid_argument("LSEENDDiarizer needs a model");
    // Built first, so a failure leaves every field as it was.
    auto provider = std::make_shared<LSEENDFeatureProvider>(model->metadata(), std::nullopt);
    // install reads the member, not an argument, so the new shape has to be stored before the call
    // and put back if the timeline cannot be built.
    const DiarizerTimelineConfig previous = timelineConfig_;
    timelineConfig_ = lseendTimelineConfigFor(timelineConfig_, model->metadata());
    try {
        install(std::move(model), std::move(provider));
    } catch (...) {
        timelineConfig_ = previous;
        throw;
    }
    // Clears the frame count and finalized flag left by an earlier model, so the new stream gets
    // its warm-up and can be finalized.
    resetSessionState();
}

void LSEENDDiarizer::initialize(ModelNames::LSEEND::Variant variant, ModelNames::LSEEND::StepSize stepSize,
                                std::optional<std::filesystem::path> cacheDirectory,
                                platform::ml::ComputeUnits computeUnits, ProgressHandler progressHandler,
                                const ModelHub::TransferContext& context) {
    initialize(LSEENDModel::loadFromHuggingFace(variant, stepSize, cacheDirectory, computeUnits, progressHandler,
                                                context));
}

std::int64_t LSEENDDiarizer::numFramesProcessed() const { return timeline_->numFinalizedFrames(); }

// The stored configuration is not changed, so a later initialize replaces this timeline with one
// built from that configuration.
void LSEENDDiarizer::setTimeline(std::shared_ptr<DiarizerTimeline> timeline) {
    if (!timeline) throw std::invalid_argument("LSEENDDiarizer needs a timeline");
    timeline_ = std::move(timeline);
}

// Audio samples covered by one chunk of output frames: a hop of 160, subsampling of 10 and 5
// frames per chunk would give 8000. Needs model_ to be set.
std::int64_t LSEENDDiarizer::samplesPerChunk() const {
    const LSEENDMetadata& metadata = model_->metadata();
    return metadata.hopLength * metadata.subsampling * metadata.chunkSize;
}

void LSEENDDiarizer::addAudio(std::span<const float> samples, std::optional<double> sourceSampleRate) {
    // Checked before the session, so empty input is a no-op even without a model.
    if (samples.empty()) return;
    if (!session_) throw LSEENDError::notInitialized();
    session_->enqueueAudio(samples, sourceSampleRate, true);
}

std::optional<DiarizerTimelineUpdate> LSEENDDiarizer::process() { return processReadyChunks(true, nullptr); }

std::optional<DiarizerTimelineUpdate> LSEENDDiarizer::process(std::span<const float> samples,
                                                              std::optional<double> sourceSampleRate) {
    addAudio(samples, sourceSampleRate);
    return process();
}

// Leaves the timeline alone: callers that start afresh reset or replace it themselves. This is the
// one place that clears finalized_ after a finished run.
void LSEENDDiarizer::resetSessionState() {
    if (session_) session_->reset();
    framesFedToModel_ = 0;
    finalized_ = false;
}

std::optional<DiarizerTimelineUpdate> LSEENDDiarizer::processReadyChunks(bool trackWarmup,
                                                                         const ProgressCallback& progressCallback) {
    if (!session_ || !model_) throw LSEENDError::notInitialized();
    const LSEENDMetadata& metadata = model_->metadata();
    const std::int64_t chunkSize = metadata.chunkSize;
    const std::int64_t perChunk = samplesPerChunk();
    const std::int64_t ready = session_->readyChunks();
    // Taken before the loop drains the queue, so the total reported to the progress callback stays
    // fixed during the run.
    const std::int64_t expectedTotal = ready * perChunk;

    std::vector<float> predictions;
    predictions.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, ready * chunkSize * metadata.maxSpeakers)));
    std::int64_t processed = 0;
    while (LSEENDInput* input = session_->emitNextChunk()) {
        if (trackWarmup) {
            // Spreads the model's convolution delay over the first chunks. With a delay of 9 and
            // chunks of 5 frames, the counts are 5, then 4, then 0 for the rest.
            input->setWarmupFrames(std::clamp<std::int64_t>(metadata.convDelay - framesFedToModel_, 0, chunkSize));
            framesFedToModel_ += chunkSize;
        }
        const std::vector<float> probs = model_->predict(*input);
        predictions.insert(predictions.end(), probs.begin(), probs.end());
        ++processed;
        if (progressCallback) progressCallback(processed * perChunk, expectedTotal, processed);
    }
    // Either no chunk was ready or the chunks gave no frames; the timeline is then not touched.
    if (predictions.empty()) return std::nullopt;
    // The empty second argument means no tentative predictions are passed.
    return timeline_->addPredictions(std::move(predictions), {});
}

std::optional<DiarizerTimelineUpdate> LSEENDDiarizer::finalizeSession() {
    // Tested before the session, so repeated calls return nothing and do not push more silence
    // into the stream.
    if (finalized_) return std::nullopt;
    if (!session_) throw LSEENDError::notInitialized();
    session_->drainRightContextWithSilence(true);
    // Has to run between the padding and the timeline's finalize, so that the last frames are in
    // the timeline when it closes. The returned update dates from before that closing step.
    auto update = processReadyChunks(true, nullptr);
    timeline_->finalize();
    finalized_ = true;
    return update;
}

void LSEENDDiarizer::prepareCompleteRun(std::optional<bool> keepingEnrolledSpeakers) {
    if (!session_ || !model_) throw LSEENDError::notInitialized();
    // Left open, the speakers stay only while they are nothing but enrolments.
    const bool keep = keepingEnrolledSpeakers.has_value() ? *keepingEnrolledSpeakers : !timeline_->hasSegments();
    resetSessionState();
    timeline_->reset(keep);
}

void LSEENDDiarizer::runToCompletion(bool finalizeOnCompletion, const ProgressCallback& progressCallback) {
    if (!session_) throw LSEENDError::notInitialized();
    // Without finalizing no silence is added, so audio short of a full chunk stays queued and a
    // later call can continue the stream.
    if (finalizeOnCompletion) session_->drainRightContextWithSilence(true);
    processReadyChunks(true, progressCallback);
    if (finalizeOnCompletion) {
        timeline_->finalize();
        finalized_ = true;
    }
}

std::shared_ptr<DiarizerTimeline> LSEENDDiarizer::processComplete(std::span<const float> samples,
                                                                  std::optional<double> sourceSampleRate,
                                                                  std::optional<bool> keepingEnrolledSpeakers,
                                                                  bool finalizeOnCompletion,
                                                                  ProgressCallback progressCallback) {
    prepareCompleteRun(keepingEnrolledSpeakers);
    addAudio(samples, sourceSampleRate);
    runToCompletion(finalizeOnCompletion, progressCallback);
    return timeline_;
}

std::shared_ptr<DiarizerTimeline> LSEENDDiarizer::processComplete(const std::filesystem::path& audioFileURL,
                                                                  std::optional<bool> keepingEnrolledSpeakers,
                                                                  bool finalizeOnCompletion,
                                                                  ProgressCallback progressCallback) {
    prepareCompleteRun(keepingEnrolledSpeakers);
    // session_ was checked by prepareCompleteRun.
    session_->enqueueAudioFile(audioFileURL);
    runToCompletion(finalizeOnCompletion, progressCallback);
    return timeline_;
}

// Drops enrolled speakers too, but keeps the model, so new audio can follow at once.
void LSEENDDiarizer::reset() {
    resetSessionState();
    timeline_->reset(false);
}

void LSEENDDiarizer::cleanup() {
    // Runs while session_ is still held, since the provider may be shared through session(). The
    // timeline and its configuration stay, so results remain readable and a later initialize
    // reuses the settings.
    resetSessionState();
    model_.reset();
    session_.reset();
    modelFrameHz_.reset();
    numSpeakers_.reset();
    targetSampleRate_.reset();
    isAvailable_ = false;
}

std::shared_ptr<DiarizerSpeaker> LSEENDDiarizer::enrollSpeaker(std::span<const float> audio,
                                                               std::optional<double> sourceSampleRate,
                                                               std::optional<std::string> named,
                                                               bool overwritingAssignedSpeakerName) {
    if (!session_) throw LSEENDError::notInitialized();
    // Snapshots come before any draining, so a failed enrolment also undoes the padding and
    // predictions made on the way.
    LSEENDFeatureProvider::Snapshot featureSnapshot = session_->takeSnapshot();
    DiarizerTimeline::Snapshot timelineSnapshot = timeline_->takeSnapshot();
    const std::int64_t savedFrames = framesFedToModel_;

    if (timeline_->hasSegments()) {
        logger_.warning("Enrolling speaker mid session. The timeline will be reset if successful.");
    }

    // What the stream still holds is diarized first, so the enrolment audio starts on a clean chunk.
    session_->drainRightContextWithSilence(true);
    processReadyChunks(true, nullptr);

    // Slots that enrolment should avoid, gathered before its audio is predicted. With a name
    // given, these are the slots already named; without one, every slot the timeline knows.
    std::set<std::int64_t> protectedSlots;
    for (const auto& [index, speaker] : timeline_->speakers()) {
        if (!named.has_value() || speaker->name().has_value()) protectedSlots.insert(index);
    }

    session_->enqueueAudio(audio, sourceSampleRate, false);
    session_->drainRightContextWithSilence(true);
    // Without warm-up tracking, enrolment chunks neither get a warm-up count set here nor advance
    // framesFedToModel_.
    auto update = processReadyChunks(false, nullptr);

    // Moves the snapshots out, so it can run only once; each use returns straight away.
    auto rollBack = [&]() -> std::shared_ptr<DiarizerSpeaker> {
        session_->rollback(std::move(featureSnapshot), false);
        timeline_->rollback(std::move(timelineSnapshot), false);
        framesFedToModel_ = savedFrames;
        return nullptr;
    };

    // Tentative segments alone do not count as speech found. Past this check order has at least
    // one entry, which order.front() relies on.
    if (!update || update->finalizedSegments.empty()) return rollBack();

    // Visited in first-seen order so equal scores keep the earlier slot.
    std::vector<std::int64_t> order;
    std::map<std::int64_t, float> scores;
    auto score = [&](const std::vector<DiarizerSegment>& segments) {
        for (const DiarizerSegment& segment : segments) {
            auto [it, inserted] = scores.try_emplace(segment.speakerIndex, 0.0f);
            if (inserted) order.push_back(segment.speakerIndex);
            // Activity weighted by length, summed per slot: 0.8 over 20 frames adds 16 and
            // outweighs 0.9 over 10 frames, which adds 9.
            it->second += segment.activity * static_cast<float>(segment.endFrame - segment.startFrame);
        }
    };
    score(update->finalizedSegments);
    score(update->tentativeSegments);

    std::int64_t chosen = order.front();
    for (std::size_t i = 1; i < order.size(); ++i) {
        const std::int64_t slot = order[i];
        const bool bestProtected = protectedSlots.contains(chosen);
        const bool slotProtected = protectedSlots.contains(slot);
        // An unprotected slot beats a protected one whatever the scores; within the same group
        // only a strictly higher score wins. With protected slot 0 at 30, and free slots 1 at 5
        // and 2 at 12, the choice moves from 0 to 1 to 2.
        if ((bestProtected && !slotProtected) || (bestProtected == slotProtected && scores[slot] > scores[chosen])) {
            chosen = slot;
        }
    }

    // A protected slot is chosen only when all candidates are protected. A named enrolment then
    // needs the overwrite flag, while an unnamed one is accepted.
    const bool accepted = !named.has_value() || overwritingAssignedSpeakerName || !protectedSlots.contains(chosen);
    if (accepted) {
        if (auto speaker = timeline_->upsertSpeaker(named, chosen)) {
            timeline_->reset(true);
            // The timeline starts again with its speakers kept, so the next chunk is counted as
            // the first for warm-up.
            framesFedToModel_ = 0;
            return speaker;
        }
    }
    // Reached when the slot was refused or the timeline returned no speaker.
    return rollBack();
}

}  // namespace coravox

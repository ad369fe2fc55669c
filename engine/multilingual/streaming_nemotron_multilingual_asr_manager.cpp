/*
 * Builds the manager, answers its simple getters and setters, and returns it to a fresh stream or
 * releases its resources. Public methods take mutex_ and then touch members or call a helper
 * ending in Locked; such helpers never lock, because the mutex throws when its holder locks it
 * again. A reset runs from resetLocked, which clears the utterance, through
 * resetStreamingStateLocked to the model state and the blank-span state, and ends by seeding the
 * forced prefix when it is on. cleanup runs the same reset before it lets go of models and arrays.
 */
#include "engine/multilingual/streaming_nemotron_multilingual_asr_manager.h"

#include <limits>
#include <stdexcept>
#include <utility>

#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/system/system_info.h"
#include "engine/multilingual/multilingual_loading_lines.h"
#include "engine/streaming/common/encoder_cache_manager.h"

namespace coravox {

using platform::ml::ComputeUnits;
using platform::ml::ModelConfiguration;
using platform::ml::MultiArrayDataType;

namespace {

ModelConfiguration defaultMultilingualConfiguration() {
    ModelConfiguration configuration;
    configuration.computeUnits = ComputeUnits::cpuAndNeuralEngine;
    configuration.allowLowPrecisionAccumulationOnGPU = true;
    return configuration;
}

}  // namespace

// The two 32-bit fields are set in the body, where config_ is already constructed with its
// defaults. They go through checkedInt32, so a default that did not fit would make construction
// throw instead of being cut short.
StreamingNemotronMultilingualAsrManager::StreamingNemotronMultilingualAsrManager(
    std::optional<ModelConfiguration> configuration, Environment environment)
    : environment_(std::move(environment)),
      mlConfiguration_(configuration.value_or(defaultMultilingualConfiguration())) {
    lastToken_ = checkedInt32(config_.blankIdx, "blank index");
    currentPromptId_ = checkedInt32(config_.defaultPromptId, "default prompt id");
}

StreamingNemotronMultilingualAsrManager::~StreamingNemotronMultilingualAsrManager() = default;

// Both limits are accepted: 2147483647 passes and 2147483648 throws. The comparison is made in 64
// bits before the cast, so the cast cannot change the value.
std::int32_t StreamingNemotronMultilingualAsrManager::checkedInt32(std::int64_t value, std::string_view what) {
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
        throw std::out_of_range("Nemotron multilingual " + std::string(what) + " " + std::to_string(value) +
                                " does not fit in 32 bits");
    }
    return static_cast<std::int32_t>(value);
}

// Gives loaders and tests a way to the record's private constructor, which is open to this class
// as a friend. The seven model pointers share one type, so two swapped arguments would still
// compile; keep the order the same here, in the constructor and at the callers.
SharedNemotronMultilingualModels StreamingNemotronMultilingualAsrManager::makeSharedModels(
    SharedNemotronMultilingualModels::ModelPtr encoder, SharedNemotronMultilingualModels::ModelPtr decoder,
    SharedNemotronMultilingualModels::ModelPtr joint, SharedNemotronMultilingualModels::ModelPtr decoderJoint,
    SharedNemotronMultilingualModels::ModelPtr decoderJointArgmax,
    SharedNemotronMultilingualModels::ModelPtr decoderJointNoEncProj,
    SharedNemotronMultilingualModels::ModelPtr jointNoEncProjBatched, bool encoderIsStateful,
    NemotronMultilingualStreamingConfig config, SharedNemotronMultilingualModels::TokenizerPtr tokenizer,
    ModelConfiguration mlConfiguration) {
    return SharedNemotronMultilingualModels(
        std::move(encoder), std::move(decoder), std::move(joint), std::move(decoderJoint),
        std::move(decoderJointArgmax), std::move(decoderJointNoEncProj), std::move(jointNoEncProjBatched),
        encoderIsStateful, std::move(config), std::move(tokenizer), mlConfiguration);
}

// Returns a copy, because a reference would be read after the lock is gone.
NemotronMultilingualStreamingConfig StreamingNemotronMultilingualAsrManager::config() const {
    std::lock_guard lock(mutex_);
    return config_;
}

ModelConfiguration StreamingNemotronMultilingualAsrManager::mlConfiguration() const {
    std::lock_guard lock(mutex_);
    return mlConfiguration_;
}

bool StreamingNemotronMultilingualAsrManager::appendTerminalPunctuation() const {
    std::lock_guard lock(mutex_);
    return appendTerminalPunctuation_;
}

void StreamingNemotronMultilingualAsrManager::setAppendTerminalPunctuation(bool append) {
    std::lock_guard lock(mutex_);
    appendTerminalPunctuation_ = append;
}

// The statistics are plain integers, so even a single read needs the lock and may wait for a chunk
// being decoded. Two getters lock separately, and a chunk may be counted between them.
std::uint64_t StreamingNemotronMultilingualAsrManager::prepNanos() const {
    std::lock_guard lock(mutex_);
    return prepNanos_;
}

std::uint64_t StreamingNemotronMultilingualAsrManager::encNanos() const {
    std::lock_guard lock(mutex_);
    return encNanos_;
}

std::uint64_t StreamingNemotronMultilingualAsrManager::decNanos() const {
    std::lock_guard lock(mutex_);
    return decNanos_;
}

std::int64_t StreamingNemotronMultilingualAsrManager::chunkCount() const {
    std::lock_guard lock(mutex_);
    return chunkCount_;
}

std::int64_t StreamingNemotronMultilingualAsrManager::vadSkipCount() const {
    std::lock_guard lock(mutex_);
    return vadSkipCount_;
}

std::int64_t StreamingNemotronMultilingualAsrManager::specWindowsTotal() const {
    std::lock_guard lock(mutex_);
    return specWindowsTotal_;
}

std::int64_t StreamingNemotronMultilingualAsrManager::specWindowsAllBlank() const {
    std::lock_guard lock(mutex_);
    return specWindowsAllBlank_;
}

std::int64_t StreamingNemotronMultilingualAsrManager::specWindowsHitNonBlank() const {
    std::lock_guard lock(mutex_);
    return specWindowsHitNonBlank_;
}

std::int64_t StreamingNemotronMultilingualAsrManager::detectedBlankSpanCount() const {
    std::lock_guard lock(mutex_);
    return detectedBlankSpanCount_;
}

std::int64_t StreamingNemotronMultilingualAsrManager::blankRescueCount() const {
    std::lock_guard lock(mutex_);
    return blankRescueCount_;
}

void StreamingNemotronMultilingualAsrManager::setPartialCallback(PartialCallback callback) {
    // Declared before the inner block so that it outlives the guard. If it were destroyed under
    // the lock, a captured object whose destructor calls the manager would run into the mutex's
    // std::logic_error.
    PartialCallback previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(partialCallback_, std::move(callback));
    }
    // The old callback is released outside the lock: whatever it captured may run code when it goes.
}

// Takes the three values under one lock, so they belong to the same finish.
StreamingNemotronMultilingualAsrManager::DecodeStats StreamingNemotronMultilingualAsrManager::lastDecodeStats() const {
    std::lock_guard lock(mutex_);
    return DecodeStats{lastFinishTokenCount_, lastFinishDetectedLanguage_, lastFinishProcessedChunks_};
}

void StreamingNemotronMultilingualAsrManager::resetStreamingState() {
    std::lock_guard lock(mutex_);
    resetStreamingStateLocked();
}

// The model state goes first because it can throw; in that case the blank-span fields and their
// counters are left untouched. The halves are separate so that the model state can be renewed
// while a span's bookkeeping is kept.
void StreamingNemotronMultilingualAsrManager::resetStreamingStateLocked() {
    resetModelStateLocked();
    resetBlankRescueStateLocked();
}

void StreamingNemotronMultilingualAsrManager::resetModelStateLocked() {
    // Checked first, so that a blank index the field cannot hold changes nothing.
    const std::int32_t blank = checkedInt32(config_.blankIdx, "blank index");

    // The new caches are built in a local, so a failed allocation leaves the old members in place.
    EncoderCacheManager::Caches caches =
        EncoderCacheManager::createInitialCaches({config_.cacheChannelShape, config_.cacheTimeShape, {1}});
    cacheChannel_ = std::move(caches.channel);
    cacheTime_ = std::move(caches.time);
    cacheLen_ = std::move(caches.len);

    // The null check must come before the model description is read. An encoder that declares no
    // states keeps its caches in the three arrays above and needs no state object.
    if (SystemInfo::capabilities().macOS15OrLater && encoder_ &&
        !encoder_->modelDescription().stateDescriptionsByName.empty()) {
        encoderState_ = encoder_->makeState();
    }
    // A fresh stream starts with a cache length of 1, not 0.
    if (cacheLen_) cacheLen_->setValue(0, 1);

    // These hold results made from the previous stream's audio and caches. Left in place, they
    // could be taken for the first chunk of the new one.
    melCache_.reset();
    prefetchedMel_.reset();
    prefetchedEncoded_.reset();
    prefetchedEncoderProj_.reset();
    prefetchedCacheChannel_.reset();
    prefetchedCacheTime_.reset();
    prefetchedCacheLen_.reset();

    // Layers, a batch of one, hidden size: 2 layers of 640 would give [2, 1, 640]. The hidden and
    // cell states each get their own zeroed array.
    const std::vector<std::int64_t> stateShape{config_.decoderLayers, 1, config_.decoderHidden};
    hState_ = EncoderCacheManager::createZeroArray(stateShape, MultiArrayDataType::float32);
    cState_ = EncoderCacheManager::createZeroArray(stateShape, MultiArrayDataType::float32);
    lastToken_ = blank;
}

void StreamingNemotronMultilingualAsrManager::resetBlankRescueState() {
    std::lock_guard lock(mutex_);
    resetBlankRescueStateLocked();
}

void StreamingNemotronMultilingualAsrManager::resetBlankRescueStateLocked() {
    rescueFrameCursor_ = 0;
    rescueSpanOpen_ = false;
    rescueSpanStartFrame_ = 0;
    rescueSpanLastSpeechFrame_ = 0;
    rescueSpanSpeechWindows_ = 0;
    rescueSpanPreRollFrames_ = 0;
    rescueSilentWindowRun_ = 0;
    std::vector<float>().swap(rescueSpanAudio_);  // up to 15 s of audio: the storage goes too
    rescueSpanOverflowed_ = false;
    std::vector<float>().swap(rescuePreRollTail_);
    inBlankRescue_ = false;
    // These two counts start again with the stream, while sums such as chunkCount_ and
    // specWindowsTotal_ are touched by no reset here.
    detectedBlankSpanCount_ = 0;
    blankRescueCount_ = 0;
}

void StreamingNemotronMultilingualAsrManager::reset() {
    std::lock_guard lock(mutex_);
    resetLocked();
}

void StreamingNemotronMultilingualAsrManager::resetLocked() {
    audioBuffer_.clear();
    accumulatedTokenIds_.clear();
    processedChunks_ = 0;
    accumulatedTokenTimings_.clear();
    absoluteFrameBase_ = 0;
    // Only the timings of the last finish go; its token count, language and chunk count stay, so
    // lastDecodeStats still answers after a reset.
    lastFinishTokenTimings_.clear();
    // The read position must return to 0 together with the emptied buffer, or it would point past
    // the audio that arrives next.
    audioBufferOffset_ = 0;
    // Cleared before the seeding below, which may record a language for the new stream.
    firstDetectedLanguage_.reset();
    // Only the tail is emptied; the terms and the bias built from them stay in force.
    if (vocabularyBias_) vocabularyBias_->reset();

    // A failure is logged and the reset goes on. The audio, tokens and timings are already cleared
    // by then, but the model state may still be the old one.
    try {
        resetStreamingStateLocked();
    } catch (...) {
        logger_.error("Failed to reset states: " + describeError(std::current_exception()));
    }
    // Must follow the state reset, which zeroes the decoder state and sets the last token to the
    // blank and would wipe out an earlier seeding.
    if (useForcedPrefix_) {
        try {
            seedForcedPrefixLocked();
        } catch (...) {
            logger_.error("Forced prefix seeding failed: " + describeError(std::current_exception()));
        }
    }
}

void StreamingNemotronMultilingualAsrManager::cleanup() {
    std::lock_guard lock(mutex_);
    // Runs first because it creates new caches and decoder arrays, which the lines below then
    // drop; in the reverse order they would stay allocated. It calls resetLocked because reset()
    // would lock the mutex a second time and throw.
    resetLocked();
    melExtractor_.reset();
    prefetchMelExtractor_.reset();
    // Gives up this manager's reference only; a model from a shared set lives on while the set or
    // another manager holds it.
    encoder_.reset();
    decoder_.reset();
    joint_.reset();
    tokenizer_.reset();
    cacheChannel_.reset();
    cacheTime_.reset();
    cacheLen_.reset();
    melCache_.reset();
    hState_.reset();
    cState_.reset();
    logger_.info("StreamingNemotronMultilingualAsrManager resources cleaned up");
}

}  // namespace coravox

/*
 * Turns pending samples into text, one window at a time. appendAudio and injectSilence fill
 * audioBuffer_; process, processBufferedAudio and finish run its windows through
 * processChunkLocked, which makes the mel features, and processEncodedChunkLocked, which runs
 * encoder and decoder and adds to the result lists. Methods ending in Locked expect the caller to
 * hold mutex_ and must not take it again, since it is not recursive. Texts for the callbacks are
 * queued under the lock and handed out by runDelivering after its release. Encoder, decoder and
 * caches must be in place before a window can run.
 */
#include "engine/streaming/eou/streaming_eou_asr_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <tuple>
#include <type_traits>

#include "engine/foundation/core/asr_error.h"
#include "engine/streaming/common/streaming_asr_utils.h"
#include "engine/streaming/common/encoder_cache_manager.h"
#include "platform/ml/feature_provider.h"

namespace coravox {

using platform::ml::DictionaryFeatureProvider;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

namespace {

// msPerEncoderFrame works with the same 16000, so token times and utterance-end times share one
// time base only while the two agree.
constexpr int kSampleRate = 16000;
constexpr std::int64_t kMelBins = 128;
// A window of n samples gives n / 160 + 1 mel frames: 2560 give 17, 10080 give 64 and 20480 give
// 129, as in the chunk size geometry.
constexpr std::int64_t kHopLength = 160;

// Built on the first call and shared by all managers; the language makes that first initialisation
// thread-safe.
const EncoderCacheManager::CacheConfig& cacheConfig() {
    static const EncoderCacheManager::CacheConfig config{{17, 1, 70, 512}, {17, 1, 512, 8}, {1}};
    return config;
}

}  // namespace

// Sets up the feature extractor and the settings but no model. The mel bins given to the extractor
// must equal the middle dimension of the arrays built in processChunkLocked and
// resetEncoderCachesLocked, so all three use kMelBins.
StreamingEouAsrManager::StreamingEouAsrManager(platform::ml::ModelConfiguration configuration,
                                               StreamingChunkSize chunkSize, int eouDebounceMs, bool debugFeatures,
                                               Environment environment)
    : logger_("StreamingEOU"),
      chunkSize_(chunkSize),
      debugFeatures_(debugFeatures),
      environment_(std::move(environment)),
      audioConverter_(),
      melProcessor_(kSampleRate, kMelBins, 512, kHopLength, 400, 0.97f, 0, 5.9604645e-8f,
                    AudioMelSpectrogram::LogFloorMode::additive, false),
      eouDebounceMs_(eouDebounceMs),
      configuration_(configuration) {
    logger_.info("Initialized with chunk size: " + std::to_string(durationMs(chunkSize_)) +
                 "ms, EOU debounce: " + std::to_string(eouDebounceMs) + "ms");
}

StreamingEouAsrManager::~StreamingEouAsrManager() = default;

template <class Body>
auto StreamingEouAsrManager::runDelivering(Body&& body) {
    Notifications notifications;
    // The exception is held back until the queued texts are delivered. If two windows are due and
    // the second fails, the caller's callback still gets the first window's text, and then the
    // exception is thrown.
    std::exception_ptr failure;
    using Result = std::invoke_result_t<Body&, Notifications&>;
    // std::optional cannot hold void, so a body without a result needs its own branch.
    if constexpr (std::is_void_v<Result>) {
        {
            std::lock_guard lock(mutex_);
            try {
                body(notifications);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        deliver(notifications);
        if (failure) std::rethrow_exception(failure);
    } else {
        // Carries the result out of the lock's scope without asking for a default constructor.
        std::optional<Result> result;
        {
            std::lock_guard lock(mutex_);
            try {
                result.emplace(body(notifications));
            } catch (...) {
                failure = std::current_exception();
            }
        }
        deliver(notifications);
        if (failure) std::rethrow_exception(failure);
        return std::move(*result);
    }
}

// Must run without the lock, because a callback may call back into the manager. Each entry holds
// its own copy of the callback, so one replaced in the meantime still gets the texts queued for
// it, in window order.
void StreamingEouAsrManager::deliver(const Notifications& notifications) {
    for (const auto& [callback, text] : notifications) callback(text);
}

// Shows the window length, not the variant's name: ms320 reads "630ms". chunkSize_ is const, so no
// lock is needed.
std::string StreamingEouAsrManager::displayName() const {
    return "Parakeet EOU 120M (" + std::to_string(durationMs(chunkSize_)) + "ms)";
}

void StreamingEouAsrManager::appendAudio(const platform::PcmBuffer& buffer) {
    std::lock_guard lock(mutex_);
    StreamingAsrUtils::appendAudio(buffer, audioConverter_, audioBuffer_);
}

std::string StreamingEouAsrManager::process(const platform::PcmBuffer& audioBuffer) {
    runDelivering([&](Notifications& notifications) {
        // A conversion error leaves here before any window runs, so windows that were already due
        // stay pending too.
        StreamingAsrUtils::appendAudio(audioBuffer, audioConverter_, audioBuffer_);
        processWindowsLocked(notifications);
    });
    return "";
}

void StreamingEouAsrManager::processBufferedAudio() {
    runDelivering([&](Notifications& notifications) { processWindowsLocked(notifications); });
}

void StreamingEouAsrManager::processWindowsLocked(Notifications& notifications) {
    const auto window = static_cast<std::size_t>(chunkSamples(chunkSize_));
    const auto shift = static_cast<std::size_t>(shiftSamples(chunkSize_));
    // With ms160 and 3840 pending samples, windows start at 0 and 1280, and 1280 samples stay
    // behind as the overlap of the next window.
    while (audioBuffer_.size() >= window) {
        processChunkLocked(std::span<const float>(audioBuffer_.data(), window), notifications);
        // Erasing comes after processing: the span points into this buffer, and a window that
        // throws must keep its samples for another try.
        audioBuffer_.erase(audioBuffer_.begin(),
                           audioBuffer_.begin() + static_cast<std::ptrdiff_t>(std::min(audioBuffer_.size(), shift)));
    }
}

void StreamingEouAsrManager::processChunkLocked(std::span<const float> window, Notifications& notifications) {
    // Checked before anything changes, and processEncodedChunkLocked relies on it when it
    // dereferences the caches. A missing tokenizer is no error: ids and times are still collected,
    // but no text.
    if (!streamingEncoder_ || !preCache_ || !cacheLastChannel_ || !cacheLastTime_ || !cacheLastChannelLen_ ||
        !rnntDecoder_) {
        throw ASRError::notInitialized();
    }

    // Pre-emphasis starts anew in every window.
    AudioMelSpectrogram::FlatResult mel = melProcessor_.computeFlat(window, 0.0f);
    MultiArray audioSignal({1, kMelBins, mel.numFrames}, MultiArrayDataType::float32);
    // The smaller of the two counts bounds the copy, so it neither reads past the features nor
    // writes past the array.
    const std::size_t melCount = std::min(mel.mel.size(), audioSignal.count());
    std::memcpy(audioSignal.dataAs<float>(), mel.mel.data(), melCount * sizeof(float));
    MultiArray audioLength({1}, MultiArrayDataType::int32);
    audioLength.dataAs<std::int32_t>()[0] = static_cast<std::int32_t>(mel.melLength);

    // A failing window puts the caches and the decoder's state back as it found them, so that
    // trying it again (the buffer keeps its samples) decodes it on the state it was meant for.
    const auto savedCaches = std::make_tuple(preCache_, cacheLastChannel_, cacheLastTime_, cacheLastChannelLen_);
    RnntDecoder::State savedDecoder = rnntDecoder_->state();
    try {
        processEncodedChunkLocked(mel, audioSignal, audioLength, notifications);
    } catch (...) {
        // The caches are replaced before decoding starts, so a decoder failure finds them already
        // moved on to the next window.
        std::tie(preCache_, cacheLastChannel_, cacheLastTime_, cacheLastChannelLen_) = savedCaches;
        // The decoder may have taken up a token before it failed; starting again from that label
        // would skip the token.
        rnntDecoder_->restoreState(std::move(savedDecoder));
        throw;
    }
}

void StreamingEouAsrManager::processEncodedChunkLocked(const AudioMelSpectrogram::FlatResult& mel,
                                                       const MultiArray& audioSignal, const MultiArray& audioLength,
                                                       Notifications& notifications) {
    const auto output = streamingEncoder_->prediction(DictionaryFeatureProvider({
        {"audio_signal", audioSignal},
        {"audio_length", audioLength},
        {"pre_cache", *preCache_},
        {"cache_last_channel", *cacheLastChannel_},
        {"cache_last_time", *cacheLastTime_},
        {"cache_last_channel_len", *cacheLastChannelLen_},
    }));

    // An output the encoder leaves out keeps the previous cache; the same holds for the three
    // below.
    if (auto next = output->multiArrayValue("new_pre_cache")) preCache_ = std::move(*next);
    EncoderCacheManager::ExtractedCaches caches = EncoderCacheManager::extractCachesFromOutput(
        *output, "new_cache_last_channel", "new_cache_last_time", "new_cache_last_channel_len");
    if (caches.channel) cacheLastChannel_ = std::move(*caches.channel);
    if (caches.time) cacheLastTime_ = std::move(*caches.time);
    if (caches.len) cacheLastChannelLen_ = std::move(*caches.len);

    const std::optional<MultiArray> encoded = output->multiArrayValue("encoded_output");
    // Thrown with the new caches already stored; processChunkLocked puts the old ones back.
    if (!encoded) throw ASRError::processingFailed("Missing encoder output");

    const std::int64_t validFrames = validOutputLen(chunkSize_);
    const RnntDecoder::DecodeResult decoded = rnntDecoder_->decodeWithEOU(*encoded, processedChunks_, 0, validFrames);

    // Nothing of the window is kept before here, so a failing window leaves the lists as they were.
    if (debugFeatures_) debugFeatureBuffer_.insert(debugFeatureBuffer_.end(), mel.mel.begin(), mel.mel.end());
    accumulatedTokenIds_.insert(accumulatedTokenIds_.end(), decoded.tokenIds.begin(), decoded.tokenIds.end());
    const bool hasTokens = !decoded.tokenIds.empty();
    // An id the vocabulary lacks, say 42, is kept as "<id:42>", so each id of the window gets
    // exactly one raw string.
    if (tokenizer_ && hasTokens) {
        for (const std::int64_t id : decoded.tokenIds) {
            accumulatedRawTokenStrings_.push_back(
                tokenizer_->rawToken(id).value_or("<id:" + std::to_string(id) + ">"));
        }
    }
    const std::int64_t msPerFrame = msPerEncoderFrame(chunkSize_);
    // Frames count from the start of their window, so the valid frames of earlier windows are
    // added: for ms320, frame 3 of window 2 is (3 + 2 × 4) × 80 = 880 ms.
    for (const std::int64_t frame : decoded.tokenFrames) {
        accumulatedTokenTimestampsMs_.push_back(
            static_cast<int>((frame + processedChunks_ * validFrames) * msPerFrame));
    }
    // Queued rather than called, as the lock is held. The text is the whole transcript so far,
    // built now, so a later clearing of the lists does not change it.
    if (partialCallback_ && tokenizer_ && hasTokens) notifications.emplace_back(partialCallback_, transcriptLocked());

    // Advances by the shift and not the window, so overlapping samples count once: two ms160
    // windows give 2560.
    totalSamplesProcessed_ += shiftSamples(chunkSize_);
    const DebounceDecision decision =
        evaluateEouDebounce(hasTokens, decoded.eouDetected, totalSamplesProcessed_, eouFirstDetectedAt_, eouDetected_,
                            eouDebounceMs_, kSampleRate);
    eouFirstDetectedAt_ = decision.firstDetectedAt;
    if (decision.confirmed) {
        // Stays set across later windows and finish() until a reset, which keeps
        // evaluateEouDebounce from confirming a second end.
        eouDetected_ = true;
        const auto timeMs = static_cast<int>(totalSamplesProcessed_ * 1000 / kSampleRate);
        logger_.info("EOU confirmed at chunk " + std::to_string(processedChunks_) + " (" + std::to_string(timeMs) +
                     "ms)");
        accumulatedEouTimestampsMs_.push_back(timeMs);
        if (eouCallback_ && tokenizer_) notifications.emplace_back(eouCallback_, transcriptLocked());
    }
    // Comes last because the token times and the log line above need the index of the current
    // window.
    ++processedChunks_;
}

// Works on its arguments alone; the caller stores the returned start and feeds it back with the
// next window.
StreamingEouAsrManager::DebounceDecision StreamingEouAsrManager::evaluateEouDebounce(
    bool hasTokens, bool eouNow, std::int64_t now, std::optional<std::int64_t> firstAt, bool alreadyConfirmed,
    int debounceMs, int sampleRate) {
    // Speech in the window: whatever the decoder said, the utterance goes on.
    if (hasTokens) return {std::nullopt, false};
    // The first report fixes the start; later ones do not move it, or repeated reports would put
    // off the end.
    std::optional<std::int64_t> first = firstAt ? firstAt : (eouNow ? std::optional<std::int64_t>(now) : std::nullopt);
    // The rate check also guards the division below.
    if (!first || alreadyConfirmed || sampleRate <= 0) return {first, false};
    // With a start of 2560 and a debounce of 1280 ms, 23040 confirms: 20480 × 1000 / 16000 = 1280.
    // One sample earlier gives 1279 after truncation and does not. A debounce of 0 confirms in the
    // reporting window.
    return {first, (now - *first) * 1000 / sampleRate >= debounceMs};
}

std::string StreamingEouAsrManager::finish() {
    return runDelivering([&](Notifications& notifications) -> std::string {
        // Uses the same path as live windows. If one throws, the lists below are not emptied and
        // the text so far stays readable.
        StreamingAsrUtils::processRemainingAudio(
            audioBuffer_, chunkSamples(chunkSize_), shiftSamples(chunkSize_),
            [&](std::span<const float> window) { processChunkLocked(window, notifications); });
        // Leaves before the clearing, so ids and times collected without a tokenizer stay.
        if (!tokenizer_) return "";
        // Must come before the clearing, since the text is made from accumulatedTokenIds_.
        std::string text = transcriptLocked();
        accumulatedTokenIds_.clear();
        accumulatedTokenTimestampsMs_.clear();
        accumulatedRawTokenStrings_.clear();
        accumulatedEouTimestampsMs_.clear();
        return text;
    });
}

void StreamingEouAsrManager::reset() {
    std::lock_guard lock(mutex_);
    resetLocked();
}

// The two counters go back together with the caches and the decoder state; token and utterance-end
// times then start at 0 again.
void StreamingEouAsrManager::resetLocked() {
    audioBuffer_.clear();
    accumulatedTokenIds_.clear();
    accumulatedTokenTimestampsMs_.clear();
    accumulatedRawTokenStrings_.clear();
    accumulatedEouTimestampsMs_.clear();
    debugFeatureBuffer_.clear();
    processedChunks_ = 0;
    eouDetected_ = false;
    eouFirstDetectedAt_.reset();
    totalSamplesProcessed_ = 0;
    // Failures are logged and not passed on: cleanup() is noexcept and runs this, so an escaping
    // exception would end the program.
    try {
        resetEncoderCachesLocked();
    } catch (const std::exception& error) {
        // The next window then runs on the old caches or fails as not initialised.
        logger_.warning(std::string("Encoder cache reset failed: ") + error.what());
    }
    if (rnntDecoder_) {
        // Has its own try, so that a failed cache reset does not keep the decoder from being
        // reset.
        try {
            rnntDecoder_->resetState();
        } catch (const std::exception& error) {
            logger_.warning(std::string("Decoder state reset failed: ") + error.what());
        }
    }
}

// The frame count of the pre-encode cache depends on the chunk size (16, 9 or 16); the other
// caches have the same shapes for all variants.
void StreamingEouAsrManager::resetEncoderCachesLocked() {
    preCache_ = EncoderCacheManager::createZeroArray({1, kMelBins, preCacheSize(chunkSize_)}, MultiArrayDataType::float32);
    EncoderCacheManager::Caches caches = EncoderCacheManager::createInitialCaches(cacheConfig());
    cacheLastChannel_ = std::move(caches.channel);
    cacheLastTime_ = std::move(caches.time);
    cacheLastChannelLen_ = std::move(caches.len);
}

// The reset creates new zero caches, so they have to be released after it. With them gone, the
// check in processChunkLocked makes any later window throw until models are loaded again. Debounce
// time and configuration stay.
void StreamingEouAsrManager::cleanup() noexcept {
    std::lock_guard lock(mutex_);
    resetLocked();
    streamingEncoder_.reset();
    decoder_.reset();
    joint_.reset();
    rnntDecoder_.reset();
    tokenizer_.reset();
    preCache_.reset();
    cacheLastChannel_.reset();
    cacheLastTime_.reset();
    cacheLastChannelLen_.reset();
    logger_.info("StreamingEouAsrManager resources cleaned up");
}

void StreamingEouAsrManager::injectSilence(double seconds) {
    const double samples = seconds * static_cast<double>(kSampleRate);
    // NaN compares false with 1.0, so it needs the isfinite test. 0.00001 s is 0.16 samples and
    // adds nothing.
    if (!std::isfinite(samples) || samples < 1.0) return;
    std::lock_guard lock(mutex_);
    // Compared as double before the cast, because converting a double too large for std::size_t is
    // undefined.
    if (samples >= static_cast<double>(audioBuffer_.max_size() - audioBuffer_.size())) {
        throw std::length_error("too much silence to buffer");
    }
    // Only buffers the zeros; the windows they complete run with the next processing call.
    audioBuffer_.resize(audioBuffer_.size() + static_cast<std::size_t>(samples), 0.0f);
}

void StreamingEouAsrManager::setEouCallback(TranscriptCallback callback) {
    std::lock_guard lock(mutex_);
    eouCallback_ = std::move(callback);
}

void StreamingEouAsrManager::setPartialCallback(TranscriptCallback callback) {
    std::lock_guard lock(mutex_);
    partialCallback_ = std::move(callback);
}

void StreamingEouAsrManager::setPartialTranscriptCallback(PartialTranscriptCallback callback) {
    // Takes no lock here: setPartialCallback does, and locking twice on one thread would deadlock.
    setPartialCallback(std::move(callback));
}

// Decodes the full id list on each call; without a tokenizer the text is empty.
std::string StreamingEouAsrManager::transcriptLocked() const {
    return tokenizer_ ? StreamingAsrUtils::decodeTokens(accumulatedTokenIds_, *tokenizer_) : std::string();
}

std::string StreamingEouAsrManager::getPartialTranscript() const {
    std::lock_guard lock(mutex_);
    return transcriptLocked();
}

// Returns a copy made under the lock, as the other list getters do, so later windows do not change
// what the caller holds.
std::vector<int> StreamingEouAsrManager::getTokenTimestampsMs() const {
    std::lock_guard lock(mutex_);
    return accumulatedTokenTimestampsMs_;
}

std::vector<std::string> StreamingEouAsrManager::getRawTokenStrings() const {
    std::lock_guard lock(mutex_);
    return accumulatedRawTokenStrings_;
}

std::vector<int> StreamingEouAsrManager::getEouTimestampsMs() const {
    std::lock_guard lock(mutex_);
    return accumulatedEouTimestampsMs_;
}

bool StreamingEouAsrManager::eouDetected() const {
    std::lock_guard lock(mutex_);
    return eouDetected_;
}

int StreamingEouAsrManager::eouDebounceMs() const {
    std::lock_guard lock(mutex_);
    return eouDebounceMs_;
}

// A pending end keeps its start, so a shorter time can confirm it in the very next window without
// tokens.
void StreamingEouAsrManager::setEouDebounceMs(int debounceMs) {
    std::lock_guard lock(mutex_);
    eouDebounceMs_ = debounceMs;
}

platform::ml::ModelConfiguration StreamingEouAsrManager::configuration() const {
    std::lock_guard lock(mutex_);
    return configuration_;
}

}  // namespace coravox

/*
 * Turns 16 kHz PCM chunks into text on the device. A start takes the models from the cache, starts
 * a recogniser and stores it in engine_ together with a thread that forwards partial texts; audio
 * is then gathered and handed over in batches until a stop feeds the rest and collects the final
 * text. A set engine_ marks a running session, and cancelled_ is never cleared once set, so a
 * cancelled provider accepts no further start. Loading and finishing run without mutex_, which is
 * why the state is checked again once the lock is retaken.
 */
#include "speech/providers/parakeet_redux_stt_provider.h"

#include <optional>
#include <utility>

#include "core/wire/stt_provider_id.h"
#include "core/wire/tavrin_error.h"
#include "engine/foundation/audio/audio_sample_source.h"
#include "engine/foundation/system/system_info.h"
#include "platform/concurrency/cancellation_error.h"

namespace velmar {

namespace {

constexpr int kSampleRate = 16000;
// A power of two, so the scaling is exact in a float: -32768 becomes -1.0 and 32767 becomes
// 0.999969482421875.
constexpr float kSampleScale = 1.0f / 32768.0f;

// Reads the recogniser's transcripts each time it reports progress; the update's own content
// is not used. Ends with the update stream or on a stop request.
void forwardPartials(std::stop_token stop, std::shared_ptr<coravox::SlidingWindowAsrManager::UpdateStream> updates,
                     std::shared_ptr<coravox::SlidingWindowAsrManager> engine,
                     std::shared_ptr<platform::Channel<std::string>> partials) {
    // This is the body of a thread, and an exception that left it would end the process, so a
    // cancellation counts as an ordinary end.
    try {
        while (updates->next(stop)) {
            if (stop.stop_requested()) return;
            const std::string confirmed = engine->confirmedTranscript();
            partials->send(joinPartialTranscript(confirmed, engine->volatileTranscript()));
        }
    } catch (const platform::CancellationError&) {
    }
}

}  // namespace

std::string joinPartialTranscript(const std::string& confirmed, const std::string& volatileText) {
    // The early returns keep out a stray space: an empty confirmed text and "sat" give "sat", with
    // nothing in front.
    if (confirmed.empty()) return volatileText;
    if (volatileText.empty()) return confirmed;
    return confirmed + " " + volatileText;
}

const platform::AudioFormat& ParakeetReduxSTTProvider::pcmFormat() {
    static const platform::AudioFormat format =
        *platform::AudioFormat::make(platform::AudioCommonFormat::pcmFormatFloat32, kSampleRate, 1, false);
    return format;
}

platform::PcmBuffer ParakeetReduxSTTProvider::convert(std::span<const std::uint8_t> batch) {
    // Two bytes make one sample, so 3200 bytes give 1600 frames; the division would drop an odd
    // last byte.
    const auto frames = static_cast<std::uint32_t>(batch.size() / 2);
    std::optional<platform::PcmBuffer> buffer = platform::PcmBuffer::make(pcmFormat(), frames);
    float* samples = buffer ? buffer->floatChannelData(0) : nullptr;
    if (!samples) throw TavrinError::message("Nepodařilo se připravit zvuk pro lokální přepis.");
    buffer->setFrameLength(frames);
    for (std::uint32_t i = 0; i < frames; ++i) {
        // The low byte comes first, whatever the byte order of the machine. The value is put
        // together unsigned and then read as signed: 0x00 0x80 gives 0x8000, which is -32768.
        const auto sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(batch[2 * i]) |
                                                      static_cast<std::uint16_t>(batch[2 * i + 1]) << 8);
        samples[i] = static_cast<float>(sample) * kSampleScale;
    }
    // The value inside an optional is not moved implicitly on return, so the move is spelled out.
    return std::move(*buffer);
}

ParakeetReduxSTTProvider::ParakeetReduxSTTProvider(coravox::SlidingWindowAsrConfig streamingConfig)
    : ParakeetReduxSTTProvider(std::move(streamingConfig), LocalParakeetModelCache::shared()) {}

ParakeetReduxSTTProvider::ParakeetReduxSTTProvider(coravox::SlidingWindowAsrConfig streamingConfig,
                                                   LocalParakeetModelCache& cache)
    : partials_(std::make_shared<platform::Channel<std::string>>(platform::BufferingNewest{4})),
      streamingConfig_(std::move(streamingConfig)),
      cache_(cache) {}

// The thread is moved to a local declared outside the locked block, so its destructor, which
// requests the stop and joins, runs after the lock is released.
ParakeetReduxSTTProvider::~ParakeetReduxSTTProvider() {
    std::jthread task;
    {
        std::lock_guard lock(mutex_);
        task = std::move(updatesTask_);
    }
}

bool ParakeetReduxSTTProvider::isStreaming() const {
    std::lock_guard lock(mutex_);
    return engine_ != nullptr;
}

std::size_t ParakeetReduxSTTProvider::pendingBytes() const {
    std::lock_guard lock(mutex_);
    return pendingPCM_.size();
}

std::size_t ParakeetReduxSTTProvider::fedBatches() const {
    std::lock_guard lock(mutex_);
    return fedBatches_;
}

std::size_t ParakeetReduxSTTProvider::fedBytes() const {
    std::lock_guard lock(mutex_);
    return fedBytes_;
}

std::vector<TranscriptSegment> ParakeetReduxSTTProvider::finalizedSegments() {
    std::shared_ptr<coravox::SlidingWindowAsrManager> engine;
    {
        std::lock_guard lock(mutex_);
        // The copy keeps the recogniser alive for the call below even if a stop or a cancel clears
        // engine_ meanwhile.
        engine = engine_;
    }
    if (!engine) return {};
    std::string confirmed = engine->confirmedTranscript();
    if (confirmed.empty()) return {};
    return {TranscriptSegment{std::move(confirmed), 0, 0}};
}

void ParakeetReduxSTTProvider::startSession(const STTSessionConfig& config, std::stop_token stop) {
    // Never met short on this system (SystemInfo answers for it); an older Mac lacks what the
    // redux encoder needs.
    if (!coravox::SystemInfo::capabilities().macOS15OrLater) {
        throw TavrinError::message("Lokální přepis Parakeet vyžaduje novější systém.");
    }
    // Checked before the load, so a wrong rate costs no download.
    if (config.sampleRate != kSampleRate) throw TavrinError::message("Parakeet očekává zvuk 16 kHz.");
    {
        std::lock_guard lock(mutex_);
        pendingPCM_.clear();
    }
    // A cancelSession meanwhile does not stop the load: the set stays cached for the next one.
    const coravox::AsrModels models = cache_.load(stop);
    {
        // A stop or cancel during the load ends the start here, before a recogniser is made. A
        // start after an earlier cancel ends here too.
        std::lock_guard lock(mutex_);
        if (stop.stop_requested() || cancelled_) throw platform::CancellationError();
    }

    auto engine = std::make_shared<coravox::SlidingWindowAsrManager>(streamingConfig_);
    engine->loadModels(models);
    engine->startStreaming(coravox::AudioSource::microphone);
    auto updates = engine->transcriptionUpdates();

    // Takes the reader of an earlier start, if there was one. Declared outside the locked block,
    // it is joined only after the lock is released.
    std::jthread replaced;
    {
        std::lock_guard lock(mutex_);
        // A cancel that came while the recogniser started found nothing to cancel: no
        // recogniser may keep running for this provider.
        if (!stop.stop_requested() && !cancelled_) {
            // The recogniser and its reader are stored under one lock, so a cancel finds both or
            // neither.
            engine_ = engine;
            replaced = std::exchange(updatesTask_, std::jthread(forwardPartials, std::move(updates), engine, partials_));
            return;
        }
    }
    engine->cancel();
    throw platform::CancellationError();
}

void ParakeetReduxSTTProvider::feedLocked(const std::vector<std::uint8_t>& batch) {
    if (!engine_) throw platform::CancellationError();
    engine_->streamAudio(convert(batch));
    ++fedBatches_;
    fedBytes_ += batch.size();
}

void ParakeetReduxSTTProvider::sendAudio(std::span<const std::uint8_t> chunk, std::stop_token stop) {
    platform::throwIfCancelled(stop);
    std::lock_guard lock(mutex_);
    // Comes before the size check, so without a session even an empty chunk is refused rather than
    // ignored.
    if (cancelled_ || !engine_) throw platform::CancellationError();
    // Half a sample would shift every later sample by one byte.
    if (chunk.size() % 2 != 0 || chunk.empty()) return;
    pendingPCM_.insert(pendingPCM_.end(), chunk.begin(), chunk.end());
    // The batch is all that has gathered, not a slice of fixed size: ten chunks of 320 bytes go
    // out as 3200, and a single chunk of 5000 goes out whole.
    if (pendingPCM_.size() < batchBytes) return;
    feedLocked(std::exchange(pendingPCM_, {}));
}

STTResult ParakeetReduxSTTProvider::stopSession(std::stop_token stop) {
    platform::throwIfCancelled(stop);
    std::shared_ptr<coravox::SlidingWindowAsrManager> engine;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_ || !engine_) throw platform::CancellationError();
        engine = engine_;
        // The tail of the recording is not lost, however short.
        if (!pendingPCM_.empty()) feedLocked(std::exchange(pendingPCM_, {}));
    }

    // The remaining windows are few; a caller that gave up meanwhile gets no result.
    std::string text = engine->finish();
    // When finish() throws, nothing from here on runs: the recogniser, its reader and the partials
    // stay as they were, for cancelSession to end.
    platform::throwIfCancelled(stop);

    std::jthread task;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) throw platform::CancellationError();
        task = std::move(updatesTask_);
        task.request_stop();
        partials_->finish();
        engine_.reset();
    }
    return STTResult{std::move(text), std::string(STTProviderID(STTProviderID::parakeetRedux).rawValue()), 0, {}};
}

void ParakeetReduxSTTProvider::cancelSession() {
    std::jthread task;
    std::shared_ptr<coravox::SlidingWindowAsrManager> engine;
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        // Discarded, not recognised.
        pendingPCM_.clear();
        task = std::move(updatesTask_);
        // Before a session has started the thread is empty, and a stop request on an empty jthread
        // does nothing, so a cancel may come at any time.
        task.request_stop();
        partials_->finish();
        engine = std::move(engine_);
    }
    if (engine) engine->cancel();
}

}  // namespace velmar

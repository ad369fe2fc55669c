#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/wire/stt_provider.h"
#include "engine/asr/windows/sliding_window_asr_manager.h"
#include "platform/audio/audio_format.h"
#include "platform/audio/pcm_buffer.h"
#include "speech/providers/local_parakeet_model_cache.h"

namespace velmar {

// On-device recognition: the engine's sliding-window recogniser over the redux Parakeet set, in
// this process. Audio is gathered into batches of at least 0.1 s before it is converted, so
// that one buffer is made per 0.1 s of speech rather than per capture chunk.
//
// Safe from any thread; the lock is never held while the models load or the recogniser
// finishes, so cancelSession also ends a start that still waits for the models. The partials
// are read on a thread of their own that touches only the recogniser and the stream.
class ParakeetReduxSTTProvider final : public STTProvider {
public:
    // 1 600 samples of 16-bit PCM at 16 kHz.
    static constexpr std::size_t batchBytes = 3200;

    // Models come from LocalParakeetModelCache::shared().
    explicit ParakeetReduxSTTProvider(coravox::SlidingWindowAsrConfig streamingConfig);
    // Models come from `cache`, which must outlive the provider.
    ParakeetReduxSTTProvider(coravox::SlidingWindowAsrConfig streamingConfig, LocalParakeetModelCache& cache);
    // Stops the partials' reader; a recogniser nobody else holds is cancelled with it.
    ~ParakeetReduxSTTProvider() override;
    ParakeetReduxSTTProvider(const ParakeetReduxSTTProvider&) = delete;
    ParakeetReduxSTTProvider& operator=(const ParakeetReduxSTTProvider&) = delete;

    std::shared_ptr<platform::Channel<std::string>> partialTranscriptStream() override { return partials_; }
    // The confirmed text so far as one segment without times; none while nothing is confirmed.
    std::vector<TranscriptSegment> finalizedSegments() override;
    // Only the sample rate of the configuration is read; it must be 16 000.
    void startSession(const STTSessionConfig& config, std::stop_token stop) override;
    // 16-bit signed little-endian mono PCM; a chunk of an odd byte count is ignored.
    void sendAudio(std::span<const std::uint8_t> chunk, std::stop_token stop) override;
    // Feeds what is still gathered, however short, and returns the recogniser's text unchanged.
    STTResult stopSession(std::stop_token stop) override;
    void cancelSession() override;

    const coravox::SlidingWindowAsrConfig& streamingConfig() const { return streamingConfig_; }
    // Whether a started recogniser takes the audio.
    bool isStreaming() const;
    // Audio received and not yet handed to the recogniser, in bytes.
    std::size_t pendingBytes() const;
    // Batches handed to the recogniser so far, and their bytes.
    std::size_t fedBatches() const;
    std::size_t fedBytes() const;

    // 32-bit float, 16 000 Hz, one channel, non-interleaved.
    static const platform::AudioFormat& pcmFormat();
    // One batch of 16-bit little-endian samples (an even byte count) as a buffer of pcmFormat(),
    // each sample scaled by 1/32768; TavrinError when the buffer cannot be made.
    static platform::PcmBuffer convert(std::span<const std::uint8_t> batch);

private:
    // Converts the batch and queues it on the recogniser; with mutex_ held.
    void feedLocked(const std::vector<std::uint8_t>& batch);

    const std::shared_ptr<platform::Channel<std::string>> partials_;
    const coravox::SlidingWindowAsrConfig streamingConfig_;
    LocalParakeetModelCache& cache_;

    mutable std::mutex mutex_;
    std::shared_ptr<coravox::SlidingWindowAsrManager> engine_;
    std::jthread updatesTask_;
    bool cancelled_ = false;
    std::vector<std::uint8_t> pendingPCM_;
    std::size_t fedBatches_ = 0;
    std::size_t fedBytes_ = 0;
};

// The partial transcript of a confirmed and a volatile text: the non-empty ones joined by one
// space.
std::string joinPartialTranscript(const std::string& confirmed, const std::string& volatileText);

}  // namespace velmar

#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "engine/diarization-streaming/lseend_metadata.h"
#include "engine/diarization-streaming/lseend_model.h"
#include "engine/foundation/audio/audio_converter.h"
#include "engine/foundation/audio/audio_mel_spectrogram.h"

namespace coravox {

// A growable list of floats read from a moving head and handed out in
// overlapping windows (left context, chunk, right context). Consumed values
// stay in the buffer until an append would outgrow its capacity, so pops never
// shift memory. Not locked: its owner serialises access.
struct StreamingChunkQueue {
    std::int64_t stride = 1;
    std::int64_t contextFloats = 0;
    std::int64_t chunkFloats = 0;
    std::int64_t paddedChunkFloats = 0;
    std::int64_t leftContextFloats = 0;
    std::int64_t head = 0;
    std::vector<float> buffer;

    StreamingChunkQueue() = default;
    StreamingChunkQueue(std::int64_t chunkLength, std::int64_t leftContextLength, std::int64_t rightContextLength,
                        std::int64_t stride);
    // Copies keep the buffer's capacity, so a restored queue compacts as rarely as the original.
    StreamingChunkQueue(const StreamingChunkQueue& other);
    StreamingChunkQueue& operator=(const StreamingChunkQueue& other);
    StreamingChunkQueue(StreamingChunkQueue&&) noexcept = default;
    StreamingChunkQueue& operator=(StreamingChunkQueue&&) noexcept = default;

    void append(std::span<const float> values);
    std::int64_t readyChunks() const;
    std::int64_t unreadFloats() const;
    bool isEmpty() const;
    bool hasChunk() const;
    // The next window; head moves by one chunk.
    std::optional<std::vector<float>> popNextChunk();
    // Every whole window at once, overlaps included; head moves past all of them.
    std::optional<std::vector<float>> popAllChunks();
    // As above, but a view into the buffer, valid until the queue next changes.
    std::optional<std::span<const float>> popNextChunkView();
    std::optional<std::span<const float>> popAllChunksView();
    void reset();
};

// Turns a stream of audio into the successive inputs of the LS-EEND model:
// resampled audio → whole chunks with window context → base-10 log-mel →
// running per-band mean subtraction → mel windows with context frames, loaded
// with the decoder mask and warm-up count into the model's one reusable input.
// Every public operation holds the provider's lock; the input returned by
// emitNextChunk is used for the prediction outside it.
class LSEENDFeatureProvider {
public:
    struct Snapshot {
        LSEENDState state;
        StreamingChunkQueue melQueue;
        StreamingChunkQueue audioQueue;
        std::vector<float> cmnMean;
        std::int64_t cmnCount = 0;
        std::int64_t decoderMaskEnd = 0;
    };

    static constexpr float log10Scale = 0.4342945f;

    // Restoring adopts the snapshot's cache arrays themselves.
    explicit LSEENDFeatureProvider(const LSEENDMetadata& metadata,
                                   std::optional<Snapshot> restoringFrom = std::nullopt);
    virtual ~LSEENDFeatureProvider();
    LSEENDFeatureProvider(const LSEENDFeatureProvider&) = delete;
    LSEENDFeatureProvider& operator=(const LSEENDFeatureProvider&) = delete;

    // Mel windows ready to be emitted.
    virtual std::int64_t readyChunks() const;
    // Without a rate the samples are taken as they are; with one they are
    // resampled to the model's rate first (an error queues nothing).
    virtual void enqueueAudio(std::span<const float> samples, std::optional<double> sampleRate = std::nullopt,
                              bool eagerPreprocessing = false);
    // Reads and converts the whole file outside the lock; returns the samples queued.
    virtual std::int64_t enqueueAudioFile(const std::filesystem::path& path);
    // Pads the stream with the silence that pushes its last real audio through the model.
    virtual void drainRightContextWithSilence(bool flush);
    // The model input holding the next chunk, or null when no mel window is
    // ready. Always the same object; valid until the next emit, rollback or reset.
    virtual LSEENDInput* emitNextChunk();
    virtual Snapshot takeSnapshot();
    virtual void rollback(Snapshot snapshot, bool keepingState);
    virtual void reset();

    // Read-outs, each under the lock.
    std::vector<float> cmnMean() const;
    std::int64_t cmnCount() const;
    std::int64_t decoderMaskEnd() const;
    StreamingChunkQueue audioQueue() const;
    StreamingChunkQueue melQueue() const;
    bool isRightContextEmpty() const;

    const std::vector<float>& decoderMask() const { return decoderMask_; }
    std::int64_t flushSampleCount() const { return flushSampleCount_; }
    std::int64_t chunkFrames() const { return chunkFrames_; }
    std::int64_t nMels() const { return nMels_; }
    const AudioMelSpectrogram& melSpectrogram() const { return melSpectrogram_; }
    const AudioConverter& converter() const { return converter_; }

private:
    // Both run with the lock held.
    void preprocessPendingAudio();
    void applyRunningCMN(float* frames, std::int64_t frameCount);

    AudioMelSpectrogram melSpectrogram_;
    AudioConverter converter_;
    std::unique_ptr<LSEENDInput> input_;
    StreamingChunkQueue melQueue_;
    StreamingChunkQueue audioQueue_;
    std::vector<float> cmnMean_;
    std::int64_t cmnCount_ = 0;
    bool isRightContextEmpty_ = true;
    std::int64_t decoderMaskEnd_ = 0;
    mutable std::mutex lock_;
    std::vector<float> decoderMask_;
    std::int64_t flushSampleCount_ = 0;
    std::int64_t chunkFrames_ = 0;
    std::int64_t nMels_ = 0;
};

}  // namespace coravox

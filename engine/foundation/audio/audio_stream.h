#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <ranges>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/foundation/audio/audio_converter.h"
#include "platform/audio/pcm_buffer.h"
#include "platform/audio/sample_buffer.h"

namespace coravox {

// Which windows a stream hands out: every one in turn, each `skipSize`
// samples after the previous one; or only the newest, dropping older unread
// audio.
enum class AudioStreamChunkingStrategy { useFixedSkip = 0, useMostRecent = 1 };

// How the first windows come: the first begins with silence and is ready
// after `skipSize` samples; the first windows are shorter and grow by
// `skipSize`; or nothing until a full window has arrived.
enum class AudioStreamStartupStrategy { startSilent = 0, rampUpChunkSize = 1, waitForFullChunk = 2 };

// Invalid sizes given to AudioStream.
class AudioStreamError : public std::exception {
public:
    enum class Kind { bufferTooSmall = 0, invalidChunkSkip = 1, invalidChunkDuration = 2 };

    explicit AudioStreamError(Kind kind);
    Kind kind() const { return kind_; }
    // The generic text of an error without a message of its own.
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const AudioStreamError& a, const AudioStreamError& b) { return a.kind_ == b.kind_; }

private:
    Kind kind_;
    std::string description_;
};

// How urgently the tasks of asynchronous callbacks run.
enum class TaskPriority { high, medium, low, userInitiated, utility, background };

// Cuts audio that arrives in arbitrary pieces into fixed windows of
// `chunkDuration` seconds whose starts lie `chunkSkip` seconds apart. Writes
// may carry a time stamp (the stream time at the end of the written samples):
// gaps are filled with silence and overlaps overwrite the newest samples. A
// bound callback receives each window as soon as it is complete, on the
// writing thread; without one, windows are polled. Safe to use from several
// threads; a callback may call back into the stream.
class AudioStream {
public:
    using Callback = std::function<void(const std::vector<float>& chunk, double chunkStartTime)>;
    using AsyncCallback = std::function<void(std::vector<float> chunk, double chunkStartTime)>;

    struct Chunk {
        std::vector<float> chunk;
        double chunkStartTime = 0;
    };

    // Throws AudioStreamError: invalidChunkDuration when a window would hold
    // no sample, invalidChunkSkip when the skip is below one sample or longer
    // than the window, bufferTooSmall when the capacity (skip + duration
    // unless given) holds less than a window.
    explicit AudioStream(double chunkDuration, std::optional<double> chunkSkip = std::nullopt,
                         double streamStartTime = 0.0,
                         AudioStreamChunkingStrategy chunkingStrategy = AudioStreamChunkingStrategy::useMostRecent,
                         AudioStreamStartupStrategy startupStrategy = AudioStreamStartupStrategy::startSilent,
                         double sampleRate = 16000.0, std::optional<double> bufferCapacitySeconds = std::nullopt);

    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

    // Each form replaces any earlier callback. A callback may throw; the
    // error ends the write that delivered the window.
    void bind(Callback callback);
    // The window converted to `Collection` (any container built from an
    // iterator pair) before each call.
    template <class Collection>
    void bind(std::type_identity_t<std::function<void(Collection, double)>> callback) {
        bind(Callback([callback = std::move(callback)](const std::vector<float>& chunk, double start) {
            callback(Collection(chunk.begin(), chunk.end()), start);
        }));
    }
    // Each window goes to a task of its own at the priority; windows thus
    // arrive in no guaranteed order and write does not wait for them.
    void bind(TaskPriority priority, AsyncCallback callback);
    template <class Collection>
    void bind(TaskPriority priority, std::type_identity_t<std::function<void(Collection, double)>> callback) {
        bind(priority, AsyncCallback([callback = std::move(callback)](std::vector<float> chunk, double start) {
            callback(Collection(chunk.begin(), chunk.end()), start);
        }));
    }
    void unbind();

    // Appends samples (ending at stream time `atTime` when given), then hands
    // every complete window to the bound callback.
    void write(std::span<const float> samples, std::optional<double> atTime = std::nullopt);
    template <std::ranges::input_range R>
        requires(!std::is_convertible_v<const R&, std::span<const float>>)
    void write(const R& samples, std::optional<double> atTime = std::nullopt) {
        std::vector<float> copy(std::ranges::begin(samples), std::ranges::end(samples));
        write(std::span<const float>(copy), atTime);
    }
    // Converted to mono float at the stream's rate first; a conversion
    // failure (AudioConverterError) leaves the stream unchanged.
    void write(const platform::PcmBuffer& buffer, std::optional<double> atTime = std::nullopt);
    void write(const platform::SampleBuffer& sampleBuffer, std::optional<double> atTime = std::nullopt);

    // Takes the next window, if one is complete; two readers never get the
    // same window.
    std::optional<Chunk> readChunkIfAvailable();
    // Hands the next window, as a `Collection`, with its start time to the
    // body and returns the body's result (for a body returning nothing:
    // whether a window was ready); none when no window is ready.
    template <class Collection = std::vector<float>, class Body>
    auto withChunkIfAvailable(Body&& body) {
        using Result = std::invoke_result_t<Body&, Collection, double>;
        auto chunk = readChunkIfAvailable();
        if constexpr (std::is_void_v<Result>) {
            if (!chunk) return false;
            body(Collection(chunk->chunk.begin(), chunk->chunk.end()), chunk->chunkStartTime);
            return true;
        } else {
            if (!chunk) return std::optional<Result>();
            return std::optional<Result>(
                body(Collection(chunk->chunk.begin(), chunk->chunk.end()), chunk->chunkStartTime));
        }
    }

    double sampleRate() const { return sampleRate_; }
    double chunkDuration() const { return chunkDuration_; }
    double chunkSkip() const { return chunkSkip_; }
    std::int64_t chunkSize() const { return chunkSize_; }
    std::int64_t skipSize() const { return skipSize_; }
    AudioStreamChunkingStrategy chunkingStrategy() const { return chunkingStrategy_; }
    double chunkOverlap() const { return chunkDuration_ - chunkSkip_; }
    std::int64_t overlapSize() const { return chunkSize_ - skipSize_; }
    bool hasNewChunk() const;
    // Samples the store holds at most.
    std::int64_t capacity() const { return static_cast<std::int64_t>(buffer_.size()); }
    std::string_view queueLabel() const { return queueLabel_; }

private:
    void consume(std::int64_t n);
    // The room rule: makes space for `n` incoming items so that the write
    // ends at most at `room` (at `keep` after an overflow) and returns how
    // many of the last items to write at writeIndex_.
    std::int64_t makeRoom(std::int64_t n, std::int64_t room, std::int64_t keep);
    std::int64_t keepLimit() const;
    void deliverChunks();

    double sampleRate_;
    double chunkDuration_;
    double chunkSkip_;
    std::int64_t chunkSize_ = 0;
    std::int64_t skipSize_ = 0;
    AudioStreamChunkingStrategy chunkingStrategy_;
    std::int64_t writeIndex_ = 0;
    std::shared_ptr<const Callback> callback_;
    std::int64_t temporaryChunkSize_ = 0;
    double bufferStartTime_ = 0;
    std::vector<float> buffer_;
    std::string_view queueLabel_;
    // Reader-writer lock: writes, extraction and binding are exclusive;
    // reading the callback and hasNewChunk are shared.
    mutable std::shared_mutex queue_;
    AudioConverter converter_;
};

}  // namespace coravox

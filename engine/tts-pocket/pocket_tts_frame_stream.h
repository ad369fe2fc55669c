#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "engine/tts-pocket/pocket_tts_records.h"
#include "platform/concurrency/channel.h"

namespace coravox::PocketTtsSynthesizer {

struct FrameStreamPair;

namespace pocketframes {
// What both ends of one frame stream share.
struct SharedFrameQueue {
    platform::Channel<AudioFrame> channel;
    std::stop_source producerStop;
};
// The producer's ownership of the queue: when its last holder goes without finishing, the
// stream ends normally, so that a consumer never waits for a producer that is gone.
struct FrameProducerHold {
    explicit FrameProducerHold(std::shared_ptr<SharedFrameQueue> queue) : queue(std::move(queue)) {}
    ~FrameProducerHold() { queue->channel.finish(); }
    FrameProducerHold(const FrameProducerHold&) = delete;
    FrameProducerHold& operator=(const FrameProducerHold&) = delete;
    std::shared_ptr<SharedFrameQueue> queue;
};
}  // namespace pocketframes

// The consumer side of an unbounded stream of frames. Only one consumer reads it; close() may
// come from another thread while next() waits. Ending consumption (close, destruction, or a stop
// request while waiting) asks the producer to stop.
class FrameStream {
public:
    FrameStream(FrameStream&& other) noexcept = default;
    FrameStream& operator=(FrameStream&& other) noexcept;
    FrameStream(const FrameStream&) = delete;
    FrameStream& operator=(const FrameStream&) = delete;
    ~FrameStream();

    // The next frame; none at the normal end or after close(). After the frames delivered,
    // throws the producer's error (then ends). A stop request closes the stream and throws
    // platform::CancellationError.
    std::optional<AudioFrame> next(const std::stop_token& stop = {});

    // Stops consuming: the producer's stop is requested, buffered frames are discarded and later
    // ones dropped. Idempotent.
    void close();

    // Keeps what runs the producer (e.g. a joining thread holder) until the stream ends, is closed
    // or goes away, and releases it then on the consumer's side, after the stop was requested.
    void adoptProducer(std::shared_ptr<void> owner);

private:
    friend FrameStreamPair makeFrameStreamPair();
    explicit FrameStream(std::shared_ptr<pocketframes::SharedFrameQueue> queue);

    std::shared_ptr<pocketframes::SharedFrameQueue> queue_;
    std::unique_ptr<std::atomic<bool>> closed_;
    // close() may race the end seen by next(): the owner goes under a lock, released outside it.
    struct ProducerSlot {
        std::mutex mutex;
        std::shared_ptr<void> owner;
    };
    void releaseProducer();
    std::unique_ptr<ProducerSlot> producer_;
};

// The producer side. Copies share one stream; none of the calls waits for the consumer.
class FrameContinuation {
public:
    // Buffers the frame; once the consumer has gone, or after finish(), the frame is dropped.
    void yield(AudioFrame frame) const;
    // Ends the stream normally, or with an error the consumer gets after the buffered frames.
    // Only the first finish counts.
    void finish() const;
    void finish(std::exception_ptr error) const;
    // Requested when the consumer stops consuming.
    std::stop_token stopToken() const;

private:
    friend FrameStreamPair makeFrameStreamPair();
    explicit FrameContinuation(std::shared_ptr<pocketframes::FrameProducerHold> hold) : hold_(std::move(hold)) {}

    std::shared_ptr<pocketframes::FrameProducerHold> hold_;
};

struct FrameStreamPair {
    FrameStream stream;
    FrameContinuation continuation;
};

// A new, empty stream and the continuation that feeds it.
FrameStreamPair makeFrameStreamPair();

}  // namespace coravox::PocketTtsSynthesizer

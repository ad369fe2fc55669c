#include "engine/tts-pocket/pocket_tts_frame_stream.h"

#include <utility>

#include "platform/concurrency/cancellation_error.h"

namespace coravox::PocketTtsSynthesizer {

FrameStream::FrameStream(std::shared_ptr<pocketframes::SharedFrameQueue> queue)
    : queue_(std::move(queue)),
      closed_(std::make_unique<std::atomic<bool>>(false)),
      producer_(std::make_unique<ProducerSlot>()) {}

void FrameStream::adoptProducer(std::shared_ptr<void> owner) {
    if (!producer_) return;
    const std::lock_guard lock(producer_->mutex);
    producer_->owner = std::move(owner);
}

void FrameStream::releaseProducer() {
    if (!producer_) return;
    std::shared_ptr<void> owner;
    {
        const std::lock_guard lock(producer_->mutex);
        owner = std::move(producer_->owner);
    }
}

FrameStream& FrameStream::operator=(FrameStream&& other) noexcept {
    if (this != &other) {
        close();
        queue_ = std::move(other.queue_);
        closed_ = std::move(other.closed_);
        producer_ = std::move(other.producer_);
    }
    return *this;
}

FrameStream::~FrameStream() { close(); }

std::optional<AudioFrame> FrameStream::next(const std::stop_token& stop) {
    if (!queue_ || closed_->load()) return std::nullopt;
    try {
        auto frame = queue_->channel.next(stop);
        // A close() from another thread finishes the channel; what it left behind is not delivered.
        if (closed_->load()) return std::nullopt;
        // The producer has finished: what ran it can go now.
        if (!frame) releaseProducer();
        return frame;
    } catch (const platform::CancellationError&) {
        close();
        throw;
    } catch (...) {
        releaseProducer();
        throw;
    }
}

void FrameStream::close() {
    if (!queue_ || closed_->exchange(true)) return;
    queue_->producerStop.request_stop();
    queue_->channel.finish();
    // Frames nobody will read go now rather than with the last holder of the queue.
    try {
        while (queue_->channel.tryNext()) {
        }
    } catch (...) {
        // The producer had already failed: that error has no reader any more.
    }
    releaseProducer();
}

void FrameContinuation::yield(AudioFrame frame) const { hold_->queue->channel.send(std::move(frame)); }

void FrameContinuation::finish() const { hold_->queue->channel.finish(); }

void FrameContinuation::finish(std::exception_ptr error) const { hold_->queue->channel.finish(std::move(error)); }

std::stop_token FrameContinuation::stopToken() const { return hold_->queue->producerStop.get_token(); }

FrameStreamPair makeFrameStreamPair() {
    auto queue = std::make_shared<pocketframes::SharedFrameQueue>();
    auto hold = std::make_shared<pocketframes::FrameProducerHold>(queue);
    return FrameStreamPair{FrameStream(std::move(queue)), FrameContinuation(std::move(hold))};
}

}  // namespace coravox::PocketTtsSynthesizer

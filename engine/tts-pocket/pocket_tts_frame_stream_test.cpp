/*
 * Tests the frame stream from both ends: order of delivery, the ways it can end, and what the
 * producer sees when the consumer leaves. Most cases run on one thread by buffering frames and
 * finishing before they read, so that no read has to wait. Two use a second thread, one to wake a
 * waiting consumer and one to fill the stream before any read. The last case follows the lifetime
 * of the object that the stream keeps for its producer.
 */
#include "engine/tts-pocket/pocket_tts_frame_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/concurrency/cancellation_error.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using PocketTtsSynthesizer::AudioFrame;
using PocketTtsSynthesizer::makeFrameStreamPair;

// The index is both the only sample and the frame index; the frame belongs to chunk 0 of 1 and to
// no utterance.
AudioFrame pocketStreamFrame(std::int64_t index) {
    return AudioFrame{std::vector<float>{static_cast<float>(index)}, index, 0, 1, std::nullopt};
}

// Reads until next() gives nothing, so the producer must have finished or gone first, or this
// waits.
std::vector<std::int64_t> pocketDrainIndices(PocketTtsSynthesizer::FrameStream& stream) {
    std::vector<std::int64_t> indices;
    while (auto frame = stream.next()) indices.push_back(frame->frameIndex);
    return indices;
}

TEST(PocketTtsFrameStreamTest, DeliversFramesInOrderThenEndsNormally) {
    auto [stream, continuation] = makeFrameStreamPair();
    for (std::int64_t i = 0; i < 3; ++i) continuation.yield(pocketStreamFrame(i));
    continuation.finish();
    continuation.yield(pocketStreamFrame(9));  // after the end: dropped
    EXPECT_EQ(pocketDrainIndices(stream), (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_FALSE(stream.next().has_value());
    // A normal finish by the producer is not a stop: only the consumer's leaving requests one.
    EXPECT_FALSE(continuation.stopToken().stop_requested());
}

TEST(PocketTtsFrameStreamTest, ProducerErrorComesAfterTheDeliveredFramesAndOnlyTheFirstFinishCounts) {
    auto pair = makeFrameStreamPair();
    auto& stream = pair.stream;
    const auto& continuation = pair.continuation;
    continuation.yield(pocketStreamFrame(0));
    continuation.yield(pocketStreamFrame(1));
    continuation.finish(std::make_exception_ptr(std::runtime_error("model failed")));
    continuation.finish(std::make_exception_ptr(std::runtime_error("second")));
    continuation.finish();
    EXPECT_EQ(stream.next()->frameIndex, 0);
    EXPECT_EQ(stream.next()->frameIndex, 1);
    // The error set by the first finish surfaces only on the third read, once both buffered frames
    // are out.
    const auto error = testsupport::thrownBy<std::runtime_error>([&] { stream.next(); });
    EXPECT_STREQ(error.what(), "model failed");
}

TEST(PocketTtsFrameStreamTest, ClosingRequestsTheProducerStopAndDropsLaterFrames) {
    enum class Ending { close, destroy, waitCancelled };
    for (const auto ending : {Ending::close, Ending::destroy, Ending::waitCancelled}) {
        SCOPED_TRACE(static_cast<int>(ending));
        auto pair = makeFrameStreamPair();
        auto continuation = pair.continuation;
        continuation.yield(pocketStreamFrame(0));
        // Taken before the ending, since the token shares the stop state and can still be asked
        // after the stream is destroyed.
        const std::stop_token producerStop = continuation.stopToken();
        EXPECT_FALSE(producerStop.stop_requested());
        std::optional<PocketTtsSynthesizer::FrameStream> stream(std::move(pair.stream));
        switch (ending) {
            case Ending::close:
                stream->close();
                stream->close();
                EXPECT_FALSE(stream->next().has_value());  // the buffered frame is gone too
                break;
            case Ending::destroy:
                stream.reset();
                break;
            case Ending::waitCancelled: {
                // Empties the buffer, so the next call has no frame to return and meets the stop
                // request instead.
                EXPECT_EQ(stream->next()->frameIndex, 0);
                std::stop_source consumerStop;
                consumerStop.request_stop();
                EXPECT_THROW(stream->next(consumerStop.get_token()), platform::CancellationError);
                // The cancelled wait closed the stream, so a further call returns nothing rather
                // than throwing again.
                EXPECT_FALSE(stream->next().has_value());
                break;
            }
        }
        EXPECT_TRUE(producerStop.stop_requested());
        // Neither a late frame nor a late error may throw here or reach the consumer.
        continuation.yield(pocketStreamFrame(1));
        continuation.finish(std::make_exception_ptr(std::runtime_error("late")));
        if (stream) {
            EXPECT_FALSE(stream->next().has_value());
        }
    }
}

TEST(PocketTtsFrameStreamTest, CloseFromAnotherThreadWakesAWaitingConsumer) {
    auto pair = makeFrameStreamPair();
    auto& stream = pair.stream;
    // Starts with a frame so that an empty value afterwards proves the consumer's result was
    // stored.
    std::optional<AudioFrame> received = pocketStreamFrame(7);
    std::jthread consumer([&stream, &received] { received = stream.next(); });
    // Gives the consumer time to start waiting. The expected result is the same if it has not,
    // because next() also looks at the closed flag on entry.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stream.close();
    consumer.join();
    EXPECT_FALSE(received.has_value());
    EXPECT_TRUE(pair.continuation.stopToken().stop_requested());
}

TEST(PocketTtsFrameStreamTest, YieldNeverWaitsForTheConsumer) {
    auto [stream, continuation] = makeFrameStreamPair();
    std::jthread producer([continuation = continuation] {
        for (std::int64_t i = 0; i < 1000; ++i) continuation.yield(pocketStreamFrame(i));
        continuation.finish();
    });
    // If yield() waited for a reader, this join would never return.
    producer.join();  // all frames are in before the first is read
    const auto indices = pocketDrainIndices(stream);
    ASSERT_EQ(indices.size(), 1000u);
    for (std::size_t i = 0; i < indices.size(); ++i) EXPECT_EQ(indices[i], static_cast<std::int64_t>(i));
}

TEST(PocketTtsFrameStreamTest, ProducerGoneWithoutFinishingEndsTheStream) {
    auto pair = makeFrameStreamPair();
    {
        // Moved, not copied: a copy left in the pair would keep the producer's hold alive, and the
        // drain below would wait for an end that never comes.
        auto continuation = std::move(pair.continuation);
        continuation.yield(pocketStreamFrame(0));
    }
    EXPECT_EQ(pocketDrainIndices(pair.stream), (std::vector<std::int64_t>{0}));
}

// Records whether the stop had been requested when the stream let its producer's owner go.
struct PocketStreamOwnerProbe {
    explicit PocketStreamOwnerProbe(std::stop_token token, std::vector<bool>& released)
        : token(std::move(token)), released(released) {}
    // Runs when the last owner lets go, so each entry in the vector is one release and its value
    // tells whether the stop came before it.
    ~PocketStreamOwnerProbe() { released.push_back(token.stop_requested()); }
    std::stop_token token;
    std::vector<bool>& released;
};

TEST(PocketTtsFrameStreamTest, TheProducersOwnerGoesWhenTheStreamEndsClosesOrGoesAway) {
    enum class Ending { normalEnd, error, close, destruction, moveAssignment };
    struct Case {
        Ending ending;
        bool stopRequested;
    };
    // The flag is false where the producer ended the stream itself and true where the consumer
    // left, since close() requests the stop before it releases the owner.
    const std::vector<Case> cases = {{Ending::normalEnd, false},
                                     {Ending::error, false},
                                     {Ending::close, true},
                                     {Ending::destruction, true},
                                     {Ending::moveAssignment, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.ending));
        // Declared before the pair, so it outlives the probe that writes to it through a
        // reference.
        std::vector<bool> released;
        auto pair = std::make_optional(makeFrameStreamPair());
        // The stream gets the only reference to the probe, so its release destroys the probe at
        // once.
        pair->stream.adoptProducer(std::make_shared<PocketStreamOwnerProbe>(pair->continuation.stopToken(), released));
        pair->continuation.yield(pocketStreamFrame(0));
        ASSERT_TRUE(pair->stream.next().has_value());
        // Delivering a frame must not release the owner; only the end does.
        EXPECT_TRUE(released.empty());
        switch (c.ending) {
        case Ending::normalEnd:
            pair->continuation.finish();
            // The end is noticed by this read, not by finish(), so the owner goes here on the
            // consumer's side.
            EXPECT_FALSE(pair->stream.next().has_value());
            break;
        case Ending::error:
            pair->continuation.finish(std::make_exception_ptr(std::runtime_error("broken")));
            EXPECT_THROW(pair->stream.next(), std::runtime_error);
            break;
        case Ending::close:
            pair->stream.close();
            break;
        case Ending::destruction:
            pair.reset();
            break;
        case Ending::moveAssignment:
            // The assignment closes the old stream before taking over the new one, which releases
            // the old owner.
            pair->stream = makeFrameStreamPair().stream;
            break;
        }
        EXPECT_EQ(released, std::vector<bool>{c.stopRequested});
        pair.reset();
        // Destroying a stream that has already let its owner go must not add a second entry.
        EXPECT_EQ(released.size(), 1u);
    }
}

}  // namespace
}  // namespace coravox

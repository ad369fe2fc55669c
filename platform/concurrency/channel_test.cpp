/*
 * Exercises Channel from the outside: which elements each buffering policy keeps, how finish,
 * errors, stop requests and deadlines end a wait, and how elements spread over competing
 * consumers. Single-threaded cases fill the channel and then collect what is left with drain.
 * Cases about waking and sharing start threads and join them before looking at the results. Waits
 * that should end early are given an hour as deadline, so they cannot pass merely by timing out.
 */
#include "platform/concurrency/channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/concurrency/cancellation_probe.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// Takes elements out until tryNext gives an empty optional. The loop tests the optional and not
// the number, so an element of 0 would not end it. An error held by the channel leaves here as an
// exception.
std::vector<int> drain(Channel<int>& channel) {
    std::vector<int> read;
    while (auto element = channel.tryNext()) {
        read.push_back(*element);
    }
    return read;
}

TEST(ChannelTest, BufferingPolicyDecidesWhatStaysUnread) {
    struct Case {
        // No value selects the default-constructed channel, which the last case expects to keep
        // all six elements.
        std::optional<std::size_t> newest;
        int sent;
        std::vector<int> read;
    };
    // With room for 4 and 6 sent, 1 and 2 are pushed out and 3 to 6 remain; 4 sent into room for 4
    // fill it exactly, without loss.
    const Case cases[] = {
        {4, 6, {3, 4, 5, 6}},
        {4, 4, {1, 2, 3, 4}},
        {1, 3, {3}},
        {std::nullopt, 6, {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        Channel<int> channel = c.newest ? Channel<int>(BufferingNewest{*c.newest}) : Channel<int>();
        for (int i = 1; i <= c.sent; ++i) {
            // Under this policy a send succeeds even when it pushes out an older element, as the
            // fifth and sixth do in the first case.
            EXPECT_TRUE(channel.send(i));
        }
        EXPECT_EQ(drain(channel), c.read) << "newest " << c.newest.value_or(0);
    }
}

TEST(ChannelTest, DropsOnlyUnreadElements) {
    Channel<int> channel(BufferingNewest{2});
    channel.send(1);
    channel.send(2);
    EXPECT_EQ(channel.tryNext(), 1);
    // Reading 1 freed its place, so 3 fits beside 2. Only the next send finds the buffer full, and
    // it pushes out the 2.
    channel.send(3);
    channel.send(4);
    EXPECT_EQ(drain(channel), (std::vector<int>{3, 4}));
}

TEST(ChannelTest, EmptyNewestBufferIsRefused) {
    EXPECT_THROW(Channel<int>(BufferingNewest{0}), std::invalid_argument);
    EXPECT_THROW(Channel<int>(BufferingOldest{0}), std::invalid_argument);
}

TEST(ChannelTest, OldestBufferKeepsTheFirstAndReportsTheDrop) {
    Channel<int> channel(BufferingOldest{2});
    EXPECT_EQ(channel.yield(1), SendResult::enqueued);
    EXPECT_EQ(channel.yield(2), SendResult::enqueued);
    // The buffer holds 1 and 2, so here the newcomer is the one lost.
    EXPECT_EQ(channel.yield(3), SendResult::dropped);
    EXPECT_EQ(channel.tryNext(), 1);
    EXPECT_EQ(channel.yield(4), SendResult::enqueued);
    channel.finish();
    // The buffer is full again with 2 and 4, yet the answer is terminated and not dropped: the
    // finished state takes precedence.
    EXPECT_EQ(channel.yield(5), SendResult::terminated);
    EXPECT_EQ(drain(channel), (std::vector<int>{2, 4}));
}

TEST(ChannelTest, AnErrorReachesTheConsumerAfterTheBufferedElements) {
    Channel<int> channel;
    channel.send(1);
    channel.finish(std::make_exception_ptr(std::runtime_error("broken")));
    channel.finish();  // the first finish counts
    EXPECT_EQ(channel.next(), 1);
    // Throwing does not use the error up: all three ways of reading meet it again once the buffer
    // is empty.
    EXPECT_THROW(channel.next(), std::runtime_error);
    EXPECT_THROW(channel.tryNext(), std::runtime_error);
    EXPECT_THROW(channel.nextUntil({}, std::chrono::steady_clock::now()), std::runtime_error);
}

TEST(ChannelTest, FinishRefusesSendsButLetsTheConsumerDrain) {
    Channel<std::string> channel(BufferingNewest{4});
    channel.send("a");
    channel.send("b");
    EXPECT_FALSE(channel.isFinished());
    channel.finish();
    channel.finish();
    EXPECT_TRUE(channel.isFinished());
    EXPECT_FALSE(channel.send("c"));

    EXPECT_EQ(channel.next(), "a");
    // The channel is already finished, but an unread element still comes before the finished
    // status.
    const NextResult<std::string> second = channel.nextUntil({}, deadlineAfter(1h));
    EXPECT_EQ(second.status, NextStatus::element);
    EXPECT_EQ(second.element, "b");
    EXPECT_EQ(channel.next(), std::nullopt);
    EXPECT_EQ(channel.nextUntil({}, deadlineAfter(1h)).status, NextStatus::finished);
    EXPECT_EQ(channel.tryNext(), std::nullopt);
}

TEST(ChannelTest, FinishWakesABlockedConsumer) {
    Channel<int> channel;
    // Starts with a value, because an empty optional would satisfy the final check even if next
    // had never returned.
    std::optional<int> result = 0;
    std::thread consumer([&] { result = channel.next(); });
    // The consumer may reach next before or after this call; both orders must give an empty
    // result.
    channel.finish();
    consumer.join();
    EXPECT_EQ(result, std::nullopt);
}

TEST(ChannelTest, SendWakesABlockedConsumer) {
    Channel<int> channel;
    std::optional<int> result;
    std::thread consumer([&] { result = channel.next(); });
    channel.send(7);
    // The join orders the consumer's write to result before the read below; without it the two
    // would race.
    consumer.join();
    EXPECT_EQ(result, 7);
}

TEST(ChannelTest, StopEndsABlockedWaitPromptly) {
    Channel<int> channel;
    // Nothing is ever sent, so only the stop request can end these waits early; the first one has
    // no deadline at all.
    EXPECT_TRUE(stopEndsWaitPromptly([&](std::stop_token stop) { channel.next(stop); }));
    EXPECT_TRUE(stopEndsWaitPromptly(
        [&](std::stop_token stop) { channel.nextUntil(stop, deadlineAfter(1h)); }));
}

TEST(ChannelTest, CancellationWinsOverABufferedElement) {
    Channel<int> channel;
    channel.send(1);
    std::stop_source stop;
    // Stopping before the waits begin means each call finds both a buffered element and a stop
    // request, and has to prefer the stop.
    stop.request_stop();
    EXPECT_THROW(channel.next(stop.get_token()), CancellationError);
    EXPECT_THROW(channel.nextUntil(stop.get_token(), deadlineAfter(1h)), CancellationError);
    // The two cancelled waits must not have consumed the element.
    EXPECT_EQ(channel.tryNext(), 1);
}

TEST(ChannelTest, DeadlineEndsTheWaitWithoutEndingTheChannel) {
    Channel<int> channel;
    // A deadline already in the past is a valid argument and counts as a time-out, not as an
    // error.
    const NextResult<int> late = channel.nextUntil({}, std::chrono::steady_clock::now() - 1s);
    EXPECT_EQ(late.status, NextStatus::timedOut);
    EXPECT_EQ(late.element, std::nullopt);
    EXPECT_EQ(channel.nextUntil({}, deadlineAfter(5ms)).status, NextStatus::timedOut);
    EXPECT_TRUE(channel.send(1));
    EXPECT_EQ(channel.nextUntil({}, deadlineAfter(1h)).element, 1);
}

TEST(ChannelTest, EveryElementReachesExactlyOneConsumerInOrderPerProducer) {
    constexpr int producers = 3;
    constexpr int consumers = 3;
    constexpr int perProducer = 500;
    Channel<int> channel;
    std::vector<std::vector<int>> received(consumers);
    {
        std::vector<std::jthread> readers;
        for (int c = 0; c < consumers; ++c) {
            readers.emplace_back([&, c] {
                while (auto element = channel.next()) {
                    // Each reader appends to its own list, and the outer vector keeps its size, so
                    // no lock is needed.
                    received[c].push_back(*element);
                }
            });
        }
        std::vector<std::jthread> writers;
        for (int p = 0; p < producers; ++p) {
            writers.emplace_back([&, p] {
                for (int i = 0; i < perProducer; ++i) {
                    // The values are unique and carry their sender: producer 2 sends 1000 to 1499,
                    // and 1203 / 500 leads back to 2.
                    channel.send(p * perProducer + i);
                }
            });
        }
        // Clearing joins the writers, so all 1500 sends are over before finish, which would refuse
        // later ones. The finish in turn lets the readers leave their loops; without it, joining
        // them at the end of the block would hang.
        writers.clear();
        channel.finish();
    }
    std::multiset<int> all;
    for (const auto& list : received) {
        // One consumer sees each producer's elements in the order they were sent.
        std::vector<int> last(producers, -1);
        for (int element : list) {
            EXPECT_GT(element, last[element / perProducer]);
            last[element / perProducer] = element;
        }
        all.insert(list.begin(), list.end());
    }
    ASSERT_EQ(all.size(), static_cast<std::size_t>(producers * perProducer));
    // The count alone would miss a duplicate that makes up for a lost element; the set would then
    // be smaller.
    EXPECT_EQ(std::set<int>(all.begin(), all.end()).size(), all.size());
}

}  // namespace
}  // namespace platform

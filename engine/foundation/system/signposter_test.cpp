/*
 * Checks that signpost intervals reach the taps in order and with distinct ids. Each test opens a
 * tap before beginning an interval, drives a Signposter by hand or through ScopedSignpostInterval,
 * then compares the recorded events.
 */
#include "engine/foundation/system/signposter.h"

#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace coravox {
namespace {

using ::testing::ElementsAre;

TEST(SignposterTest, TapSeesEveryIntervalWithItsOwnId) {
    const Signposter signposter("com.example.test", "work");
    ScopedSignpostTap outer;
    // Declared outside the inner block because its id is compared after the inner tap has gone.
    Signposter::Interval first;
    {
        ScopedSignpostTap inner;
        first = signposter.beginInterval("Load");
        {
            ScopedSignpostInterval nested(signposter, "Step");
        }
        signposter.endInterval(first);
        EXPECT_THAT(inner.trace(), ElementsAre("begin Load", "begin Step", "end Step", "end Load"));
    }
    const Signposter::Interval later = signposter.beginInterval("Load");
    signposter.endInterval(later);
    const auto events = outer.events();
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[0], (ScopedSignpostTap::Event{true, "com.example.test", "work", "Load", first.id}));
    // Index 3 is "end Load": a begin and its end share one id, even with "Step" nested between
    // them.
    EXPECT_EQ(events[3].id, first.id);
    EXPECT_NE(events[1].id, first.id);
    EXPECT_NE(later.id, first.id);
}

TEST(SignposterTest, DiarizationSignposterUsesPointsOfInterest) {
    EXPECT_EQ(Signposter::diarization().subsystem(), "com.coravox.diarization");
    EXPECT_EQ(Signposter::diarization().category(), "PointsOfInterest");
}

TEST(SignposterTest, IdsStayUniqueAcrossThreads) {
    ScopedSignpostTap tap;
    const Signposter signposter("com.example.test", "threads");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            // The interval is the whole loop body, so each pass begins and ends one: 4 threads ×
            // 50 passes give 200 begins.
            for (int i = 0; i < 50; ++i) ScopedSignpostInterval interval(signposter, "Tick");
        });
    }
    // Joining first ensures every thread's events are in before the tap is read.
    for (auto& thread : threads) thread.join();
    std::set<std::uint64_t> ids;
    for (const auto& event : tap.events()) {
        if (event.begin) ids.insert(event.id);
    }
    EXPECT_EQ(ids.size(), 200u);
}

}  // namespace
}  // namespace coravox

/*
 * Drives the emitter through whole sessions and reads the stream as a consumer would, mostly after
 * the session has ended, which works because the fractions stay buffered. The last test reads on a
 * second thread while reports are still being made.
 */
#include "engine/foundation/system/progress_emitter.h"

#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace coravox {
namespace {

// Returns only once the session has ended, so on a single thread the session must be finished
// first; a failed session's error escapes from here.
std::vector<double> drain(ProgressStream& stream) {
    std::vector<double> values;
    while (auto value = stream.next()) values.push_back(*value);
    return values;
}

TEST(ProgressEmitterTest, ASessionRunsFromZeroToOneWithClampedReports) {
    ProgressEmitter emitter;
    auto stream = emitter.ensureSession();
    // The opening 0.0 comes first, then -0.5 becomes 0.0, 0.4 passes, 1.7 becomes 1.0, and
    // finishing adds another 1.0.
    for (double fraction : {-0.5, 0.4, 1.7}) emitter.report(fraction);
    emitter.finishSession();
    EXPECT_EQ(drain(*stream), (std::vector<double>{0.0, 0.0, 0.4, 1.0, 1.0}));
}

TEST(ProgressEmitterTest, EnsureSessionReturnsTheRunningStream) {
    ProgressEmitter emitter;
    auto first = emitter.ensureSession();
    auto second = emitter.ensureSession();
    EXPECT_EQ(first, second);
    emitter.finishSession();
    EXPECT_EQ(drain(*first), (std::vector<double>{0.0, 1.0}));
}

TEST(ProgressEmitterTest, ReportsOutsideASessionDoNothing) {
    ProgressEmitter emitter;
    emitter.report(0.5);
    emitter.finishSession();  // no session: nothing to finish
    auto stream = emitter.ensureSession();
    emitter.finishSession();
    emitter.report(0.7);
    EXPECT_EQ(drain(*stream), (std::vector<double>{0.0, 1.0}));
}

TEST(ProgressEmitterTest, FailureEndsTheStreamWithTheErrorAndANewSessionStartsAfresh) {
    ProgressEmitter emitter;
    auto stream = emitter.ensureSession();
    emitter.report(0.25);
    emitter.failSession(std::make_exception_ptr(std::runtime_error("download failed")));
    // Fractions reported before the failure are delivered before the error is thrown.
    EXPECT_EQ(stream->next(), 0.0);
    EXPECT_EQ(stream->next(), 0.25);
    try {
        stream->next();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "download failed");
    }
    EXPECT_EQ(stream->next(), std::nullopt);

    emitter.failSession(std::make_exception_ptr(std::runtime_error("ignored")));  // no session: only resets
    auto fresh = emitter.ensureSession();
    // The test still holds the old stream, so its address cannot be reused and the pointers must
    // differ.
    EXPECT_NE(fresh, stream);
    emitter.report(0.5);
    emitter.finishSession();
    EXPECT_EQ(drain(*fresh), (std::vector<double>{0.0, 0.5, 1.0}));
}

TEST(ProgressEmitterTest, AConsumerOnAnotherThreadSeesEveryValueInOrder) {
    ProgressEmitter emitter;
    auto stream = emitter.ensureSession();
    std::vector<double> seen;
    std::thread consumer([&] { seen = drain(*stream); });
    for (int i = 1; i < 1000; ++i) emitter.report(i / 1000.0);
    emitter.finishSession();
    // The consumer writes seen on its own thread, so it may be read only after the join.
    consumer.join();
    // One opening 0.0, 999 reports and one closing 1.0 make 1001.
    ASSERT_EQ(seen.size(), 1001u);
    // Exact comparison holds because both sides compute the same division; index 0 is the opening
    // value.
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(seen[i], i / 1000.0);
    EXPECT_EQ(seen.back(), 1.0);
}

}  // namespace
}  // namespace coravox

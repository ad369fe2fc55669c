/*
 * Checks the streaming schedule by feeding sample counts step by step and comparing each window
 * and its frames to decode with values worked out by hand. Most tests go through run, which calls
 * nextWindow and then framesToDecode on one windower, so each step depends on the positions left
 * by the steps before it. The rest call the windower directly to reach empty input, refused ranges
 * and reset.
 */
#include "engine/asr/unified/unified_streaming_windower.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace coravox {
namespace {

using Window = UnifiedStreamingWindower::Window;
using Range = UnifiedStreamingWindower::FrameRange;

// One frame is 1280 samples, so preset(13, 13) has chunks of 16640 samples, a first window of
// 33280 and full windows of (70 + 13 + 13) * 1280 = 122880.
UnifiedConfig preset(std::int64_t chunk, std::int64_t right) {
    return UnifiedConfig{70, chunk, right, 16000, 1280, 128, 2, 640, 1024, 10};
}

// One scheduling step: the samples available, whether input ended, the window expected and,
// for the encoder frames of a full window, the frames expected to be decoded.
struct Step {
    std::int64_t available;
    bool isFinal;
    std::optional<Window> window;
    std::int64_t encoderFrames = 0;
    std::optional<Range> frames = std::nullopt;
};

// A wrong window ends the run, since later steps would start from a wrong position. In steps that
// expect no window, `encoderFrames` and `frames` are not looked at.
void run(UnifiedStreamingWindower& windower, const std::vector<Step>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE(testing::Message() << "step " << i);
        const auto window = windower.nextWindow(s.available, s.isFinal);
        ASSERT_EQ(window, s.window);
        if (window) {
            EXPECT_EQ(windower.framesToDecode(s.encoderFrames, *window), s.frames);
        }
    }
}

// The first full window ends at 133120 and starts at 133120 - 122880 = 10240, which is frame 8.
// With 78 frames decoded, its new ones are local 78 - 8 = 70 up to 96 - 13 = 83.
TEST(UnifiedStreamingWindowerTest, StreamOf2080msWindows) {
    UnifiedStreamingWindower windower(preset(13, 13));
    run(windower, {
                      {20000, false, std::nullopt},
                      // First window waits for chunk + look-ahead; decodes the chunk.
                      {33280, false, Window{0, 33280, 0, 13}, 26, Range{0, 13}},
                      {40000, false, std::nullopt},
                      {49920, false, Window{0, 49920, 0, 13}, 39, Range{13, 26}},
                      {66560, false, Window{0, 66560, 0, 13}, 52, Range{26, 39}},
                      {83200, false, Window{0, 83200, 0, 13}, 65, Range{39, 52}},
                      {99840, false, Window{0, 99840, 0, 13}, 78, Range{52, 65}},
                      {116480, false, Window{0, 116480, 0, 13}, 91, Range{65, 78}},
                      // From here windows are full: 70 frames of context, 13 new, 13 ahead.
                      {133120, false, Window{10240, 133120, 8, 13}, 96, Range{70, 83}},
                      {160000, false, Window{26880, 149760, 21, 13}, 96, Range{70, 83}},
                      // Input ends: the tail becomes the flush window, decoding all that is left.
                      {160000, true, Window{37120, 160000, 29, 0}, 96, Range{75, 96}},
                      {160000, true, std::nullopt},
                      {500000, true, std::nullopt},
                  });
    // The flush window starts at frame 29 and has 96 frames, so decoding ends at 125, which is
    // 160000 / 1280: no frame is left over or counted twice.
    EXPECT_EQ(windower.decodedFrames(), 29 + 96);
    EXPECT_TRUE(windower.finalFlushEmitted());
}

// All samples were already handed out, but 13 look-ahead frames are still undecoded. The same
// range is issued again with no right context, so frames 13 to 26 come out.
TEST(UnifiedStreamingWindowerTest, FinalWithoutNewSamplesFlushesTheLookAhead) {
    UnifiedStreamingWindower windower(preset(13, 13));
    run(windower, {
                      {33280, false, Window{0, 33280, 0, 13}, 26, Range{0, 13}},
                      {33280, true, Window{0, 33280, 0, 0}, 26, Range{13, 26}},
                      {33280, true, std::nullopt},
                  });
}

TEST(UnifiedStreamingWindowerTest, FinalWithWholeStepsLeftIssuesRegularWindowsFirst) {
    // The first window needs 4 * 1280 = 5120 of the 6000 samples, so it stays regular even though
    // input has ended. The remaining 880 samples do not fill a chunk and become the flush.
    UnifiedStreamingWindower windower(preset(2, 2));
    run(windower, {
                      {6000, true, Window{0, 5120, 0, 2}, 4, Range{0, 2}},
                      {6000, true, Window{0, 6000, 0, 0}, 5, Range{2, 5}},
                      {6000, true, std::nullopt},
                  });
}

// An empty stream has no tail and no look-ahead, so even a final call gives nothing and does not
// mark the flush as done.
TEST(UnifiedStreamingWindowerTest, NothingWithoutSamples) {
    UnifiedStreamingWindower windower(preset(13, 13));
    EXPECT_EQ(windower.nextWindow(0, true), std::nullopt);
    EXPECT_EQ(windower.nextWindow(0, false), std::nullopt);
    EXPECT_FALSE(windower.finalFlushEmitted());
    EXPECT_EQ(windower.consumedSamples(), 0);
}

TEST(UnifiedStreamingWindowerTest, WindowStartsRoundUpToWholeFrames) {
    UnifiedStreamingWindower windower(preset(13, 13));
    run(windower, {
                      {33280, false, Window{0, 33280, 0, 13}, 26, Range{0, 13}},
                      {125000, true, Window{0, 49920, 0, 13}, 39, Range{13, 26}},
                  });
    // Skip ahead through regular windows to the tail.
    while (windower.consumedSamples() + 16640 <= 125000) {
        const auto window = windower.nextWindow(125000, true);
        ASSERT_TRUE(window);
        EXPECT_EQ(window->rightContextFrames, 13);
    }
    // 125000 - 122880 = 2120, rounded up to the frame at 2560.
    const auto tail = windower.nextWindow(125000, true);
    ASSERT_TRUE(tail);
    EXPECT_EQ(*tail, (Window{2560, 125000, 2, 0}));
}

TEST(UnifiedStreamingWindowerTest, FramesToDecodeLeavesTheWindowerAloneWhenNothingIsNew) {
    UnifiedStreamingWindower windower(preset(13, 13));
    const auto first = windower.nextWindow(33280, false);
    ASSERT_TRUE(first);
    // 13 encoder frames minus 13 of look-ahead leave an empty range. With 10 frames the end is
    // even negative, at -3.
    EXPECT_EQ(windower.framesToDecode(13, *first), std::nullopt);  // all look-ahead
    EXPECT_EQ(windower.framesToDecode(10, *first), std::nullopt);  // short output
    EXPECT_EQ(windower.decodedFrames(), 0);
    EXPECT_EQ(windower.framesToDecode(26, *first), (Range{0, 13}));
    // A window starting past the decoded position would skip frames: refused.
    EXPECT_EQ(windower.framesToDecode(96, Window{40960, 163840, 32, 13}), std::nullopt);
    EXPECT_EQ(windower.decodedFrames(), 13);
}

TEST(UnifiedStreamingWindowerTest, ResetStartsOver) {
    UnifiedStreamingWindower windower(preset(7, 1));
    // The first window needs (7 + 1) * 1280 = 10240 samples, so this final call fills it exactly
    // and is the flush at the same time. After the reset the same count without the final flag
    // keeps one frame of look-ahead.
    ASSERT_TRUE(windower.nextWindow(10240, true));
    ASSERT_TRUE(windower.finalFlushEmitted());
    windower.reset();
    EXPECT_EQ(windower.consumedSamples(), 0);
    EXPECT_EQ(windower.decodedFrames(), 0);
    EXPECT_FALSE(windower.finalFlushEmitted());
    run(windower, {{10240, false, Window{0, 10240, 0, 1}, 8, Range{0, 7}}});
}

TEST(UnifiedStreamingWindowerTest, RejectsBrokenRecords) {
    UnifiedConfig config = preset(13, 13);
    // The windower divides by frameSamples when it aligns a window's start, so a zero must be
    // refused at construction.
    config.frameSamples = 0;
    EXPECT_THROW(UnifiedStreamingWindower{config}, std::invalid_argument);
}

}  // namespace
}  // namespace coravox

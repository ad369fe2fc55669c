/*
 * Checks copyPCMData in both directions: frames that must arrive in a PcmBuffer, and refusals that
 * must leave it alone. Small int16 arrays become raw bytes, a description gives them a layout, and
 * a destination built from a matching or deliberately different description receives the copy.
 */
#include "platform/audio/sample_buffer.h"

#include <cstring>

#include <gtest/gtest.h>

namespace platform {
namespace {

std::vector<std::byte> bytesOf(const std::vector<std::int16_t>& values) {
    std::vector<std::byte> out(values.size() * 2);
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}

AudioStreamDescription int16(std::uint32_t channels, bool nonInterleaved) {
    return {16000, false, true, false, nonInterleaved, 16, channels};
}

TEST(SampleBufferTest, CopiesFramesFromAnOffsetInEitherLayout) {
    // Three stereo frames (1,-1) (2,-2) (3,-3).
    const SampleBuffer interleaved(int16(2, false), 3, bytesOf({1, -1, 2, -2, 3, -3}));
    // Room for exactly the two frames requested. Starting at frame 1 skips (1,-1), so four
    // samples, 2 -2 3 -3, land at the start of the destination.
    auto into = *PcmBuffer::make(*AudioFormat::fromStreamDescription(int16(2, false)), 2);
    ASSERT_EQ(interleaved.copyPCMData(1, 2, into), SampleBuffer::copyOk);
    const std::int16_t* data = into.int16ChannelData(0);
    EXPECT_EQ(std::vector<std::int16_t>(data, data + 4), (std::vector<std::int16_t>{2, -2, 3, -3}));

    const SampleBuffer planar(int16(2, true), 3, bytesOf({1, 2, 3, -1, -2, -3}));
    auto planarInto = *PcmBuffer::make(*AudioFormat::fromStreamDescription(int16(2, true)), 3);
    ASSERT_EQ(planar.copyPCMData(0, 3, planarInto), SampleBuffer::copyOk);
    // Channel 1's block starts after channel 0's three samples, so its frame 2 is source sample 3
    // + 2 = 5, which is -3.
    EXPECT_EQ(planarInto.int16ChannelData(1)[2], -3);
    EXPECT_FLOAT_EQ(planarInto.sampleAsFloat(0, 1), 2.0f / 32768.0f);
}

TEST(SampleBufferTest, FailedCopiesReportAStatusAndLeaveTheDestination) {
    auto into = *PcmBuffer::make(*AudioFormat::fromStreamDescription(int16(1, false)), 4);
    // A marker that occurs in none of the inputs, so a partial write to the first sample would
    // show.
    into.int16ChannelData(0)[0] = 99;
    struct Case {
        const char* name;
        SampleBuffer buffer;
        std::int64_t offset, count;
        std::int32_t status;
    };
    // The last case declares 4 mono frames (8 bytes) but holds 4 bytes; it must fail even though
    // the 2 requested frames are present.
    const std::vector<Case> cases = {
        {"no description", SampleBuffer(std::nullopt, 2, bytesOf({1, 2})), 0, 2, SampleBuffer::copyErrorNoFormat},
        {"other layout", SampleBuffer(int16(2, false), 1, bytesOf({1, 2})), 0, 1,
         SampleBuffer::copyErrorLayoutMismatch},
        {"beyond the frames", SampleBuffer(int16(1, false), 2, bytesOf({1, 2})), 1, 2,
         SampleBuffer::copyErrorOutOfRange},
        {"beyond the destination", SampleBuffer(int16(1, false), 5, bytesOf({1, 2, 3, 4, 5})), 0, 5,
         SampleBuffer::copyErrorOutOfRange},
        {"bytes missing", SampleBuffer(int16(1, false), 4, bytesOf({1, 2})), 0, 2, SampleBuffer::copyErrorDataMissing},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.buffer.copyPCMData(c.offset, c.count, into), c.status) << c.name;
        EXPECT_EQ(into.int16ChannelData(0)[0], 99) << c.name;
    }
}

}  // namespace
}  // namespace platform

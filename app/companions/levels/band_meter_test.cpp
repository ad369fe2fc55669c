/*
 * Checks the band meter with generated tones and silence under a clock that moves only when a test
 * advances it. Most tests reset a meter for 48000 Hz, feed it blocks and compare the published
 * levels with the smoothed values and the peak behind them. Because time stands still otherwise, a
 * test decides for each list whether its levels may go out.
 */
#include "app/companions/levels/band_meter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/audio/testing/test_audio.h"
#include "platform/concurrency/manual_clock.h"

namespace velmar {
namespace {

using platform::testaudio::tone;
constexpr double rate = 48000;
// One capture cycle; 512 samples hold four whole periods of 375 Hz.
constexpr std::size_t block = 512;

// The buffer only points into the samples, so the vector must outlive its use.
BandMeter::Buffer bufferOf(const std::vector<float>& samples, std::uint32_t channels = 1) {
    return {channels, static_cast<std::uint32_t>(samples.size() * 4), samples.data()};
}

// The clock is declared before the meter, which keeps a reference to it.
struct Fixture {
    platform::ManualClock clock;
    BandMeter meter{clock};

    // Feeds `samples` in capture-sized blocks, the clock moving past the publication interval
    // before each; the last result.
    std::optional<BandMeter::Result> feed(const std::vector<float>& samples, std::size_t size = block) {
        std::optional<BandMeter::Result> last;
        // Samples at the end that do not fill a block are dropped.
        for (std::size_t at = 0; at + size <= samples.size(); at += size) {
            std::vector<float> part(samples.begin() + at, samples.begin() + at + size);
            clock.advance(BandMeter::publicationInterval);
            const BandMeter::Buffer buffer = bufferOf(part);
            if (auto result = meter.process({&buffer, 1})) last = result;
        }
        return last;
    }
};

// A tone below the lowest cutoff and one above the highest must peak in the first and last band,
// with the others falling off in order.
TEST(BandMeter, ASineFillsItsOwnBandAndFadesAwayFromIt) {
    struct Case {
        double frequency;
        std::size_t loudest;
    };
    for (const Case c : {Case{50, 0}, Case{10000, 5}}) {
        SCOPED_TRACE(c.frequency);
        Fixture f;
        f.meter.reset(rate);
        // Blocks of 20 ms, a whole period of either tone, so each block's energy is the same.
        auto result = f.feed(tone(c.frequency, rate, 48000, 0.5f), 960);
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->active);
        EXPECT_DOUBLE_EQ(result->levels[c.loudest], 1.0);
        // The steady tone's level climbs block by block and the peak follows it exactly, which is
        // why the loudest band reads 1.
        EXPECT_FLOAT_EQ(f.meter.peak(), f.meter.smooth()[c.loudest]);
        // Each band further from the tone reads less than its neighbour nearer to it.
        for (std::size_t b = 0; b + 1 < BandMeter::bandCount; ++b) {
            // For the high tone the walk runs downward: b = 0 compares band 4 with band 5.
            const std::size_t nearer = c.loudest == 0 ? b : BandMeter::bandCount - 1 - b;
            const std::size_t further = c.loudest == 0 ? b + 1 : BandMeter::bandCount - 2 - b;
            EXPECT_LT(result->levels[further], result->levels[nearer]) << "band " << further;
            EXPECT_GE(result->levels[further], 0.0);
        }
        // The opposite end hears next to nothing of it.
        EXPECT_LT(result->levels[BandMeter::bandCount - 1 - c.loudest], 0.1);
    }
}

// The 1000 Hz tone lies in band 3, between 800 and 2000 Hz, so that band's published level is the
// one followed down.
TEST(BandMeter, SilenceLetsEveryBandFallByTheReleaseUntilTheMusicIsInaudible) {
    Fixture f;
    f.meter.reset(rate);
    f.feed(tone(1000, rate, 24000, 0.5f));
    const std::vector<float> silence(block, 0.0f);
    const BandMeter::Buffer quiet = bufferOf(silence);
    // The filters ring out during the first lists.
    for (int list = 0; list < 3; ++list) f.meter.process({&quiet, 1});
    std::optional<double> previousLevel;
    bool sawInaudible = false;
    for (int list = 0; list < 60; ++list) {
        // A copy, since the next call to process changes the array in place.
        const auto before = f.meter.smooth();
        f.clock.advance(BandMeter::publicationInterval);
        auto result = f.meter.process({&quiet, 1});
        ASSERT_TRUE(result);
        for (std::size_t b = 0; b < BandMeter::bandCount; ++b) {
            // In silence the rms is 0, so a list takes away 0.18 of the level and leaves 0.82. The
            // tolerance scales with the level because the values become very small.
            EXPECT_NEAR(f.meter.smooth()[b], before[b] * 0.82f, before[b] * 1e-5f) << "list " << list << " band " << b;
        }
        const float loudest = *std::max_element(f.meter.smooth().begin(), f.meter.smooth().end());
        EXPECT_EQ(result->active, loudest > 0.0005f) << "list " << list;
        sawInaudible = sawInaudible || !result->active;
        if (previousLevel) {
            // The published level falls too, as the smoothed value shrinks by 18 percent per list
            // and the peak it is divided by only by half a percent.
            EXPECT_LT(result->levels[3], *previousLevel);
        }
        previousLevel = result->levels[3];
    }
    // 60 lists are enough: a level of 0.3 drops below 0.0005 after 33.
    EXPECT_TRUE(sawInaudible);
    EXPECT_LT(*previousLevel, 0.01);
}

// The limit concerns only what is handed out; the smoothed levels and the peak must move with a
// withheld list as well.
TEST(BandMeter, HandsOutLevelsAtMostThirtyTimesASecondButAnalysesEveryList) {
    Fixture f;
    f.meter.reset(rate);
    const auto loud = tone(440, rate, block, 0.5f);
    const BandMeter::Buffer buffer = bufferOf(loud);
    EXPECT_TRUE(f.meter.process({&buffer, 1})) << "the first list after a reset goes out at once";
    const auto smoothAfterFirst = f.meter.smooth();
    const float peakAfterFirst = f.meter.peak();

    f.clock.advance(BandMeter::publicationInterval / 2);
    EXPECT_FALSE(f.meter.process({&buffer, 1}));
    EXPECT_NE(f.meter.smooth(), smoothAfterFirst);
    // The level is still climbing toward the tone's rms, and the peak climbs with it.
    EXPECT_GT(f.meter.peak(), peakAfterFirst);

    // The interval is an odd 33333333 ns, so the rest is taken by subtraction: 16666666 +
    // 16666667. Exactly one interval after the last publication is enough.
    f.clock.advance(BandMeter::publicationInterval - BandMeter::publicationInterval / 2);
    EXPECT_TRUE(f.meter.process({&buffer, 1}));

    f.meter.reset(rate);
    EXPECT_TRUE(f.meter.process({&buffer, 1})) << "a reset forgets when levels last went out";
}

// Such lists must return before smoothing; otherwise they would count as silence and pull the
// levels and the peak down.
TEST(BandMeter, BuffersWithoutAWholeFrameAreSkippedAndLeaveTheStateAlone) {
    Fixture f;
    f.meter.reset(rate);
    f.feed(tone(440, rate, 4 * block, 0.5f));
    const auto smooth = f.meter.smooth();
    const float peak = f.meter.peak();
    const std::vector<float> three{0.5f, 0.5f, 0.5f};
    // Far past the interval, so that a missing result can only come from the buffers.
    f.clock.advance(std::chrono::seconds(1));
    struct Case {
        const char* name;
        std::vector<BandMeter::Buffer> list;
    };
    // The third case has 12 / 4 = 3 samples for 4 channels, the last 3 / 4 = 0 samples for one.
    const std::vector<Case> cases{
        {"an empty list", {}},
        {"a buffer without data", {BandMeter::Buffer{1, 64, nullptr}}},
        {"more channels than samples", {BandMeter::Buffer{4, 12, three.data()}}},
        {"fewer bytes than one sample", {BandMeter::Buffer{1, 3, three.data()}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(f.meter.process(c.list));
        EXPECT_EQ(f.meter.smooth(), smooth);
        EXPECT_EQ(f.meter.peak(), peak);
    }
}

TEST(BandMeter, ChannelsAreMixedDownAndPartialFramesIgnored) {
    const auto mono = tone(3000, rate, block, 0.4f);
    auto stereo = platform::testaudio::interleave({mono, mono});
    // 1025 samples in two channels make 512 frames, as many as the mono buffer has.
    stereo.push_back(0.9f);  // half a frame more
    Fixture a, b, c;
    a.meter.reset(rate);
    b.meter.reset(rate);
    c.meter.reset(rate);
    const BandMeter::Buffer monoBuffer = bufferOf(mono);
    const BandMeter::Buffer stereoBuffer = bufferOf(stereo, 2);
    const BandMeter::Buffer unknownChannels = bufferOf(mono, 0);  // counts as one channel
    const auto fromMono = a.meter.process({&monoBuffer, 1});
    const auto fromStereo = b.meter.process({&stereoBuffer, 1});
    const auto fromUnknown = c.meter.process({&unknownChannels, 1});
    // No clock needs to move: a meter's first list after a reset goes out at once.
    ASSERT_TRUE(fromMono && fromStereo && fromUnknown);
    // Exact equality holds because the mean of two equal samples is that sample, without rounding.
    EXPECT_EQ(fromStereo->levels, fromMono->levels);
    EXPECT_EQ(fromUnknown->levels, fromMono->levels);
    EXPECT_EQ(b.meter.smooth(), a.meter.smooth());
}

TEST(BandMeter, AfterLoudMusicThePeakFallsByHalfAPercentPerListToItsFloor) {
    Fixture f;
    f.meter.reset(rate);
    f.feed(tone(375, rate, 4 * block, 0.9f));
    const std::vector<float> silence(block, 0.0f);
    const BandMeter::Buffer quiet = bufferOf(silence);
    // The clock stands still, so these lists publish nothing, yet the peak decays. From 0.6 it
    // takes about 680 lists to reach 0.02; the remaining ones check that it stays there.
    for (int list = 0; list < 2000; ++list) {
        const float before = f.meter.peak();
        f.meter.process({&quiet, 1});
        EXPECT_FLOAT_EQ(f.meter.peak(), std::max(before * 0.995f, 0.02f)) << "list " << list;
    }
    EXPECT_FLOAT_EQ(f.meter.peak(), 0.02f);

    // Quiet music then fills the bars again.
    auto result = f.feed(tone(375, rate, 24 * block, 0.3f));
    ASSERT_TRUE(result);
    // 0.3 is a third of the earlier amplitude, but with the peak down at its floor the tone sets a
    // new one and reads 1.
    EXPECT_DOUBLE_EQ(*std::max_element(result->levels.begin(), result->levels.end()), 1.0);
}

// Without a reset the coefficients are 0, so the filters stay at 0 and the whole input is left
// over for the top band.
TEST(BandMeter, BeforeAResetOnlyTheTopBandHearsAnything) {
    Fixture f;
    const auto loud = tone(375, rate, block, 0.5f);
    const BandMeter::Buffer buffer = bufferOf(loud);
    auto result = f.meter.process({&buffer, 1});
    ASSERT_TRUE(result);
    for (std::size_t b = 0; b < 5; ++b) EXPECT_EQ(result->levels[b], 0.0) << "band " << b;
    EXPECT_DOUBLE_EQ(result->levels[5], 1.0);
    // The tone's rms, 0.5 / sqrt(2) = 0.354, times the attack of 0.6 gives 0.212 after one list.
    // The block holds whole periods, so the rms is not skewed.
    EXPECT_NEAR(f.meter.smooth()[5], 0.6 * 0.5 / std::sqrt(2.0), 1e-4);
}

}  // namespace
}  // namespace velmar

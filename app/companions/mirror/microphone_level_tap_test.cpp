/*
 * Covers the tap without audio hardware: the two static conversions are checked against known
 * waveforms, and the rate limit is driven by a clock that moves only when a test advances it.
 * Buffers are built from plain sample values by the helpers below. The later tests look at which
 * buffers start a new interval, since that decides whether the following one is heard.
 */
#include "app/companions/mirror/microphone_level_tap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include "platform/concurrency/manual_clock.h"

namespace velmar::mirror {
namespace {

using namespace std::chrono_literals;

platform::CaptureStreamDescription int16Mono() { return {platform::audioFormatLinearPCM, 1, 16, 16000, false}; }

// A buffer of 16-bit samples from values in -1 … 1, `channels` interleaved.
platform::PcmSampleBuffer int16Buffer(const std::vector<double>& values, std::uint32_t channels = 1) {
    std::vector<std::uint8_t> bytes(values.size() * 2);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Full scale is not symmetric: -1 becomes -32768 exactly, but 1 would be 32768, which does
        // not fit, and is stored as 32767.
        const auto sample = static_cast<std::int16_t>(std::lrint(std::clamp(values[i] * 32768.0, -32768.0, 32767.0)));
        std::memcpy(bytes.data() + 2 * i, &sample, 2);
    }
    auto description = int16Mono();
    description.channelsPerFrame = channels;
    return platform::PcmSampleBuffer(description, bytes);
}

std::vector<double> sine(double amplitude, std::size_t count = 1600) {
    std::vector<double> values(count);
    // The default 1600 samples hold 44 whole periods of 440 Hz, so the mean square is half the
    // squared amplitude, with no remainder from a cut period.
    for (std::size_t i = 0; i < count; ++i) values[i] = amplitude * std::sin(2 * std::numbers::pi * 440 * i / 16000.0);
    return values;
}

TEST(MicrophoneLevelTap, LevelIsLinearInDecibelsBetweenMinus55AndMinus5) {
    const double infinity = std::numeric_limits<double>::infinity();
    // The ends of the range and values beyond them are included. Between them, -17.5 gives 37.5 /
    // 50 = 0.75.
    const std::vector<std::pair<double, float>> table{
        {-infinity, 0}, {-80, 0}, {-55, 0}, {-30, 0.5f}, {-17.5, 0.75f}, {-5, 1}, {0, 1}};
    for (const auto& [decibels, level] : table) {
        SCOPED_TRACE(decibels);
        EXPECT_FLOAT_EQ(MicrophoneLevelTap::level(decibels), level);
    }
}

TEST(MicrophoneLevelTap, AveragePowerOfTheFirstChannel) {
    struct Case {
        const char* name;
        std::vector<double> values;
        std::uint32_t channels;
        double decibels;
    };
    std::vector<double> square(160);
    for (std::size_t i = 0; i < square.size(); ++i) square[i] = i % 2 ? 1.0 : -1.0;
    std::vector<double> halfSquare(square);
    for (auto& value : halfSquare) value /= 2;
    // Left channel at half scale, right at full: only the left counts.
    std::vector<double> stereo;
    // Counting both channels would give a mean square of 0.625, about -2 dBFS, well away from the
    // expected -6.02.
    for (std::size_t i = 0; i < 160; ++i) {
        stereo.push_back(halfSquare[i]);
        stereo.push_back(square[i]);
    }
    const std::vector<Case> cases{
        {"full-scale square", square, 1, 0.0},
        {"half-scale square", halfSquare, 1, -6.0206},
        {"full-scale sine", sine(1.0), 1, -3.0103},
        {"sine at a tenth", sine(0.1), 1, -23.0103},
        {"first of two channels", stereo, 2, -6.0206},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The tolerance leaves room for rounding to 16 bits and for the positive peak of 32767.
        EXPECT_NEAR(MicrophoneLevelTap::averagePower(int16Buffer(c.values, c.channels)), c.decibels, 0.02);
    }
    // Compared for equality because the difference of two infinities is NaN, which no tolerance
    // would accept.
    EXPECT_EQ(MicrophoneLevelTap::averagePower(int16Buffer(std::vector<double>(160, 0.0))),
              -std::numeric_limits<double>::infinity());
    EXPECT_EQ(MicrophoneLevelTap::averagePower(platform::PcmSampleBuffer(int16Mono(), std::nullopt)),
              -std::numeric_limits<double>::infinity());

    // 32-bit floats read as they are.
    std::vector<std::uint8_t> bytes(160 * 4);
    for (std::size_t i = 0; i < 160; ++i) {
        const float value = i % 2 ? 0.5f : -0.5f;
        std::memcpy(bytes.data() + 4 * i, &value, 4);
    }
    const platform::CaptureStreamDescription float32{platform::audioFormatLinearPCM, 1, 32, 48000, true};
    const platform::PcmSampleBuffer floats(float32, bytes);
    EXPECT_NEAR(MicrophoneLevelTap::averagePower(floats), -6.0206, 0.001);
}

TEST(MicrophoneLevelTap, ReportsAtMostOncePer30Milliseconds) {
    platform::ManualClock clock;
    MicrophoneLevelTap tap(clock);
    std::vector<int> reportedAt;
    int now = 0;
    tap.onLevel = [&](float) { reportedAt.push_back(now); };
    const auto buffer = int16Buffer(sine(0.5));
    // The loop shares its counter with the callback, which notes the time of the buffer being
    // handled. After the report at 0, the buffer at 30 is refused and 40 accepted; then 70 is
    // refused and 80 accepted.
    for (now = 0; now <= 100; now += 10) {
        tap.captureOutput(buffer);
        clock.advance(10ms);
    }
    // 30 ms after a report is still too soon; the first buffer beyond it is used.
    EXPECT_EQ(reportedAt, (std::vector<int>{0, 40, 80}));
}

TEST(MicrophoneLevelTap, ReportsTheLevelOfTheBuffer) {
    platform::ManualClock clock;
    MicrophoneLevelTap tap(clock);
    std::vector<float> levels;
    tap.onLevel = [&](float level) { levels.push_back(level); };
    // A sine's power is 3.01 dB below that of a square wave of equal amplitude. The factor of root
    // two makes up for it, so the power is -30 dBFS and the level 25 / 50 = 0.5.
    tap.captureOutput(int16Buffer(sine(std::pow(10.0, -30.0 / 20) * std::numbers::sqrt2)));  // -30 dBFS
    // 31 ms is just over the limit, so the silent buffer is reported too, as 0.
    clock.advance(31ms);
    tap.captureOutput(int16Buffer(std::vector<double>(320, 0.0)));
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_NEAR(levels[0], 0.5f, 0.01);
    EXPECT_EQ(levels[1], 0.0f);
}

TEST(MicrophoneLevelTap, BuffersWithoutChannelsYieldNothingAndLeaveTheClock) {
    platform::ManualClock clock;
    MicrophoneLevelTap tap(clock);
    int reports = 0;
    tap.onLevel = [&](float) { ++reports; };
    auto noChannels = int16Mono();
    noChannels.channelsPerFrame = 0;
    tap.captureOutput(platform::PcmSampleBuffer(noChannels, std::vector<std::uint8_t>(64)));
    // Neither a description with zero channels nor an absent one may set the time of the last
    // reading.
    tap.captureOutput(platform::PcmSampleBuffer(std::nullopt, std::vector<std::uint8_t>(64)));
    EXPECT_EQ(reports, 0);
    EXPECT_FALSE(tap.last());

    // The next proper buffer is used at once.
    tap.captureOutput(int16Buffer(sine(0.5)));
    // The clock has not moved since the refused buffers, so this report shows that they did not
    // start an interval.
    EXPECT_EQ(reports, 1);
}

TEST(MicrophoneLevelTap, WithoutAReceiverTheClockStillMoves) {
    platform::ManualClock clock;
    MicrophoneLevelTap tap(clock);
    tap.captureOutput(int16Buffer(sine(0.5)));
    // The time is stored before the callback is looked at, so an empty callback does not stop it.
    ASSERT_TRUE(tap.last());
    EXPECT_EQ(*tap.last(), clock.monotonicNow());
    int reports = 0;
    tap.onLevel = [&](float) { ++reports; };
    clock.advance(20ms);
    tap.captureOutput(int16Buffer(sine(0.5)));
    EXPECT_EQ(reports, 0);  // within 30 ms of the silent report
}

}  // namespace
}  // namespace velmar::mirror

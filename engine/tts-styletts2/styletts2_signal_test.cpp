/*
 * Checks the mel extractor, the noise source and the Karras schedule in three ways: against values
 * worked by hand, against numbers read from a text file, and against sums recomputed inside a
 * test. Mel tests that use the shared constants build their extractor through one factory, and the
 * larger signals come from an integer formula that needs no audio file. Tests that use the text
 * file each load it anew, so no state passes from one test to another.
 */
#include "engine/tts-styletts2/styletts2_signal.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/foundation/core/split_mix64.h"
#include "engine/tts-styletts2/styletts2_constants.h"
#include "platform/dsp/real_fft.h"

namespace coravox {
namespace {

namespace styleTts2C = StyleTTS2Constants;

// The extractor can be neither copied nor moved, so it has to be built in the return statement
// itself, straight into the caller's variable. Returning a named local would not compile.
StyleTTS2MelExtractor styleTts2ManagerExtractor() {
    return StyleTTS2MelExtractor(styleTts2C::melNFFT, styleTts2C::melWinLength, styleTts2C::melHopLength,
                                 styleTts2C::melNMels, styleTts2C::melFilterSampleRate, styleTts2C::melLogMean,
                                 styleTts2C::melLogStd, styleTts2C::melLogEpsilon);
}

// Reference values written by testdata/styletts2_signal_reference.py: sections
// headed
// "<kind> <key> <count>" followed by the values.
struct StyleTts2SignalReference {
    // The number beside the values is the header's count, which need not be how many values
    // follow: a mel section stores its frame count there, so 6 frames of 80 bands come with 480
    // values.
    std::map<std::pair<std::string, std::int64_t>, std::pair<std::int64_t, std::vector<double>>> sections;

    static StyleTts2SignalReference load() {
        const auto path = std::filesystem::path(__FILE__).parent_path() / "testdata" / "styletts2_signal_reference.txt";
        std::ifstream in(path);
        // ASSERT_TRUE ends in a bare return and so cannot be used in a function with a result.
        // When the file does not open, the test is marked failed here, the map stays empty and the
        // first at() then throws.
        EXPECT_TRUE(in) << path;
        StyleTts2SignalReference reference;
        std::string line;
        // Points into the map at the section being filled; std::map never moves its nodes, so
        // later headers leave it valid. The file must give a header before its first number.
        std::vector<double>* values = nullptr;
        while (in >> std::ws && std::getline(in, line)) {
            if (line.empty() || line[0] == '#') {
                continue;
            }
            std::istringstream fields(line);
            // A leading letter marks a header, while a digit or sign starts a line of numbers. The
            // cast matters because isalpha is undefined for a negative char.
            if (std::isalpha(static_cast<unsigned char>(line[0]))) {
                std::string kind;
                std::int64_t key = 0;
                std::int64_t count = 0;
                fields >> kind >> key >> count;
                auto& section = reference.sections[{kind, key}];
                section.first = count;
                values = &section.second;
                continue;
            }
            for (double value = 0; fields >> value;) {
                values->push_back(value);
            }
        }
        return reference;
    }

    const std::pair<std::int64_t, std::vector<double>>& at(const std::string& kind, std::int64_t key) const {
        return sections.at({kind, key});
    }
};

// Small integers over powers of two: exact in float, built the same way by the
// script.
std::vector<float> styleTts2FixtureSignal(std::int64_t n) {
    std::vector<float> audio(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        // Sample 0 is −48/128 − 123/1024 = −0.4951171875. Every sum is a multiple of 1/1024
        // between −0.5 and 0.5, which a float holds without rounding.
        audio[static_cast<std::size_t>(i)] =
            static_cast<float>(static_cast<double>((i * 7) % 96 - 48) / 128.0 +
                               static_cast<double>((i * i * 13 + 5) % 257 - 128) / 1024.0);
    }
    return audio;
}

TEST(StyleTTS2MelExtractorTest, ManagerValuesGiveTheCentredWindowAndSixteenKilohertzBank) {
    const StyleTTS2MelExtractor extractor = styleTts2ManagerExtractor();
    EXPECT_EQ(extractor.nFreqBins(), 1025);
    EXPECT_EQ(extractor.log2N(), 11u);
    EXPECT_TRUE(extractor.hasTransform());

    const std::vector<float>& window = extractor.window();
    ASSERT_EQ(window.size(), 2048u);
    // The 1200-sample window is centred in 2048: (2048 − 1200) / 2 = 424 zeros come before it, and
    // another 424 from 424 + 1200 = 1624 on.
    for (std::size_t i = 0; i < window.size(); ++i) {
        if (i < 424 || i >= 1624) {
            EXPECT_EQ(window[i], 0.0f) << i;
        }
    }
    // Periodic Hann over 1200 samples starting at 424: the peak sits at 424 +
    // 600, and the last entry is sin²(π / 1200), not 0.
    const std::vector<std::pair<std::size_t, double>> inside = {
        {424, 0.0}, {624, 0.25}, {724, 0.5}, {1024, 1.0}, {1324, 0.5}, {1424, 0.25}, {1623, 6.8538e-6}};
    for (const auto& [index, expected] : inside) {
        EXPECT_NEAR(window[index], expected, 1e-6) << index;
    }

    const std::vector<float>& bank = extractor.melFilterbank();
    ASSERT_EQ(bank.size(), 80u * 1025u);
    // Laid out for 16 kHz: the top band reaches 8 kHz, bin 1024, whose weight is
    // the right edge's 0; over 24 kHz the bank would stop near bin 683.
    const float* top = bank.data() + 79 * 1025;
    // At 16 kHz a bin is 16000 / 2048 = 7.8125 Hz wide, so bin 1024 is 8000 Hz and bin 1000 is
    // 7812.5 Hz, still well inside the top triangle.
    std::int64_t lastNonZero = -1;
    for (std::int64_t k = 0; k < 1025; ++k) {
        EXPECT_GE(top[k], 0.0f);
        EXPECT_LE(top[k], 1.0f);
        if (top[k] > 0.0f) {
            lastNonZero = k;
        }
    }
    EXPECT_GE(lastNonZero, 1023);
    EXPECT_LT(top[1024], 1e-4f);
    EXPECT_GT(top[1000], 0.1f);
}

TEST(StyleTTS2MelExtractorTest, FrameCountFollowsTheHop) {
    const StyleTTS2MelExtractor extractor = styleTts2ManagerExtractor();
    // Half a transform of padding on both sides makes the count 1 + samples / 300, rounded down:
    // 24000 gives 81, 299 gives 1 and 300 gives 2. Empty audio still has 2048 padded zeros, enough
    // for one frame.
    const std::vector<std::pair<std::size_t, std::int64_t>> cases = {{24000, 81}, {299, 1}, {300, 2}, {0, 1}};
    for (const auto& [samples, frames] : cases) {
        const std::vector<float> audio(samples, 0.25f);
        const StyleTTS2MelSpectrogram result = extractor.compute(audio);
        EXPECT_EQ(result.frames, frames) << samples;
        EXPECT_EQ(result.mel.size(), static_cast<std::size_t>(80 * frames)) << samples;
    }
}

TEST(StyleTTS2MelExtractorTest, AudioShorterThanOnePaddedFrameGivesNoFrames) {
    // An odd transform length pads one sample less than it needs.
    const StyleTTS2MelExtractor extractor(5, 5, 1, 2, 16000, 0.0f, 1.0f, 1e-5f);
    // Five points pad by 5 / 2 = 2 on each side, so empty audio has 4 samples for a 5-sample
    // frame; a single sample makes it fit.
    const StyleTTS2MelSpectrogram empty = extractor.compute({});
    EXPECT_EQ(empty.frames, 0);
    EXPECT_TRUE(empty.mel.empty());
    const std::vector<float> one = {0.5f};
    EXPECT_EQ(extractor.compute(one).frames, 1);
}

TEST(StyleTTS2MelExtractorTest, ReflectPaddingMirrorsWithoutTheEdgeAndClampsShortAudio) {
    struct Case {
        std::vector<float> audio;
        std::int64_t padding;
        std::vector<float> padded;
    };
    // In the third case the left side wants indices 2 and 1, and 2 is clamped to 1, giving 2, 2;
    // the right side wants 0 and −1, and −1 is clamped to 0, giving 1, 1.
    const std::vector<Case> cases = {
        {{1, 2, 3, 4, 5}, 2, {3, 2, 1, 2, 3, 4, 5, 4, 3}},
        {{7}, 2, {7, 7, 7, 7, 7}},
        {{1, 2}, 2, {2, 2, 1, 2, 1, 1}},
        {{}, 2, {0, 0, 0, 0}},
        {{1, 2, 3}, 0, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StyleTTS2MelExtractor::reflectPad(c.audio, c.padding), c.padded) << c.audio.size();
    }
}

TEST(StyleTTS2MelExtractorTest, LogMelMatchesTheIndependentReference) {
    const StyleTts2SignalReference reference = StyleTts2SignalReference::load();
    const StyleTTS2MelExtractor extractor = styleTts2ManagerExtractor();
    // 1500 samples pad by reflection; 500 are shorter than the padding and clamp.
    for (const std::int64_t samples : {1500, 500}) {
        const auto& [frames, expected] = reference.at("mel", samples);
        const StyleTTS2MelSpectrogram result = extractor.compute(styleTts2FixtureSignal(samples));
        ASSERT_EQ(result.frames, frames) << samples;
        ASSERT_EQ(result.mel.size(), expected.size()) << samples;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_NEAR(result.mel[i], expected[i], 1e-4)
                << samples << " band " << i / frames << " frame " << i % frames;
        }
    }
}

// One extractor serves every reference recording, from whichever thread asks.
TEST(StyleTTS2MelExtractorTest, CallsFromSeveralThreadsGiveWhatOneCallGives) {
    const StyleTTS2MelExtractor extractor = styleTts2ManagerExtractor();
    const std::vector<float> audio = styleTts2FixtureSignal(24000);
    const StyleTTS2MelSpectrogram alone = extractor.compute(audio);
    // Sized before the threads start and never resized, so each thread keeps a valid reference to
    // an element that no other thread writes.
    std::vector<StyleTTS2MelSpectrogram> results(4);
    std::vector<std::thread> threads;
    for (StyleTTS2MelSpectrogram& result : results) {
        threads.emplace_back([&extractor, &audio, &result] { result = extractor.compute(audio); });
    }
    for (std::thread& thread : threads) thread.join();
    for (const StyleTTS2MelSpectrogram& result : results) {
        EXPECT_EQ(result.frames, alone.frames);
        EXPECT_EQ(result.mel, alone.mel);
    }
}

TEST(StyleTTS2MelExtractorTest, BandSumsEqualTheFullDotProductsBitForBit) {
    // Ten bands and seven frames leave a short band group and a short frame batch.
    const StyleTTS2MelExtractor extractor(512, 400, 160, 10, 16000, -4.0f, 4.0f, 1e-5f);
    // 1 + 1000 / 160 = 7 frames, and 10 bands split into groups of 4, 4 and 2.
    const std::vector<float> audio = styleTts2FixtureSignal(1000);
    const StyleTTS2MelSpectrogram result = extractor.compute(audio);
    ASSERT_EQ(result.frames, 7);

    const std::vector<float> padded = StyleTTS2MelExtractor::reflectPad(audio, 256);
    const auto fft = platform::RealFft::make(512);
    std::vector<float> frame(512);
    std::vector<float> power(257);
    const std::vector<float>& bank = extractor.melFilterbank();
    for (std::int64_t t = 0; t < result.frames; ++t) {
        for (std::size_t j = 0; j < frame.size(); ++j) {
            frame[j] = padded[static_cast<std::size_t>(t * 160) + j] * extractor.window()[j];
        }
        fft->powerSpectrum(frame.data(), power.data());
        for (std::int64_t m = 0; m < 10; ++m) {
            float energy = 0.0f;
            // The sum has to stay in float and in ascending bin order, because float addition can
            // give different last bits in another order. Zero weights add 0 and change nothing,
            // which is why skipping them can match exactly.
            for (std::size_t k = 0; k < power.size(); ++k) {
                energy += bank[static_cast<std::size_t>(m) * power.size() + k] * power[k];
            }
            EXPECT_EQ(result.mel[static_cast<std::size_t>(m * result.frames + t)],
                      (std::log(energy + 1e-5f) + 4.0f) / 4.0f)
                << m << " " << t;
        }
    }
}

TEST(StyleTTS2MelExtractorTest, WithoutATransformEveryValueIsTheFloor) {
    // No transform exists for length 0; the powers stay 0.
    const StyleTTS2MelExtractor extractor(0, 0, 100, 3, 16000, -4.0f, 4.0f, 1e-5f);
    EXPECT_FALSE(extractor.hasTransform());
    const std::vector<float> audio(250, 0.5f);
    const StyleTTS2MelSpectrogram result = extractor.compute(audio);
    // With no padding there are 1 + 250 / 100 = 3 frames; 3 bands give the 9 values below, each
    // (ln 1e-5 + 4) / 4 ≈ −1.878.
    EXPECT_EQ(result.frames, 3);
    const float floor = (std::log(1e-5f) + 4.0f) / 4.0f;
    EXPECT_EQ(result.mel, std::vector<float>(9, floor));
}

TEST(StyleTTS2MelExtractorTest, CallerErrorsAreRefused) {
    struct Case {
        std::int64_t nFFT, winLength, hopLength, nMels;
    };
    const std::vector<Case> cases = {
        {2048, 2049, 300, 80}, {2048, -1, 300, 80}, {2048, 1200, 0, 80}, {2048, 1200, -3, 80}, {2048, 1200, 300, -1}};
    for (const Case& c : cases) {
        EXPECT_THROW(StyleTTS2MelExtractor(c.nFFT, c.winLength, c.hopLength, c.nMels, 16000, -4.0f, 4.0f, 1e-5f),
                     std::invalid_argument)
            << c.winLength << " " << c.hopLength << " " << c.nMels;
    }
}

TEST(StyleTTS2NoiseSourceTest, DrawsMatchTheIndependentReference) {
    const StyleTts2SignalReference reference = StyleTts2SignalReference::load();
    for (const std::int64_t seed : {1, 0, 42}) {
        const auto& [count, expected] = reference.at("noise", seed);
        StyleTTS2NoiseSource source(static_cast<std::uint64_t>(seed));
        const std::vector<float> values = source.nextGaussianArray(count);
        ASSERT_EQ(values.size(), expected.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            // The file holds decimal text read as double; narrowing it must give the very same
            // float, so a change in the last bit fails.
            EXPECT_EQ(values[i], static_cast<float>(expected[i])) << seed << " " << i;
        }
    }
    // A second check that does not read the file, so regenerating the file with wrong numbers
    // would still be noticed.
    const std::vector<std::pair<std::uint64_t, std::vector<double>>> rounded = {
        {1, {-0.02825, -0.22792, 0.10309, -0.50620}}, {0, {-0.53838, 0.87157, -0.17876, -2.53005}}};
    for (const auto& [seed, expected] : rounded) {
        StyleTTS2NoiseSource source(seed);
        for (const double value : expected) {
            EXPECT_NEAR(source.nextGaussian(), value, 5e-6) << seed;
        }
    }
}

TEST(StyleTTS2NoiseSourceTest, SeedZeroStandsForDeadbeefAndEachValueTakesTwoSteps) {
    StyleTTS2NoiseSource zero(0);
    StyleTTS2NoiseSource deadbeef(0xDEADBEEFCAFEBABEULL);
    EXPECT_EQ(zero.state(), 0xDEADBEEFCAFEBABEULL);
    EXPECT_EQ(zero.nextGaussianArray(16), deadbeef.nextGaussianArray(16));

    StyleTTS2NoiseSource one(1);
    const std::vector<float> three = one.nextGaussianArray(3);
    // Each value moves the state by two increments, so three values add 3 · 2 = 6 of them, in
    // wrapping 64-bit arithmetic.
    EXPECT_EQ(one.state(), 1 + 6 * splitMix64Increment);
    StyleTTS2NoiseSource again(1);
    for (const float value : three) {
        EXPECT_EQ(again.nextGaussian(), value);
    }

    // An empty request must not advance the state, or later noise for the same seed would shift.
    EXPECT_TRUE(one.nextGaussianArray(0).empty());
    EXPECT_EQ(one.state(), 1 + 6 * splitMix64Increment);
    EXPECT_THROW(one.nextGaussianArray(-1), std::invalid_argument);
}

TEST(StyleTTS2DiffusionScheduleTest, KarrasLevelsFallFromMaxToMinThenZero) {
    const StyleTts2SignalReference reference = StyleTts2SignalReference::load();
    // For five steps the third level is the midpoint in ninth-root space: 3^(1/9) ≈ 1.1298 and
    // 0.0001^(1/9) ≈ 0.3594 average to 0.7446, whose ninth power is about 0.0704.
    const std::vector<std::pair<std::int64_t, std::vector<double>>> rounded = {
        {5, {3.0, 0.557915, 0.070362, 0.004758, 0.0001}}, {2, {3.0, 0.0001}}};
    for (const auto& [steps, approximately] : rounded) {
        const std::vector<double> sigmas = StyleTTS2DiffusionSchedule::karrasSigmas(
            steps, styleTts2C::sigmaMin, styleTts2C::sigmaMax, styleTts2C::rhoSchedule);
        const auto& [count, expected] = reference.at("karras", steps);
        ASSERT_EQ(static_cast<std::int64_t>(sigmas.size()), count);
        ASSERT_EQ(sigmas.size(), approximately.size() + 1);
        for (std::size_t i = 0; i < approximately.size(); ++i) {
            EXPECT_DOUBLE_EQ(sigmas[i], expected[i]) << steps << " " << i;
            EXPECT_NEAR(sigmas[i], approximately[i], 1e-6) << steps << " " << i;
        }
        EXPECT_EQ(sigmas.back(), 0.0);
    }
    for (const std::int64_t steps : {1, 0, -2}) {
        EXPECT_THROW(StyleTTS2DiffusionSchedule::karrasSigmas(steps, 0.0001, 3.0, 9.0), std::invalid_argument) << steps;
    }
}

}  // namespace
}  // namespace coravox

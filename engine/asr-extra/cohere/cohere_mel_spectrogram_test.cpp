/*
 * Checks the real FFT against a directly summed DFT, then the mel extractor built on it, from
 * window placement to finished features. Most extractor tests build their settings with one helper
 * and feed seeded noise, so a failure can be repeated. The smaller tests pin single rules: frame
 * counts, zeroed tail frames, per-band normalisation and fitting to a fixed length. The last one
 * reads a text file of expected features and compares whole outputs within a tolerance.
 */
#include "engine/asr-extra/cohere/cohere_mel_spectrogram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/asr-extra/cohere/cohere_asr_error.h"
#include "engine/asr-extra/cohere/cohere_real_fft.h"

namespace coravox {
namespace cohere_mel_spectrogram_test {

using Config = CohereMelSpectrogram::Config;

// Only the window length varies. The expected numbers below rest on the other values: a hop of 160
// samples gives the frame counts, and 128 is the number of bands.
Config modelConfig(std::int64_t winLength = 400) {
    return Config(16000, winLength, 160, 128, 0.0f, 8000.0f, 0.97f, 2.0f, std::ldexp(1.0f, -24), 1e-5f);
}

// The same seed gives the same samples on one standard library, so tests can compare repeated runs
// over the same audio.
std::vector<float> noise(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> out(count);
    for (float& v : out) v = uniform(generator);
    return out;
}

TEST(CohereRealFftTest, MatchesANaiveDft) {
    for (std::size_t n = 2; n <= 512; n *= 2) {
        SCOPED_TRACE(n);
        const auto fft = CohereRealFft::make(n);
        ASSERT_NE(fft, nullptr);
        ASSERT_EQ(fft->binCount(), n / 2 + 1);
        const auto x = noise(n, static_cast<unsigned>(n));
        std::vector<float> re(fft->binCount()), im(fft->binCount()), scratch(fft->scratchSize());
        fft->forward(x.data(), re.data(), im.data(), scratch.data());
        for (std::size_t k = 0; k <= n / 2; ++k) {
            double wantRe = 0, wantIm = 0;
            for (std::size_t j = 0; j < n; ++j) {
                // Reducing k * j modulo n keeps the angle within one turn without changing the
                // sine or cosine, so the expected value stays accurate. For n = 512, k = 256, j =
                // 511 the product 130816 reduces to 256, an angle of -pi.
                const double angle = -2.0 * std::numbers::pi * static_cast<double>(k * j % n) / static_cast<double>(n);
                wantRe += x[j] * std::cos(angle);
                wantIm += x[j] * std::sin(angle);
            }
            // Rounding error adds up over the n summed terms, so the allowance grows with n: 4e-6
            // at n = 2, about 1e-3 at n = 512.
            const double tolerance = 2e-6 * static_cast<double>(n);
            EXPECT_NEAR(re[k], wantRe, tolerance) << "bin " << k;
            EXPECT_NEAR(im[k], wantIm, tolerance) << "bin " << k;
        }
    }
}

TEST(CohereRealFftTest, OnlyPowersOfTwoFromTwoHaveATransform) {
    // An unsupported size comes back as null, not as an exception. 400, the default window length
    // here, is among them, which is why the extractor transforms 512 points.
    for (const std::size_t n : {0u, 1u, 3u, 6u, 400u}) EXPECT_EQ(CohereRealFft::make(n), nullptr) << n;
    EXPECT_NE(CohereRealFft::make(2), nullptr);
}

TEST(CohereMelSpectrogramTest, WindowSitsInTheMiddleOfTheTransform) {
    struct Case {
        std::int64_t winLength;
        std::int64_t nFFT;
        std::size_t offset;
    };
    // The transform is the window length rounded up to a power of two, and the offset is half the
    // spare room, rounded down: (512 - 400) / 2 = 56, and (512 - 257) / 2 = 127.5 becomes 127.
    for (const Case c : {Case{400, 512, 56}, Case{512, 512, 0}, Case{257, 512, 127}, Case{2, 2, 0}}) {
        SCOPED_TRACE(c.winLength);
        const CohereMelSpectrogram mel(modelConfig(c.winLength));
        ASSERT_EQ(mel.nFFT(), c.nFFT);
        const auto& window = mel.paddedWindow();
        ASSERT_EQ(window.size(), static_cast<std::size_t>(c.nFFT));
        for (std::size_t j = 0; j < window.size(); ++j) {
            const bool inside = j >= c.offset && j < c.offset + static_cast<std::size_t>(c.winLength);
            const float i = static_cast<float>(j) - static_cast<float>(c.offset);
            // Dividing by winLength - 1 makes the window symmetric, with both its first and last
            // sample at zero. Dividing by winLength would leave the last sample above zero.
            const float want = inside ? 0.5f * (1.0f - std::cos(6.283185f * i / static_cast<float>(c.winLength - 1)))
                                      : 0.0f;
            EXPECT_FLOAT_EQ(window[j], want) << j;
        }
    }
}

TEST(CohereMelSpectrogramTest, AWindowBelowTwoSamplesHasNoTransform) {
    // Caught by hand instead of with EXPECT_THROW, because the kind and the exact message are
    // checked too.
    try {
        const CohereMelSpectrogram mel(modelConfig(1));
        FAIL() << "made an extractor of size " << mel.nFFT();
    } catch (const CohereAsrError& error) {
        EXPECT_EQ(error.kind(), CohereAsrError::Kind::invalidInput);
        EXPECT_EQ(error.message(), "FFT setup failed for n=1");
    }
}

TEST(CohereMelSpectrogramTest, ZeroWidthBandsCarryZeroWeights) {
    // Equal lower and upper frequencies squeeze the bands to no width, where a slope computed as a
    // plain quotient would divide by zero. The weights have to be exact zeros, not NaN.
    const CohereMelSpectrogram mel(Config(16000, 400, 160, 4, 1000.0f, 1000.0f, 0.97f, 2.0f, 1e-6f, 1e-5f));
    for (const auto& band : mel.melFilter()) {
        ASSERT_EQ(band.size(), 257u);
        for (const float w : band) EXPECT_EQ(w, 0.0f);
    }
    // With all weights zero the band energies are zero as well, so this shows that the logarithm
    // is kept away from minus infinity.
    const auto out = mel.compute(noise(1600, 3));
    for (const auto& band : out.mel) {
        for (const float v : band) EXPECT_TRUE(std::isfinite(v));
    }
}

TEST(CohereMelSpectrogramTest, ShortAudioHasNoValidFrames) {
    struct Case {
        std::size_t samples;
        std::int64_t validFrames;
        std::size_t frames;
    };
    const CohereMelSpectrogram mel(modelConfig());
    // Valid frames are the samples divided by 160, rounded down, and the output has one frame
    // more: 159 samples give 0 and 1, 160 give 1 and 2.
    for (const Case c : {Case{0, 0, 1}, Case{1, 0, 1}, Case{159, 0, 1}, Case{160, 1, 2}, Case{320, 2, 3}}) {
        SCOPED_TRACE(c.samples);
        const auto out = mel.compute(noise(c.samples, 5));
        EXPECT_EQ(out.validFrames, c.validFrames);
        EXPECT_EQ(mel.validFrameCount(static_cast<std::int64_t>(c.samples)), c.validFrames);
        ASSERT_EQ(out.mel.size(), 128u);
        for (const auto& band : out.mel) {
            ASSERT_EQ(band.size(), c.frames);
            for (std::size_t t = static_cast<std::size_t>(c.validFrames); t < c.frames; ++t) EXPECT_EQ(band[t], 0.0f);
        }
        if (c.validFrames == 0) {
            // Padding must not turn missing audio into a usable length; the pipeline refuses a
            // feature length below 1.
            EXPECT_EQ(CohereMelSpectrogram::padOrTruncate(out.mel, out.validFrames, 3500).second, 0);
        }
    }
    // A negative sample count is treated as no audio.
    EXPECT_EQ(mel.validFrameCount(-5), 0);
    EXPECT_EQ(mel.validFrameCount(560000), 3500);
}

TEST(CohereMelSpectrogramTest, SilenceNormalisesToZeros) {
    const CohereMelSpectrogram mel(modelConfig());
    // Two valid frames are the fewest that get normalised. Both hold the same value, so the
    // deviation is zero, and the result must still be zeros and not NaN.
    const auto out = mel.compute(std::vector<float>(320, 0.0f));
    ASSERT_EQ(out.validFrames, 2);
    for (const auto& band : out.mel) {
        for (const float v : band) EXPECT_EQ(v, 0.0f);
    }
}

TEST(CohereMelSpectrogramTest, ValidFramesAreNormalisedPerBand) {
    const CohereMelSpectrogram mel(modelConfig());
    const auto out = mel.compute(noise(16000, 9));
    ASSERT_EQ(out.validFrames, 100);
    for (const auto& band : out.mel) {
        ASSERT_EQ(band.size(), 101u);
        double sum = 0, squares = 0;
        for (std::size_t t = 0; t < 100; ++t) sum += band[t];
        // Dividing by 99 for 100 frames makes this the sample deviation. Using 100 would put the
        // result about 0.5 % lower, outside the 1e-3 allowance.
        for (std::size_t t = 0; t < 100; ++t) squares += (band[t] - sum / 100) * (band[t] - sum / 100);
        EXPECT_NEAR(sum / 100, 0.0, 1e-4);
        EXPECT_NEAR(std::sqrt(squares / 99), 1.0, 1e-3);
        // The frame after the valid ones takes no part in the statistics and stays zero.
        EXPECT_EQ(band[100], 0.0f);
    }
}

TEST(CohereMelSpectrogramTest, FittingPadsOrCutsEveryBand) {
    struct Case {
        std::size_t frames;
        std::int64_t validFrames;
        std::int64_t featureLength;
    };
    // The cases cover a cut by one frame, padding, an exact fit and a very short input.
    for (const Case c : {Case{3501, 3500, 3500}, Case{1001, 1000, 1000}, Case{3500, 3500, 3500}, Case{10, 9, 9}}) {
        SCOPED_TRACE(c.frames);
        CohereMelSpectrogram::Mel mel(128, std::vector<float>(c.frames));
        for (auto& band : mel) {
            // Each frame holds its own number and the last holds zero, so a shifted or wrongly cut
            // frame shows up. Of 3501 frames, the cut drops just the final zero and leaves 3500 as
            // the last value.
            for (std::size_t t = 0; t < c.frames; ++t) band[t] = t + 1 < c.frames ? static_cast<float>(t + 1) : 0.0f;
        }
        const auto [fitted, featureLength] = CohereMelSpectrogram::padOrTruncate(mel, c.validFrames, 3500);
        EXPECT_EQ(featureLength, c.featureLength);
        ASSERT_EQ(fitted.size(), 128u);
        for (const auto& band : fitted) {
            ASSERT_EQ(band.size(), 3500u);
            for (std::size_t t = 0; t < 3500; ++t) {
                const float want = t + 1 < c.frames ? static_cast<float>(t + 1) : 0.0f;
                ASSERT_EQ(band[t], want) << t;
            }
        }
    }
    // Without bands the claimed 50 valid frames count for nothing, and the length comes back as 0.
    const auto [empty, length] = CohereMelSpectrogram::padOrTruncate({}, 50, 3500);
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(length, 0);
}

TEST(CohereMelSpectrogramTest, ThirtyFiveSecondsAreThirtyFiveHundredAndOneFrames) {
    const CohereMelSpectrogram mel(modelConfig());
    // 560000 samples are 35 s at 16 kHz, and 560000 / 160 = 3500 valid frames plus the extra one.
    const auto out = mel.compute(noise(560000, 13));
    EXPECT_EQ(out.validFrames, 3500);
    ASSERT_EQ(out.mel.size(), 128u);
    EXPECT_EQ(out.mel[0].size(), 3501u);
}

TEST(CohereMelSpectrogramTest, ConcurrentCallsAgree) {
    const CohereMelSpectrogram mel(modelConfig());
    const auto audio = noise(8000, 21);
    const auto alone = mel.compute(audio);
    // Both threads use one extractor, so working buffers shared between calls would show up here.
    // The results are compared exactly, since equal input must give equal bits.
    CohereMelSpectrogram::Output first, second;
    std::thread a([&] { first = mel.compute(audio); });
    std::thread b([&] { second = mel.compute(audio); });
    a.join();
    b.join();
    EXPECT_EQ(first.mel, alone.mel);
    EXPECT_EQ(second.mel, alone.mel);
}

// Values from testdata/cohere_features_reference.py, which computes the features in double
// precision with a naive DFT.
struct ReferenceCase {
    std::string name;
    std::int64_t validFrames = 0;
    std::size_t frames = 0;
    std::vector<float> samples;
    std::vector<std::vector<double>> bands;
};

struct Reference {
    // Ten numbers in the order of the Config constructor's parameters.
    std::vector<double> config;
    std::vector<ReferenceCase> cases;
};

// Reads one record per line, chosen by its first word. Lines tagged "samples" and "band" belong to
// the latest "case", so a case line has to come before them; lines with another tag are skipped.
Reference readReference() {
    // Found relative to this source file, so the source tree must be present where the test runs.
    const auto file = std::filesystem::path(__FILE__).parent_path() / "testdata" / "cohere_features_reference.txt";
    std::ifstream in(file);
    // ASSERT_TRUE would not compile in a function that returns a value. If the file can't be
    // opened, the reference stays empty and the caller's size checks stop the test.
    EXPECT_TRUE(in) << file;
    Reference reference;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string tag;
        words >> tag;
        if (tag == "config") {
            double v;
            while (words >> v) reference.config.push_back(v);
        } else if (tag == "case") {
            ReferenceCase c;
            std::size_t count;
            words >> c.name >> count >> c.validFrames >> c.frames;
            reference.cases.push_back(std::move(c));
        } else if (tag == "samples") {
            double v;
            while (words >> v) reference.cases.back().samples.push_back(static_cast<float>(v));
        } else if (tag == "band") {
            std::vector<double> band;
            double v;
            while (words >> v) band.push_back(v);
            reference.cases.back().bands.push_back(std::move(band));
        }
    }
    return reference;
}

TEST(CohereMelSpectrogramTest, FeaturesMatchTheIndependentReference) {
    const Reference reference = readReference();
    ASSERT_EQ(reference.config.size(), 10u);
    ASSERT_EQ(reference.cases.size(), 2u);
    const auto& k = reference.config;
    const CohereMelSpectrogram mel(
        Config(static_cast<std::int64_t>(k[0]), static_cast<std::int64_t>(k[1]), static_cast<std::int64_t>(k[2]),
               static_cast<std::int64_t>(k[3]), static_cast<float>(k[4]), static_cast<float>(k[5]),
               static_cast<float>(k[6]), static_cast<float>(k[7]), static_cast<float>(k[8]), static_cast<float>(k[9])));
    for (const ReferenceCase& c : reference.cases) {
        SCOPED_TRACE(c.name);
        const auto out = mel.compute(c.samples);
        EXPECT_EQ(out.validFrames, c.validFrames);
        ASSERT_EQ(out.mel.size(), c.bands.size());
        // Raw log-mel values (one valid frame) keep single-precision error; normalised ones
        // divide it by each band's deviation.
        const double tolerance = c.validFrames >= 2 ? 1e-4 : 5e-5;
        for (std::size_t m = 0; m < c.bands.size(); ++m) {
            // Both sides are checked for length first, because the loop below indexes them without
            // bounds checks.
            ASSERT_EQ(out.mel[m].size(), c.frames);
            ASSERT_EQ(c.bands[m].size(), c.frames);
            for (std::size_t t = 0; t < c.frames; ++t) {
                EXPECT_NEAR(out.mel[m][t], c.bands[m][t], tolerance) << "band " << m << " frame " << t;
            }
        }
    }
}

}  // namespace cohere_mel_spectrogram_test
}  // namespace coravox

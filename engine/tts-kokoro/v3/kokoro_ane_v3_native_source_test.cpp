/*
 * Checks the V3 excitation source by writing JSON parameter files, loading them and comparing the
 * results with slow, direct calculations kept here. The default parameters are a plain DFT basis
 * and a small set of mixed-sign weights; tests of bad input alter that document before loading it.
 * The waveform is held against a scalar version that accumulates phase, interpolates it, sums nine
 * sines and applies tanh. The spectrum is held against a double-precision DFT, which works because
 * the default basis is itself a DFT. The final test covers the error type alone.
 */
#include "engine/tts-kokoro/v3/kokoro_ane_v3_native_source.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/tts-kokoro/v3/kokoro_ane_v3_error.h"
#include "platform/dsp/vector_transcendental.h"
#include "platform/files/file_error.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using testsupport::thrownBy;

const std::vector<float> kSourceWeights = {0.9f, -0.4f, 0.3f, 0.25f, -0.2f, 0.15f, 0.1f, -0.05f, 0.02f};
constexpr float kSourceBias = 0.0125f;

// The 20-point DFT of bins 0 … 10: real cos, imaginary −sin.
nlohmann::json dftParameters() {
    // Row-major order, bins outside and samples inside, gives 11 × 20 = 220 values per basis.
    // Swapping the loops would keep the count but transpose the layout the source expects.
    std::vector<float> real, imag;
    for (int k = 0; k <= 10; ++k) {
        for (int i = 0; i < 20; ++i) {
            real.push_back(static_cast<float>(std::cos(2 * M_PI * k * i / 20)));
            imag.push_back(static_cast<float>(-std::sin(2 * M_PI * k * i / 20)));
        }
    }
    return {{"linear_weights", kSourceWeights}, {"linear_bias", kSourceBias}, {"real_basis", real}, {"imag_basis", imag}};
}

class KokoroAneV3NativeSourceTest : public ::testing::Test {
protected:
    // Goes through a real file because the constructor takes a path, so the tests cover reading,
    // parsing and validation together. Errors from any of the three reach the caller unchanged.
    KokoroAneV3NativeSource load(const nlohmann::json& document) {
        const std::filesystem::path file = dir.path() / "native-source.json";
        testsupport::writeFile(file, document.dump());
        return KokoroAneV3NativeSource(file);
    }

    testsupport::TempDir dir;
};

// Comparing bit patterns is stricter than comparing floats: 0.0 and −0.0 are equal as floats but
// differ here. The memcpy reads the representation without breaking the aliasing rules.
std::uint32_t sourceBits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

TEST_F(KokoroAneV3NativeSourceTest, LoadsTheFourMembersAndIgnoresOthers) {
    nlohmann::json document = dftParameters();
    document["comment"] = "exported";
    const KokoroAneV3NativeSource source = load(document);
    EXPECT_EQ(source.parameters().linearWeights, kSourceWeights);
    EXPECT_EQ(source.parameters().linearBias, kSourceBias);
    EXPECT_EQ(source.parameters().realBasis.size(), 220u);
    // Index 21 is bin 1, sample 1 (1 × 20 + 1), about −0.309. Being nonzero and off the first row,
    // it would expose a transposed basis or a lost sign.
    EXPECT_EQ(source.parameters().imagBasis[21], static_cast<float>(-std::sin(2 * M_PI * 1 / 20)));
}

TEST_F(KokoroAneV3NativeSourceTest, ParametersWithWrongCountsOrNonFiniteValuesAreInvalid) {
    // JSON has no infinity, so the infinite cases use finite doubles beyond the float maximum of
    // about 3.4e38. They become infinite on narrowing to float, so the finiteness check has to
    // look at the converted value. Index 219 is the last basis entry, which shows that the check
    // reaches the end of the array.
    const struct {
        const char* name;
        std::function<void(nlohmann::json&)> change;
    } cases[] = {
        {"8 weights", [](nlohmann::json& d) { d["linear_weights"].erase(8); }},
        {"10 weights", [](nlohmann::json& d) { d["linear_weights"].push_back(1.0); }},
        {"221 real values", [](nlohmann::json& d) { d["real_basis"].push_back(0.5); }},
        {"219 imaginary values", [](nlohmann::json& d) { d["imag_basis"].erase(0); }},
        {"infinite bias", [](nlohmann::json& d) { d["linear_bias"] = 1e39; }},
        {"infinite weight", [](nlohmann::json& d) { d["linear_weights"][3] = -1e300; }},
        {"infinite basis value", [](nlohmann::json& d) { d["imag_basis"][219] = 4e38; }},
    };
    for (const auto& c : cases) {
        nlohmann::json document = dftParameters();
        c.change(document);
        const auto error = thrownBy<KokoroAneV3Error>([&] { load(document); });
        EXPECT_EQ(error.kind(), KokoroAneV3Error::Kind::invalidInput) << c.name;
        EXPECT_STREQ(error.what(), "Invalid native source parameters") << c.name;
    }
}

TEST_F(KokoroAneV3NativeSourceTest, DecoderAndFileErrorsPassThroughUnchanged) {
    nlohmann::json document = dftParameters();
    document.erase("imag_basis");
    const auto missing = thrownBy<nlohmann::json::out_of_range>([&] { load(document); });
    // 403 is nlohmann's identifier for a missing key, which at() throws. The message must name the
    // key so that a faulty export can be traced.
    EXPECT_EQ(missing.id, 403);
    EXPECT_NE(std::string(missing.what()).find("imag_basis"), std::string::npos);

    document = dftParameters();
    document["linear_bias"] = "0.1";
    EXPECT_THROW(load(document), nlohmann::json::type_error);

    testsupport::writeFile(dir.path() / "broken.json", "{\"linear_weights\": [");
    EXPECT_THROW(KokoroAneV3NativeSource(dir.path() / "broken.json"), nlohmann::json::parse_error);
    EXPECT_THROW(KokoroAneV3NativeSource(dir.path() / "absent.json"), platform::FileError);
}

TEST_F(KokoroAneV3NativeSourceTest, F0CurvesOutsideTheLimitsAreRefused) {
    const KokoroAneV3NativeSource source = load(dftParameters());
    std::vector<float> withNaN(12, 120.0f);
    withNaN[7] = std::numeric_limits<float>::quiet_NaN();
    // One curve for each way to fail: no frames, one frame over the limit of 4000, a NaN in the
    // middle of valid values, and an infinity in a curve of valid length.
    const std::vector<std::vector<float>> curves = {{}, std::vector<float>(4001, 100.0f), withNaN,
                                                    {std::numeric_limits<float>::infinity()}};
    for (const auto& curve : curves) {
        const auto error = thrownBy<KokoroAneV3Error>([&] { source.harmonicSource(curve); });
        EXPECT_EQ(error.kind(), KokoroAneV3Error::Kind::invalidInput) << curve.size();
        EXPECT_EQ(error.message(), "Expected 1...4000 finite F0 frames") << curve.size();
    }
}

TEST_F(KokoroAneV3NativeSourceTest, TheLongestCurveGives1200000SamplesWithinTheUnitRange) {
    const KokoroAneV3NativeSource source = load(dftParameters());
    std::vector<float> f0(4000);
    // The first 10 of every 50 frames are zero and the rest run between 120 and 240 Hz, so the
    // curve keeps switching between unvoiced and voiced.
    for (std::size_t i = 0; i < f0.size(); ++i) f0[i] = i % 50 < 10 ? 0.0f : 180.0f + 60.0f * std::sin(0.01f * i);
    const std::vector<float> samples = source.harmonicSource(f0);
    ASSERT_EQ(samples.size(), 1200000u);
    // Written as two comparisons inside ASSERT_TRUE, so a NaN fails as well. The ASSERT stops at
    // the first bad sample instead of reporting up to 1.2 million of them.
    for (float s : samples) ASSERT_TRUE(s >= -1.0f && s <= 1.0f) << s;
    // Deterministic to the bit.
    EXPECT_EQ(source.harmonicSource(f0), samples);
}

TEST_F(KokoroAneV3NativeSourceTest, AnAllZeroCurveGivesTheNoiseTermEverywhere) {
    const KokoroAneV3NativeSource source = load(dftParameters());
    // bias + 0.01 × 0.033333335 × w, one harmonic after the other, as the source sums them.
    float acc = kSourceBias;
    // The weights add up to 1.07, so acc ends near 0.0125 + 0.00033333 × 1.07 = 0.012857, and tanh
    // brings it to about 0.012856. At zero F0 the sine term is multiplied by zero, which is why
    // the same value holds at any sample and any curve length.
    for (float w : kSourceWeights) acc += (0.033333335f * 0.01f) * w;
    float expected;
    // The expected value comes from the platform's vector tanh because the samples are compared
    // bit for bit, and the C library may round the last place differently. The check after it
    // keeps that routine close to std::tanh.
    platform::vec::hyperbolicTangent(&acc, &expected, 1);
    EXPECT_LE(std::fabs(expected - std::tanh(acc)), 1.2e-7f);
    for (std::size_t frames : {1u, 3u, 40u}) {
        const std::vector<float> samples = source.harmonicSource(std::vector<float>(frames, 0.0f));
        ASSERT_EQ(samples.size(), 300 * frames);
        for (float s : samples) ASSERT_EQ(sourceBits(s), sourceBits(expected));
    }
}

// The source as the computation reads, one sample at a time, with the C library's sin and tanh.
std::vector<float> referenceSource(const std::vector<float>& f0) {
    const std::size_t T = f0.size(), N = 300 * T;
    std::vector<float> acc(N, kSourceBias);
    for (int h = 1; h <= 9; ++h) {
        std::vector<float> phase(T);
        double total = 0;
        for (std::size_t i = 0; i < T; ++i) {
            // The increment is in cycles per sample. For 150 Hz and h = 1 it is 0.00625; 300 of
            // them make 1.875 cycles, and the stored phase is 1.875 × 2π, about 11.78 radians.
            // Each entry is thus the phase reached at the end of its frame.
            const float increment = f0[i] * static_cast<float>(h) / 24000.0f;
            float sum = 0;
            // Added up 300 times instead of multiplied, since repeated float addition rounds
            // differently and the rounding carries into the phase. The running total is a double
            // so that long curves do not lose small increments.
            for (int n = 0; n < 300; ++n) sum += increment;
            total += static_cast<double>(sum / 300.0f);
            phase[i] = static_cast<float>(total) * 6.283185f * 300.0f;
        }
        for (std::size_t j = 0; j < N; ++j) {
            // Sample centres are mapped to frame centres: sample 0 gives −0.498, clamped to 0, and
            // sample 300 gives about 0.502, halfway between frames 0 and 1. The first 150 samples
            // therefore hold the first phase and the last 150 hold the last one.
            float p = (static_cast<float>(j) + 0.5f) * 0.0033333334f - 0.5f;
            p = std::min(p, static_cast<float>(T - 1));
            p = std::max(p, 0.0f);
            const std::size_t i0 = static_cast<std::size_t>(std::floor(p));
            // At the last frame i0 + 1 would run past the end, so both neighbours become the same
            // entry. A one-frame curve relies on this for all its samples.
            const std::size_t i1 = std::min(i0 + 1, T - 1);
            const float w = p - static_cast<float>(i0);
            const float phi = w * phase[i1] + (1.0f - w) * phase[i0];
            const float s = std::sin(phi);
            // Voicing is taken from the frame the sample lies in and is not interpolated, unlike
            // the phase. The comparison is strict: 10 Hz counts as unvoiced, and so do negative
            // values.
            const float u = f0[j / 300] > 10.0f ? 1.0f : 0.0f;
            const float a = 0.033333335f * (1.0f - u) + 0.003f * u;
            acc[j] += ((s * 0.1f) * u + a * 0.01f) * kSourceWeights[h - 1];
        }
    }
    for (float& v : acc) v = std::tanh(v);
    return acc;
}

TEST_F(KokoroAneV3NativeSourceTest, VoicedCurvesFollowTheScalarComputation) {
    const KokoroAneV3NativeSource source = load(dftParameters());
    std::vector<std::vector<float>> curves;
    curves.push_back({150.0f});
    std::vector<float> mixed;
    // The low frames climb from 0 to 16 Hz across the curve (4 at i = 9, 8 at i = 18, 12 at i =
    // 27), so they fall on both sides of the 10 Hz threshold.
    for (int i = 0; i < 37; ++i) mixed.push_back(i % 9 < 3 ? 4.0f * i / 9 : 110.0f + 7.5f * i);
    curves.push_back(mixed);
    // High and long: the later frame phases of the upper harmonics pass 2·10^5 radians.
    std::vector<float> high(400);
    // Above 65536 radians neighbouring floats are at least 1/128 apart. A phase that is off by one
    // bit would then shift even harmonic 9, weighted 0.1 × 0.02, by up to about 1.6e-5, far beyond
    // the tolerance below. The phases must therefore match exactly.
    for (std::size_t i = 0; i < high.size(); ++i) high[i] = 390.0f + 20.0f * std::sin(0.05f * i);
    curves.push_back(high);
    // The negative frames run the phase backwards, and it stays below zero to the end of the
    // curve, so the voiced frames take sines of negative angles. 10 and 10.5 straddle the voicing
    // threshold.
    curves.push_back({-250.0f, -240.0f, 10.0f, 10.5f, 300.0f});
    // Phases that travel further per frame than one base multiple of π serves.
    curves.push_back({2000.0f, 2100.0f, 1900.0f, 0.0f, 2500.0f, 2400.0f});
    // Phases past the vector sine's fast range, unvoiced frames among them.
    curves.push_back({3e7f, 0.0f, 2.9e7f, 5.0f, 3.1e7f});
    for (const auto& f0 : curves) {
        const std::vector<float> expected = referenceSource(f0);
        const std::vector<float> samples = source.harmonicSource(f0);
        ASSERT_EQ(samples.size(), expected.size());
        float worst = 0;
        for (std::size_t j = 0; j < samples.size(); ++j) worst = std::max(worst, std::fabs(samples[j] - expected[j]));
        // The sines differ by at most two ulps, weighted by at most 0.09; tanh by one more.
        EXPECT_LE(worst, 1.5e-7f) << f0.size() << " frames";
    }
}

// |X_k| and arg X_k of the edge-replicated frames in double precision.
struct SpectrumReference {
    // Both hold 11 rows of F values, indexed k × F + f, the same order as each half of the
    // spectrum under test.
    std::vector<double> magnitude, phase;
};

SpectrumReference plainSourceDft(const std::vector<float>& waveform) {
    // With ten replicated samples on each side, the last frame starts at 5 × ⌊L / 5⌋ and ends
    // within L + 20. For L = 7 there are two frames, over samples 0 … 19 and 5 … 24 of the 27. The
    // waveform must not be empty, as front() and back() are read.
    const std::size_t L = waveform.size(), F = L / 5 + 1;
    std::vector<double> extended;
    for (int i = 0; i < 10; ++i) extended.push_back(waveform.front());
    extended.insert(extended.end(), waveform.begin(), waveform.end());
    for (int i = 0; i < 10; ++i) extended.push_back(waveform.back());
    SpectrumReference out{std::vector<double>(11 * F), std::vector<double>(11 * F)};
    for (std::size_t f = 0; f < F; ++f) {
        for (int k = 0; k <= 10; ++k) {
            double re = 0, im = 0;
            for (int i = 0; i < 20; ++i) {
                re += extended[5 * f + i] * std::cos(2 * M_PI * k * i / 20);
                im -= extended[5 * f + i] * std::sin(2 * M_PI * k * i / 20);
            }
            // The sine of bin 10 is zero in exact arithmetic but leaves a tiny remainder in
            // floating point. For a negative real part its sign would decide between π and −π, so
            // the value is cleared.
            if (k == 0 || k == 10) im = 0;
            out.magnitude[k * F + f] = std::hypot(re, im);
            out.phase[k * F + f] = std::atan2(im, re);
        }
    }
    return out;
}

TEST_F(KokoroAneV3NativeSourceTest, TheSpectrumOfADftBasisIsThePlainDftOfTheReplicatedFrames) {
    const KokoroAneV3NativeSource source = load(dftParameters());
    std::mt19937 random(3);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    // A single sample gives one constant frame, whose bins above 0 are practically silent; 7 and
    // 203 are lengths that do not divide by the hop of 5.
    for (std::size_t length : {1u, 7u, 203u}) {
        std::vector<float> waveform(length);
        for (float& s : waveform) s = sample(random);
        const std::size_t F = length / 5 + 1;
        const std::vector<float> spectrum = source.sourceSpectrum(waveform);
        ASSERT_EQ(spectrum.size(), 22 * F);
        const SpectrumReference expected = plainSourceDft(waveform);
        for (std::size_t n = 0; n < 11 * F; ++n) {
            // The 1e-14 under the root gives a silent bin a magnitude of 1e-7 instead of zero.
            EXPECT_NEAR(spectrum[n], std::sqrt(expected.magnitude[n] * expected.magnitude[n] + 1e-14), 2e-5) << n;
            // The phase is well defined only where the bin holds energy.
            if (expected.magnitude[n] > 1e-3) {
                // The remainder folds the difference into −π … π, so angles just either side of
                // the ±π seam count as close. The tolerance grows as the magnitude shrinks,
                // because a fixed error turns a short vector further: 0.02 radians at magnitude
                // 0.001, about 2e-5 at 1.
                double difference = std::remainder(spectrum[11 * F + n] - expected.phase[n], 2 * M_PI);
                EXPECT_LE(std::fabs(difference), 2e-5 / expected.magnitude[n] + 1e-6) << n;
            }
        }
    }
}

TEST_F(KokoroAneV3NativeSourceTest, FramesCountEveryHopPlusOne) {
    const KokoroAneV3NativeSource source = load(dftParameters());
    const struct {
        // Lengths 4 and 5, and 9 and 10, sit on either side of a hop boundary, which pins the
        // rounding down in ⌊L / 5⌋ + 1.
        std::size_t length, frames;
    } cases[] = {{4, 1}, {5, 2}, {600, 121}, {1, 1}, {9, 2}, {10, 3}};
    for (const auto& c : cases) {
        EXPECT_EQ(source.sourceSpectrum(std::vector<float>(c.length, 0.25f)).size(), 22 * c.frames) << c.length;
    }
}

TEST_F(KokoroAneV3NativeSourceTest, TheOuterBinsHaveNoImaginaryPartWhateverTheBasisHolds) {
    nlohmann::json document = dftParameters();
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (auto& v : document["imag_basis"]) v = value(random);
    for (auto& v : document["real_basis"]) v = value(random);
    const KokoroAneV3NativeSource source = load(document);
    std::vector<float> waveform(600);
    for (float& s : waveform) s = value(random);
    const std::vector<float> spectrum = source.sourceSpectrum(waveform);
    const std::size_t F = 121;
    const float pi = static_cast<float>(M_PI);
    // Phase rows start at 11, so rows 11 and 21 are bins 0 and 10. With a zero imaginary part the
    // angle is exactly 0 or π, hence the comparison without tolerance; −π would fail.
    for (std::size_t row : {11u, 21u}) {
        for (std::size_t f = 0; f < F; ++f) {
            const float phase = spectrum[row * F + f];
            EXPECT_TRUE(phase == 0.0f || phase == pi) << row << ", " << f << ": " << phase;
        }
    }
    // The other bins do carry the random imaginary rows.
    std::size_t offAxis = 0;
    // Counts the frames where the phase of bin 1 lies off the real axis. Without this check, a
    // source that dropped the imaginary part of all bins would pass the loop above.
    for (std::size_t f = 0; f < F; ++f) offAxis += std::fabs(std::sin(spectrum[12 * F + f])) > 1e-3;
    EXPECT_GT(offAxis, F / 2);
}

TEST_F(KokoroAneV3NativeSourceTest, EmptyOrNonFiniteWaveformsAreRefused) {
    const KokoroAneV3NativeSource source = load(dftParameters());
    const std::vector<std::vector<float>> waveforms = {
        {}, {0.1f, std::numeric_limits<float>::quiet_NaN()}, {-std::numeric_limits<float>::infinity()}};
    for (const auto& waveform : waveforms) {
        const auto error = thrownBy<KokoroAneV3Error>([&] { source.sourceSpectrum(waveform); });
        EXPECT_EQ(error.kind(), KokoroAneV3Error::Kind::invalidInput);
        EXPECT_STREQ(error.what(), "Expected finite nonempty waveform");
    }
}

TEST(KokoroAneV3ErrorTest, EachCaseCarriesItsText) {
    const struct {
        KokoroAneV3Error error;
        KokoroAneV3Error::Kind kind;
        const char* text;
    } cases[] = {
        {KokoroAneV3Error::invalidInput("Invalid resize shape"), KokoroAneV3Error::Kind::invalidInput, "Invalid resize shape"},
        {KokoroAneV3Error::missingOutput("audio"), KokoroAneV3Error::Kind::missingOutput, "audio"},
        {KokoroAneV3Error::missingModel("Static buckets"), KokoroAneV3Error::Kind::missingModel, "Static buckets"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.kind(), c.kind);
        EXPECT_EQ(c.error.message(), c.text);
        // STREQ compares the characters; EXPECT_EQ on two C strings would compare their addresses.
        // The text must arrive without any prefix for the kind.
        EXPECT_STREQ(c.error.what(), c.text);
    }
}

}  // namespace
}  // namespace coravox

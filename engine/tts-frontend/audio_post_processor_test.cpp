/*
 * Checks the post-processing filters against references worked out separately in double precision:
 * closed-form decays for the one-pole stages and a cookbook shelf for the de-esser. Helpers build
 * sines and a mixed fixture, run a filter in place over the buffer, and turn RMS ratios or biquad
 * coefficients into decibels. The tests go from buffers and rates that must pass through
 * untouched, to each stage alone, to the chain, which is compared with the same stages called one
 * by one. Tolerances cover the rounding of the 32-bit filters; where samples must come back
 * unchanged or two identical runs are compared, equality is exact.
 */
#include "engine/tts-frontend/audio_post_processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstddef>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace coravox {
namespace {

namespace app = AudioPostProcessor;

// Audio EQ Cookbook high shelf, in double precision. The filter under test uses Q = 0.707
// (α = sin ω0 / 1.414).
struct CookbookShelf {
    double b0, b1, b2, a1, a2;
};

// Takes the sine without an absolute value, so f0 has to lie below half the sample rate. A test
// with a higher cutoff must pass the frequency it aliases to. The default q gives 2q = 1.414, the
// divisor the filter uses, and dividing by a0 matches its normalised form.
CookbookShelf cookbookHighShelf(double sampleRate, double f0, double gainDb, double q = 0.707) {
    const double A = std::pow(10.0, gainDb / 40.0);
    const double w0 = 2.0 * std::numbers::pi * f0 / sampleRate;
    const double cosW0 = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * q);
    const double sqrtA = std::sqrt(A);
    const double a0 = (A + 1) - (A - 1) * cosW0 + 2 * sqrtA * alpha;
    const double b0 = A * ((A + 1) + (A - 1) * cosW0 + 2 * sqrtA * alpha);
    const double b1 = -2 * A * ((A - 1) + (A + 1) * cosW0);
    const double b2 = A * ((A + 1) + (A - 1) * cosW0 - 2 * sqrtA * alpha);
    const double a1 = 2 * ((A - 1) - (A + 1) * cosW0);
    const double a2 = (A + 1) - (A - 1) * cosW0 - 2 * sqrtA * alpha;
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

// |H(e^jω)| in dB of a normalised biquad at `frequency`.
double biquadGainDb(double b0, double b1, double b2, double a1, double a2, double sampleRate,
                    double frequency) {
    // One sample of delay on the unit circle, e^(−jω), so evaluating the transfer function here
    // gives the steady-state response without running the filter.
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * frequency / sampleRate);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> h = (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
    return 20.0 * std::log10(std::abs(h));
}

std::vector<float> postProcessSine(double frequency, double sampleRate, std::size_t count) {
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / sampleRate));
    }
    return out;
}

// Root mean square of v[from] onwards. `from` must be below v.size(), since the count of remaining
// samples is the divisor.
double postProcessRms(const std::vector<float>& v, std::size_t from) {
    double sum = 0;
    for (std::size_t i = from; i < v.size(); ++i) sum += static_cast<double>(v[i]) * v[i];
    return std::sqrt(sum / static_cast<double>(v.size() - from));
}

// Gain in dB of `filter` on a steady sine; one second of signal, the first 0.1 s left for the
// transient. The window holds whole periods of every frequency used below.
double measuredGainDb(const std::function<void(std::vector<float>&)>& filter, double frequency,
                      double sampleRate) {
    // The sample rate serves as the sample count, giving one second. At 48000 Hz the skip is 4800
    // and 43200 samples are measured, which is 180 full periods of a 200 Hz sine. A frequency that
    // is a multiple of 10 Hz fits the 0.9 s window exactly; a partial period would bias the RMS.
    const auto count = static_cast<std::size_t>(sampleRate);
    const std::size_t skip = count / 10;
    std::vector<float> signal = postProcessSine(frequency, sampleRate, count);
    // Has to be read before the filter runs, because the filter overwrites the signal.
    const double inputRms = postProcessRms(signal, skip);
    filter(signal);
    return 20.0 * std::log10(postProcessRms(signal, skip) / inputRms);
}

// A constant offset plus one slow and two fast tones, so each stage has something to act on. At
// 24000 Hz, 0.05 radians per sample is about 191 Hz, while 2.3 and 2.9 are about 8785 Hz and 11077
// Hz, both above the 6000 Hz shelf cutoff.
std::vector<float> postProcessFixture() {
    std::vector<float> v(2000);
    for (std::size_t i = 0; i < v.size(); ++i) {
        const double t = static_cast<double>(i);
        v[i] = static_cast<float>(0.3 + 0.4 * std::sin(t * 0.05) + 0.2 * std::sin(t * 2.3) + 0.1 * std::cos(t * 2.9));
    }
    return v;
}

using Operation = std::function<void(std::vector<float>&)>;

struct NamedOperation {
    std::string name;
    Operation run;
};

// The chain entry uses a negative amount and smoothing on, so all three stages are reached.
std::vector<NamedOperation> everyOperation() {
    return {
        {"chain", [](std::vector<float>& s) { app::applyTtsPostProcessing(s, 24000, -6, true); }},
        {"removeRumble", [](std::vector<float>& s) { app::removeRumble(s, 24000, 80); }},
        {"deEss", [](std::vector<float>& s) { app::deEss(s, 24000, 6000, -6); }},
        {"smooth", [](std::vector<float>& s) { app::smoothHighFrequencies(s, 24000, 10000); }},
    };
}

TEST(AudioPostProcessorTest, EmptyAndSingleSampleBuffersComeBackUnchanged) {
    for (const auto& op : everyOperation()) {
        std::vector<float> empty;
        op.run(empty);
        EXPECT_TRUE(empty.empty()) << op.name;
        std::vector<float> one{0.7f};
        op.run(one);
        EXPECT_EQ(one, std::vector<float>{0.7f}) << op.name;
    }
}

// Zero of either sign and negative rates fail the comparison with zero, and the infinities and NaN
// fail the finiteness check. The input holds no NaN, so comparing whole vectors for equality is
// meaningful.
TEST(AudioPostProcessorTest, ASampleRateThatIsNotFiniteAndPositiveLeavesTheSamples) {
    std::vector<float> speech(1000);
    for (std::size_t i = 0; i < speech.size(); ++i) speech[i] = 0.5f * std::sin(0.3f * static_cast<float>(i));
    const float rates[] = {0.0f, -0.0f, -24000.0f, std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    const std::vector<std::pair<std::string, void (*)(std::vector<float>&, float)>> operations{
        {"chain", [](std::vector<float>& s, float rate) { app::applyTtsPostProcessing(s, rate, -6, true); }},
        {"removeRumble", [](std::vector<float>& s, float rate) { app::removeRumble(s, rate, 80); }},
        {"deEss", [](std::vector<float>& s, float rate) { app::deEss(s, rate, 6000, -6); }},
        {"smooth", [](std::vector<float>& s, float rate) { app::smoothHighFrequencies(s, rate, 10000); }},
    };
    for (const auto& [name, run] : operations) {
        for (const float rate : rates) {
            std::vector<float> samples = speech;
            run(samples, rate);
            EXPECT_EQ(samples, speech) << name << " at " << rate;
        }
        // An ordinary rate does filter.
        std::vector<float> samples = speech;
        // Without this, an operation that did nothing at all would pass the loop above.
        run(samples, 8000.0f);
        EXPECT_NE(samples, speech) << name;
    }
}

TEST(AudioPostProcessorTest, TwoSamplesAreFilteredByTheOnePoleStagesButNotTheShelf) {
    const double dt = 1.0 / 24000.0;
    const double highRc = 1.0 / (2.0 * std::numbers::pi * 80.0);
    const double lowRc = 1.0 / (2.0 * std::numbers::pi * 10000.0);
    const double highA = highRc / (highRc + dt);
    const double lowA = dt / (lowRc + dt);

    std::vector<float> rumble{1.0f, 3.0f};
    app::removeRumble(rumble, 24000, 80);
    EXPECT_EQ(rumble[0], 1.0f);
    // The high-pass starts with y = 0 and previous = 1, so the second output is (0 + 3 − 1) · a,
    // with a about 0.9795, or roughly 1.959.
    EXPECT_NEAR(rumble[1], 2.0 * highA, 1e-6);

    std::vector<float> smooth{1.0f, 3.0f};
    app::smoothHighFrequencies(smooth, 24000, 10000);
    EXPECT_EQ(smooth[0], 1.0f);
    // The low-pass starts from sample 0, so the result is a weighted mean of 1 and 3. With a
    // weight of about 0.7236 on the new sample it comes to roughly 2.447.
    EXPECT_NEAR(smooth[1], 1.0 * (1 - lowA) + 3.0 * lowA, 1e-6);

    std::vector<float> shelf{1.0f, 3.0f};
    app::deEss(shelf, 24000, 6000, -6);
    // The shelf needs three samples, so the pair must come back exactly as given.
    EXPECT_EQ(shelf, (std::vector<float>{1.0f, 3.0f}));
}

// Exact equality holds despite rounding: y starts at 0, and 0 + x − previous is exactly 0 when
// both samples are the same, so y never leaves zero.
TEST(AudioPostProcessorTest, RumbleRemovalTurnsAConstantIntoItsFirstSampleThenZeros) {
    for (float constant : {0.5f, -2.0f, 0.0f, 1e-3f}) {
        for (float rate : {16000.0f, 24000.0f, 44100.0f}) {
            std::vector<float> v(500, constant);
            app::removeRumble(v, rate, 80);
            EXPECT_EQ(v[0], constant);
            for (std::size_t i = 1; i < v.size(); ++i) {
                ASSERT_EQ(v[i], 0.0f) << "constant " << constant << " rate " << rate << " at " << i;
            }
        }
    }
}

struct OnePoleCase {
    float sampleRate;
    float cutoffHz;
};

// Cutoffs at and above half the sample rate are used as given.
const OnePoleCase kOnePoleCases[] = {{24000, 80}, {48000, 80}, {22050, 10000}, {16000, 10000}, {16000, 30000}};

TEST(AudioPostProcessorTest, RumbleRemovalOfAStepDecaysGeometrically) {
    for (const auto& c : kOnePoleCases) {
        const double rc = 1.0 / (2.0 * std::numbers::pi * c.cutoffHz);
        const double a = rc / (rc + 1.0 / c.sampleRate);
        std::vector<float> step(200, 1.0f);
        // The step has to happen inside the buffer. The filter takes sample 0 as its previous
        // input, so a buffer of ones alone would give zeros after the first sample.
        step[0] = 0.0f;
        app::removeRumble(step, c.sampleRate, c.cutoffHz);
        EXPECT_EQ(step[0], 0.0f);
        for (std::size_t n = 1; n < step.size(); ++n) {
            // The jump gives y = (0 + 1 − 0) · a = a at sample 1. After that the input difference
            // is 0 and each sample multiplies by a again: a², a³ and so on.
            ASSERT_NEAR(step[n], std::pow(a, static_cast<double>(n)), 2e-5)
                << c.sampleRate << " Hz, cutoff " << c.cutoffHz << ", sample " << n;
        }
    }
}

TEST(AudioPostProcessorTest, SmoothingOfAUnitStepApproachesOneGeometrically) {
    for (const auto& c : kOnePoleCases) {
        const double rc = 1.0 / (2.0 * std::numbers::pi * c.cutoffHz);
        const double dt = 1.0 / c.sampleRate;
        const double a = dt / (rc + dt);
        std::vector<float> step(200, 1.0f);
        // The low-pass is seeded with sample 0. Starting at 0 makes it climb towards 1; starting
        // at 1 it would already be there.
        step[0] = 0.0f;
        app::smoothHighFrequencies(step, c.sampleRate, c.cutoffHz);
        EXPECT_EQ(step[0], 0.0f);
        for (std::size_t n = 1; n < step.size(); ++n) {
            // The distance to 1 shrinks by the factor 1 − a per sample: y is a at sample 1, and a
            // · (1 − a) + a = 1 − (1 − a)² at sample 2.
            ASSERT_NEAR(step[n], 1.0 - std::pow(1.0 - a, static_cast<double>(n)), 2e-5)
                << c.sampleRate << " Hz, cutoff " << c.cutoffHz << ", sample " << n;
        }
    }
}

// For a cutoff between half the rate and the rate, the equivalent is the rate minus the cutoff:
// 8000 − 6000 = 2000. Above the rate it is the remainder, as in 6000 − 5000 = 1000.
struct ShelfCase {
    float sampleRate;
    float cutoffHz;
    float gainDb;
    double equivalentCutoffHz;  // the cutoff below half the rate that it aliases to
};

// The last four put the cutoff at half the sample rate, between it and the rate, and above it.
const ShelfCase kShelfCases[] = {
    {24000, 6000, -6, 6000},  {48000, 6000, -6, 6000},   {44100, 6000, -12, 6000},
    {16000, 6000, 3, 6000},   {22050, 4000, -3, 4000},   {12000, 6000, -6, 6000},
    {8000, 6000, -6, 2000},   {11025, 6000, -20, 5025},  {5000, 6000, -6, 1000},
};

std::string shelfCaseName(const ShelfCase& c) {
    return std::to_string(c.sampleRate) + " Hz, cutoff " + std::to_string(c.cutoffHz) + " Hz, " +
           std::to_string(c.gainDb) + " dB";
}

// The filter gets the raw cutoff and the reference the aliased one. At 8000 Hz, 6000 Hz is an
// angle of 1.5π and 2000 Hz is 0.5π: the cosines agree and the sines differ only in sign, which
// the filter's absolute value removes.
TEST(AudioPostProcessorTest, DeEssCoefficientsAreTheCookbookHighShelf) {
    for (const auto& c : kShelfCases) {
        const auto got = app::deEssCoefficients(c.sampleRate, c.cutoffHz, c.gainDb);
        const auto want = cookbookHighShelf(c.sampleRate, c.equivalentCutoffHz, c.gainDb);
        EXPECT_NEAR(got.b0, want.b0, 1e-5) << shelfCaseName(c);
        EXPECT_NEAR(got.b1, want.b1, 1e-5) << shelfCaseName(c);
        EXPECT_NEAR(got.b2, want.b2, 1e-5) << shelfCaseName(c);
        EXPECT_NEAR(got.a1, want.a1, 1e-5) << shelfCaseName(c);
        EXPECT_NEAR(got.a2, want.a2, 1e-5) << shelfCaseName(c);
    }
}

TEST(AudioPostProcessorTest, DeEssStaysBoundedWhenTheCutoffLiesPastHalfTheRate) {
    for (float rate : {8000.0f, 11025.0f, 9000.0f}) {
        // One second of signal gives a pole outside the unit circle time to show as growth. The
        // sine peaks at 0.5, so the 0.75 bound leaves room for the start-up transient.
        std::vector<float> v = postProcessSine(1000, rate, static_cast<std::size_t>(rate));
        app::applyTtsPostProcessing(v, rate, -6, false);
        for (std::size_t i = 0; i < v.size(); ++i) {
            ASSERT_TRUE(std::isfinite(v[i])) << rate << " Hz at " << i;
            ASSERT_LE(std::fabs(v[i]), 0.75f) << rate << " Hz at " << i;
        }
    }
}

TEST(AudioPostProcessorTest, DeEssRunsItsCoefficientsFromRest) {
    // The impulse response of the biquad, by the direct-form recursion.
    for (const auto& c : kShelfCases) {
        const auto k = cookbookHighShelf(c.sampleRate, c.equivalentCutoffHz, c.gainDb);
        std::vector<float> impulse(64, 0.0f);
        impulse[0] = 1.0f;
        app::deEss(impulse, c.sampleRate, c.cutoffHz, c.gainDb);
        // Zero past outputs stand for a filter at rest. This recursion keeps past inputs and
        // outputs, while the filter keeps two combined states, so agreement also checks how those
        // states are updated.
        double y1 = 0, y2 = 0;
        for (std::size_t n = 0; n < impulse.size(); ++n) {
            const double x0 = n == 0 ? 1 : 0, x1 = n == 1 ? 1 : 0, x2 = n == 2 ? 1 : 0;
            const double y = k.b0 * x0 + k.b1 * x1 + k.b2 * x2 - k.a1 * y1 - k.a2 * y2;
            ASSERT_NEAR(impulse[n], y, 1e-5) << shelfCaseName(c) << ", sample " << n;
            // The older output must be saved first; the other order would put the newest value in
            // both.
            y2 = y1;
            y1 = y;
        }
    }
}

// At 0 Hz the numerator and denominator both sum to 4A(1 − cos ω0), giving a gain of 1. At half
// the rate their ratio is A², which is the full gain: for −6 dB, A is about 0.708 and A² about
// 0.501. All three rates keep 6000 Hz below half the rate.
TEST(AudioPostProcessorTest, DeEssShelfPassesLowsAndMovesTheCutoffByHalfAndTheTopByTheGain) {
    for (float rate : {16000.0f, 24000.0f, 48000.0f}) {
        for (float gain : {-6.0f, -12.0f, 3.0f}) {
            const auto k = app::deEssCoefficients(rate, 6000, gain);
            auto gainAt = [&](double f) { return biquadGainDb(k.b0, k.b1, k.b2, k.a1, k.a2, rate, f); };
            EXPECT_NEAR(gainAt(0), 0.0, 1e-3) << rate << " Hz, " << gain << " dB";
            EXPECT_NEAR(gainAt(6000), gain / 2.0, 1e-3) << rate << " Hz, " << gain << " dB";
            EXPECT_NEAR(gainAt(rate / 2.0), gain, 1e-3) << rate << " Hz, " << gain << " dB";
        }
    }
}

TEST(AudioPostProcessorTest, DeEssGainOnSinesMatchesTheShelfResponse) {
    const double rate = 48000;
    const auto k = cookbookHighShelf(rate, 6000, -6);
    struct Probe {
        double frequency;
        double low, high;  // rough band the response must fall in, dB
    };
    for (const Probe& p : {Probe{200, -0.01, 1e-9}, Probe{3000, -0.5, -0.2}, Probe{9000, -5.5, -4.9},
                           Probe{20000, -6.0, -5.95}}) {
        // The rough band checks the reference itself first, so that an error shared by the
        // reference and the filter would not go unnoticed.
        const double predicted = biquadGainDb(k.b0, k.b1, k.b2, k.a1, k.a2, rate, p.frequency);
        EXPECT_GE(predicted, p.low) << p.frequency;
        EXPECT_LE(predicted, p.high) << p.frequency;
        const double measured =
            measuredGainDb([&](std::vector<float>& s) { app::deEss(s, static_cast<float>(rate), 6000, -6); },
                           p.frequency, rate);
        EXPECT_NEAR(measured, predicted, 0.01) << p.frequency << " Hz";
    }
}

// At 0 dB, A is 1 and the b coefficients equal the a coefficients, so the filter reduces to the
// identity up to rounding.
TEST(AudioPostProcessorTest, DeEssWithoutGainLeavesTheSignal) {
    std::vector<float> v = postProcessFixture();
    const std::vector<float> original = v;
    app::deEss(v, 24000, 6000, 0);
    for (std::size_t i = 0; i < v.size(); ++i) ASSERT_NEAR(v[i], original[i], 1e-6) << i;
}

TEST(AudioPostProcessorTest, ChainAppliesOnlyACutAndSmoothsWhenAsked) {
    struct ChainCase {
        float amount;
        bool smoothing;
        bool expectShelf;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const ChainCase& c : {ChainCase{0, false, false}, ChainCase{-0.0f, false, false}, ChainCase{3, false, false},
                               ChainCase{nan, false, false}, ChainCase{3, true, false}, ChainCase{-6, false, true},
                               ChainCase{-6, true, true}, ChainCase{-0.5f, true, true}}) {
        // Both buffers start from the same fixture and go through the same functions in the same
        // order, so the results must match exactly. Running the stages in another order could
        // change the rounding.
        std::vector<float> chained = postProcessFixture();
        app::applyTtsPostProcessing(chained, 24000, c.amount, c.smoothing);
        std::vector<float> staged = postProcessFixture();
        app::removeRumble(staged, 24000, 80);
        if (c.expectShelf) app::deEss(staged, 24000, 6000, c.amount);
        if (c.smoothing) app::smoothHighFrequencies(staged, 24000, 10000);
        EXPECT_EQ(chained, staged) << "amount " << c.amount << " smoothing " << c.smoothing;
    }
}

TEST(AudioPostProcessorTest, ChainCutsTheTopBandBySixDecibelsOnlyForANegativeAmount) {
    const double rate = 24000;
    auto gainOf = [&](const std::function<void(std::vector<float>&)>& filter, double frequency) {
        return measuredGainDb(filter, frequency, rate);
    };
    auto chain = [&](float amount) {
        // The amount is captured by value because the returned function outlives this call. The
        // rate belongs to the test body, so a reference to it stays valid.
        return [amount, &rate](std::vector<float>& s) {
            app::applyTtsPostProcessing(s, static_cast<float>(rate), amount, false);
        };
    };
    const auto rumbleOnly = [&](std::vector<float>& s) { app::removeRumble(s, static_cast<float>(rate), 80); };
    for (double frequency : {1000.0, 11000.0, 11500.0}) {
        // The chain also removes rumble, so its gain is taken relative to that stage alone; the
        // difference is what the shelf contributes.
        const double reference = gainOf(rumbleOnly, frequency);
        for (float amount : {0.0f, 3.0f}) EXPECT_NEAR(gainOf(chain(amount), frequency), reference, 1e-4) << frequency;
        // Well above 6000 Hz the shelf takes off its full 6 dB; at 1000 Hz next to nothing.
        const double expectedCut = frequency > 6000 ? -6.0 : 0.0;
        EXPECT_NEAR(gainOf(chain(-6.0f), frequency) - reference, expectedCut, 0.02) << frequency;
    }
}

}  // namespace
}  // namespace coravox

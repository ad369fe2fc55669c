/*
 * Checks the float array functions sine, hyperbolicTangent and arcTangent2 against the standard
 * library. The accuracy tests run a function once over a large generated array, take the double
 * precision result rounded to float as the reference, and keep only the worst error for one final
 * comparison. Zeros, subnormals, infinities and NaN get their own rules, because a distance in
 * ulps cannot tell the two zeros apart and means nothing for NaN. The last test demands identical
 * bits for the same argument at different array positions and in a call of its own.
 */
#include "platform/dsp/vector_transcendental.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace platform::vec {
namespace {

// Copying the bytes avoids the undefined behaviour of reading a float through an integer pointer.
// Comparing bits is stricter than comparing floats: 0.0f and -0.0f differ here.
std::uint32_t laneBits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Distance in units of the last place between two finite floats of the same sign or zeros.
double ulpDistance(float a, float b) {
    // Turns sign and magnitude into one increasing integer scale, on which neighbouring floats
    // differ by 1. 1.0f has the bits 0x3f800000 and the next float up 0x3f800001, so their
    // distance is 1; -0.0f has the bits 0x80000000 and maps to 0, the same as 0.0f. The 64-bit
    // type leaves room for the negation and the difference.
    const auto ordered = [](float v) {
        const std::int64_t bits = laneBits(v);
        return bits & 0x80000000 ? -(bits & 0x7fffffff) : bits;
    };
    return std::fabs(static_cast<double>(ordered(a) - ordered(b)));
}

// Arguments spread over the ranges the callers meet and far beyond: a dense linear stretch near
// zero, then logarithmically spaced magnitudes of both signs.
std::vector<float> transcendentalSweep(float linearSpan, float largest) {
    std::vector<float> values;
    // Gives 400001 evenly spaced values with zero in the middle; a span of 20 makes the step
    // 0.0001.
    for (int i = -200000; i <= 200000; ++i) values.push_back(linearSpan * static_cast<float>(i) / 200000.0f);
    // The fixed seed repeats the same generator sequence in each run, so a failure can be
    // reproduced.
    std::mt19937 random(7);
    // Drawing the exponent evenly gives each decade about the same share of values. Drawing the
    // magnitude itself would put nearly all of them close to the largest.
    std::uniform_real_distribution<double> exponent(-30.0, std::log10(static_cast<double>(largest)));
    for (int i = 0; i < 400000; ++i) {
        const float magnitude = static_cast<float>(std::pow(10.0, exponent(random)));
        values.push_back(i % 2 ? magnitude : -magnitude);
    }
    return values;
}

const float kInfinity = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(VectorTranscendentalTest, SineStaysWithinTwoUlpsOfTheRoundedSineUpToTheFastLimit) {
    const std::vector<float> in = transcendentalSweep(20.0f, sineFastLimit);
    std::vector<float> out(in.size());
    sine(in.data(), out.data(), in.size());
    double worstUlps = 0, worstAbsolute = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const float expected = static_cast<float>(std::sin(static_cast<double>(in[i])));
        worstAbsolute = std::max(worstAbsolute, std::fabs(static_cast<double>(out[i]) - expected));
        // Results near zero are judged by the absolute bound alone. Above the cutoff a wrong sign
        // shows up too, as an enormous distance.
        if (std::fabs(expected) > 1e-30f) worstUlps = std::max(worstUlps, ulpDistance(out[i], expected));
    }
    // Measured: 2 ulps at most, 1.2e-7 absolute.
    EXPECT_LE(worstUlps, 2.0);
    EXPECT_LE(worstAbsolute, 1.2e-7);
}

TEST(VectorTranscendentalTest, SineBeyondTheFastLimitAndSpecialValuesMatchTheLibrary) {
    // The limit and the next float above it stand on either side of the switch between the two
    // accuracy rules below. 1e-40f is subnormal, and 3.4e38f lies just under the largest float.
    const std::vector<float> in = {0.0f, -0.0f, 1e-40f, -1e-40f, sineFastLimit, -sineFastLimit,
                                   std::nextafter(sineFastLimit, kInfinity), 1e9f, -3e12f, 3.4e38f,
                                   kInfinity, -kInfinity, kNaN};
    std::vector<float> out(in.size());
    sine(in.data(), out.data(), in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const float expected = std::sin(in[i]);
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(out[i])) << in[i];
        } else if (std::fabs(in[i]) > sineFastLimit) {
            // Past the limit the result has to equal the library's float sine bit for bit, not
            // merely come close. The limit itself is not greater than the limit, so it takes the
            // other branch.
            EXPECT_EQ(laneBits(out[i]), laneBits(expected)) << in[i];
        } else {
            EXPECT_LE(ulpDistance(out[i], expected), 2.0) << in[i];
            // The distance between 0.0f and -0.0f is 0, so the sign needs a check of its own.
            EXPECT_EQ(std::signbit(out[i]), std::signbit(expected)) << in[i];
        }
    }
}

TEST(VectorTranscendentalTest, TanhStaysWithinOneUlpOfTheRoundedTanh) {
    const std::vector<float> in = transcendentalSweep(12.0f, 1e30f);
    std::vector<float> out(in.size());
    hyperbolicTangent(in.data(), out.data(), in.size());
    double worstUlps = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const float expected = static_cast<float>(std::tanh(static_cast<double>(in[i])));
        // The float just above 1 is a single ulp away and would pass the final bound, so
        // overshooting 1 is ruled out here.
        ASSERT_LE(std::fabs(out[i]), 1.0f) << in[i];
        if (std::fabs(expected) > 1e-30f) worstUlps = std::max(worstUlps, ulpDistance(out[i], expected));
    }
    // Measured: 1 ulp at most.
    EXPECT_LE(worstUlps, 1.0);
}

TEST(VectorTranscendentalTest, TanhOfSpecialValues) {
    const std::vector<float> in = {0.0f, -0.0f, 1e-40f, kInfinity, -kInfinity, 3.4e38f, -3.4e38f, kNaN};
    std::vector<float> out(in.size());
    hyperbolicTangent(in.data(), out.data(), in.size());
    // Stops before the last element, because the bits of a NaN need not agree between
    // implementations. NaN must therefore stay last in the list.
    for (std::size_t i = 0; i + 1 < in.size(); ++i) {
        EXPECT_EQ(laneBits(out[i]), laneBits(std::tanh(in[i]))) << in[i];
    }
    EXPECT_TRUE(std::isnan(out.back()));
}

TEST(VectorTranscendentalTest, Atan2StaysWithinThreeUlpsAndKeepsTheSignsOfZeros) {
    std::vector<float> ys, xs;
    std::mt19937 random(11);
    std::uniform_real_distribution<double> exponent(-20.0, 20.0);
    for (int i = 0; i < 400000; ++i) {
        const float y = static_cast<float>(std::pow(10.0, exponent(random))), x = static_cast<float>(std::pow(10.0, exponent(random)));
        // The two low bits of the index run through all four quadrants: 0 gives (-y, -x), 1 gives
        // (y, -x), 2 gives (-y, x) and 3 gives (y, x).
        ys.push_back(i & 1 ? y : -y);
        xs.push_back(i & 2 ? x : -x);
    }
    // A small grid that, unlike the random pairs, contains points exactly on both axes and the
    // origin.
    for (int i = -300; i <= 300; ++i) {
        for (int j = -3; j <= 3; ++j) {
            ys.push_back(static_cast<float>(i) * 0.01f);
            xs.push_back(static_cast<float>(j));
        }
    }
    // Paired with each other these give 64 combinations, among them all pairs of signed zeros and
    // of infinities.
    const float specials[] = {0.0f, -0.0f, 1.0f, -1.0f, 1e-40f, kInfinity, -kInfinity, kNaN};
    for (float y : specials) {
        for (float x : specials) {
            ys.push_back(y);
            xs.push_back(x);
        }
    }
    std::vector<float> out(ys.size());
    arcTangent2(ys.data(), xs.data(), out.data(), ys.size());
    double worstUlps = 0;
    for (std::size_t i = 0; i < ys.size(); ++i) {
        const float expected = static_cast<float>(std::atan2(static_cast<double>(ys[i]), static_cast<double>(xs[i])));
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(out[i]));
            continue;
        }
        // The sign matters even for a zero y: with a negative x, 0.0f gives pi and -0.0f gives
        // -pi.
        ASSERT_EQ(std::signbit(out[i]), std::signbit(expected)) << ys[i] << ", " << xs[i];
        // Equality treats both zeros alike; the assertion above has already compared their signs.
        if (expected == 0) EXPECT_EQ(out[i], 0.0f) << ys[i] << ", " << xs[i];
        else worstUlps = std::max(worstUlps, ulpDistance(out[i], expected));
    }
    // Measured: 3 ulps at most.
    EXPECT_LE(worstUlps, 3.0);
}

TEST(VectorTranscendentalTest, AnElementsResultDoesNotDependOnItsPlaceInTheArray) {
    const std::vector<float> in = {0.3f, -2.5f, 1234.5f, 7.0f, -0.01f, 99999.9f, 3.0f};
    // The padding moves each argument through four successive positions and makes the array 7 to
    // 10 elements long, so both the place of an element and the number of elements after the last
    // full group vary.
    for (std::size_t offset = 0; offset < 4; ++offset) {
        std::vector<float> shifted(offset, 1.0f);
        shifted.insert(shifted.end(), in.begin(), in.end());
        std::vector<float> sines(shifted.size()), tanhs(shifted.size()), angles(shifted.size());
        sine(shifted.data(), sines.data(), shifted.size());
        hyperbolicTangent(shifted.data(), tanhs.data(), shifted.size());
        const std::vector<float> twos(shifted.size(), 2.0f);
        arcTangent2(shifted.data(), twos.data(), angles.data(), shifted.size());
        for (std::size_t i = 0; i < in.size(); ++i) {
            float one;
            // A call with a single element serves as the reference for the same argument inside
            // the longer array.
            sine(&in[i], &one, 1);
            EXPECT_EQ(laneBits(sines[offset + i]), laneBits(one));
            hyperbolicTangent(&in[i], &one, 1);
            EXPECT_EQ(laneBits(tanhs[offset + i]), laneBits(one));
            arcTangent2(&in[i], &twos[0], &one, 1);
            EXPECT_EQ(laneBits(angles[offset + i]), laneBits(one));
        }
    }
}

}  // namespace
}  // namespace platform::vec

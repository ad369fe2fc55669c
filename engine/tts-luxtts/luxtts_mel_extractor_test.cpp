/*
 * Checks the extractor from several sides: row counts, silence, padding, the shared tables, a
 * reference file, a directly computed Fourier sum and use from several threads. Two generators
 * supply the input, a ramp that identifies each copied sample and a repeatable mix of tones and
 * noise. The reference file checks the whole chain including the tables, while the direct sum
 * borrows the extractor's own tables and so checks only the steps around them.
 */
#include "engine/tts-luxtts/luxtts_mel_extractor.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace coravox {
namespace {

// Distinct values, so a padded sample tells which input sample it copies.
std::vector<float> luxTtsRamp(std::size_t n) {
    std::vector<float> a(n);
    for (std::size_t i = 0; i < n; ++i) a[i] = static_cast<float>(i) + 0.25f;
    return a;
}

// Two sines at 180 and 5200 Hz plus low noise. The generator starts from a fixed state, so equal
// lengths give equal signals and a shorter signal is a prefix of a longer one.
std::vector<float> luxTtsVoiceLike(std::size_t n) {
    std::vector<float> a(n);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^24 lie in [0, 1), so the noise lies in [−0.5, 0.5) before
        // it is scaled by 0.05.
        const double noise = static_cast<double>(state >> 8) / static_cast<double>(1u << 24) - 0.5;
        const double t = static_cast<double>(i) / 24000.0;
        a[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 180 * t) +
                                  0.1 * std::sin(2 * std::numbers::pi * 5200 * t) + 0.05 * noise);
    }
    return a;
}

TEST(LuxTtsMelExtractor, FrameCountsMatchTheRowsExtracted) {
    struct Case {
        std::size_t samples;
        std::int64_t frames;
    };
    // The pairs 127/128 and 383/384 straddle the points where the count rounds up. Five seconds,
    // 120000 samples, give 120128 / 256 = 469 after truncation.
    const Case cases[] = {{0, 0}, {1, 0}, {127, 0}, {128, 1}, {256, 1}, {383, 1}, {384, 2}, {120000, 469}};
    LuxTtsMelExtractor extractor;
    ASSERT_TRUE(extractor.hasTransform());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        EXPECT_EQ(LuxTtsMelExtractor::frameCount(static_cast<std::int64_t>(c.samples)), c.frames);
        const auto rows = extractor.extract(luxTtsVoiceLike(c.samples));
        ASSERT_EQ(static_cast<std::int64_t>(rows.size()), c.frames);
        for (const auto& row : rows) ASSERT_EQ(row.size(), 100u);
    }
}

TEST(LuxTtsMelExtractor, SilenceSitsOnTheFloor) {
    LuxTtsMelExtractor extractor;
    const auto rows = extractor.extract(std::vector<float>(1000, 0.0f));
    // (1000 + 128) / 256 truncates to 4. Each value is then ln(1e-7), as all magnitudes are 0 and
    // the floor replaces every band sum.
    ASSERT_EQ(rows.size(), 4u);
    for (const auto& row : rows) {
        for (float v : row) EXPECT_FLOAT_EQ(v, -16.118095f);
    }
}

TEST(LuxTtsMelExtractor, PaddingMirrorsALongSignalAboutItsEnds) {
    // 513 is the shortest length that mirrors fully on the left: the first padded sample needs
    // a[512], which is the last one.
    const auto a = luxTtsRamp(513);
    const auto p = LuxTtsMelExtractor::paddedSignal(a);
    ASSERT_EQ(p.size(), 513u + 1024u);
    EXPECT_EQ(p[0], a[512]);
    EXPECT_EQ(p[511], a[1]);
    for (std::size_t i = 0; i < 512; ++i) EXPECT_EQ(p[i], a[512 - i]) << i;
    for (std::size_t i = 0; i < 513; ++i) EXPECT_EQ(p[512 + i], a[i]) << i;
    // About the last sample without repeating it: a[511], a[510], ... a[0].
    for (std::size_t i = 0; i < 512; ++i) EXPECT_EQ(p[1025 + i], a[511 - i]) << i;
}

TEST(LuxTtsMelExtractor, PaddingHoldsTheFarSampleOfAShortSignal) {
    const auto a = luxTtsRamp(100);
    const auto p = LuxTtsMelExtractor::paddedSignal(a);
    ASSERT_EQ(p.size(), 100u + 1024u);
    // The left side wants a[512 − i], which is past the end until i = 413, where the index reaches
    // 99.
    for (std::size_t i = 0; i <= 413; ++i) EXPECT_EQ(p[i], a[99]) << i;
    EXPECT_EQ(p[414], a[98]);
    EXPECT_EQ(p[511], a[1]);
    for (std::size_t i = 0; i < 100; ++i) EXPECT_EQ(p[512 + i], a[i]) << i;
    // The right padding starts at 512 + 100 = 612 with a[98] and reaches a[0] 98 samples later, at
    // 710.
    EXPECT_EQ(p[612], a[98]);
    EXPECT_EQ(p[710], a[0]);
    for (std::size_t i = 710; i < p.size(); ++i) EXPECT_EQ(p[i], a[0]) << i;

    const std::vector<float> one{0.5f};
    // With one sample both sides can only hold it: 512 + 1 + 512 = 1025 copies.
    EXPECT_EQ(LuxTtsMelExtractor::paddedSignal(one), std::vector<float>(1025, 0.5f));
    EXPECT_TRUE(LuxTtsMelExtractor::paddedSignal({}).empty());
}

TEST(LuxTtsMelExtractor, TablesAreAPeriodicHannAndTriangularBands) {
    LuxTtsMelExtractor extractor;
    ASSERT_EQ(extractor.hannWindow.size(), 1024u);
    // Exact equality is possible here because the cosine of 0 is exactly 1; the other values pass
    // through rounded float arithmetic.
    EXPECT_EQ(extractor.hannWindow[0], 0.0f);
    EXPECT_FLOAT_EQ(extractor.hannWindow[512], 1.0f);
    EXPECT_FLOAT_EQ(extractor.hannWindow[256], 0.5f);
    EXPECT_FLOAT_EQ(extractor.hannWindow[1], extractor.hannWindow[1023]);

    ASSERT_EQ(extractor.melFilterbankFlat.size(), 100u * 513u);
    // Bin 0 is 0 Hz, the left foot of band 0, where the triangle is still 0.
    EXPECT_EQ(extractor.melFilterbankFlat[0], 0.0f);
    for (std::size_t b = 0; b < 100; ++b) {
        float peak = 0.0f;
        for (std::size_t k = 0; k < 513; ++k) {
            const float w = extractor.melFilterbankFlat[b * 513 + k];
            ASSERT_GE(w, 0.0f) << b << " " << k;
            ASSERT_LE(w, 1.0f) << b << " " << k;
            peak = std::max(peak, w);
        }
        // The lowest bands are the tightest case: band 0 spans roughly 0 to 41 Hz while bins are
        // 23.4 Hz apart, so bin 1 falls inside it. A band missing every bin would always sit on
        // the floor.
        EXPECT_GT(peak, 0.0f) << "band " << b << " has no weight";
    }
    // Every instance shares the same tables.
    LuxTtsMelExtractor other;
    // Comparing addresses, not contents, shows that the storage is shared and not merely equal.
    EXPECT_EQ(other.hannWindow.data(), extractor.hannWindow.data());
    EXPECT_EQ(other.melFilterbankFlat.data(), extractor.melFilterbankFlat.data());
}

// Sections written by testdata/luxtts_mel_reference.py: "signal <n>" with n samples, then
// "frames <count>" with one line of 100 values per frame.
struct LuxTtsMelReferenceCase {
    std::vector<float> signal;
    std::vector<std::vector<double>> frames;
};

std::vector<LuxTtsMelReferenceCase> loadLuxTtsMelReference() {
    const auto path = std::filesystem::path(__FILE__).parent_path() / "testdata" / "luxtts_mel_reference.txt";
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::vector<LuxTtsMelReferenceCase> cases;
    std::string word;
    std::size_t count = 0;
    // A value that cannot be parsed leaves the stream failed, so the next header read ends the
    // loop. A "frames" section belongs to the latest signal; one that comes before any signal is
    // reported as unexpected.
    while (in >> word >> count) {
        if (word == "signal") {
            cases.emplace_back();
            cases.back().signal.resize(count);
            for (float& v : cases.back().signal) in >> v;
        } else if (word == "frames" && !cases.empty()) {
            cases.back().frames.assign(count, std::vector<double>(100));
            for (auto& row : cases.back().frames) {
                for (double& v : row) in >> v;
            }
        } else {
            ADD_FAILURE() << "unexpected section " << word;
            break;
        }
    }
    return cases;
}

TEST(LuxTtsMelExtractor, AgreesWithAnIndependentDoublePrecisionComputation) {
    const auto cases = loadLuxTtsMelReference();
    // The loader reports an unopened file without stopping the test, so this count keeps an empty
    // or short list from passing unnoticed.
    ASSERT_EQ(cases.size(), 2u);
    LuxTtsMelExtractor extractor;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal.size());
        const auto rows = extractor.extract(c.signal);
        ASSERT_EQ(rows.size(), c.frames.size());
        // Two empty lists would satisfy the size check with nothing compared.
        ASSERT_FALSE(rows.empty());
        for (std::size_t f = 0; f < rows.size(); ++f) {
            for (std::size_t b = 0; b < 100; ++b) {
                // On natural logarithms a difference of 2e-4 is a relative error of about 0.02% in
                // the mel value.
                EXPECT_NEAR(rows[f][b], c.frames[f][b], 2e-4) << "frame " << f << " band " << b;
            }
        }
    }
}

TEST(LuxTtsMelExtractor, AFrameIsTheLogOfMelWeightedDftMagnitudes) {
    LuxTtsMelExtractor extractor;
    const auto audio = luxTtsVoiceLike(3000);
    const auto rows = extractor.extract(audio);
    ASSERT_EQ(rows.size(), 12u);
    // Frame 5 starts 5 × 256 samples into the padded signal: input sample 1280 − 512.
    const std::size_t frame = 5;
    std::vector<double> magnitudes(513);
    for (std::size_t k = 0; k < 513; ++k) {
        std::complex<double> sum = 0.0;
        for (std::size_t i = 0; i < 1024; ++i) {
            // The index runs from 768 to 1791, well inside the 3000 samples, so this frame touches
            // no padding. The sum is evaluated left to right, so 1280 + i is formed before 512 is
            // taken off and the unsigned value never wraps.
            const double s = static_cast<double>(audio[frame * 256 + i - 512]) * extractor.hannWindow[i];
            // The product k × i is reduced modulo 1024 first, which changes nothing since the
            // exponential repeats there, but keeps the angle under one turn. For k = 512 and i =
            // 3, 1536 becomes 512, half a turn.
            sum += s * std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(k * i % 1024) / 1024.0);
        }
        magnitudes[k] = std::abs(sum);
    }
    for (std::size_t b = 0; b < 100; ++b) {
        double mel = 0.0;
        for (std::size_t k = 0; k < 513; ++k) mel += extractor.melFilterbankFlat[b * 513 + k] * magnitudes[k];
        EXPECT_NEAR(rows[frame][b], std::log(std::max(mel, 1e-7)), 2e-4) << "band " << b;
    }
}

TEST(LuxTtsMelExtractor, InstancesMadeAtOnceOnSeveralThreadsAgree) {
    const auto audio = luxTtsVoiceLike(2000);
    // Sized before the threads start, so the captured references stay valid and each thread writes
    // only its own element. The results are read after every join.
    std::vector<std::vector<std::vector<float>>> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results) {
        threads.emplace_back([&result, &audio] {
            LuxTtsMelExtractor extractor;
            result = extractor.extract(audio);
        });
    }
    for (auto& t : threads) t.join();
    // (2000 + 128) / 256 truncates to 8. Without this check, four empty results would also agree.
    ASSERT_EQ(results[0].size(), 8u);
    for (const auto& result : results) EXPECT_EQ(result, results[0]);
}

}  // namespace
}  // namespace coravox

/*
 * Checks the generator against a second implementation that runs in a python3 process. One helper
 * turns a seed into printed lines of state and draw, and the main test replays the same seed in
 * C++ and compares both fields line by line. The state must carry over from draw to draw, so one
 * early mismatch also spoils the lines after it. A last test pins the first draw from state 0
 * without needing Python.
 */
#include "engine/foundation/core/split_mix64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/command_output.h"

namespace coravox {
namespace {

// The reference run: the same recurrence in Python's unbounded integers, masked to 64 bits, and
// the draw printed with repr (round-trip exact).
std::vector<std::string> pythonDraws(std::uint64_t seed, int count) {
    // The shell command wraps this text in single quotes, so the script itself must not contain
    // one.
    const std::string script =
        "M=(1<<64)-1\n"
        "s=" + std::to_string(seed) + "\n"
        "for _ in range(" + std::to_string(count) + "):\n"
        "    s=(s+0x9E3779B97F4A7C15)&M\n"
        "    z=s\n"
        "    z=((z^(z>>30))*0xBF58476D1CE4E5B9)&M\n"
        "    z=((z^(z>>27))*0x94D049BB133111EB)&M\n"
        "    z=z^(z>>31)\n"
        "    print(s, repr((z>>11)*2.0**-53))\n";
    const auto output = testsupport::commandOutput("python3 -c '" + script + "'");
    EXPECT_TRUE(output.has_value()) << "python3 did not run";
    std::vector<std::string> lines;
    std::istringstream stream(output.value_or(""));
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

std::string formatted(std::uint64_t state, double value) {
    // Python prints the shortest round-trip form; compare through parsed doubles instead.
    std::ostringstream out;
    out << state;
    return out.str() + " " + std::to_string(value);
}

TEST(SplitMix64, MatchesAnIndependentRunForSeveralSeeds) {
    // The all-ones seed makes the first addition wrap past 64 bits: the state becomes
    // 0x9E3779B97F4A7C14, one less than the increment.
    for (const std::uint64_t seed : {std::uint64_t{0}, std::uint64_t{42}, std::uint64_t{0xFFFFFFFFFFFFFFFFULL},
                                     std::uint64_t{0x0123456789ABCDEFULL}}) {
        SCOPED_TRACE(seed);
        const std::vector<std::string> expected = pythonDraws(seed, 64);
        // Without python3 the list is empty; this assertion then ends the test before any draw is
        // compared.
        ASSERT_EQ(expected.size(), 64u);
        std::uint64_t state = seed;
        for (const std::string& line : expected) {
            const double value = splitMix64NextDouble(state);
            std::istringstream fields(line);
            std::uint64_t expectedState = 0;
            std::string expectedValue;
            fields >> expectedState >> expectedValue;
            EXPECT_EQ(state, expectedState) << formatted(state, value);
            // Exact equality holds because a 53-bit integer times a power of two needs no
            // rounding.
            EXPECT_EQ(value, std::stod(expectedValue)) << line;
            EXPECT_GE(value, 0.0);
            EXPECT_LT(value, 1.0);
        }
    }
}

TEST(SplitMix64, FirstDrawOfSeedZeroUsesTheIncrement) {
    std::uint64_t state = 0;
    const double first = splitMix64NextDouble(state);
    EXPECT_EQ(state, 0x9E3779B97F4A7C15ULL);
    // The published first output of SplitMix64 from state 0 is 0xE220A8397B1DCDAF.
    EXPECT_EQ(first, static_cast<double>(0xE220A8397B1DCDAFULL >> 11) * 0x1.0p-53);
}

}  // namespace
}  // namespace coravox

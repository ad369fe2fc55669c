/*
 * Checks the generator against fixed words for seed 0, against a Python script run as a separate
 * process, and through a standard distribution. The script comparison needs python3 and covers the
 * four state words as well as the outputs, so a seeding error shows apart from a stepping error.
 */
#include "engine/tts-pocket/pocket_tts_seeded_rng.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/command_output.h"

namespace coravox {
namespace {

// Words printed by the reference script, read as hexadecimal.
std::vector<std::uint64_t> pocketRngReference(const std::string& arguments) {
    const auto script = std::filesystem::path(__FILE__).parent_path() / "testdata" / "seeded_noise_reference.py";
    const auto out = testsupport::commandOutput("python3 '" + script.string() + "' " + arguments);
    std::vector<std::uint64_t> words;
    // A failed command gives an empty list, which the caller's size check turns into a test
    // failure.
    if (!out) return words;
    std::istringstream stream(*out);
    std::string word;
    while (stream >> word) words.push_back(std::stoull(word, nullptr, 16));
    return words;
}

TEST(SeededRNGTest, SeedZeroGivesTheKnownStateAndOutputs) {
    SeededRNG rng(0);
    // The state is compared before the first next(), which changes it.
    EXPECT_EQ(rng.state, (std::array<std::uint64_t, 4>{0xE220A8397B1DCDAFULL, 0x6E789E6AA1B965F4ULL,
                                                        0x06C45D188009454FULL, 0xF88BB8A8724C81ECULL}));
    EXPECT_EQ(rng.next(), 0x99EC5F36CB75F2B4ULL);
    EXPECT_EQ(rng.next(), 0xBF6E1F784956452AULL);
    EXPECT_EQ(rng.next(), 0x1A5F849D4933E6E0ULL);
}

// An independent implementation with plain integers masked to 64 bits agrees on the state and
// on a long run of outputs, for seeds at both ends of the range.
TEST(SeededRNGTest, MatchesAnIndependentImplementation) {
    const std::uint64_t seeds[] = {0, 1, 42, 0x0123456789ABCDEFULL, 0xFFFFFFFFFFFFFFFFULL};
    std::string arguments = "outputs 200";
    for (const std::uint64_t seed : seeds) arguments += " " + std::to_string(seed);
    const auto expected = pocketRngReference(arguments);
    // Each seed contributes 4 state words and 200 outputs, 1020 words for the five; seed 42, at
    // index 2, owns words 408 to 611. Asserting the size first keeps the slices below inside the
    // vector.
    ASSERT_EQ(expected.size(), 5u * 204u) << "the reference script did not run";
    for (std::size_t s = 0; s < 5; ++s) {
        SCOPED_TRACE(seeds[s]);
        SeededRNG rng(seeds[s]);
        std::vector<std::uint64_t> actual(rng.state.begin(), rng.state.end());
        for (int i = 0; i < 200; ++i) actual.push_back(rng.next());
        EXPECT_EQ(actual, std::vector<std::uint64_t>(expected.begin() + static_cast<std::ptrdiff_t>(s * 204),
                                                     expected.begin() + static_cast<std::ptrdiff_t>(s * 204 + 204)));
    }
}

TEST(SeededRNGTest, SameSeedRepeatsAndOtherSeedsDiffer) {
    SeededRNG first(7);
    SeededRNG second(7);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(first.next(), second.next());
    EXPECT_EQ(first, second);
    EXPECT_NE(SeededRNG(0).state, SeededRNG(1).state);
}

// The standard library's distributions accept it as a bit generator.
TEST(SeededRNGTest, DrivesStandardDistributions) {
    SeededRNG rng(3);
    std::uniform_int_distribution<int> die(1, 6);
    // Slot 0 stays unused so that a face is its own index.
    std::vector<int> seen(7, 0);
    for (int i = 0; i < 600; ++i) ++seen[die(rng)];
    // A fair die gives about 100 per face in 600 rolls, so 50 leaves wide room for chance.
    for (int face = 1; face <= 6; ++face) EXPECT_GT(seen[face], 50) << face;
}

}  // namespace
}  // namespace coravox

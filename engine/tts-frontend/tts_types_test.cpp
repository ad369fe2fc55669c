/*
 * Pins down the small shared text-to-speech types: the error texts, the recommended voice, the
 * compute-unit presets with their spellings, and the cache folder. The preset tests run each case
 * through the conversions in both directions, to text and back, so a renamed or reordered case
 * shows up here. The cache tests point HOME at a temporary folder before they call ensure(), so
 * the real home folder is not touched.
 */
#include "engine/tts-frontend/tts_types.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/scoped_environment_variable.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using platform::ml::ComputeUnits;
using Preset = TtsComputeUnitPreset;

TEST(TTSErrorTest, DescribesEachCaseWithItsText) {
    struct Case {
        TTSError error;
        std::string description;
    };
    const std::vector<Case> cases{
        {TTSError::downloadFailed("timeout"), "Download failed: timeout"},
        {TTSError::corruptedModel("kokoro"), "Model kokoro is corrupted"},
        {TTSError::modelNotFound("tts"), "Model tts not found"},
        {TTSError::processingFailed(""), "Processing failed: "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.description);
        // what() must carry the same text as errorDescription(), so code that catches the error
        // only as a std::exception still reports the full sentence.
        EXPECT_STREQ(c.error.what(), c.description.c_str());
    }
    EXPECT_EQ(TTSError::modelNotFound("tts").kind(), TTSError::Kind::modelNotFound);
    EXPECT_EQ(TTSError::modelNotFound("tts").message(), "tts");
    EXPECT_EQ(TTSError::modelNotFound("tts"), TTSError::modelNotFound("tts"));
    // Equality takes in the kind as well as the message: both errors here carry "tts" and still
    // differ.
    EXPECT_FALSE(TTSError::modelNotFound("tts") == TTSError::corruptedModel("tts"));
}

TEST(TtsConstantsTest, RecommendsTheHeartVoice) { EXPECT_EQ(TtsConstants::recommendedVoice, "af_heart"); }

TEST(TtsComputeUnitPresetTest, ListsTheCasesWithRawAndCommandLineValuesAndUnits) {
    struct Row {
        Preset preset;
        std::string raw;
        std::string cli;
        // Empty where one setting cannot describe the preset: default_ depends on the host, and
        // aneTailGpu mixes two kinds of units.
        std::optional<ComputeUnits> units;
    };
    const std::vector<Row> table{
        {Preset::default_, "default", "default", std::nullopt},
        {Preset::allAne, "allAne", "all-ane", ComputeUnits::cpuAndNeuralEngine},
        {Preset::cpuAndGpu, "cpuAndGpu", "cpu-and-gpu", ComputeUnits::cpuAndGPU},
        {Preset::cpuOnly, "cpuOnly", "cpu-only", ComputeUnits::cpuOnly},
        {Preset::aneTailGpu, "aneTailGpu", "ane-tail-gpu", std::nullopt},
    };
    const auto cases = allCases<Preset>();
    // Stops the test on a size mismatch, since the loop below indexes cases by the table's
    // positions. The rows must therefore stand in the order in which allCases lists the presets.
    ASSERT_EQ(cases.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Row& row = table[i];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(cases[i], row.preset);
        EXPECT_EQ(rawValue(row.preset), row.raw);
        EXPECT_EQ(cliValue(row.preset), row.cli);
        EXPECT_EQ(uniformUnits(row.preset), row.units);
        EXPECT_EQ(fromRaw<Preset>(row.raw), row.preset);
        EXPECT_EQ(ttsComputeUnitPresetFromCliValue(row.cli), row.preset);
    }
}

// Raw values are case-sensitive and separate from the command-line spellings: "all-ane" is a valid
// word for ttsComputeUnitPresetFromCliValue but no raw value.
TEST(TtsComputeUnitPresetTest, RawValuesMatchExactly) {
    EXPECT_EQ(fromRaw<Preset>("allAne"), Preset::allAne);
    EXPECT_EQ(fromRaw<Preset>("AllAne"), std::nullopt);
    EXPECT_EQ(fromRaw<Preset>("all-ane"), std::nullopt);
}

TEST(TtsComputeUnitPresetTest, ReadsCommandLineWordsInAnyCaseButUntrimmed) {
    // Besides the hyphenated values there are aliases such as "gpu", "ane" and "M5". The joined
    // spellings "cpuonly", "cpuandgpu" and "anetailgpu" are accepted, yet "allAne" is not, so a
    // raw value cannot be passed as a command-line word in general.
    const std::vector<std::pair<std::string, std::optional<Preset>>> cases{
        {"GPU", Preset::cpuAndGpu},
        {"gpu", Preset::cpuAndGpu},
        {"CpuAndGpu", Preset::cpuAndGpu},
        {"M5", Preset::aneTailGpu},
        {"anetailgpu", Preset::aneTailGpu},
        {"Neural-Engine", Preset::allAne},
        {"ane", Preset::allAne},
        {"CPU", Preset::cpuOnly},
        {"cpuonly", Preset::cpuOnly},
        {"DEFAULT", Preset::default_},
        {" gpu", std::nullopt},
        {"gpu ", std::nullopt},
        {"all_ane", std::nullopt},
        {"allAne", std::nullopt},
        {"", std::nullopt},
        {"CPU-ONLY", Preset::cpuOnly},
        // Full case mapping: a capital I with a dot becomes "i" and a combining dot, not a bare "i".
        {"ANETA\u0130LGPU", std::nullopt},
    };
    for (const auto& [word, preset] : cases) {
        SCOPED_TRACE(word);
        EXPECT_EQ(ttsComputeUnitPresetFromCliValue(word), preset);
    }
}

TEST(TtsCacheDirectoryTest, CreatesTheFolderUnderHomeOnceAndThenFindsIt) {
    testsupport::TempDir home;
    // Declared after home, so it is destroyed first, while the temporary folder still exists.
    testsupport::ScopedEnvironmentVariable variable("HOME", home.path().string());
    const fs::path expected = home.path() / ".cache" / "coravox";

    EXPECT_EQ(TtsCacheDirectory::ensure(), expected);
    ASSERT_TRUE(fs::is_directory(expected));

    // A file left inside shows that the second call made nothing anew.
    testsupport::writeFile(expected / "marker", "kept");
    EXPECT_EQ(TtsCacheDirectory::ensure(), expected);
    EXPECT_EQ(testsupport::readFile(expected / "marker"), "kept");
}

TEST(TtsCacheDirectoryTest, TakesAnyExistingEntryAsPresent) {
    testsupport::TempDir home;
    testsupport::ScopedEnvironmentVariable variable("HOME", home.path().string());
    // Nothing here creates ".cache" beforehand; the test relies on writeFile to make the parent
    // folder.
    testsupport::writeFile(home.path() / ".cache" / "coravox", "not a folder");

    // ensure() looks only for an existing entry, not for a folder: it returns the path and leaves
    // the plain file as it was. A caller learns of the clash when it first writes below that path.
    EXPECT_EQ(TtsCacheDirectory::ensure(), home.path() / ".cache" / "coravox");
    EXPECT_TRUE(fs::is_regular_file(home.path() / ".cache" / "coravox"));
}

TEST(TtsCacheDirectoryTest, PassesTheCreationErrorOn) {
    testsupport::TempDir home;
    testsupport::ScopedEnvironmentVariable variable("HOME", home.path().string());
    // A plain file where ".cache" should be stops the creation, for root too.
    testsupport::writeFile(home.path() / ".cache", "in the way");

    // The error from the file system reaches the caller unchanged rather than being turned into a
    // path that does not exist.
    EXPECT_THROW(TtsCacheDirectory::ensure(), fs::filesystem_error);
    EXPECT_TRUE(fs::is_regular_file(home.path() / ".cache"));
}

}  // namespace
}  // namespace coravox

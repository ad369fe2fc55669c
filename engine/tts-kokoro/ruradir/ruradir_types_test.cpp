/*
 * Pins down the strings and mappings that the variant and error types expose, since folders on
 * disk, remote paths and user-facing messages depend on their exact text. Table-driven cases
 * compare each variant with its raw value, repository and folder, and each error factory with its
 * kind and description. Payload fields get separate checks, because a correct description does not
 * prove that they were stored.
 */
#include "engine/tts-kokoro/ruradir/ruradir_types.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace coravox {
namespace {

TEST(RuradirVariantTest, RawValuesRepositoriesAndFolders) {
    struct Case {
        RuradirVariant variant;
        const char* raw;
        Repo repo;
        const char* folder;
    };
    const std::vector<Case> cases{
        {RuradirVariant::int8, "int8", Repo::ruradirInt8, "ruradir-8m-coreml/int8"},
        {RuradirVariant::fp32, "fp32", Repo::ruradirFp32, "ruradir-8m-coreml/fp32"},
    };
    const auto all = allCases<RuradirVariant>();
    // Fatal on a mismatch, because the loop below indexes the listed variants by the size of the
    // case table.
    ASSERT_EQ(all.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.raw);
        // Also fixes the listing order: the table has int8 first, so swapping the two enum cases
        // fails here.
        EXPECT_EQ(all[i], c.variant);
        EXPECT_EQ(rawValue(c.variant), c.raw);
        // A string view compared with a C string compares characters, not addresses.
        EXPECT_EQ(subdirectory(c.variant), c.raw);
        EXPECT_EQ(repo(c.variant), c.repo);
        // Both variants share one remote path while their local folders differ, so the two can be
        // installed side by side without overwriting each other.
        EXPECT_EQ(remotePath(repo(c.variant)), "Quarnel/ruradir-8m-coreml");
        EXPECT_EQ(folderName(repo(c.variant)), c.folder);
    }
}

// The rejected inputs are near misses: other letter case, an unlisted precision, empty text and a
// leading space. They show that the lookup neither folds case nor trims, so a caller has to
// normalize user input first.
TEST(RuradirVariantTest, OnlyTheExactRawValuesMakeAVariant) {
    const std::vector<std::pair<std::string, std::optional<RuradirVariant>>> cases{
        {"int8", RuradirVariant::int8}, {"fp32", RuradirVariant::fp32}, {"INT8", std::nullopt},
        {"FP32", std::nullopt},         {"fp16", std::nullopt},         {"", std::nullopt},
        {" int8", std::nullopt},
    };
    for (const auto& [raw, variant] : cases) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(ruradirVariant(raw), variant);
    }
}

TEST(RuradirErrorTest, DescriptionsAndPayloads) {
    struct Case {
        // The error's constructor is private and there is no default one, so each row has to start
        // from a factory call.
        RuradirError error;
        RuradirError::Kind kind;
        std::string description;
    };
    const std::vector<Case> cases{
        {RuradirError::downloadFailed("offline"), RuradirError::Kind::downloadFailed,
         "Ruradir model download failed: offline"},
        {RuradirError::modelFileNotFound("RuradirAcoustic.mlmodelc"), RuradirError::Kind::modelFileNotFound,
         "Ruradir model file not found: RuradirAcoustic.mlmodelc"},
        {RuradirError::corruptedModel("RuradirText.mlmodelc", "bad header"), RuradirError::Kind::corruptedModel,
         "Ruradir model RuradirText.mlmodelc failed to load: bad header"},
        {RuradirError::unsupportedComputeUnits("all"), RuradirError::Kind::unsupportedComputeUnits,
         "Ruradir does not support compute units all: the LSTMs abort on the GPU. Use .cpuOnly or "
         ".cpuAndNeuralEngine."},
        {RuradirError::inputProcessingFailed("no speakable phonemes in input"),
         RuradirError::Kind::inputProcessingFailed,
         "Ruradir input processing failed: no speakable phonemes in input"},
        {RuradirError::durationOverflow(4001, 4000), RuradirError::Kind::durationOverflow,
         "Predicted duration 4001 frames exceeds the model limit (4000); shorten the input."},
        {RuradirError::predictionFailed("missing output 'd'"), RuradirError::Kind::predictionFailed,
         "Ruradir CoreML prediction failed: missing output 'd'"},
        {RuradirError::notInitialized(), RuradirError::Kind::notInitialized,
         "Ruradir backend is not initialized; call initialize() first."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(c.error.kind(), c.kind);
        EXPECT_EQ(c.error.errorDescription(), c.description);
        // Compares the text behind the two pointers; a plain equality check would compare
        // addresses. This also ties what() to the same wording as errorDescription().
        EXPECT_STREQ(c.error.what(), c.description.c_str());
    }
    // Two different strings go in, so swapping the name and the underlying reason would be caught.
    const RuradirError corrupted = RuradirError::corruptedModel("RuradirText.mlmodelc", "bad header");
    EXPECT_EQ(corrupted.name(), "RuradirText.mlmodelc");
    EXPECT_EQ(corrupted.underlying(), "bad header");
    // 12345678901 is above the largest unsigned 32-bit value, 4294967295, so narrowing the count
    // to 32 bits on the way to the field or the text would change the result.
    const RuradirError overflow = RuradirError::durationOverflow(12345678901, 4000);
    EXPECT_EQ(overflow.frames(), 12345678901);
    EXPECT_EQ(overflow.maxFrames(), 4000);
    EXPECT_EQ(overflow.errorDescription(),
              "Predicted duration 12345678901 frames exceeds the model limit (4000); shorten the input.");
    // The payload is the bare argument, without the prefix that the description adds.
    EXPECT_EQ(RuradirError::downloadFailed("offline").message(), "offline");
}

}  // namespace
}  // namespace coravox

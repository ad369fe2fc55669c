/*
 * Pins down how chunk sizes map to repositories and folders, and how metadata files become
 * configurations. The reader tests write JSON text to a temporary file, construct a configuration
 * from its path and compare the whole record with an expected one, so a member changed by accident
 * shows as well. The English reader starts from fixed defaults, while the multilingual one derives
 * some defaults from other members. Further tests follow language codes through the prompt lookup
 * and check which error each kind of bad file raises.
 */
#include "engine/streaming/nemotron/nemotron_streaming_config.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/foundation/core/asr_error.h"
#include "platform/files/file_error.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so the folder and the file counter start afresh
// every time.
class NemotronMetadataTest : public ::testing::Test {
protected:
    // The counter rises before use, giving metadata1.json, metadata2.json and so on, so no file of
    // a test overwrites another.
    fs::path write(const std::string& json) {
        const fs::path file = temp.path() / ("metadata" + std::to_string(++files) + ".json");
        testsupport::writeFile(file, json);
        return file;
    }

    testsupport::TempDir temp;
    int files = 0;
};

TEST(NemotronChunkSizeTest, CasesRepositoriesAndFolders) {
    struct Row {
        NemotronChunkSize size;
        std::int64_t ms;
        Repo repository;
        std::string subdirectory;
    };
    const Row rows[] = {
        {NemotronChunkSize::ms2240, 2240, Repo::nemotronStreaming2240, "nemotron_coreml_2240ms"},
        {NemotronChunkSize::ms1120, 1120, Repo::nemotronStreaming1120, "nemotron_coreml_1120ms"},
        {NemotronChunkSize::ms560, 560, Repo::nemotronStreaming560, "nemotron_coreml_560ms"},
    };
    const auto cases = allCases<NemotronChunkSize>();
    // The assertion stops the test before rows[i] could run past the table; a new chunk size
    // therefore needs a row here, in the order allCases lists it.
    ASSERT_EQ(cases.size(), std::size(rows));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.ms);
        EXPECT_EQ(cases[i], row.size);
        EXPECT_EQ(rawValue(row.size), row.ms);
        EXPECT_EQ(fromRaw<NemotronChunkSize>(row.ms), row.size);
        EXPECT_EQ(repo(row.size), row.repository);
        EXPECT_EQ(subdirectory(row.size), row.subdirectory);
        // The repository's folder inside the hub repository is the chunk size's.
        EXPECT_EQ(subPath(row.repository), row.subdirectory);
    }
    // A number that is no chunk size gives no value, not the nearest size.
    EXPECT_EQ(fromRaw<NemotronChunkSize>(1000), std::nullopt);
}

TEST(NemotronStreamingConfigTest, BuiltInValuesDescribeThe2240msModels) {
    const NemotronStreamingConfig config;
    EXPECT_EQ(config.sampleRate, 16000);
    EXPECT_EQ(config.melFeatures, 128);
    EXPECT_EQ(config.chunkMelFrames, 224);
    EXPECT_EQ(config.chunkMs, 2240);
    EXPECT_EQ(config.preEncodeCache, 9);
    EXPECT_EQ(config.totalMelFrames, 233);
    EXPECT_EQ(config.vocabSize, 1024);
    EXPECT_EQ(config.blankIdx, 1024);
    EXPECT_EQ(config.encoderDim, 1024);
    EXPECT_EQ(config.decoderHidden, 640);
    EXPECT_EQ(config.decoderLayers, 2);
    EXPECT_EQ(config.cacheChannelShape, (std::vector<std::int64_t>{1, 24, 70, 1024}));
    EXPECT_EQ(config.cacheTimeShape, (std::vector<std::int64_t>{1, 24, 1024, 8}));
    // 224 mel frames × 160 samples = 35 840.
    EXPECT_EQ(config.chunkSamples(), 35840);

    const NemotronMultilingualStreamingConfig multilingual;
    EXPECT_EQ(multilingual.chunkMelFrames, 112);
    EXPECT_EQ(multilingual.totalMelFrames, 121);
    EXPECT_EQ(multilingual.vocabSize, 13087);
    EXPECT_EQ(multilingual.blankIdx, 13087);
    EXPECT_EQ(multilingual.cacheChannelShape, (std::vector<std::int64_t>{1, 24, 56, 1024}));
    EXPECT_EQ(multilingual.promptDictionary, (std::map<std::string, std::int64_t>{{"auto", 101}}));
    EXPECT_TRUE(multilingual.langTagTokenIds.empty());
    EXPECT_EQ(multilingual.numPrompts, 128);
    EXPECT_EQ(multilingual.defaultPromptId, 101);
    // 112 mel frames × 160 samples = 17 920.
    EXPECT_EQ(multilingual.chunkSamples(), 17920);
}

TEST_F(NemotronMetadataTest, EnglishMembersAndTheirDefaults) {
    // The reader's defaults: the 1120 ms geometry.
    NemotronStreamingConfig readerDefaults;
    // The other members keep their built-in values, so the channel cache shape still has 70 in its
    // third place.
    readerDefaults.chunkMelFrames = 112;
    readerDefaults.chunkMs = 1120;
    readerDefaults.totalMelFrames = 121;

    // Each value differs from the reader's default, so a key that is not read shows up in the
    // comparison.
    NemotronStreamingConfig everyKey;
    everyKey.sampleRate = 8000;
    everyKey.melFeatures = 80;
    everyKey.chunkMelFrames = 56;
    everyKey.chunkMs = 560;
    everyKey.preEncodeCache = 4;
    everyKey.totalMelFrames = 60;
    everyKey.vocabSize = 500;
    everyKey.blankIdx = 500;
    everyKey.encoderDim = 256;
    everyKey.decoderHidden = 320;
    everyKey.decoderLayers = 1;
    everyKey.cacheChannelShape = {1, 2, 3};
    everyKey.cacheTimeShape = {4, 5};

    // Each expectation starts from a fresh copy of the reader's defaults, so a row states just
    // what its file changes.
    const auto with = [&](const std::function<void(NemotronStreamingConfig&)>& change) {
        NemotronStreamingConfig config = readerDefaults;
        change(config);
        return config;
    };
    struct Row {
        std::string json;
        NemotronStreamingConfig expected;
    };
    // A number with a zero fraction counts as an integer, so 224.0 is taken and 224.5 is not. It
    // moves chunkMelFrames alone: chunkMs stays 1120 and totalMelFrames 121, as the English reader
    // derives neither. One bad element rejects a whole shape, whereas an empty array is a usable
    // value and replaces the default.
    const Row rows[] = {
        {"{}", readerDefaults},
        {R"({"sample_rate": 8000, "mel_features": 80, "chunk_mel_frames": 56, "chunk_ms": 560,
             "pre_encode_cache": 4, "total_mel_frames": 60, "vocab_size": 500, "blank_idx": 500,
             "encoder_dim": 256, "decoder_hidden": 320, "decoder_layers": 1,
             "cache_channel_shape": [1, 2, 3], "cache_time_shape": [4, 5], "unknown": "ignored"})",
         everyKey},
        {R"({"chunk_mel_frames": "224"})", readerDefaults},
        {R"({"chunk_mel_frames": 224.0})", with([](auto& c) { c.chunkMelFrames = 224; })},
        {R"({"chunk_mel_frames": 224.5})", readerDefaults},
        {R"({"chunk_mel_frames": true, "vocab_size": null})", readerDefaults},
        {R"({"blank_idx": -3})", with([](auto& c) { c.blankIdx = -3; })},  // not range-checked
        {R"({"blank_idx": 18446744073709551615})", readerDefaults},  // beyond 64 bits
        {R"({"cache_channel_shape": [1, "2", 3], "cache_time_shape": [1.5]})", readerDefaults},
        {R"({"cache_channel_shape": [], "cache_time_shape": {"a": 1}})",
         with([](auto& c) { c.cacheChannelShape = {}; })},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        EXPECT_EQ(NemotronStreamingConfig(write(row.json)), row.expected);
    }
}

TEST_F(NemotronMetadataTest, MultilingualMembersAndTheirDerivedDefaults) {
    struct Row {
        std::string json;
        std::function<void(NemotronMultilingualStreamingConfig&)> expect;
    };
    // Each function changes a built-in record into the expected one, and an empty function means
    // the file has no effect. An empty object gives the built-in record again because the derived
    // defaults agree with it: 112 × 10 = 1120, 112 + 9 = 121, and a blank equal to the vocabulary
    // size.
    const Row rows[] = {
        {"{}", [](auto&) {}},
        {R"({"chunk_mel_frames": 56})",
         [](auto& c) {
             c.chunkMelFrames = 56;
             c.chunkMs = 560;
             // 56 + 9 frames; the length in milliseconds is 56 × 10.
             c.totalMelFrames = 65;
         }},
        // The total's default adds the constant 9, whatever the pre-encode cache.
        {R"({"chunk_mel_frames": 20, "pre_encode_cache": 2})",
         [](auto& c) {
             c.chunkMelFrames = 20;
             c.chunkMs = 200;
             c.totalMelFrames = 29;
             c.preEncodeCache = 2;
         }},
        {R"({"vocab_size": 5000})",
         [](auto& c) {
             c.vocabSize = 5000;
             // The blank follows the vocabulary size unless the file names its own. The string
             // "5000" below is no value, so there both stay 13087.
             c.blankIdx = 5000;
         }},
        {R"({"blank_idx": 7})", [](auto& c) { c.blankIdx = 7; }},
        {R"({"vocab_size": "5000"})", [](auto&) {}},
        {R"({"lang_tag_token_ids": [5, 5, 9], "num_prompts": 4, "default_prompt_id": 2})",
         [](auto& c) {
             // The ids go into a set, so the repeated 5 is kept once.
             c.langTagTokenIds = {5, 9};
             c.numPrompts = 4;
             c.defaultPromptId = 2;
         }},
        {R"({"lang_tag_token_ids": [5, "9"]})", [](auto&) {}},
        {R"({"prompt_dictionary": {"en": "x"}})", [](auto&) {}},
        {R"({"prompt_dictionary": {"en": 3, "cs": 4.0}})",
         [](auto& c) { c.promptDictionary = {{"en", 3}, {"cs", 4}}; }},
        {R"({"prompt_dictionary": [1]})", [](auto&) {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        NemotronMultilingualStreamingConfig expected;
        row.expect(expected);
        EXPECT_EQ(NemotronMultilingualStreamingConfig(write(row.json)), expected);
    }
}

TEST(NemotronMultilingualPromptTest, LanguageCodesFindTheirPrompt) {
    NemotronMultilingualStreamingConfig config;
    config.defaultPromptId = 101;
    // "cs_CZ" and "de-at" are deliberately not in language-REGION form: they can be found as given
    // or after the underscore step, but not by the case-folding steps.
    config.promptDictionary = {{"auto", 101}, {"en", 3}, {"pt-BR", 9}, {"zh", 20}, {"zh-HANT-TW", 21},
                               {"cs_CZ", 30}, {"de-at", 40}};
    struct Row {
        std::optional<std::string> language;
        std::int64_t prompt;
    };
    // "EN_us" is tried as "EN_us", "EN-us", "en-US" and then "en", which gives 3. "zh-hant-tw" is
    // cut once, into "zh" and "hant-tw", so the folded key is "zh-HANT-TW". "en-" leaves a single
    // piece and skips the region step, and "-" leaves none, which goes straight to the default.
    const Row rows[] = {
        {std::nullopt, 101},
        {"", 101},
        {"xx", 101},
        {"auto", 101},
        {"en", 3},
        {"EN_us", 3},        // through the lower-cased first piece
        {"EN-gb", 3},
        {"pt_br", 9},        // "_" made "-", then language-REGION
        {"PT-br", 9},
        {"-en", 3},          // the empty first piece is dropped
        {"en-", 3},
        {"zh-hant-tw", 21},  // language-REGION wins over the first piece
        {"zh-x", 20},
        {"cs_CZ", 30},       // the code as given comes first
        {"cs-CZ", 101},      // no further folding than the steps make
        {"de-at", 40},
        {"de_at", 40},
        {"DE-at", 101},      // "de-AT" is not a key, and neither is "de"
        {"-", 101},
        {"--", 101},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.language.value_or("<absent>"));
        EXPECT_EQ(config.promptId(row.language), row.prompt);
    }
    // "auto" means nothing of its own: without the key it finds the default like any code.
    config.promptDictionary = {{"en", 3}};
    // A default other than 101 tells the fallback apart from the number "auto" had in the
    // dictionary.
    config.defaultPromptId = 7;
    EXPECT_EQ(config.promptId("auto"), 7);
    EXPECT_EQ(config.promptId(std::nullopt), 7);
}

TEST_F(NemotronMetadataTest, BadFilesFail) {
    // Returns the message of the ASRError that the read throws, or a fixed text if nothing is
    // thrown. Another exception type is not caught here and fails the test.
    const auto processingFailure = [](const std::function<void()>& read) -> std::string {
        try {
            read();
        } catch (const ASRError& error) {
            EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed);
            return error.message();
        }
        return "no ASRError";
    };
    const std::string deep = std::string(300, '[') + std::string(300, ']');
    // 257 levels counting the outer object. The top level is an object and an array under this key
    // would be ignored, so the nesting bound alone can refuse it.
    const std::string deepMember = "{\"prompt_dictionary\": " + std::string(256, '[') + std::string(256, ']') + "}";
    for (const std::string& json : {std::string("[1, 2]"), std::string("7"), std::string("\"text\""),
                                    std::string("null"), std::string(R"({"chunk_mel_frames": 1e309})"),
                                    std::string(R"({"lang_tag_token_ids": [-1e400]})"), deep, deepMember}) {
        SCOPED_TRACE(json.substr(0, 60));
        const fs::path file = write(json);
        // The braces matter: with parentheses the statement would declare a default-built variable
        // called file and read nothing.
        EXPECT_EQ(processingFailure([&] { NemotronStreamingConfig{file}; }), "Invalid metadata.json format");
        EXPECT_EQ(processingFailure([&] { NemotronMultilingualStreamingConfig{file}; }),
                  "Invalid multilingual metadata.json format");
    }
    // A chunk whose sample count would not fit 64 bits.
    const fs::path huge = write(R"({"chunk_mel_frames": 9000000000000000000})");
    // The number itself fits 64 bits, but 160 times it does not: the largest accepted value is 57
    // 646 075 230 342 348.
    EXPECT_EQ(processingFailure([&] { NemotronStreamingConfig{huge}; }),
              "metadata.json chunk_mel_frames 9000000000000000000 is out of range");
    EXPECT_EQ(processingFailure([&] { NemotronMultilingualStreamingConfig{huge}; }),
              "metadata.json chunk_mel_frames 9000000000000000000 is out of range");

    const fs::path broken = write("{\"sample_rate\": ");
    // Cut-off text is a syntax error, which passes through unchanged instead of becoming an
    // ASRError.
    EXPECT_THROW(NemotronStreamingConfig{broken}, nlohmann::json::parse_error);
    EXPECT_THROW(NemotronMultilingualStreamingConfig{broken}, nlohmann::json::parse_error);
    // Reading the file comes before parsing, so a missing file gives the platform's file error.
    EXPECT_THROW(NemotronStreamingConfig{temp.path() / "missing.json"}, platform::FileError);
}

}  // namespace
}  // namespace coravox

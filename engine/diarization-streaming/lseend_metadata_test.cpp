#include "engine/diarization-streaming/lseend_metadata.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/diarization-streaming/lseend_error.h"
#include "engine/diarization-streaming/testing/toy_lseend_model.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using lseendtest::configJson;
using lseendtest::toyMetadata;

TEST(LSEENDMetadataTest, SnakeCaseAndExactNamesDecodeAlike) {
    const LSEENDMetadata expected = toyMetadata();
    const LSEENDMetadata snake = LSEENDMetadata::decode(configJson(expected, true));
    const LSEENDMetadata exact = LSEENDMetadata::decode(configJson(expected, false));
    EXPECT_EQ(snake, expected);
    EXPECT_EQ(exact, expected);
    EXPECT_FLOAT_EQ(snake.frameDurationSeconds, 0.1f);
    EXPECT_EQ(snake.encNLayers, 2);
    EXPECT_EQ(snake.maxNspks, 4);
}

TEST(LSEENDMetadataTest, EachMemberIsRequiredAndExtraMembersAreIgnored) {
    const nlohmann::ordered_json full = nlohmann::ordered_json::parse(configJson(toyMetadata(), true));
    for (const auto& [key, value] : full.items()) {
        SCOPED_TRACE(key);
        nlohmann::ordered_json partial = full;
        partial.erase(key);
        const auto error =
            testsupport::thrownBy<LSEENDMetadataDecodingError>([&] { LSEENDMetadata::decode(partial.dump()); });
        EXPECT_EQ(error.kind(), LSEENDMetadataDecodingError::Kind::keyNotFound);
        EXPECT_EQ(error.key(), convertFromSnakeCase(key));
    }
    nlohmann::ordered_json extra = full;
    extra["model_family"] = "ls-eend";
    extra["dropout"] = 0.1;
    EXPECT_EQ(LSEENDMetadata::decode(extra.dump()), toyMetadata());
}

TEST(LSEENDMetadataTest, WrongTypesAndNonJsonFail) {
    struct Row {
        std::string member;
        nlohmann::json value;
    };
    const Row rows[] = {
        {"chunk_size", "ten"}, {"n_mels", 8.5}, {"frame_duration_seconds", "0.1"}, {"n_heads", nullptr}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.member);
        nlohmann::ordered_json object = nlohmann::ordered_json::parse(configJson(toyMetadata(), true));
        object[row.member] = row.value;
        const auto error =
            testsupport::thrownBy<LSEENDMetadataDecodingError>([&] { LSEENDMetadata::decode(object.dump()); });
        EXPECT_EQ(error.kind(), LSEENDMetadataDecodingError::Kind::typeMismatch);
        EXPECT_EQ(error.key(), convertFromSnakeCase(row.member));
    }
    // An integral number written with a fraction part still reads as the integer.
    nlohmann::ordered_json integral = nlohmann::ordered_json::parse(configJson(toyMetadata(), true));
    integral["chunk_size"] = 10.0;
    EXPECT_EQ(LSEENDMetadata::decode(integral.dump()).chunkSize, 10);

    for (const std::string text : {"not json", "{\"chunk_size\": 10", ""}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(testsupport::thrownBy<LSEENDMetadataDecodingError>([&] { LSEENDMetadata::decode(text); }).kind(),
                  LSEENDMetadataDecodingError::Kind::dataCorrupted);
    }
    EXPECT_EQ(testsupport::thrownBy<LSEENDMetadataDecodingError>([] { LSEENDMetadata::decode("[1, 2]"); }).kind(),
              LSEENDMetadataDecodingError::Kind::typeMismatch);
}

TEST(LSEENDMetadataTest, SnakeCaseConversion) {
    const std::pair<std::string, std::string> rows[] = {
        {"enc_n_layers", "encNLayers"},
        {"max_nspks", "maxNspks"},
        {"chunk_size", "chunkSize"},
        {"chunkSize", "chunkSize"},
        {"subsampling", "subsampling"},
        {"_private_name_", "_privateName_"},
        {"__x", "__x"},
        {"ALL_CAPS", "allCaps"},
        {"a__b", "aB"},
        {"Upper", "Upper"},
        {"___", "___"},
        {"", ""},
    };
    for (const auto& [name, expected] : rows) EXPECT_EQ(convertFromSnakeCase(name), expected) << name;
}

TEST(LSEENDMetadataTest, DerivedSizes) {
    LSEENDMetadata m = toyMetadata();
    m.chunkSize = 10;
    m.subsampling = 10;
    m.contextSize = 7;
    EXPECT_EQ(m.melFrames(), 105);
    m.nUnits = 256;
    m.nHeads = 4;
    EXPECT_EQ(m.headDim(), 64);
    m.nUnits = 10;
    m.nHeads = 3;
    EXPECT_EQ(m.headDim(), 3);
    const std::pair<std::int64_t, std::int64_t> ffts[] = {{1, 1},      {200, 256}, {400, 512}, {512, 512},
                                                          {513, 1024}, {0, 0},     {-4, 0}};
    for (const auto& [win, fft] : ffts) {
        m.winLength = win;
        EXPECT_EQ(m.nFFT(), fft) << win;
    }
}

TEST(LSEENDMetadataTest, EncodingWritesTheFieldsInOrderAndRoundTrips) {
    const LSEENDMetadata m = toyMetadata();
    const nlohmann::ordered_json encoded = nlohmann::ordered_json::parse(m.encode());
    std::vector<std::string> keys;
    for (const auto& [key, value] : encoded.items()) keys.push_back(key);
    const std::vector<std::string> expected{
        "chunkSize",  "frameDurationSeconds", "maxSpeakers", "sampleRate", "maxNspks", "hopLength", "winLength",
        "nMels",      "contextSize",          "subsampling", "convDelay",  "nUnits",   "nHeads",    "encNLayers",
        "decNLayers", "convKernelSize"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(LSEENDMetadata::decode(m.encode()), m);
}

TEST(LSEENDMetadataTest, TheRecordIsReadFromTheCreatorDefinedConfig) {
    for (const bool snake : {true, false}) {
        lseendtest::ToyLSEENDOptions options;
        options.snakeCaseConfig = snake;
        EXPECT_EQ(LSEENDMetadata::read(lseendtest::toyDescription(toyMetadata(), options)), toyMetadata());
    }
    const std::string noConfig[] = {
        "",                    // no creator-defined entry at all
        "{}",                  // no "config"
        "{\"config\": 12}",    // "config" not a text
        "{\"other\": \"x\"}",  // another entry only
        "[\"config\"]",        // not a map
        "not json",            // not a map either
    };
    for (const std::string& creatorDefined : noConfig) {
        SCOPED_TRACE(creatorDefined);
        lseendtest::ToyLSEENDOptions options;
        options.creatorDefined = creatorDefined;
        const auto error = testsupport::thrownBy<LSEENDError>(
            [&] { LSEENDMetadata::read(lseendtest::toyDescription(toyMetadata(), options)); });
        EXPECT_EQ(error, LSEENDError::initializationFailed("No `config` found in model metadata"));
    }
    // A "config" text that does not decode fails with the decoder's own error.
    lseendtest::ToyLSEENDOptions broken;
    broken.creatorDefined = nlohmann::json{{"config", "{\"chunk_size\": 1}"}}.dump();
    EXPECT_EQ(testsupport::thrownBy<LSEENDMetadataDecodingError>([&] {
                  LSEENDMetadata::read(lseendtest::toyDescription(toyMetadata(), broken));
              }).kind(),
              LSEENDMetadataDecodingError::Kind::keyNotFound);
}

TEST(LSEENDErrorTest, CasesCarryTheirMessageOnly) {
    const LSEENDError error = LSEENDError::invalidInputSize("Input size mismatch: new=3 expected=4");
    EXPECT_EQ(error.kind(), LSEENDError::Kind::invalidInputSize);
    EXPECT_EQ(error.message(), "Input size mismatch: new=3 expected=4");
    EXPECT_STREQ(error.what(), "LSEENDError.invalidInputSize(\"Input size mismatch: new=3 expected=4\")");
    EXPECT_STREQ(LSEENDError::notInitialized().what(), "LSEENDError.notInitialized");
    EXPECT_TRUE(LSEENDError::notInitialized().message().empty());
    EXPECT_NE(LSEENDError::inferenceFailed("x"), LSEENDError::initializationFailed("x"));
}

}  // namespace
}  // namespace coravox

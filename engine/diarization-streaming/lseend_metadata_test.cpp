/*
 * Pins how the LS-EEND configuration record is decoded from JSON, encoded back and read out of a
 * model description, which error each bad record gives, and how its derived sizes come out. Nearly
 * every record test takes the toy record, writes it as JSON, alters or removes members and decodes
 * the result. Failures are compared by kind and by the field they name, in camel case even where
 * the JSON key was in snake case. A last test fixes the text and equality of the LSEENDError
 * cases.
 */
#include "engine/diarization-streaming/lseend_metadata.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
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
    // The equalities above compare against the toy helper itself, so these literals tie three of
    // the decoded fields to known numbers.
    EXPECT_FLOAT_EQ(snake.frameDurationSeconds, 0.1f);
    EXPECT_EQ(snake.encNLayers, 2);
    EXPECT_EQ(snake.maxNspks, 4);
}

TEST(LSEENDMetadataTest, EachMemberIsRequiredAndExtraMembersAreIgnored) {
    const nlohmann::ordered_json full = nlohmann::ordered_json::parse(configJson(toyMetadata(), true));
    // Removes one member at a time from an otherwise complete record, so the reported key can only
    // be the removed one. Erasing "chunk_size" must report "chunkSize".
    for (const auto& [key, value] : full.items()) {
        SCOPED_TRACE(key);
        nlohmann::ordered_json partial = full;
        partial.erase(key);
        const auto error =
            testsupport::thrownBy<LSEENDMetadataDecodingError>([&] { LSEENDMetadata::decode(partial.dump()); });
        EXPECT_EQ(error.kind(), LSEENDMetadataDecodingError::Kind::keyNotFound);
        EXPECT_EQ(error.key(), convertFromSnakeCase(key));
    }
    // Members the record does not know are skipped whatever their type, here a text and a number,
    // so a configuration with additional settings still decodes.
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
    // Each value has a JSON type or form its field cannot take. A member that is present but null
    // counts as a wrong type, not as a missing key, and 8.5 is refused for an integer rather than
    // rounded.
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
    // The double is written out as "10.0", so the decoder meets a number with a fraction part,
    // unlike the 8.5 above, which has no integer value.
    integral["chunk_size"] = 10.0;
    EXPECT_EQ(LSEENDMetadata::decode(integral.dump()).chunkSize, 10);

    // Text that cannot be parsed, including a truncated object and an empty text, is corrupted
    // data. Valid JSON that is not an object, such as the array below, is a type mismatch instead.
    for (const std::string text : {"not json", "{\"chunk_size\": 10", ""}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(testsupport::thrownBy<LSEENDMetadataDecodingError>([&] { LSEENDMetadata::decode(text); }).kind(),
                  LSEENDMetadataDecodingError::Kind::dataCorrupted);
    }
    EXPECT_EQ(testsupport::thrownBy<LSEENDMetadataDecodingError>([] { LSEENDMetadata::decode("[1, 2]"); }).kind(),
              LSEENDMetadataDecodingError::Kind::typeMismatch);
}

// The toy record in snake case with some members replaced by literal JSON texts.
std::string lseendRecordWith(const std::vector<std::pair<std::string, std::string>>& members) {
    // The literal texts are spliced in after serialising because a JSON value could not carry them
    // unchanged: 1e309 fits no double, and "10.0" must keep its spelling. Each member first gets a
    // unique marker string, which is then swapped for the raw text.
    nlohmann::ordered_json object = nlohmann::ordered_json::parse(configJson(toyMetadata(), true));
    for (const auto& [member, text] : members) object[member] = "@@" + member + "@@";
    std::string record = object.dump();
    for (const auto& [member, text] : members) {
        const std::string marker = "\"@@" + member + "@@\"";
        // The marker includes its quotes, so the result is a bare number:
        // "win_length":"@@win_length@@" with the text 0 becomes "win_length":0. List a member once
        // only; a second entry would find no marker left, and replace would throw
        // std::out_of_range.
        record.replace(record.find(marker), marker.size(), text);
    }
    return record;
}

TEST(LSEENDMetadataTest, HostileRecordsFailWithTheDecodingErrorOnly) {
    using Kind = LSEENDMetadataDecodingError::Kind;
    struct Row {
        const char* name;
        std::vector<std::pair<std::string, std::string>> members;
        Kind kind;
        std::string key;  // empty: the error names no field
    };
    // The kinds follow from where decoding stops. 1e309 is beyond a double, so the text itself is
    // corrupted and no field is named; 1e300 is a valid double but no 64-bit integer, and
    // 9223372036854775808 is 2^63, one above the largest, so both are type mismatches on
    // chunkSize. Values that are readable but out of range are corrupted data naming the field,
    // while overflows in sizes derived from the record name none.
    const Row rows[] = {
        {"window beyond 2^62 (its power of two would loop)", {{"win_length", "4611686018427387905"}},
         Kind::dataCorrupted, "winLength"},
        {"chunk whose mel frames overflow", {{"chunk_size", "1000000000000000000"}, {"win_length", "200"}},
         Kind::dataCorrupted, ""},
        {"chunk whose samples overflow", {{"hop_length", "4611686018427387904"}}, Kind::dataCorrupted, ""},
        {"context whose frames overflow", {{"context_size", "4611686018427387904"}}, Kind::dataCorrupted, ""},
        {"delay whose flush overflows", {{"conv_delay", "1000000000000000000"}}, Kind::dataCorrupted, ""},
        {"chunk far beyond 64 bits", {{"chunk_size", "1e300"}}, Kind::typeMismatch, "chunkSize"},
        {"chunk beyond the double range", {{"chunk_size", "1e309"}}, Kind::dataCorrupted, ""},
        {"chunk above the largest integer", {{"chunk_size", "9223372036854775808"}}, Kind::typeMismatch, "chunkSize"},
        {"frame duration infinite as a float", {{"frame_duration_seconds", "1e39"}}, Kind::dataCorrupted,
         "frameDurationSeconds"},
        {"frame duration zero", {{"frame_duration_seconds", "0"}}, Kind::dataCorrupted, "frameDurationSeconds"},
        {"frame duration negative", {{"frame_duration_seconds", "-0.1"}}, Kind::dataCorrupted,
         "frameDurationSeconds"},
        {"frame duration that rounds to zero", {{"frame_duration_seconds", "1e-50"}}, Kind::dataCorrupted,
         "frameDurationSeconds"},
        {"chunk of no frames", {{"chunk_size", "0"}}, Kind::dataCorrupted, "chunkSize"},
        {"hop of no samples", {{"hop_length", "0"}}, Kind::dataCorrupted, "hopLength"},
        {"no subsampling", {{"subsampling", "0"}}, Kind::dataCorrupted, "subsampling"},
        {"no sample rate", {{"sample_rate", "0"}}, Kind::dataCorrupted, "sampleRate"},
        {"no window", {{"win_length", "0"}}, Kind::dataCorrupted, "winLength"},
        {"negative heads", {{"n_heads", "-2"}}, Kind::dataCorrupted, "nHeads"},
        {"negative layers", {{"dec_n_layers", "-3"}}, Kind::dataCorrupted, "decNLayers"},
        {"negative mels", {{"n_mels", "-1"}}, Kind::dataCorrupted, "nMels"},
        {"most negative delay", {{"conv_delay", "-9223372036854775808"}}, Kind::dataCorrupted, "convDelay"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string record = lseendRecordWith(row.members);
        // Only the decoding error is caught. An exception of another type, for instance one from
        // the JSON library, leaves the test body and fails the test.
        try {
            LSEENDMetadata::decode(record);
            ADD_FAILURE() << "decoded " << record;
        } catch (const LSEENDMetadataDecodingError& error) {
            EXPECT_EQ(error.kind(), row.kind) << error.what();
            EXPECT_EQ(error.key(), row.key) << error.what();
        }
    }
}

TEST(LSEENDMetadataTest, RecordsAtTheEdgesOfTheirRangesDecodeAndEncodeBackToThemselves) {
    // Values that sit just inside the limits probed above: the smallest positive sizes, zeros
    // where zero is allowed, and the extremes of a float duration.
    const std::vector<std::pair<std::string, std::string>> rows[] = {
        {{"win_length", "2305843009213693952"}},  // 2^61: its own power of two
        {{"frame_duration_seconds", "3.4028235e38"}},  // the largest float
        {{"frame_duration_seconds", "1e-45"}},         // the smallest
        {{"chunk_size", "1"}, {"subsampling", "1"}, {"hop_length", "1"}, {"win_length", "1"}},
        {{"n_heads", "0"}, {"max_speakers", "0"}, {"n_mels", "0"}, {"context_size", "0"}, {"conv_delay", "0"}},
        {{"chunk_size", "10.0"}},
    };
    for (const auto& members : rows) {
        const std::string record = lseendRecordWith(members);
        SCOPED_TRACE(record);
        const LSEENDMetadata decoded = LSEENDMetadata::decode(record);
        // Compares records rather than texts, since the input uses snake case keys and encode()
        // writes the exact field names.
        EXPECT_EQ(LSEENDMetadata::decode(decoded.encode()), decoded);
    }
    EXPECT_EQ(LSEENDMetadata::decode(lseendRecordWith({{"win_length", "2305843009213693952"}})).nFFT(),
              std::int64_t{1} << 61);
    // 1e-45 is rounded to the nearest float, the smallest denormal of about 1.4e-45. Flushing it
    // to zero would turn an accepted duration into a refused one.
    EXPECT_EQ(LSEENDMetadata::decode(lseendRecordWith({{"frame_duration_seconds", "1e-45"}})).frameDurationSeconds,
              std::numeric_limits<float>::denorm_min());
}

TEST(LSEENDMetadataTest, SnakeCaseConversion) {
    // Leading and trailing underscores are kept, and the pieces between them are joined: the first
    // in lower case, the later ones capitalised. Empty pieces vanish, so "a__b" gives "aB". A name
    // with no inner underscore to split at is returned unchanged, which is why "Upper" keeps its
    // capital while "ALL_CAPS" becomes "allCaps".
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
    // 10 units over 3 heads give 3, because the division drops the remainder.
    m.nUnits = 10;
    m.nHeads = 3;
    EXPECT_EQ(m.headDim(), 3);
    constexpr std::int64_t top = std::int64_t{1} << 62;
    // The transform size is the smallest power of two not below the window: 200 gives 256, 512
    // stays, 513 gives 1024. Zero and negative windows give 0, and so does anything above 2^62, as
    // the next power, 2^63, does not fit a signed 64-bit integer.
    const std::pair<std::int64_t, std::int64_t> ffts[] = {
        {1, 1}, {200, 256}, {400, 512}, {512, 512}, {513, 1024}, {0, 0}, {-4, 0},
        {top - 1, top}, {top, top}, {top + 1, 0}, {std::numeric_limits<std::int64_t>::max(), 0}};
    for (const auto& [win, fft] : ffts) {
        // Set directly on the struct, which reaches windows such as 0 and -4 that decode() would
        // refuse.
        m.winLength = win;
        EXPECT_EQ(m.nFFT(), fft) << win;
    }
}

TEST(LSEENDMetadataTest, EncodingWritesTheFieldsInOrderAndRoundTrips) {
    const LSEENDMetadata m = toyMetadata();
    // Parsed as ordered_json to keep the order in which the members were written; the plain json
    // type sorts its keys and would hide a changed order.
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
    // The description must yield the same record whichever naming style its config text uses.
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
    // However the config text comes to be absent, the caller sees one and the same LSEENDError,
    // not a JSON error.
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
    // The config is a JSON text inside a JSON map, so it is parsed twice. Here both layers parse,
    // and decoding then stops at the members that are absent beside chunk_size.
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
    // The printed form is the case name with the message quoted in parentheses; a case without a
    // message, as below, prints the name alone.
    EXPECT_STREQ(error.what(), "LSEENDError.invalidInputSize(\"Input size mismatch: new=3 expected=4\")");
    EXPECT_STREQ(LSEENDError::notInitialized().what(), "LSEENDError.notInitialized");
    EXPECT_TRUE(LSEENDError::notInitialized().message().empty());
    // Equality takes the case into account, so the same message under two cases compares unequal.
    EXPECT_NE(LSEENDError::inferenceFailed("x"), LSEENDError::initializationFailed("x"));
}

}  // namespace
}  // namespace coravox

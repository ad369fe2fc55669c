/*
 * These tests write small JSON vocabularies into a temporary folder, build a tokenizer from each
 * and check decoding, key handling and the exceptions for unusable files. The static key parsers
 * and the table reader are called directly, without a file. Expected values sit beside the input,
 * so a change in what counts as an id shows up both in single lookups and in the map sizes.
 */
#include "engine/foundation/text/tokenizer.h"

#include <cstdint>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

// Gives each test its own temporary folder and a helper that turns JSON text into a vocabulary
// path.
class TokenizerTest : public ::testing::Test {
protected:
    std::filesystem::path write(const std::string& text) {
        // The counter gives every file of a test a new name, so a later write does not replace an
        // earlier vocabulary.
        const auto path = dir_.path() / ("vocab" + std::to_string(++files_) + ".json");
        std::ofstream(path) << text;
        return path;
    }
    testsupport::TempDir dir_;
    int files_ = 0;
};

TEST_F(TokenizerTest, DecodesPiecesIntoTrimmedText) {
    const Tokenizer tokenizer(write(R"({"5": "▁he", "6": "llo", "7": "▁world", "8": "<unk>", "9": "▁"})"));
    struct Case {
        std::vector<std::int64_t> ids;
        const char* text;
    };
    // Id 99 has no piece and drops out without leaving a gap. In the last row "▁he", "▁", "▁",
    // "▁world" hold three markers between the words, hence three blanks; the one in front is
    // trimmed.
    const Case cases[] = {
        {{}, ""},
        {{5, 6, 7}, "hello world"},
        {{6, 99, 7}, "llo world"},
        {{5, 8}, "he<unk>"},
        {{5, 9, 9, 7}, "he   world"},  // blanks inside are not collapsed
    };
    for (const Case& c : cases) EXPECT_EQ(tokenizer.decode(c.ids), c.text);
    EXPECT_EQ(tokenizer.piece(5), "▁he");
    EXPECT_EQ(tokenizer.rawToken(7), "▁world");
    EXPECT_FALSE(tokenizer.piece(99));
}

TEST_F(TokenizerTest, OnlyCanonicalDecimalKeysAreIds) {
    // Of the thirteen keys only "1", "-3", "0" and the greatest 64-bit value are ids. The others
    // differ by a plus, a space, a leading zero, a minus before zero, a letter, a missing digit or
    // a value one too large.
    const Tokenizer tokenizer(write(R"({"1": "a", "+2": "b", "-3": "c", "x": "d", " 4": "e", "5 ": "f", "+": "g",
                                        "9223372036854775807": "max", "9223372036854775808": "over",
                                        "01": "b1", "0": "zero", "-0": "minus zero", "007": "bond"})"));
    EXPECT_EQ(tokenizer.piece(1), "a");  // not "b1": "01" names no id
    EXPECT_FALSE(tokenizer.piece(2));
    EXPECT_EQ(tokenizer.piece(-3), "c");
    EXPECT_FALSE(tokenizer.piece(4));
    EXPECT_FALSE(tokenizer.piece(5));
    EXPECT_FALSE(tokenizer.piece(7));
    EXPECT_EQ(tokenizer.piece(0), "zero");
    EXPECT_EQ(tokenizer.piece(INT64_MAX), "max");
    EXPECT_EQ(tokenizer.idToToken().size(), 4u);
    // Keys that are not ids are still kept in the map of the file's own entries.
    EXPECT_EQ(tokenizer.vocab().size(), 13u);
    EXPECT_EQ(tokenizer.vocab().at("x"), "d");
    // The lenient parser reaches the most negative id and accepts the plus that the strict one
    // refuses.
    EXPECT_EQ(Tokenizer::parseTokenId("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(Tokenizer::parseTokenId("+2"), 2);
    EXPECT_FALSE(Tokenizer::parseTokenId(""));
    EXPECT_FALSE(Tokenizer::parseTokenId("-"));
    EXPECT_FALSE(Tokenizer::parseTokenId("1e3"));
    struct Row {
        const char* key;
        std::optional<std::int64_t> id;
    };
    // "-0" parses to 0, which prints as "0", so it fails the strict test just as "07" does.
    const Row rows[] = {{"0", 0},           {"7", 7},           {"-3", -3},         {"+7", std::nullopt},
                        {"07", std::nullopt}, {"-0", std::nullopt}, {"-07", std::nullopt}, {"", std::nullopt},
                        {"-9223372036854775808", INT64_MIN}, {"9223372036854775808", std::nullopt}};
    for (const Row& row : rows) EXPECT_EQ(Tokenizer::vocabularyKeyId(row.key), row.id) << row.key;
}

TEST(TokenizerPiecesTest, ArraysCountFromZeroAndObjectsKeepTheirIdKeys) {
    using Pieces = std::unordered_map<std::int64_t, std::string>;
    EXPECT_EQ(Tokenizer::piecesOf(nlohmann::json::parse(R"(["<blank>", "\u2581a", "b"])")),
              (Pieces{{0, "<blank>"}, {1, "\u2581a"}, {2, "b"}}));
    // "+7" and "7" are the same id here; "7" sorts later and its piece wins, while "one" is
    // skipped.
    EXPECT_EQ(Tokenizer::piecesOf(nlohmann::json::parse(R"({"7": "x", "+7": "y", "-1": "z", "one": "w"})")),
              (Pieces{{7, "x"}, {-1, "z"}}));
    // An empty array is a valid table without pieces, which differs from no table.
    EXPECT_EQ(Tokenizer::piecesOf(nlohmann::json::parse("[]")), Pieces{});
    // The first two have a value that is not a string, the last two are neither an array nor an
    // object.
    for (const char* refused : {R"(["a", 1])", R"({"1": null})", R"("a")", "3"}) {
        EXPECT_EQ(Tokenizer::piecesOf(nlohmann::json::parse(refused)), std::nullopt) << refused;
    }
}

TEST_F(TokenizerTest, RefusesFilesItCannotUse) {
    EXPECT_THROW(Tokenizer(dir_.path() / "missing.json"), std::filesystem::filesystem_error);
    EXPECT_THROW(Tokenizer(write("{not json")), nlohmann::json::parse_error);
    // The number is too large for a double, so parsing itself fails before the check for string
    // values is reached.
    EXPECT_THROW(Tokenizer(write(R"({"1": 1e309})")), nlohmann::json::out_of_range);
    EXPECT_THROW(Tokenizer(write(R"(["a"])")), nlohmann::json::type_error);
    EXPECT_THROW(Tokenizer(write(R"({"1": 2})")), nlohmann::json::type_error);
}

}  // namespace
}  // namespace coravox

#include "engine/multilingual/nemotron_multilingual_tokenizer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;

// Tags: 0 <de>, 3 <fr>, 4 <en>, 8 <>; 99 is a tag id without a piece.
constexpr const char* kTaggedVocabulary = R"({
    "0": "<de>", "1": "\u2581guten", "2": "\u2581tag", "3": "<fr>", "4": "<en>",
    "5": "<EN>", "6": "a ", "7": "\u2581b", "8": "<>", "9": "c  ", "10": "x\t", "11": "\u2581y",
    "12": "\u2581", "13": "\u2581Tag"
})";

class MultilingualTokenizerTest : public ::testing::Test {
protected:
    std::shared_ptr<const NemotronMultilingualTokenizer> make(std::set<std::int64_t> tags = {0, 3, 4, 8, 99}) {
        const fs::path file = temp.path() / "tokenizer.json";
        testsupport::writeFile(file, kTaggedVocabulary);
        return NemotronMultilingualTokenizer::make(file, std::move(tags));
    }

    testsupport::TempDir temp;
};

TEST_F(MultilingualTokenizerTest, DecodingDropsTagsAndReportsTheFirstKnownOne) {
    const auto tokenizer = make();
    struct Row {
        std::vector<std::int64_t> ids;
        std::string text;
        std::optional<std::string> language;
    };
    const Row rows[] = {
        {{}, "", std::nullopt},
        {{0, 1, 2}, "guten tag", "de"},
        {{1, 0, 2}, "guten tag", "de"},
        {{0, 1, 3, 2}, "guten tag", "de"},  // the first tag wins, both leave the text
        {{3, 1, 0}, "guten", "fr"},
        {{99, 1, 2}, "guten tag", std::nullopt},  // a tag without a piece detects nothing
        {{99, 4, 1}, "guten", "en"},              // ... so a later tag still may
        {{8, 0, 1}, "guten", ""},                 // "<>" counts as detected
        {{5, 1}, "<EN> guten", std::nullopt},     // not a tag id: an ordinary piece
        {{1, 1000, 2}, "guten tag", std::nullopt},
        {{6, 7}, "a b", std::nullopt},      // "a " then "▁b": one blank, not two
        {{9, 7}, "c b", std::nullopt},     // a run of three
        {{10, 11}, "x\t y", std::nullopt},  // only blanks collapse
        {{1, 12, 12, 13}, "guten Tag", std::nullopt},
        {{4, 12, 1}, "guten", "en"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.ids));
        const NemotronMultilingualDecoded decoded = tokenizer->decode(row.ids);
        EXPECT_EQ(decoded.text, row.text);
        EXPECT_EQ(decoded.detectedLanguage, row.language);
    }
}

TEST_F(MultilingualTokenizerTest, TagLookupAndRawPieces) {
    const auto tokenizer = make();
    EXPECT_EQ(tokenizer->langTagTokenId("de"), 0);
    EXPECT_EQ(tokenizer->langTagTokenId("en"), 4);
    EXPECT_EQ(tokenizer->langTagTokenId(""), 8);
    // The code is used as passed, and only tag ids are searched: <EN> is not one here.
    EXPECT_EQ(tokenizer->langTagTokenId("EN"), std::nullopt);
    EXPECT_EQ(tokenizer->langTagTokenId("fr_FR"), std::nullopt);
    EXPECT_EQ(make({0, 3, 4, 5})->langTagTokenId("EN"), 5);
    EXPECT_EQ(make({})->langTagTokenId("de"), std::nullopt);

    EXPECT_EQ(tokenizer->rawToken(1), "\u2581guten");
    EXPECT_EQ(tokenizer->rawToken(9), "c  ");
    EXPECT_EQ(tokenizer->rawToken(0), "<de>");
    EXPECT_EQ(tokenizer->rawToken(1000), std::nullopt);
    EXPECT_EQ(tokenizer->langTagTokenIds(), (std::set<std::int64_t>{0, 3, 4, 8, 99}));
}

TEST_F(MultilingualTokenizerTest, AMissingVocabularyFailsWithTheBaseError) {
    EXPECT_THROW(NemotronMultilingualTokenizer(temp.path() / "missing.json", {}), std::filesystem::filesystem_error);
}

TEST(StripAngleBracketsTest, RemovesOneBracketedPair) {
    const std::pair<std::string, std::string> rows[] = {
        {"<en>", "en"},
        {"<>", ""},
        {"<", "<"},
        {">", ">"},
        {"en", "en"},
        {"", ""},
        {"<en", "<en"},
        {"en>", "en>"},
        {"<<en>>", "<en>"},
        {"<zh-Hant>", "zh-Hant"},
        {"<e\u0301>", "e\u0301"},
        // A combining mark on the bracket makes it another character.
        {"<en>\u0301", "<en>\u0301"},
        {"<\u0301en>", "<\u0301en>"},
    };
    for (const auto& [text, stripped] : rows) {
        SCOPED_TRACE(text);
        EXPECT_EQ(NemotronMultilingualTokenizer::stripAngleBrackets(text), stripped);
    }
}

}  // namespace
}  // namespace coravox

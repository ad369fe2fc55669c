#include "engine/tts-frontend/japanese_text_preparation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace coravox {
namespace {

struct PreparationCase {
    std::string input;
    std::string expected;
};

TEST(JapaneseTextPreparationTest, ReadNumberAppliesTheSoundChanges) {
    const std::vector<PreparationCase> cases = {
        {"0", "ゼロ"},           {"1", "いち"},           {"7", "なな"},
        {"10", "じゅう"},        {"12", "じゅうに"},      {"20", "にじゅう"},
        {"99", "きゅうじゅうきゅう"},
        {"100", "ひゃく"},       {"101", "ひゃくいち"},   {"110", "ひゃくじゅう"},
        {"200", "にひゃく"},     {"300", "さんびゃく"},   {"600", "ろっぴゃく"},
        {"800", "はっぴゃく"},   {"345", "さんびゃくよんじゅうご"},
        {"1000", "せん"},        {"1001", "せんいち"},    {"1010", "せんじゅう"},
        {"3000", "さんぜん"},    {"6000", "ろくせん"},    {"8000", "はっせん"},
        {"1,234", "せんにひゃくさんじゅうよん"},
    };
    for (const PreparationCase& c : cases)
        EXPECT_EQ(JapaneseCutlet::readNumber(c.input), c.expected) << "digits: " << c.input;
}

TEST(JapaneseTextPreparationTest, ReadNumberHandlesLargeNumbersLeadingZerosAndTheTenDigitLimit) {
    const std::vector<PreparationCase> cases = {
        {"10000", "いちまん"},
        {"10001", "いちまんいち"},
        {"11000", "いちまんいっせん"},
        {"20500", "にまんごひゃく"},
        {"10000000", "いっせんまん"},
        {"30000000", "さんぜんまん"},
        {"100000000", "いちおく"},
        {"100010000", "いちおくいちまん"},
        {"100005000", "いちおくごせん"},
        {"123456789", "いちおくにせんさんびゃくよんじゅうごまんろくせんななひゃくはちじゅうきゅう"},
        // Leading zeros go before a number of up to nine digits is read.
        {"007", "なな"},
        {"000", "ゼロ"},
        {"000000001", "いち"},
        // Ten characters or more (counted without commas, with zeros) read digit by digit.
        {"0123456789", "ゼロいちにさんよんごろくななはちきゅう"},
        {"1,000,000,000", "いちゼロゼロゼロゼロゼロゼロゼロゼロゼロ"},
        {"", ""},
        {",", ""},
    };
    for (const PreparationCase& c : cases)
        EXPECT_EQ(JapaneseCutlet::readNumber(c.input), c.expected) << "digits: " << c.input;
}

TEST(JapaneseTextPreparationTest, ReadersSpaceTheirPartsAndRefuseWrongLengths) {
    using JapaneseCutlet::readFourDigits;
    EXPECT_EQ(JapaneseCutlet::readOneDigit({"5"}), "ご");
    EXPECT_EQ(JapaneseCutlet::readOneDigit({"x"}), "");
    EXPECT_EQ(JapaneseCutlet::readTwoDigits({"4", "5"}), "よん じゅう ご");
    EXPECT_EQ(JapaneseCutlet::readTwoDigits({"0", "3"}), "さん");
    EXPECT_EQ(JapaneseCutlet::readThreeDigits({"3", "4", "5"}), "さんびゃく よん じゅう ご");
    EXPECT_EQ(JapaneseCutlet::readThreeDigits({"2", "0", "7"}), "に ひゃく なな");
    EXPECT_EQ(readFourDigits({"1", "0", "0", "0"}, true), "せん");
    EXPECT_EQ(readFourDigits({"1", "0", "0", "0"}, false), "いっせん");
    EXPECT_EQ(readFourDigits({"0", "0", "4", "2"}, false), "よん じゅう に");
    EXPECT_EQ(readFourDigits({"0", "0", "0", "0"}, false), "");
    EXPECT_EQ(JapaneseCutlet::readUpToNineDigits({"1", "1", "0", "0", "0"}), "いち まん いっせん");

    EXPECT_EQ(JapaneseCutlet::readOneDigit({}), "");
    EXPECT_EQ(JapaneseCutlet::readTwoDigits({"1"}), "");
    EXPECT_EQ(JapaneseCutlet::readThreeDigits({"1", "2"}), "");
    EXPECT_EQ(readFourDigits({"1", "2", "3"}, true), "");
    EXPECT_EQ(JapaneseCutlet::readUpToNineDigits({"1", "2", "3", "4"}), "");
    EXPECT_EQ(JapaneseCutlet::readUpToNineDigits(std::vector<std::string>(10, "1")), "");
}

TEST(JapaneseTextPreparationTest, NormalizeTextSpellsDigitRunsAndRanges) {
    const std::vector<PreparationCase> cases = {
        {"10〜20", " じゅうから にじゅう"},
        {"10～20", " じゅうから にじゅう"},
        {"〜5", "から ご"},
        {"〜５", "から ご"},
        {"第3回", "第 さん回"},
        {"１２", " じゅうに"},
        {"11000円", " いちまんいっせん円"},
        {"0123456789", " ゼロいちにさんよんごろくななはちきゅう"},
        // A wave dash that no digit follows passes on unchanged.
        {"待って〜", "待って〜"},
        {"10〜", " じゅう〜"},
        {"〜さん", "〜さん"},
        // Small katakana fold to full size; halfwidth katakana become full-width.
        {"ㇷ", "フ"},
        {"ㇰㇿ", "クロ"},
        {"ｶﾞｷﾞ", "ガギ"},
        {"ＡＢＣ！", "ABC!"},
        {"日本語です。", "日本語です。"},
        {"3\xff" "4", " さん\uFFFD よん"},
        {"", ""},
    };
    for (const PreparationCase& c : cases)
        EXPECT_EQ(JapaneseCutlet::normalizeText(c.input), c.expected) << "text: " << c.input;
}

TEST(JapaneseTextPreparationTest, NormalizeHalfwidthComposesKanaAndMarksTildeRanges) {
    const std::vector<PreparationCase> cases = {
        {"ｶﾞ", "ガ"},
        {"ﾊﾟﾝ", "パン"},
        {"ｱｲｳ", "アイウ"},
        {"ｶﾞです", "ガです"},
        {"｢ﾃｽﾄ｣｡", "「テスト」。"},
        {"ﾃｽﾄ～1", "テスト〜1"},
        {"～5", "〜5"},
        {"～５", "〜５"},
        {"～a", "～a"},
        {"～", "～"},
        {"日本語のテキスト〜です", "日本語のテキスト〜です"},
        {"１２ＡＢ", "１２ＡＢ"},
        // Ill-formed input comes back repaired, never cut short.
        {"ｶ\xffﾞ", "カ\uFFFD\u3099"},
        {"", ""},
    };
    for (const PreparationCase& c : cases)
        EXPECT_EQ(JapaneseCutlet::normalizeHalfwidth(c.input), c.expected) << "text: " << c.input;
}

TEST(JapaneseTextPreparationTest, TablesHoldTheirEntries) {
    const auto& folding = JapaneseCutlet::smallKatakanaFolding();
    EXPECT_EQ(folding.size(), 16u);
    EXPECT_EQ(folding.at(U'ㇰ'), U'ク');
    EXPECT_EQ(folding.at(U'ㇿ'), U'ロ');
    const auto& readings = JapaneseCutlet::digitReadings();
    EXPECT_EQ(readings.size(), 22u);
    EXPECT_EQ(readings.at("."), "てん");
    EXPECT_EQ(readings.at("01000"), "いっせん");
    EXPECT_EQ(readings.at("100000000"), "おく");
}

}  // namespace
}  // namespace coravox

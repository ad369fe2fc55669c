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
        {"第3回", "第 さんかい"},
        {"１２", " じゅうに"},
        {"11000円", " いちまんいっせんえん"},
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

TEST(JapaneseTextPreparationTest, DigitsBeforeACounterAreReadWithIt) {
    const std::vector<PreparationCase> cases = {
        {"2024年3月5日", " にせんにじゅうよねん さんがつ いつか"},
        {"10分", " じゅっぷん"},
        // 年
        {"4年", " よねん"}, {"1998年", " せんきゅうひゃくきゅうじゅうはちねん"},
        // 月
        {"4月", " しがつ"}, {"7月", " しちがつ"}, {"9月", " くがつ"}, {"12月", " じゅうにがつ"},
        // 日: day names; the first of a month after 月, one day otherwise
        {"5月1日", " ごがつ ついたち"}, {"1日", " いちにち"}, {"2日", " ふつか"}, {"3日", " みっか"},
        {"4日", " よっか"}, {"6日", " むいか"}, {"7日", " なのか"}, {"8日", " ようか"},
        {"9日", " ここのか"}, {"10日", " とおか"}, {"14日", " じゅうよっか"}, {"20日", " はつか"},
        {"24日", " にじゅうよっか"}, {"11日", " じゅういちにち"}, {"31日", " さんじゅういちにち"},
        // 分
        {"1分", " いっぷん"}, {"2分", " にふん"}, {"3分", " さんぷん"}, {"4分", " よんぷん"},
        {"5分", " ごふん"}, {"6分", " ろっぷん"}, {"8分", " はっぷん"}, {"20分", " にじゅっぷん"},
        {"100分", " ひゃっぷん"},
        // 時
        {"4時", " よじ"}, {"7時", " しちじ"}, {"9時", " くじ"}, {"3時", " さんじ"},
        // 人
        {"1人", " ひとり"}, {"2人", " ふたり"}, {"4人", " よにん"}, {"3人", " さんにん"},
        {"21人", " にじゅういちにん"},
        // 本
        {"1本", " いっぽん"}, {"3本", " さんぼん"}, {"4本", " よんほん"}, {"6本", " ろっぽん"},
        {"8本", " はっぽん"}, {"10本", " じゅっぽん"}, {"100本", " ひゃっぽん"}, {"2本", " にほん"},
        // 個 and 回
        {"1個", " いっこ"}, {"6個", " ろっこ"}, {"8個", " はっこ"}, {"10個", " じゅっこ"},
        {"100個", " ひゃっこ"}, {"5個", " ごこ"}, {"1回", " いっかい"}, {"3回", " さんかい"},
        {"100回", " ひゃっかい"},
        // 歳 and つ
        {"5歳", " ごさい"}, {"1歳", " いっさい"}, {"20歳", " はたち"}, {"120歳", " ひゃくにじゅっさい"},
        {"1つ", " ひとつ"}, {"8つ", " やっつ"}, {"10つ", " とお"}, {"1つ目", " ひとつ目"},
        {"11つ", " じゅういちつ"}, {"5歳以上", " ごさい以上"},
        // The compounds a counter begins are read with it; the 分 of a fraction or a part is no counter.
        {"1時間", " いちじかん"}, {"3分の1", " さん分の いち"}, {"3分の遅れ", " さんぷんの遅れ"},
        {"3分割", " さん分割"},
        // A range reads its last number with the counter.
        {"10〜20分", " じゅうから にじゅっぷん"},
        // Other characters after the digits are no counters.
        {"3倍", " さん倍"}, {"5キロ", " ごキロ"},
    };
    for (const PreparationCase& c : cases)
        EXPECT_EQ(JapaneseCutlet::normalizeText(c.input), c.expected) << "text: " << c.input;
    EXPECT_EQ(JapaneseCutlet::readNumberWithCounter("3", "倍", false), std::nullopt);
    EXPECT_EQ(JapaneseCutlet::readNumberWithCounter("", "年", false), std::nullopt);
    EXPECT_EQ(JapaneseCutlet::readNumberWithCounter("4", "円", false), "よえん");
}

// A counter before a kanji is read with its number and the rest left to the tokenizer; group
// commas, a decimal point and the magnitudes 千 万 億 belong to the number.
TEST(JapaneseTextPreparationTest, NumbersTakeTheirCommasPointsMagnitudesAndCounters) {
    const std::vector<PreparationCase> cases = {
        // Counters before a kanji
        {"3時半", " さんじ半"}, {"3時過ぎ", " さんじ過ぎ"}, {"5時前", " ごじ前"}, {"3年前", " さんねん前"},
        {"10分前", " じゅっぷん前"}, {"5分後", " ごふんご"}, {"1000人以上", " せんにん以上"},
        {"5月中", " ごがつちゅう"}, {"1日中", " いちにちじゅう"}, {"1本目", " いっぽん目"},
        // ... but not the 中 or 後 of a word of their own
        {"3月中旬", " さんがつ中旬"}, {"5月中ごろ", " ごがつ中ごろ"}, {"5年後半", " ごねん後半"},
        {"毎朝7時半に起きます。", "毎朝 しちじ半に起きます。"},
        // ... and the compounds read as one word with it
        {"3日間", " みっかかん"}, {"5月3日間", " ごがつ みっかかん"},
        {"16分間", " じゅうろっぷんかん"}, {"3年間", " さんねんかん"}, {"1年生", " いちねんせい"},
        {"4年生", " よねんせい"}, {"1週間", " いっしゅうかん"}, {"2週間後", " にしゅうかんご"},
        {"3人目", " さんにんめ"}, {"1人目", " ひとりめ"}, {"24時間", " にじゅうよじかん"},
        {"3ヶ月間", " さんかげつかん"}, {"2024年末", " にせんにじゅうよねんまつ"}, {"3月末", " さんがつまつ"},
        {"10年来", " じゅうねんらい"}, {"2年次", " にねんじ"}, {"3人組", " さんにんぐみ"}, {"100円玉", " ひゃくえんだま"},
        {"3時頃", " さんじごろ"}, {"1990年頃", " せんきゅうひゃくきゅうじゅうねんごろ"}, {"5月5日頃", " ごがつ いつかごろ"},
        // Commas between groups of three, full-width ones too
        {"1,000円", " せんえん"}, {"1,500円です。", " せんごひゃくえんです。"},
        {"12,800円", " いちまんにせんはっぴゃくえん"}, {"１，０００円", " せんえん"},
        {"1,000,000", " ひゃくまん"}, {"1,000,000,000円", " じゅうおくえん"},
        {"1,2", " いち, に"}, {"1,0000", " いち, ゼロ"}, {"1234,567", " せんにひゃくさんじゅうよん, ごひゃくろくじゅうなな"},
        // A decimal point between digits; a second point leaves the digits as they are
        {"3.5キロ", " さんてんごキロ"}, {"0.5", " ゼロてんご"}, {"1.5倍", " いってんご倍"},
        {"8.25", " はってんにご"}, {"10.5", " じゅってんご"}, {"6.5", " ろくてんご"},
        {"1.2.3", " いち. に. さん"}, {"3.", " さん."},
        // Magnitudes joined to the number before them
        {"2万", " にまん"}, {"100万", " ひゃくまん"}, {"1000万", " いっせんまん"}, {"3億", " さんおく"},
        {"5千", " ごせん"}, {"3千", " さんぜん"}, {"8千", " はっせん"}, {"2万5千", " にまんごせん"},
        {"1億2000万", " いちおくにせんまん"}, {"3万5000円", " さんまんごせんえん"}, {"5千万", " ごせんまん"},
        {"10億", " じゅうおく"}, {"100万人", " ひゃくまんにん"}, {"3.5万", " さんてんごまん"},
        {"2万30000", " にまん さんまん"}, {"0万", " ゼロ万"}, {"2万5,000円", " にまん ごせんえん"},
        // The counters and their sound changes
        {"1匹", " いっぴき"}, {"3匹", " さんびき"}, {"4匹", " よんひき"}, {"6匹", " ろっぴき"},
        {"1杯", " いっぱい"}, {"3杯", " さんばい"}, {"10杯", " じゅっぱい"},
        {"1冊", " いっさつ"}, {"6冊", " ろくさつ"}, {"8冊", " はっさつ"}, {"1週", " いっしゅう"},
        {"3階", " さんがい"}, {"1階", " いっかい"}, {"13階", " じゅうさんがい"}, {"3軒", " さんげん"},
        {"6軒", " ろっけん"}, {"1点", " いってん"}, {"100点", " ひゃくてん"}, {"1件", " いっけん"},
        {"6件", " ろっけん"}, {"1ヶ月", " いっかげつ"}, {"3か月", " さんかげつ"}, {"6カ月", " ろっかげつ"},
        {"10ヵ月", " じゅっかげつ"}, {"4円", " よえん"}, {"14円", " じゅうよえん"}, {"5円", " ごえん"},
        {"40円", " よんじゅうえん"}, {"50%", " ごじゅっぱーせんと"}, {"50％", " ごじゅっぱーせんと"},
        {"3.5%", " さんてんごぱーせんと"},
        // Counters the dictionary would read くらい, あきら, ひとし, な, とまり, あたま, とい, まき, かち
        // or ひのと on their own
        {"3位", " さんい"}, {"第3章", "第 さんしょう"}, {"1章", " いっしょう"}, {"1等", " いっとう"},
        {"3名", " さんめい"}, {"1泊", " いっぱく"}, {"3泊", " さんぱく"}, {"2泊", " にはく"},
        {"1頭", " いっとう"}, {"3問", " さんもん"}, {"1巻", " いっかん"}, {"3勝", " さんしょう"},
        {"1丁目", " いっちょうめ"}, {"2丁目", " にちょうめ"}, {"8丁目", " はっちょうめ"},
        {"第1章第2節", "第 いっしょう第 にせつ"}, {"3名様", " さんめいさま"}, {"1兆", " いっちょう"},
        {"1兆2000億円", " いっちょう にせんおくえん"}, {"1か所", " いっかしょ"}, {"6箇所", " ろっかしょ"},
        {"3ヶ所", " さんかしょ"}, {"1ヵ国", " いっかこく"}, {"10カ国", " じゅっかこく"}, {"3ヶ国語", " さんかこくご"},
        // 才 is 歳; はたち only where 歳 ends the phrase
        {"5才", " ごさい"}, {"20才", " はたち"}, {"20歳の誕生日", " はたちの誕生日"}, {"20歳以上", " にじゅっさい以上"},
        {"5歳児", " ごさいじ"}, {"20歳代", " にじゅっさいだい"}, {"20歳児", " にじゅっさいじ"},
    };
    for (const PreparationCase& c : cases)
        EXPECT_EQ(JapaneseCutlet::normalizeText(c.input), c.expected) << "text: " << c.input;
}

// Birth years, clock times, telephone numbers, the yen sign, units, the word after a counter and
// the day of the week after a date, as a listener hears them.
TEST(JapaneseTextPreparationTest, EverydayFormsAroundNumbersAreReadAsSaid) {
    const std::vector<PreparationCase> cases = {
        // 生まれ is a word of its own; 1年生 stays one
        {"私は1993年生まれです。", "私は せんきゅうひゃくきゅうじゅうさんねん生まれです。"},
        {"1年生です。", " いちねんせいです。"},
        // H:MM with 時 and 分; :00 is not said
        {"12:30に会いましょう。", " じゅうにじ さんじゅっぷんに会いましょう。"},
        {"9:00に集合。", " くじに集合。"},
        {"10:00〜18:00", " じゅうじから じゅうはちじ"},
        {"8:05", " はちじ ごふん"},
        {"23:59:30", " にじゅうさんじ ごじゅうきゅうふん さんじゅうびょう"},
        {"3:75", " さん: ななじゅうご"},
        // Telephone numbers digit by digit, the 0 kept
        {"090-1234-5678", " ゼロきゅうゼロ いちにさんよん ごろくななはち"},
        {"03-1234-5678", " ゼロさん いちにさんよん ごろくななはち"},
        {"0120-123-456", " ゼロいちにゼロ いちにさん よんごろく"},
        {"2024-1", " にせんにじゅうよん- いち"},
        // The yen sign, degrees and units
        {"¥1,000", " せんえん"},
        {"￥500です", " ごひゃくえんです"},
        {"25℃", " にじゅうごど"},
        {"-3℃", " マイナスさんど"},
        {"60kg", " ろくじゅうキロ"},
        {"10km", " じゅうキロ"},
        {"5cm", " ごセンチ"},
        {"2L", " にリットル"},
        {"5min", " ごmin"},
        {"3-2", " さん- に"},
        // The character after a counter that begins a word with the next one is left to the
        // dictionary
        {"2019年来日", " にせんじゅうきゅうねん来日"},
        {"2023年中国", " にせんにじゅうさんねん中国"},
        {"2年後期", " にねん後期"},
        {"3月中止", " さんがつ中止"},
        {"10年来", " じゅうねんらい"},
        {"5月中", " ごがつちゅう"},
        // The day of the week after a date
        {"5月7日(火)", " ごがつ なのか かようび"},
        {"3日(日)に", " みっか にちようびに"},
        {"3日(祝)", " みっか(祝)"},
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

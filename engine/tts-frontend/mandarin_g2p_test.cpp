#include "engine/tts-frontend/mandarin_g2p.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/tts-frontend/kokoro_ane_types.h"
#include "engine/tts-frontend/mandarin_bert_tokenizer.h"
#include "engine/tts-frontend/mandarin_polyphone_catalog.h"
#include "engine/tts-frontend/testing/jieba_tables_fixture.h"
#include "engine/tts-frontend/testing/toy_g2pw_model.h"
#include "engine/tts-frontend/testing/unihan_fixtures.h"
#include "platform/text/text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using G2pSegment = MandarinG2P::Segment;
using G2pSyllable = MandarinPinyinNormalizer::Syllable;

// A few characters and phrases with readings as the dictionary files store them.
MandarinPinyinDict mandarinG2pSmallDict() {
    MandarinPinyinDict::SingleMap singles{
        {U'你', {"nǐ"}},       {U'好', {"hǎo", "hào"}}, {U'我', {"wǒ"}},   {U'银', {"yín"}},
        {U'行', {"xíng", "háng"}}, {U'一', {"yī"}},     {U'点', {"diǎn"}}, {U'儿', {"ér"}},
        {U'女', {"nǚ"}},       {U'不', {"bù"}},        {U'是', {"shì"}},  {U'嗯', {"ńg"}},
        {U'哪', {"nǎ"}},       {U'三', {"sān"}},
    };
    MandarinPinyinDict::PhraseMap phrases{
        {"银行", {"yín", "háng"}},
        {"一点儿", {"yī", "diǎn", "ér"}},
        {"女儿", {"nǚ", "ér"}},
        {"不是", {"bù", "shì"}},
    };
    return MandarinPinyinDict(std::move(phrases), std::move(singles));
}

MandarinG2P mandarinG2pPlain(MandarinCustomLexicon lexicon = MandarinCustomLexicon::empty()) {
    return MandarinG2P(mandarinG2pSmallDict(), std::move(lexicon));
}

std::string mandarinG2pFailureMessage(const MandarinG2P& g2p, const std::string& text) {
    const auto error = testsupport::thrownBy<KokoroAneError>([&] { g2p.phonemize(text); });
    EXPECT_EQ(error.kind(), KokoroAneError::Kind::inputProcessingFailed);
    return error.message();
}

TEST(MandarinG2PTest, NormalizesPunctuationAndWhiteSpace) {
    const struct {
        std::string input;
        std::string expected;
    } cases[] = {
        {"你，好、好", "你,好,好"},
        {"好。好！好？好；好：", "好.好!好?好;好:"},
        {"（好）／「好」『好』", "(好)/“好”“好”"},
        {"你\t好\n\n好", "你 好 好"},
        {"  \t你好 \n", "你好"},
        {"你\u3000好", "你 好"},
        {"《好》", "《好》"},
    };
    for (const auto& c : cases) EXPECT_EQ(MandarinG2P::normalizePunctuation(c.input), c.expected) << c.input;
}

TEST(MandarinG2PTest, EndToEndOnTheSmallDictionary) {
    const auto g2p = mandarinG2pPlain();
    const struct {
        std::string input;
        std::string expected;
    } cases[] = {
        // Full-width comma and enumeration comma both become ",".
        {"你，好、好", "ㄋㄧ3,ㄏㄠ3,ㄏㄠ3"},
        // Third-tone sandhi inside the group; a space ends the group, so none across it.
        {"你好", "ㄋㄧ2ㄏㄠ3"},
        {"你 好", "ㄋㄧ3 ㄏㄠ3"},
        {"你\t\n好", "ㄋㄧ3 ㄏㄠ3"},
        // Phrase readings, bu sandhi within a phrase.
        {"银行", "阴2ㄏㄤ2"},
        {"不是", "ㄅㄨ2ㄕ十4"},
        // Latin letters stay in their place; characters without a reading are copied.
        {"我ABC好", "我3ABCㄏㄠ3"},
        {"《你》é😀", "《ㄋㄧ3》é😀"},
        // Numbers are read first.
        {"3", "ㄙㄢ1"},
    };
    for (const auto& c : cases) EXPECT_EQ(g2p.phonemize(c.input), c.expected) << c.input;
}

TEST(MandarinG2PTest, ErhuaMergesOnlyWhereTheSuffixIsRead) {
    const auto g2p = mandarinG2pPlain();
    // 一点儿: one syllable with the erhua mark; yi takes tone 4 before the third tone.
    EXPECT_EQ(g2p.phonemize("一点儿"), "ㄧ4ㄉ言ㄦ3");
    // 女儿 is listed as not erhua: its er syllable stays.
    EXPECT_EQ(g2p.phonemize("女儿"), "ㄋㄩ3ㄦ2");
    // A lone 儿 after 哪 (in neither list) is read as the suffix.
    EXPECT_EQ(g2p.phonemize("哪儿"), "ㄋㄚㄦ3");
    // A lone 儿 with nothing before it in the group keeps its syllable.
    EXPECT_EQ(g2p.phonemize("你 儿"), "ㄋㄧ3 ㄦ2");
}

TEST(MandarinG2PTest, UserLexiconWinsOverAPhraseAndComesAfterPendingCharacters) {
    const auto phraseOnly = mandarinG2pPlain();
    EXPECT_EQ(phraseOnly.phonemize("我银行"), "我3阴2ㄏㄤ2");

    const auto withUser = mandarinG2pPlain(MandarinCustomLexicon(MandarinCustomLexicon::TokenStrings{{"银行", {"yin2", "xing2"}}}));
    EXPECT_EQ(withUser.phonemize("我银行"), "我3阴2ㄒ应2");

    // Bopomofo tokens are copied and end the syllable group; syllable tokens join it.
    const auto mixed = mandarinG2pPlain(MandarinCustomLexicon(
        MandarinCustomLexicon::TokenStrings{{"银行", {"ni3", "@ㄏㄤ2", "hao3", "hao3"}}}));
    const auto chars = platform::text::graphemes("你银行");
    const auto segmentation = mixed.buildSegments(chars);
    const std::vector<G2pSegment> expected{
        G2pSegment::pinyin({"nǐ"}, "你"),
        G2pSegment::syllableGroup({G2pSyllable{"ni", 3, false, false}}),
        G2pSegment::literal("ㄏㄤ2"),
        G2pSegment::syllableGroup({G2pSyllable{"hao", 3, false, false}, G2pSyllable{"hao", 3, false, false}}),
    };
    EXPECT_EQ(segmentation.segments, expected);
    EXPECT_TRUE(segmentation.targets.empty());
    EXPECT_EQ(mixed.phonemize("你银行"), "ㄋㄧ2ㄋㄧ3ㄏㄤ2ㄏㄠ2ㄏㄠ3");

    // Words are looked up only from a Chinese character on, but may go on with anything.
    const auto edges = mandarinG2pPlain(
        MandarinCustomLexicon(MandarinCustomLexicon::TokenStrings{{"A好", {"hao4"}}, {"好B!", {"hao4"}}}));
    EXPECT_EQ(edges.phonemize("A好"), "Aㄏㄠ3");
    EXPECT_EQ(edges.phonemize("你好B!"), "ㄋㄧ3ㄏㄠ4");

    // Replacing the lexicon affects later calls.
    auto g2p = mandarinG2pPlain();
    g2p.customLexicon = MandarinCustomLexicon(MandarinCustomLexicon::TokenStrings{{"好", {"hao4"}}});
    EXPECT_EQ(g2p.phonemize("你好"), "ㄋㄧ3ㄏㄠ4");
}

TEST(MandarinG2PTest, PolyphonicSinglesBecomeTargetsButPhraseCharactersDoNot) {
    const auto g2p = mandarinG2pPlain();
    const auto segmentation = g2p.buildSegments(platform::text::graphemes("你行,银行好"));
    const std::vector<G2pSegment> expected{
        G2pSegment::pinyin({"nǐ"}, "你"),
        G2pSegment::pinyin({"xíng"}, "行"),
        G2pSegment::punctuation(","),
        G2pSegment::pinyin({"yín", "háng"}, "银行"),
        G2pSegment::pinyin({"hǎo"}, "好"),
    };
    EXPECT_EQ(segmentation.segments, expected);
    const std::vector<MandarinG2P::PolyphoneTarget> targets{{1, 1}, {4, 5}};
    EXPECT_EQ(segmentation.targets, targets);
}

TEST(MandarinG2PTest, EmptyAndSilentInputsFail) {
    const auto g2p = mandarinG2pPlain();
    EXPECT_EQ(mandarinG2pFailureMessage(g2p, " \t\n\u3000"), "(empty input)");
    EXPECT_EQ(mandarinG2pFailureMessage(g2p, ""), "(empty input)");

    const ScopedAppLogTap tap("MandarinG2P");
    EXPECT_EQ(mandarinG2pFailureMessage(g2p, "嗯"), "Mandarin G2P produced no phonemes for input '嗯'");
    EXPECT_EQ(g2p.phonemize("嗯好"), "ㄏㄠ3");
    const auto warnings = tap.messages(AppLogger::Level::warning);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[1], "Mandarin G2P dropped untranslatable syllable 'ng2'");
}

TEST(MandarinG2PTest, LooksLikeHanzi) {
    const struct {
        std::string text;
        bool expected;
    } cases[] = {
        {"", false},        {"かなカナ", false}, {"Latin only", false}, {"abc中", true},
        {"〇", true},       {"\U00020000", true}, {"\u3400", true},     {"\uFA00", true},
        {"\U00030000", true}, {"ㄅㄆ", false},
    };
    for (const auto& c : cases) EXPECT_EQ(MandarinG2P::looksLikeHanzi(c.text), c.expected) << c.text;
}

// The toy network reads 好 (token 4) as the preferred label; labels sort as ㄏㄠˇ, ㄏㄠˋ.
struct MandarinG2pPolyphoneSetup {
    explicit MandarinG2pPolyphoneSetup(g2ptest::ToyG2pwModel::Options options = {}) : toy(options) {}

    MandarinG2P g2p() const {
        MandarinBertTokenizer tokenizer(MandarinBertTokenizer::Vocab{
            {"[PAD]", 0}, {"[UNK]", 1}, {"[CLS]", 2}, {"[SEP]", 3}, {"好", 4}, {"你", 5}});
        MandarinPolyphoneCatalog catalog("好 ㄏㄠˇ\n好 ㄏㄠˋ\n");
        return MandarinG2P(mandarinG2pSmallDict(), std::nullopt, MandarinG2pwModel(toy.model(), tokenizer, catalog, 512));
    }

    g2ptest::ToyG2pwModel toy;
};

TEST(MandarinG2PTest, ThePolyphoneModelSettlesACharacterAndEndsTheGroup) {
    for (const auto& [label, expected] : std::vector<std::pair<int, std::string>>{{0, "ㄋㄧ3ㄏㄠ3"}, {1, "ㄋㄧ3ㄏㄠ4"}}) {
        MandarinG2pPolyphoneSetup setup;
        setup.toy.prefer(4, label);
        // Without the model 你好 sandhis to ㄋㄧ2; the override is verbatim, so 你 keeps tone 3.
        EXPECT_EQ(setup.g2p().phonemize("你好"), expected) << label;
        ASSERT_EQ(setup.toy.runs().size(), 1u);
        EXPECT_EQ(setup.toy.runs()[0].targetPosition, 2);
    }
}

TEST(MandarinG2PTest, AFailingPolyphoneModelKeepsTheDefaultReadings) {
    g2ptest::ToyG2pwModel::Options options;
    options.failure = g2ptest::ToyG2pwModel::Failure::throwsOnRun;
    MandarinG2pPolyphoneSetup setup(options);
    setup.toy.prefer(4, 1);
    const ScopedAppLogTap tap("MandarinG2P");
    EXPECT_EQ(setup.g2p().phonemize("你好"), "ㄋㄧ2ㄏㄠ3");
    const auto warnings = tap.messages(AppLogger::Level::warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("g2pW disambiguation failed (", 0), 0u) << warnings[0];
    EXPECT_NE(warnings[0].find(") — falling back to dict pick"), std::string::npos) << warnings[0];
}

// The public data: the Unihan-derived dictionary and catalogue, and jieba's HMM tables. Built
// once; missing data throws, which fails every test that asks for it.
struct MandarinG2pPublicAssets {
    MandarinG2pPublicAssets() {
        const auto files = unihantest::writeUnihanFixtures(folder.path());
        catalog = MandarinPolyphoneCatalog::load(files.catalog);
        dict = MandarinPinyinDict::load(files.singles, files.phrases);
        jiebatest::writeJiebaHmmTableFiles(folder.path() / "jieba");
        hmm.emplace(MandarinJiebaHmm{MandarinJiebaHmmTables::load(folder.path() / "jieba")});
    }
    testsupport::TempDir folder;
    MandarinPolyphoneCatalog catalog;
    MandarinPinyinDict dict;
    std::optional<MandarinJiebaHmm> hmm;
};

class MandarinG2PRealisticTest : public ::testing::Test {
protected:
    void SetUp() override {
        static const MandarinG2pPublicAssets assets;
        dict_ = &assets.dict;
        hmm_ = &*assets.hmm;
        catalog_ = &assets.catalog;
    }
    const MandarinPinyinDict* dict_ = nullptr;
    const MandarinJiebaHmm* hmm_ = nullptr;
    const MandarinPolyphoneCatalog* catalog_ = nullptr;
};

TEST_F(MandarinG2PRealisticTest, RealisticTextWithAndWithoutTheHmm) {
    const std::string text = "我在银行等了一个小时，\n然后2024年3月5日去了公园。";
    const MandarinG2P withHmm(*dict_, *hmm_, std::nullopt);
    const MandarinG2P withoutHmm(*dict_, MandarinCustomLexicon::empty());
    for (const auto* g2p : {&withHmm, &withoutHmm}) {
        const auto out = g2p->phonemize(text);
        // Unihan's first readings, the phrases 银行 and 一个, yi sandhi, numbers read out.
        EXPECT_EQ(out,
                  "我3ㄗㄞ4阴2ㄏㄤ2ㄉㄥ3ㄌㄜ5ㄧ2ㄍㄜ4ㄒ要3ㄕ十2, "
                  "ㄖㄢ2ㄏㄡ4ㄦ4ㄌ应2ㄦ4ㄙㄭ4ㄋ言2ㄙㄢ1月4ㄨ3ㄖ十4ㄑㄩ4ㄌㄜ5ㄍ中1元2.");
        // Phrase readings settle the polyphones 行 and 个; yi sandhis before the fourth tone.
        EXPECT_NE(out.find("阴2ㄏㄤ2"), std::string::npos) << out;
        EXPECT_NE(out.find("ㄧ2ㄍㄜ4"), std::string::npos) << out;
        // 我 reads wǒ; the comma and line break become "," and one space; the sentence ends in ".".
        EXPECT_EQ(out.rfind("我3", 0), 0u) << out;
        EXPECT_NE(out.find(", "), std::string::npos) << out;
        EXPECT_EQ(out.back(), '.') << out;
        // The date is read out: no digits but tone digits, no Han characters that are not symbols.
        EXPECT_EQ(out.find("2024"), std::string::npos) << out;
        for (const auto& c : platform::text::graphemes(out)) {
            const bool digit = c.size() == 1 && c[0] >= '1' && c[0] <= '5';
            const bool punct = c == "," || c == " " || c == ".";
            const bool bopomofo = MandarinCustomLexicon::isSymbolVocabularyCharacter(c);
            EXPECT_TRUE(digit || punct || bopomofo) << "stray '" << c << "' in " << out;
        }
    }
}

TEST_F(MandarinG2PRealisticTest, ToneSandhiActsOnlyOnTheSyllablesOfYiAndBu) {
    const MandarinG2P g2p(*dict_, *hmm_, std::nullopt);
    const struct {
        const char* text;
        const char* expected;
    } rows[] = {
        // Characters that read bu4 or yi1 but are not 不 or 一 keep their tones.
        {"医生", "ㄧ1ㄕㄥ1"},
        {"步骤", "ㄅㄨ4ㄓㄡ4"},
        {"布置", "ㄅㄨ4ㄓ十4"},
        // 一 as a numeral keeps its first tone: after 第 or a numeral, read digit by digit, as a
        // month, at the end of a phrase.
        {"第一个", "ㄉㄧ4ㄧ1ㄍㄜ4"},
        {"十一月", "ㄕ十2ㄧ1月4"},
        {"1998年", "ㄧ1ㄐ又2ㄐ又3ㄅㄚ1ㄋ言2"},
        {"统一思想", "ㄊ中3ㄧ1ㄙㄭ1ㄒ阳3"},
        {"唯一是", "为2ㄧ1ㄕ十4"},
        // A date's day: 一 before 号, and before 日 after its month.
        {"5月1日", "ㄨ3月4ㄧ1ㄖ十4"},
        {"1号", "ㄧ1ㄏㄠ4"},
        {"一月一号", "ㄧ1月4ㄧ1ㄏㄠ4"},
        {"5月11日", "ㄨ3月4ㄕ十2ㄧ1ㄖ十4"},
        {"一日三餐", "ㄧ2ㄖ十4ㄙㄢ1ㄘㄢ1"},
        // What was right stays right.
        {"不是", "ㄅㄨ2ㄕ十4"},
        {"不对", "ㄅㄨ2ㄉ为4"},
        {"不好", "ㄅㄨ4ㄏㄠ3"},
        {"一个", "ㄧ2ㄍㄜ4"},
        {"一天一夜", "ㄧ4ㄊ言1ㄧ2ㄝ4"},
        {"一百", "ㄧ4ㄅㄞ3"},
        {"你好", "ㄋㄧ2ㄏㄠ3"},
        {"展览馆", "ㄓㄢ2ㄌㄢ2ㄍ万3"},
    };
    for (const auto& row : rows) EXPECT_EQ(g2p.phonemize(row.text), row.expected) << row.text;
}

// One o'clock and one point something keep the numeral's first tone before 点; 一点 as "a little"
// takes the sandhi tone.
TEST_F(MandarinG2PRealisticTest, OneBeforeDianKeepsItsToneInTimesAndDecimals) {
    const MandarinG2P g2p(*dict_, *hmm_, std::nullopt);
    const struct {
        const char* text;
        int tone;  // of the 一 before 点
    } rows[] = {
        {"下午1点见", 1}, {"1:30", 1},     {"1.5公里", 1}, {"1.8米", 1}, {"1.2%", 1},
        {"晚上1点", 1},   {"1点半", 1},    {"1点钟", 1},   {"快一点", 4}, {"好一点", 4},
        {"一点也不", 4},  {"有一点冷", 4},
    };
    for (const auto& row : rows) {
        const std::string out = g2p.phonemize(row.text);
        const std::string yiDian = "\u3127" + std::to_string(row.tone) + "\u3109";
        EXPECT_NE(out.find(yiDian), std::string::npos) << row.text << " read " << out;
    }
    // A 一 after the point or the 点 of a clock is a digit too, unless it begins a word.
    const struct {
        const char* text;
        const char* reading;
    } after[] = {
        {"3.1公里", "ㄙㄢ1ㄉ言3ㄧ1ㄍ中1"}, {"1.1元", "ㄧ1ㄉ言3ㄧ1元2"},       {"11.1米", "ㄉ言3ㄧ1ㄇㄧ3"},
        {"三点一起走", "ㄉ言3ㄧ4ㄑㄧ2"},  {"快一点一起走", "ㄧ4ㄉ言3ㄧ4ㄑㄧ2"}, {"一点一点地学", "ㄧ4ㄉ言3ㄧ4ㄉ言3"},
    };
    for (const auto& row : after) {
        const std::string out = g2p.phonemize(row.text);
        EXPECT_NE(out.find(row.reading), std::string::npos) << row.text << " read " << out;
    }
}

TEST_F(MandarinG2PRealisticTest, HmmWordsJoinBackAndFeedThePhraseLookup) {
    // Every character of the run is read exactly once, whichever way the HMM splits it.
    const MandarinG2P g2p(*dict_, *hmm_, std::nullopt);
    const auto chars = platform::text::graphemes("今天天气很好我们一起去银行走走吧");
    const auto segmentation = g2p.buildSegments(chars);
    std::string joined;
    for (const auto& segment : segmentation.segments) {
        ASSERT_EQ(segment.kind, G2pSegment::Kind::pinyin);
        EXPECT_EQ(segment.readings.size(), platform::text::graphemeCount(segment.word)) << segment.word;
        joined += segment.word;
    }
    EXPECT_EQ(joined, "今天天气很好我们一起去银行走走吧");
    // Targets point at one-character pinyin segments of their own character.
    for (const auto& target : segmentation.targets) {
        const auto& segment = segmentation.segments.at(static_cast<std::size_t>(target.segmentIdx));
        EXPECT_EQ(segment.word, chars.at(static_cast<std::size_t>(target.charPos)));
        EXPECT_GT(dict_->singles().at(platform::text::scalars(segment.word)[0]).size(), 1u);
    }
}

}  // namespace
}  // namespace coravox

namespace coravox {
namespace {

TEST_F(MandarinG2PRealisticTest, ThePolyphoneModelReadsWithTheUnihanCatalogue) {
    const auto& labels = catalog_->labels();
    const auto hang = std::find(labels.begin(), labels.end(), "ㄏㄤˊ");
    ASSERT_NE(hang, labels.end());
    const auto candidates = catalog_->candidatesByChar().at("行");
    ASSERT_NE(std::find(candidates.begin(), candidates.end(), hang - labels.begin()), candidates.end());

    g2ptest::ToyG2pwModel::Options options;
    options.labelCount = static_cast<std::int64_t>(labels.size());
    g2ptest::ToyG2pwModel toy(options);
    toy.prefer(4, hang - labels.begin());
    MandarinBertTokenizer tokenizer(
        MandarinBertTokenizer::Vocab{{"[PAD]", 0}, {"[UNK]", 1}, {"[CLS]", 2}, {"[SEP]", 3}, {"行", 4}});

    const MandarinG2P plain(*dict_, *hmm_, std::nullopt);
    const MandarinG2P settled(*dict_, *hmm_, MandarinG2pwModel(toy.model(), tokenizer, *catalog_, 512));
    // 行 outside a phrase defaults to xíng; the network reads it háng, written from the label.
    EXPECT_NE(plain.phonemize("他说行。").find("ㄒ应2."), std::string::npos);
    EXPECT_NE(settled.phonemize("他说行。").find("ㄏㄤ2."), std::string::npos);
    // Inside the phrase 银行 it is no target, so the network never sees it.
    const auto runsBefore = toy.runCount();
    EXPECT_EQ(settled.phonemize("银行"), "阴2ㄏㄤ2");
    EXPECT_EQ(toy.runCount(), runsBefore);
}

}  // namespace
}  // namespace coravox

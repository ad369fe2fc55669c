/*
 * Checks segmentation against two dictionaries. The ipadic tests compare whole sentences with
 * MeCab's own output and cover whitespace, unknown words and ill-formed bytes. The Kokoro fixture
 * compiles a handful of entries with chosen costs, so that readings, the cheapest path, ties and a
 * missing path can be predicted by hand. Both dictionaries are built once and shared, and tests
 * that need a changed one make their own copy.
 */
#include "engine/tts-frontend/japanese_tokenizer.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/tts-frontend/mecab_dictionary.h"
#include "engine/tts-frontend/testing/mecab_fixtures.h"
#include "platform/text/text.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

using Word = JapaneseTokenizer::Word;

// Loaded on the first call and kept for the rest of the run, so the tests share one read-only
// instance.
std::shared_ptr<const JapaneseMecabDictionary> ipadic() {
    static const auto dictionary =
        std::make_shared<const JapaneseMecabDictionary>(mecabtest::ipadicDictionaryFolder);
    return dictionary;
}

std::vector<std::string> surfacesOf(const std::vector<Word>& words) {
    std::vector<std::string> surfaces;
    for (const auto& word : words) surfaces.push_back(word.surface);
    return surfaces;
}

// A category's id is its position in the name list. An unknown name fails the test but still
// returns, with a value one past the last id.
int categoryId(const JapaneseMecabDictionary& dictionary, const std::string& name) {
    const auto& names = dictionary.categoryNames();
    const auto it = std::find(names.begin(), names.end(), name);
    EXPECT_NE(it, names.end()) << name;
    return static_cast<int>(it - names.begin());
}

// Unspaced sentences of everyday Japanese, with unknown words (digits, katakana, Latin, emoji).
const char* const kSentences[] = {
    "今日は良い天気ですね",
    "私は東京大学で日本語を勉強しています",
    "昨日の夜、友達と一緒に映画を見に行きました",
    "この本はとても面白かったです",
    "駅までどのくらいかかりますか",
    "彼女は毎朝コーヒーを飲みながら新聞を読む",
    "日本の夏は暑くて湿気が多い",
    "すもももももももものうち",
    "来週の会議は午後三時から始まります",
    "子供たちが公園で元気に遊んでいる",
    "雨が降りそうなので傘を持っていきましょう",
    "東京タワーからの眺めは素晴らしかった",
    "ラーメンとギョーザを注文しました",
    "2024年に京都を旅行した",
    "ヴェルマールのappを使う",
    "絵文字😀も入る",
    "GPUとCPUの12コアとRAMを比べる",
};

TEST(JapaneseTokenizerTest, SegmentsLikeTheMecabAnalyserOnIpadic) {
    const JapaneseTokenizer tokenizer(ipadic());
    for (const char* sentence : kSentences) {
        const auto expected = mecabtest::mecabSurfaces(sentence);
        // An empty reference would let a tokenizer that returns nothing pass.
        ASSERT_FALSE(expected.empty()) << sentence;
        EXPECT_EQ(surfacesOf(tokenizer.tokenize(sentence)), expected) << sentence;
    }
}

// Whitespace hands the start node on to the end of the text, where it is not accepted as a final
// word. The ideographic space U+3000 counts as whitespace too.
TEST(JapaneseTokenizerTest, EmptyAndWhitespaceOnlyTextHaveNoWords) {
    const JapaneseTokenizer tokenizer(ipadic());
    for (const char* text : {"", " ", "\t\n", "\u3000 \u3000"}) {
        EXPECT_TRUE(tokenizer.tokenize(text).empty()) << text;
    }
}

// ipadic's field 1 tells the homographs of で apart: 格助詞 after a noun, the conjunction's "*"
// (empty) at the start of a sentence. Across a space the particle must still be chosen, which it
// is only when its cost is taken against the noun rather than the start.
TEST(JapaneseTokenizerTest, ASpaceBetweenWordsCostsAcrossIt) {
    const JapaneseTokenizer tokenizer(ipadic());
    const auto alone = tokenizer.tokenize("で");
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0].pron, "");

    const auto unspaced = tokenizer.tokenize("車で");
    ASSERT_EQ(surfacesOf(unspaced), (std::vector<std::string>{"車", "で"}));
    EXPECT_EQ(unspaced[1].pron, "格助詞");
    for (const char* text : {"車 で", "車  で", "車\u3000で", "車\tで"}) {
        // Whole words are compared, so the particle's reading, category and surface must match the
        // unspaced ones, and no surface may contain the space.
        EXPECT_EQ(tokenizer.tokenize(text), unspaced) << text;
    }
}

// Leading whitespace carries the start node forward and trailing whitespace carries the last word
// to the end, so で meets the same connections as it does alone.
TEST(JapaneseTokenizerTest, LeadingAndTrailingWhitespaceIsSkipped) {
    const JapaneseTokenizer tokenizer(ipadic());
    const auto alone = tokenizer.tokenize("で");
    for (const char* text : {" で", "\u3000で", "で ", " \u3000で\n"}) {
        EXPECT_EQ(tokenizer.tokenize(text), alone) << text;
    }
}

TEST(JapaneseTokenizerTest, UnknownWordsComeFromCharacterCategories) {
    const auto dictionary = ipadic();
    const JapaneseTokenizer tokenizer(dictionary);
    // The index is the position of the expected word in the result; the words around it aren't
    // checked.
    struct Case {
        const char* text;
        std::size_t index;
        const char* surface;
        const char* category;
    };
    const Case cases[] = {
        {"2024年に", 0, "2024", "NUMERIC"},          // a grouped run of digits is one word
        {"ヴェルマールの", 0, "ヴェルマール", "KATAKANA"},
        {"のappを", 1, "app", "ALPHA"},
        {"絵文字😀も", 1, "😀", "DEFAULT"},  // past U+FFFF: the entry of U+0000
    };
    for (const auto& c : cases) {
        const auto words = tokenizer.tokenize(c.text);
        // Stops before the indexing below could read past the end.
        ASSERT_GT(words.size(), c.index) << c.text;
        const Word& word = words[c.index];
        EXPECT_EQ(word.surface, c.surface) << c.text;
        EXPECT_TRUE(word.isUnknown) << c.text;
        // ipadic's templates carry "名詞,一般,…"; unknown words still read nothing.
        EXPECT_EQ(word.pron, "") << c.text;
        EXPECT_EQ(word.kana, "") << c.text;
        EXPECT_EQ(word.charType, categoryId(*dictionary, c.category)) << c.text;
    }
    // A dictionary word also carries the category of its first character, though it is not
    // unknown.
    const auto known = tokenizer.tokenize("天気");
    ASSERT_EQ(known.size(), 1u);
    EXPECT_FALSE(known[0].isUnknown);
    EXPECT_EQ(known[0].charType, categoryId(*dictionary, "KANJI"));
}

TEST(JapaneseTokenizerTest, WordsCoverTheTextWithoutItsWhitespaceEvenWhenIllFormed) {
    const JapaneseTokenizer tokenizer(ipadic());
    // The last three samples are ill-formed: a stray byte, a sequence cut short by the end of the
    // text, and a lead byte that can't begin one. The final literal is split because the c of "cd"
    // would otherwise be read as part of the hex escape.
    for (const std::string text : {"今日は 良い天気\u3000ですね", "日本\xff語", "\xe3\x81", "ab\xc0\xaf" "cd"}) {
        std::string joined;
        for (const auto& word : tokenizer.tokenize(text)) joined += word.surface;
        std::string expected;
        // The expected text comes from the platform decoder, so the tokenizer must cut ill-formed
        // bytes into the same number of U+FFFD characters: one for E3 81, two for C0 AF.
        for (const char32_t c : platform::text::scalars(text)) {
            if (!platform::text::isWhitespaceScalar(c)) expected += platform::text::fromScalars(std::u32string(1, c));
        }
        EXPECT_EQ(joined, expected) << text;
    }
}

// The Kokoro layout: field 1 is the pronunciation and field 2 the kana.
class JapaneseTokenizerKokoroTest : public ::testing::Test {
protected:
    // Runs once before the suite's first test, since compiling and loading a dictionary for each
    // test would repeat the same work.
    static void SetUpTestSuite() {
        folder_ = new testsupport::TempDir();
        // Each row holds the surface, two connection ids, the word cost and then the features,
        // counted from 0. The last two columns are thus fields 1 and 2, which become pron and
        // kana.
        mecabtest::compileKokoroDictionary(
            {
                {"日本語", 1285, 1285, 2000, "名詞", "ニホンゴ", "ニホンゴ"},
                {"日本", 1285, 1285, 3000, "名詞", "ニッポン", "ニホン"},
                {"語", 1285, 1285, 4000, "名詞", "ゴ", "ゴ"},
                {"を", 156, 156, 4183, "助詞", "*", "ヲ"},
                {"は", 261, 261, 3865, "助詞", "ワ", "ハ"},
                {"話す", 772, 772, 5000, "動詞", "ハナス", "ハナス"},
                {"今", 1285, 1285, 1000, "名詞", "イマ", "イマ"},
                {"今", 1285, 1285, 1000, "名詞", "コン", "コン"},
            },
            folder_->path());
        dictionary_ = new std::shared_ptr<const JapaneseMecabDictionary>(
            std::make_shared<const JapaneseMecabDictionary>(folder_->path()));
    }
    // The dictionary is released before the folder it was loaded from.
    static void TearDownTestSuite() {
        delete dictionary_;
        delete folder_;
    }

    // Static, because the suite-wide setup and teardown have no test object to work on.
    static testsupport::TempDir* folder_;
    static std::shared_ptr<const JapaneseMecabDictionary>* dictionary_;
};

testsupport::TempDir* JapaneseTokenizerKokoroTest::folder_ = nullptr;
std::shared_ptr<const JapaneseMecabDictionary>* JapaneseTokenizerKokoroTest::dictionary_ = nullptr;

TEST_F(JapaneseTokenizerKokoroTest, ReadsPronunciationAndKanaIntoWords) {
    const JapaneseTokenizer tokenizer(*dictionary_);
    const int kanji = categoryId(**dictionary_, "KANJI");
    const int hiragana = categoryId(**dictionary_, "HIRAGANA");
    const int katakana = categoryId(**dictionary_, "KATAKANA");
    // The values follow the order of Word's members: surface, pron, kana, charType, isUnknown. は
    // shows the two readings kept apart, and ヴェルマール, which has no entry, stays one unknown word
    // between known ones.
    const std::vector<Word> expected{
        {"日本語", "ニホンゴ", "ニホンゴ", kanji, false},
        {"は", "ワ", "ハ", hiragana, false},
        {"ヴェルマール", "", "", katakana, true},
        {"を", "", "ヲ", hiragana, false},  // "*" reads as empty
        {"話す", "ハナス", "ハナス", kanji, false},
    };
    EXPECT_EQ(tokenizer.tokenize("日本語はヴェルマールを話す"), expected);
}

// A category without unknown-word templates starts no node; when that cuts the text off from
// its end, there is no segmentation at all.
TEST_F(JapaneseTokenizerKokoroTest, ACategoryWithoutTemplatesLeavesNoPath) {
    const auto& dictionary = **dictionary_;
    const int katakana = categoryId(dictionary, "KATAKANA");
    std::string charBin(dictionary.charData());
    // The category names follow a four-byte head in slots of 32 bytes each, so id 3 would begin at
    // byte 4 + 96 = 100.
    const std::size_t nameAt = 4 + 32 * static_cast<std::size_t>(katakana);
    // Confirms the computed place before a byte there is overwritten.
    ASSERT_EQ(charBin.compare(nameAt, 8, "KATAKANA"), 0);
    // Changing the last letter to make KATAKANX keeps the size, ids and masks as they were, but
    // the template lookup by category name no longer finds anything.
    charBin[nameAt + 7] = 'X';
    // The other three parts are copied unchanged, so the renamed category is the only difference
    // from the shared dictionary, which stays untouched for the other tests.
    const auto renamed = std::make_shared<const JapaneseMecabDictionary>(
        JapaneseMecabDictionary::FileBytes::copy(std::string(dictionary.system().data())),
        JapaneseMecabDictionary::FileBytes::copy(std::string(dictionary.unknown().data())),
        JapaneseMecabDictionary::FileBytes::copy(charBin),
        JapaneseMecabDictionary::FileBytes::copy(std::string(dictionary.matrix())));
    const JapaneseTokenizer tokenizer(renamed);
    EXPECT_TRUE(tokenizer.tokenize("ヴェルマール").empty());
    // Nodes exist for 日本語 and は here, but none reaches the end of the text, and a partial
    // segmentation is not returned.
    EXPECT_TRUE(tokenizer.tokenize("日本語はヴェルマール").empty());
    // Text without katakana never asks for the missing templates and segments as usual.
    EXPECT_EQ(surfacesOf(tokenizer.tokenize("日本語を話す")), (std::vector<std::string>{"日本語", "を", "話す"}));
}

TEST_F(JapaneseTokenizerKokoroTest, TheCheapestPathWins) {
    const JapaneseTokenizer tokenizer(*dictionary_);
    // 日本語 (2000) is cheaper than 日本 + 語 (7000 plus a connection).
    EXPECT_EQ(surfacesOf(tokenizer.tokenize("日本語")), (std::vector<std::string>{"日本語"}));
    // Shows that the shorter entry can be found, so the result above is decided by cost and not by
    // a missing word.
    EXPECT_EQ(surfacesOf(tokenizer.tokenize("日本")), (std::vector<std::string>{"日本"}));
}

// Two homographs of 今 with the same ids and cost: the earlier token record wins as the final
// node and as the left node of the next word.
TEST_F(JapaneseTokenizerKokoroTest, EqualCostsKeepTheEarlierNode) {
    const auto& system = (*dictionary_)->system();
    const auto entries = system.exactEntries("今");
    ASSERT_EQ(entries.size(), 2u);
    const std::string first = system.features(entries[0].featureOffset)[1];
    // The two readings must differ, or the check below couldn't tell which entry had won.
    ASSERT_NE(first, system.features(entries[1].featureOffset)[1]);

    const JapaneseTokenizer tokenizer(*dictionary_);
    // 今 alone is settled when the final node is chosen, 今は when は picks its left node. In 今 は the
    // candidates reach は through the space, which must keep their order.
    for (const char* text : {"今", "今は", "今 は"}) {
        const auto words = tokenizer.tokenize(text);
        ASSERT_FALSE(words.empty()) << text;
        EXPECT_EQ(words[0].pron, first) << text;
    }
}

}  // namespace
}  // namespace coravox

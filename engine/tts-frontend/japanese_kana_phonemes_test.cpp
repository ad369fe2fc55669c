#include "engine/tts-frontend/japanese_kana_phonemes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace coravox {
namespace {

namespace jc = JapaneseCutlet;
using TokWord = JapaneseTokenizer::Word;

// A word the dictionary knows, with its katakana pronunciation.
TokWord knownWord(std::string surface, std::string pron, std::string kana = {}) {
    return TokWord{std::move(surface), std::move(pron), std::move(kana), 2, false};
}

TokWord unknownWord(std::string surface, int charType) {
    return TokWord{std::move(surface), {}, {}, charType, true};
}

std::string kanaWord(std::string_view hira) { return jc::wordPhonemes(jc::Word{std::string(hira), std::string(hira), 6}); }

std::string symbolWord(std::string_view surface) {
    return jc::wordPhonemes(jc::Word{std::string(surface), std::string(surface), 3});
}

enum class RowKind { kana, smallKana, pair, mark };

struct TableRow {
    std::string_view key;
    std::string_view value;
    RowKind kind;
};

constexpr RowKind K = RowKind::kana;
constexpr RowKind S = RowKind::smallKana;
constexpr RowKind P = RowKind::pair;
constexpr RowKind M = RowKind::mark;

const TableRow kTableRows[] = {
    {"ぁ", "a", S}, {"あ", "a", K}, {"ぃ", "i", S}, {"い", "i", K}, {"ぅ", "ɯ", S}, {"う", "ɯ", K},
    {"ぇ", "e", S}, {"え", "e", K}, {"ぉ", "o", S}, {"お", "o", K}, {"か", "ka", K}, {"が", "ɡa", K},
    {"き", "kʲi", K}, {"ぎ", "ɡʲi", K}, {"く", "kɯ", K}, {"ぐ", "ɡɯ", K}, {"け", "ke", K}, {"げ", "ɡe", K},
    {"こ", "ko", K}, {"ご", "ɡo", K}, {"さ", "sa", K}, {"ざ", "ʣa", K}, {"し", "ɕi", K}, {"じ", "ʥi", K},
    {"す", "sɨ", K}, {"ず", "zɨ", K}, {"せ", "se", K}, {"ぜ", "ʣe", K}, {"そ", "so", K}, {"ぞ", "ʣo", K},
    {"た", "ta", K}, {"だ", "da", K}, {"ち", "ʨi", K}, {"ぢ", "ʥi", K}, {"つ", "ʦɨ", K}, {"づ", "zɨ", K},
    {"て", "te", K}, {"で", "de", K}, {"と", "to", K}, {"ど", "do", K}, {"な", "na", K}, {"に", "ɲi", K},
    {"ぬ", "nɯ", K}, {"ね", "ne", K}, {"の", "no", K}, {"は", "ha", K}, {"ば", "ba", K}, {"ぱ", "pa", K},
    {"ひ", "çi", K}, {"び", "bʲi", K}, {"ぴ", "pʲi", K}, {"ふ", "ɸɯ", K}, {"ぶ", "bɯ", K}, {"ぷ", "pɯ", K},
    {"へ", "he", K}, {"べ", "be", K}, {"ぺ", "pe", K}, {"ほ", "ho", K}, {"ぼ", "bo", K}, {"ぽ", "po", K},
    {"ま", "ma", K}, {"み", "mʲi", K}, {"む", "mɯ", K}, {"め", "me", K}, {"も", "mo", K}, {"ゃ", "ja", S},
    {"や", "ja", K}, {"ゅ", "jɯ", S}, {"ゆ", "jɯ", K}, {"ょ", "jo", S}, {"よ", "jo", K}, {"ら", "ɾa", K},
    {"り", "ɾʲi", K}, {"る", "ɾɯ", K}, {"れ", "ɾe", K}, {"ろ", "ɾo", K}, {"ゎ", "βa", K}, {"わ", "βa", K},
    {"ゐ", "i", K}, {"ゑ", "e", K}, {"を", "o", K}, {"ゔ", "vɯ", K}, {"ゕ", "ka", K}, {"ゖ", "ke", K},
    {"ヷ", "va", K}, {"ヸ", "vʲi", K}, {"ヹ", "ve", K}, {"ヺ", "vo", K},
    {"いぇ", "je", P}, {"うぃ", "βi", P}, {"うぇ", "βe", P}, {"うぉ", "βo", P}, {"きぇ", "kʲe", P},
    {"きゃ", "kʲa", P}, {"きゅ", "kʲɨ", P}, {"きょ", "kʲo", P}, {"ぎゃ", "ɡʲa", P}, {"ぎゅ", "ɡʲɨ", P},
    {"ぎょ", "ɡʲo", P}, {"くぁ", "kᵝa", P}, {"くぃ", "kᵝi", P}, {"くぇ", "kᵝe", P}, {"くぉ", "kᵝo", P},
    {"ぐぁ", "ɡᵝa", P}, {"ぐぃ", "ɡᵝi", P}, {"ぐぇ", "ɡᵝe", P}, {"ぐぉ", "ɡᵝo", P}, {"しぇ", "ɕe", P},
    {"しゃ", "ɕa", P}, {"しゅ", "ɕɨ", P}, {"しょ", "ɕo", P}, {"じぇ", "ʥe", P}, {"じゃ", "ʥa", P},
    {"じゅ", "ʥɨ", P}, {"じょ", "ʥo", P}, {"ちぇ", "ʨe", P}, {"ちゃ", "ʨa", P}, {"ちゅ", "ʨɨ", P},
    {"ちょ", "ʨo", P}, {"ぢゃ", "ʥa", P}, {"ぢゅ", "ʥɨ", P}, {"ぢょ", "ʥo", P}, {"つぁ", "ʦa", P},
    {"つぃ", "ʦʲi", P}, {"つぇ", "ʦe", P}, {"つぉ", "ʦo", P}, {"てぃ", "tʲi", P}, {"てゅ", "tʲɨ", P},
    {"でぃ", "dʲi", P}, {"でゅ", "dʲɨ", P}, {"とぅ", "tɯ", P}, {"どぅ", "dɯ", P}, {"にぇ", "ɲe", P},
    {"にゃ", "ɲa", P}, {"にゅ", "ɲɨ", P}, {"にょ", "ɲo", P}, {"ひぇ", "çe", P}, {"ひゃ", "ça", P},
    {"ひゅ", "çɨ", P}, {"ひょ", "ço", P}, {"びゃ", "bʲa", P}, {"びゅ", "bʲɨ", P}, {"びょ", "bʲo", P},
    {"ぴゃ", "pʲa", P}, {"ぴゅ", "pʲɨ", P}, {"ぴょ", "pʲo", P}, {"ふぁ", "ɸa", P}, {"ふぃ", "ɸʲi", P},
    {"ふぇ", "ɸe", P}, {"ふぉ", "ɸo", P}, {"ふゅ", "ɸʲɨ", P}, {"ふょ", "ɸʲo", P}, {"みゃ", "mʲa", P},
    {"みゅ", "mʲɨ", P}, {"みょ", "mʲo", P}, {"りゃ", "ɾʲa", P}, {"りゅ", "ɾʲɨ", P}, {"りょ", "ɾʲo", P},
    {"ゔぁ", "va", P}, {"ゔぃ", "vʲi", P}, {"ゔぇ", "ve", P}, {"ゔぉ", "vo", P}, {"ゔゅ", "bʲɨ", P},
    {"ゔょ", "bʲo", P},
    {"。", ".", M}, {"、", ",", M}, {"？", "?", M}, {"！", "!", M}, {"「", "\u201C", M}, {"」", "\u201D", M},
    {"『", "\u201C", M}, {"』", "\u201D", M}, {"：", ":", M}, {"；", ";", M}, {"（", "(", M}, {"）", ")", M},
    {"《", "(", M}, {"》", ")", M}, {"【", "[", M}, {"】", "]", M}, {"・", " ", M}, {"，", ",", M},
    {"～", "\u2014", M}, {"〜", "\u2014", M}, {"\u2014", "\u2014", M}, {"«", "\u201C", M}, {"»", "\u201D", M},
    {"\u309A", "", M}, {"\u3099", "", M},
};

TEST(JapaneseKanaPhonemesTest, TableHoldsExactlyTheSpecifiedRows) {
    const auto& table = jc::kanaPhonemes();
    EXPECT_EQ(table.size(), std::size(kTableRows));
    EXPECT_EQ(table.size(), 189u);
    for (const auto& row : kTableRows) {
        const auto it = table.find(std::string(row.key));
        ASSERT_NE(it, table.end()) << row.key;
        EXPECT_EQ(it->second, row.value) << row.key;
    }
    // IPA letters, not their ASCII look-alikes.
    EXPECT_EQ(table.at("が"), "\u0261a");
    EXPECT_EQ(table.at("ら"), "\u027Ea");
}

TEST(JapaneseKanaPhonemesTest, EveryRowIsSpokenThroughItsPath) {
    for (const auto& row : kTableRows) {
        switch (row.kind) {
        case RowKind::kana:
        case RowKind::pair:
            // A kana alone, and a pair spoken at its second kana.
            EXPECT_EQ(kanaWord(row.key), row.value) << row.key;
            break;
        case RowKind::smallKana:
            // Alone a small kana is silent; after a kana without a pair entry it supplies the
            // vowel: な + small kana is n followed by the small kana's sound.
            EXPECT_EQ(kanaWord(row.key), "") << row.key;
            EXPECT_EQ(kanaWord("な" + std::string(row.key)), "n" + std::string(row.value)) << row.key;
            break;
        case RowKind::mark:
            EXPECT_EQ(symbolWord(row.key), row.value) << row.key;
            break;
        }
    }
}

TEST(JapaneseKanaPhonemesTest, ReadingsOfKnownWords) {
    const struct {
        std::string_view surface;
        std::string_view pron;
        std::string_view expected;
    } rows[] = {
        {"客", "キャク", "kʲakɯ"},
        {"韓国", "カンコク", "kaŋkokɯ"},
        {"こんにちは", "コンニチハ", "koɲɲiʨiha"},
        {"勝った", "カッタ", "kaʔta"},
        {"らーめん", "ラーメン", "ɾaːmeɴ"},
        {"散歩", "サンポ", "sampo"},
        {"本屋", "ホンヤ", "hoɴja"},
        {"本", "ホン", "hoɴ"},
        {"ヴ", "ヴ", "vɯ"},
        {"ちぃ", "チィ", "ʨi"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(jc::phonemizeWords({knownWord(std::string(row.surface), std::string(row.pron))}, {}),
                  row.expected)
            << row.surface;
    }
}

TEST(JapaneseKanaPhonemesTest, ReadingFallsBackToKanaThenToTheWrittenForm) {
    EXPECT_EQ(jc::phonemizeWords({knownWord("客", "", "キャク")}, {}), "kʲakɯ");
    EXPECT_EQ(jc::phonemizeWords({knownWord("こゝろ", "", "")}, {}), "kokoɾo");
    EXPECT_EQ(jc::phonemizeWords({knownWord("客", "キャク", "カク")}, {}), "kʲakɯ");
}

TEST(JapaneseKanaPhonemesTest, KatakanaAndHiraganaReadingsSoundTheSame) {
    const struct {
        std::string_view katakana;
        std::string_view hiragana;
        std::string_view expected;
    } rows[] = {
        {"ラーメン", "らーめん", "ɾaːmeɴ"}, {"キャク", "きゃく", "kʲakɯ"}, {"カッタ", "かった", "kaʔta"},
        {"ヴァイオリン", "ゔぁいおりん", "vaioɾʲiɴ"}, {"ヵヶ", "ゕゖ", "kake"},
        {"スヾキ", "すゞき", "sɨzɨkʲi"}, {"コヽロ", "こゝろ", "kokoɾo"},
    };
    for (const auto& row : rows) {
        const std::string fromKatakana = kanaWord(jc::toHiragana(row.katakana));
        EXPECT_EQ(fromKatakana, row.expected) << row.katakana;
        EXPECT_EQ(kanaWord(row.hiragana), row.expected) << row.hiragana;
        // An unknown katakana word is read from its written form.
        EXPECT_EQ(jc::phonemizeWords({unknownWord(std::string(row.katakana), jc::katakanaCharType)}, {}),
                  row.expected)
            << row.katakana;
    }
}

TEST(JapaneseKanaPhonemesTest, ToHiraganaShiftsOnlyTheKatakanaLetters) {
    EXPECT_EQ(jc::toHiragana("ァアヴヵヶ"), "ぁあゔゕゖ");
    // ー, ヷ–ヺ, the iteration marks and everything outside the block stay.
    EXPECT_EQ(jc::toHiragana("ーヷヸヹヺヽヾ・"), "ーヷヸヹヺヽヾ・");
    EXPECT_EQ(jc::toHiragana("abc 漢字 かな"), "abc 漢字 かな");
    EXPECT_EQ(jc::toHiragana(""), "");
}

TEST(JapaneseKanaPhonemesTest, MoraicNasalTakesThePlaceOfTheNextKana) {
    const struct {
        std::optional<std::string_view> after;
        std::string_view expected;
    } rows[] = {
        {"ま", "m"}, {"み", "m"}, {"ぱ", "m"}, {"ぴ", "m"}, {"ば", "m"}, {"び", "m"},
        {"か", "ŋ"}, {"き", "ŋ"}, {"が", "ŋ"}, {"ぎ", "ŋ"},
        {"に", "ɲ"}, {"ち", "ɲ"}, {"じ", "ɲ"}, {"ぢ", "ɲ"},
        {"な", "n"}, {"ぬ", "n"}, {"た", "n"}, {"て", "n"}, {"だ", "n"}, {"ら", "n"}, {"ず", "n"}, {"づ", "n"},
        {"さ", "ɴ"}, {"し", "ɴ"}, {"ざ", "ɴ"}, {"つ", "ɴ"}, {"は", "ɴ"}, {"ひ", "ɴ"}, {"ふ", "ɴ"},
        {"や", "ɴ"}, {"わ", "ɴ"}, {"あ", "ɴ"}, {"を", "ɴ"}, {"ゔ", "ɴ"},
        {"ん", "ɴ"}, {"ー", "ɴ"}, {"っ", "ɴ"}, {"漢", "ɴ"}, {"\u3099", "ɴ"}, {std::nullopt, "ɴ"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(jc::kanaPhoneme(std::string_view("か"), "ん", row.after), row.expected)
            << (row.after ? *row.after : "end");
    }
    // Only the next kana counts, even when it starts a pair.
    EXPECT_EQ(kanaWord("かんきゃく"), "kaŋkʲakɯ");
    EXPECT_EQ(kanaWord("かんこく"), "kaŋkokɯ");
    EXPECT_EQ(kanaWord("こんにちは"), "koɲɲiʨiha");
}

TEST(JapaneseKanaPhonemesTest, SokuonLongVowelsAndSmallKana) {
    const struct {
        std::string_view hira;
        std::string_view expected;
    } rows[] = {
        {"かった", "kaʔta"}, {"あっ", "aʔ"}, {"っ", "ʔ"}, {"きっぷ", "kʲiʔpɯ"},
        {"っゃ", ""},        // a sokuon before a small kana is silent, and so is the small kana
        {"らーめん", "ɾaːmeɴ"}, {"ー", "ː"}, {"おばあさーん", "obaasaːɴ"},
        {"きゃく", "kʲakɯ"}, {"ちぃ", "ʨi"}, {"ぴぃ", "pʲi"}, {"ぁ", ""}, {"ぁあ", "a"},
        {"しゅっちょう", "ɕɨʔʨoɯ"}, {"てぃっしゅ", "tʲiʔɕɨ"},
    };
    for (const auto& row : rows) EXPECT_EQ(kanaWord(row.hira), row.expected) << row.hira;
}

TEST(JapaneseKanaPhonemesTest, IterationMarksRepeatTheKanaBefore) {
    const struct {
        std::string_view hira;
        std::string_view expected;
    } rows[] = {
        {"こゝろ", "kokoɾo"}, {"すゞ", "sɨzɨ"}, {"コヽロ", "kokoɾo"},
        {"ゝ", ""}, {"ゞ", ""}, {"あゞ", "a"}, {"がゞ", "ɡa"},    // nothing before, or no voiced form
        {"ひゞき", "çibʲikʲi"}, {"はゝ", "haha"}, {"時々", ""}, {"〃", ""}, {"あ々", "a"},
        {"す\u30FEき", "sɨzɨkʲi"}, {"か\u30FDく", "kakakɯ"},
    };
    // Readings reach the kana rules in hiragana; ヽ and ヾ survive that step.
    for (const auto& row : rows) EXPECT_EQ(kanaWord(jc::toHiragana(row.hira)), row.expected) << row.hira;
}

TEST(JapaneseKanaPhonemesTest, AsciiAndSymbolWordsAndDroppedCategories) {
    const struct {
        jc::Word word;
        std::string_view expected;
    } rows[] = {
        {{"iPhone", "iPhone", 6}, "iPhone"},
        {{".", ".", 6}, "."},
        {{"a\r\nb", "a\r\nb", 2}, "a\r\nb"},
        {{"「★」", "「★」", 3}, "\u201C★\u201D"},
        {{"。", "。", 6}, "."},
        {{"漢字", "かんじ", 2}, ""},
        {{"漢字", "かんじ", 7}, ""},
        {{"Ａ", "Ａ", 4}, ""},
    };
    for (const auto& row : rows) EXPECT_EQ(jc::wordPhonemes(row.word), row.expected) << row.word.surface;
}

TEST(JapaneseKanaPhonemesTest, TokensSpaceAroundBracketsAndPunctuation) {
    const std::vector<jc::Word> words = {
        {"猫", "ねこ", 6}, {"「", "「", 3}, {"犬", "いぬ", 6}, {"」", "」", 3},
        {"鳥", "とり", 6}, {"。", "。", 6}, {"・", "・", 3}, {"っ", "っ", 3},
    };
    const std::vector<jc::Token> expected = {
        {"neko", true}, {"\u201C", false}, {"inɯ", false}, {"\u201D", true},
        {"toɾi", false}, {".", true}, {" ", false}, {"", true},
    };
    EXPECT_EQ(jc::buildTokens(words, {}), expected);
}

TEST(JapaneseKanaPhonemesTest, PhonemizedWordsJoinWithSingleSpaces) {
    const struct {
        std::vector<TokWord> words;
        std::string_view expected;
    } rows[] = {
        // Brackets hug the word inside them.
        {{knownWord("猫", "ネコ"), unknownWord("「", 3), knownWord("犬", "イヌ"), unknownWord("」", 3),
          knownWord("鳥", "トリ")},
         "neko \u201Cinɯ\u201D toɾi"},
        // ASCII round brackets become guillemets.
        {{knownWord("猫", "ネコ"), knownWord("(", "("), knownWord("犬", "イヌ"), knownWord(")", ")"),
          knownWord("鳥", "トリ")},
         "neko «inɯ» toɾi"},
        // An unknown word of another category is dropped; the spaces around it collapse.
        {{knownWord("猫", "ネコ"), unknownWord("鰯", 2), knownWord("犬", "イヌ")}, "neko inɯ"},
        {{unknownWord("鰯", 2)}, ""},
        // Unknown kana and symbols are still read.
        {{unknownWord("ねこ", 6), unknownWord("！", 3)}, "neko!"},
        // A full stop closes the sentence without a space before it.
        {{knownWord("猫", "ネコ"), knownWord("。", "。"), knownWord("iPhone", "")}, "neko. iPhone"},
        // A glottal stop joins the next word, except before an opening quotation mark.
        {{knownWord("あっ", "アッ"), knownWord("と", "ト")}, "aʔto"},
        {{knownWord("あっ", "アッ"), unknownWord("「", 3), knownWord("犬", "イヌ"), unknownWord("」", 3)},
         "aʔ \u201Cinɯ\u201D"},
        {{knownWord("あっ", "アッ"), knownWord("\"", "")}, "aʔ \""},
        {{knownWord("あっ", "アッ")}, "aʔ"},
        // The middle dot speaks as a plain word break.
        {{knownWord("猫", "ネコ"), unknownWord("・", 3), knownWord("犬", "イヌ")}, "neko inɯ"},
    };
    for (const auto& row : rows) EXPECT_EQ(jc::phonemizeWords(row.words, {}), row.expected);
}

TEST(JapaneseKanaPhonemesTest, DictionaryWordsMergeAdjacentWordsOfOneCategory) {
    const std::vector<TokWord> words = {knownWord("散", "サン"), knownWord("歩", "ポ")};
    EXPECT_EQ(jc::phonemizeWords(words, {}), "saɴ po");
    EXPECT_EQ(jc::phonemizeWords(words, {"散歩"}), "sampo");

    // The longest run that is a dictionary word wins; a run never crosses a category change.
    const std::vector<jc::Word> typed = {
        {"か", "か", 6}, {"ん", "ん", 6}, {"ば", "ば", 6}, {"「", "「", 3}, {"ぱ", "ぱ", 6},
    };
    const std::vector<jc::Token> longest = {{"kamba", true}, {"\u201C", false}, {"pa", true}};
    EXPECT_EQ(jc::buildTokens(typed, {"かん", "かんば", "かんば「"}), longest);
    const std::vector<jc::Token> shorter = {{"kaɴ", true}, {"ba", true}, {"\u201C", false}, {"pa", true}};
    EXPECT_EQ(jc::buildTokens(typed, {"かん", "んば"}), shorter);

    const jc::Word merged = jc::mergeWords({{"ン", "ん", 7}, {"パ", "ぱ", 3}});
    EXPECT_EQ(merged, (jc::Word{"ンパ", "んぱ", 7}));
}

TEST(JapaneseKanaPhonemesTest, TidyGlottalStops) {
    const struct {
        std::string_view in;
        std::string_view out;
    } rows[] = {
        {"a ʔb", "aʔb"},     {". ʔb", ". ʔb"},   {"» ʔb", "» ʔb"},   {"… ʔb", "… ʔb"},
        {" ʔb", " ʔb"},      {"aʔ b", "aʔb"},    {"aʔ \"b", "aʔ \"b"}, {"aʔ «b", "aʔ «b"},
        {"aʔ \u201Cb", "aʔ \u201Cb"}, {"aʔ ", "aʔ"}, {"a b", "a b"}, {"aʔ ʔb", "aʔʔb"},
        {"", ""},
    };
    for (const auto& row : rows) EXPECT_EQ(jc::tidyGlottalStops(row.in), row.out) << row.in;
}

}  // namespace
}  // namespace coravox

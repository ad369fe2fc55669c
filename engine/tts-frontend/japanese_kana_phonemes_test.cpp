/*
 * Checks how Japanese readings become IPA, from single kana up to whole sentences. The narrow
 * tests call wordPhonemes, kanaPhoneme, buildTokens and the other steps directly, with hand-made
 * words and no dictionary. The wider ones send tokenizer words through phonemizeWords, where
 * reading choice, grouping, lengthening and spacing are added. The last test compiles a small
 * dictionary into a temporary folder and runs phonemize from raw text, sharing one tokenizer
 * through static fixture members. The expected sound table is written out here as data, so a
 * change to a table entry must be made in both places.
 */
#include "engine/tts-frontend/japanese_kana_phonemes.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/tts-frontend/mecab_dictionary.h"
#include "engine/tts-frontend/testing/mecab_fixtures.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace JapaneseCutlet {
// Readable failures for token lists.
static void PrintTo(const Token& token, std::ostream* os) { *os << '{' << token.surface << ", " << token.space << '}'; }
}  // namespace JapaneseCutlet

namespace {

namespace jcut = JapaneseCutlet;
using CutletTokWord = JapaneseTokenizer::Word;

// A word the dictionary knows, with its katakana pronunciation.
CutletTokWord cutletKnownWord(std::string surface, std::string pron, std::string kana = {}) {
    // Category 2 is the one for which an unknown word is dropped. Known words carry it here and
    // are still spoken, so the tests show that a dictionary reading counts for more than the
    // category.
    return CutletTokWord{std::move(surface), std::move(pron), std::move(kana), 2, false};
}

// With both reading fields empty, the converter has only the written form and the category to go
// by: 3, 6 and 7 are still read in the tests below, 2 is dropped.
CutletTokWord cutletUnknownWord(std::string surface, int charType) {
    return CutletTokWord{std::move(surface), {}, {}, charType, true};
}

// Goes straight to the kana rules, past reading choice, grouping and spacing. Nothing folds
// katakana on this route, so callers with a katakana reading pass it through toHiragana first.
std::string cutletKanaWord(std::string_view hira) { return jcut::wordPhonemes(jcut::Word{std::string(hira), std::string(hira), 6}); }

// The same shortcut for category 3, where characters are looked up as symbols rather than read
// with the kana before and after them.
std::string cutletSymbolWord(std::string_view surface) {
    return jcut::wordPhonemes(jcut::Word{std::string(surface), std::string(surface), 3});
}

// How a table key can be heard, which decides the check its row gets. The kind follows behaviour,
// not glyph size: ゎ, ゕ and ゖ are written small but sound on their own, so they count as kana,
// while ぁ or ゃ alone is silent.
enum class CutletRowKind { kana, smallKana, pair, mark };

// One expected table entry. The views point at string literals, so they stay valid for the whole
// run.
struct CutletTableRow {
    std::string_view key;
    std::string_view value;
    CutletRowKind kind;
};

constexpr CutletRowKind kKanaRow = CutletRowKind::kana;
constexpr CutletRowKind kSmallRow = CutletRowKind::smallKana;
constexpr CutletRowKind kPairRow = CutletRowKind::pair;
constexpr CutletRowKind kMarkRow = CutletRowKind::mark;

// Each key may appear once only, because the row count is compared with the size of a map. ん, っ, ー
// and the iteration marks have no row: their sound depends on the neighbouring kana or comes from
// a rule. The last two rows, the combining voicing marks, map to an empty string, which differs
// from having no entry.
const CutletTableRow kCutletTableRows[] = {
    {"ぁ", "a", kSmallRow}, {"あ", "a", kKanaRow}, {"ぃ", "i", kSmallRow}, {"い", "i", kKanaRow}, {"ぅ", "ɯ", kSmallRow}, {"う", "ɯ", kKanaRow},
    {"ぇ", "e", kSmallRow}, {"え", "e", kKanaRow}, {"ぉ", "o", kSmallRow}, {"お", "o", kKanaRow}, {"か", "ka", kKanaRow}, {"が", "ɡa", kKanaRow},
    {"き", "kʲi", kKanaRow}, {"ぎ", "ɡʲi", kKanaRow}, {"く", "kɯ", kKanaRow}, {"ぐ", "ɡɯ", kKanaRow}, {"け", "ke", kKanaRow}, {"げ", "ɡe", kKanaRow},
    {"こ", "ko", kKanaRow}, {"ご", "ɡo", kKanaRow}, {"さ", "sa", kKanaRow}, {"ざ", "ʣa", kKanaRow}, {"し", "ɕi", kKanaRow}, {"じ", "ʥi", kKanaRow},
    {"す", "sɨ", kKanaRow}, {"ず", "zɨ", kKanaRow}, {"せ", "se", kKanaRow}, {"ぜ", "ʣe", kKanaRow}, {"そ", "so", kKanaRow}, {"ぞ", "ʣo", kKanaRow},
    {"た", "ta", kKanaRow}, {"だ", "da", kKanaRow}, {"ち", "ʨi", kKanaRow}, {"ぢ", "ʥi", kKanaRow}, {"つ", "ʦɨ", kKanaRow}, {"づ", "zɨ", kKanaRow},
    {"て", "te", kKanaRow}, {"で", "de", kKanaRow}, {"と", "to", kKanaRow}, {"ど", "do", kKanaRow}, {"な", "na", kKanaRow}, {"に", "ɲi", kKanaRow},
    {"ぬ", "nɯ", kKanaRow}, {"ね", "ne", kKanaRow}, {"の", "no", kKanaRow}, {"は", "ha", kKanaRow}, {"ば", "ba", kKanaRow}, {"ぱ", "pa", kKanaRow},
    {"ひ", "çi", kKanaRow}, {"び", "bʲi", kKanaRow}, {"ぴ", "pʲi", kKanaRow}, {"ふ", "ɸɯ", kKanaRow}, {"ぶ", "bɯ", kKanaRow}, {"ぷ", "pɯ", kKanaRow},
    {"へ", "he", kKanaRow}, {"べ", "be", kKanaRow}, {"ぺ", "pe", kKanaRow}, {"ほ", "ho", kKanaRow}, {"ぼ", "bo", kKanaRow}, {"ぽ", "po", kKanaRow},
    {"ま", "ma", kKanaRow}, {"み", "mʲi", kKanaRow}, {"む", "mɯ", kKanaRow}, {"め", "me", kKanaRow}, {"も", "mo", kKanaRow}, {"ゃ", "ja", kSmallRow},
    {"や", "ja", kKanaRow}, {"ゅ", "jɯ", kSmallRow}, {"ゆ", "jɯ", kKanaRow}, {"ょ", "jo", kSmallRow}, {"よ", "jo", kKanaRow}, {"ら", "ɾa", kKanaRow},
    {"り", "ɾʲi", kKanaRow}, {"る", "ɾɯ", kKanaRow}, {"れ", "ɾe", kKanaRow}, {"ろ", "ɾo", kKanaRow}, {"ゎ", "βa", kKanaRow}, {"わ", "βa", kKanaRow},
    {"ゐ", "i", kKanaRow}, {"ゑ", "e", kKanaRow}, {"を", "o", kKanaRow}, {"ゔ", "vɯ", kKanaRow}, {"ゕ", "ka", kKanaRow}, {"ゖ", "ke", kKanaRow},
    {"ヷ", "va", kKanaRow}, {"ヸ", "vʲi", kKanaRow}, {"ヹ", "ve", kKanaRow}, {"ヺ", "vo", kKanaRow},
    {"いぇ", "je", kPairRow}, {"うぃ", "βi", kPairRow}, {"うぇ", "βe", kPairRow}, {"うぉ", "βo", kPairRow}, {"きぇ", "kʲe", kPairRow},
    {"きゃ", "kʲa", kPairRow}, {"きゅ", "kʲɨ", kPairRow}, {"きょ", "kʲo", kPairRow}, {"ぎゃ", "ɡʲa", kPairRow}, {"ぎゅ", "ɡʲɨ", kPairRow},
    {"ぎょ", "ɡʲo", kPairRow}, {"くぁ", "kᵝa", kPairRow}, {"くぃ", "kᵝi", kPairRow}, {"くぇ", "kᵝe", kPairRow}, {"くぉ", "kᵝo", kPairRow},
    {"ぐぁ", "ɡᵝa", kPairRow}, {"ぐぃ", "ɡᵝi", kPairRow}, {"ぐぇ", "ɡᵝe", kPairRow}, {"ぐぉ", "ɡᵝo", kPairRow}, {"しぇ", "ɕe", kPairRow},
    {"しゃ", "ɕa", kPairRow}, {"しゅ", "ɕɨ", kPairRow}, {"しょ", "ɕo", kPairRow}, {"じぇ", "ʥe", kPairRow}, {"じゃ", "ʥa", kPairRow},
    {"じゅ", "ʥɨ", kPairRow}, {"じょ", "ʥo", kPairRow}, {"ちぇ", "ʨe", kPairRow}, {"ちゃ", "ʨa", kPairRow}, {"ちゅ", "ʨɨ", kPairRow},
    {"ちょ", "ʨo", kPairRow}, {"ぢゃ", "ʥa", kPairRow}, {"ぢゅ", "ʥɨ", kPairRow}, {"ぢょ", "ʥo", kPairRow}, {"つぁ", "ʦa", kPairRow},
    {"つぃ", "ʦʲi", kPairRow}, {"つぇ", "ʦe", kPairRow}, {"つぉ", "ʦo", kPairRow}, {"てぃ", "tʲi", kPairRow}, {"てゅ", "tʲɨ", kPairRow},
    {"でぃ", "dʲi", kPairRow}, {"でゅ", "dʲɨ", kPairRow}, {"とぅ", "tɯ", kPairRow}, {"どぅ", "dɯ", kPairRow}, {"にぇ", "ɲe", kPairRow},
    {"にゃ", "ɲa", kPairRow}, {"にゅ", "ɲɨ", kPairRow}, {"にょ", "ɲo", kPairRow}, {"ひぇ", "çe", kPairRow}, {"ひゃ", "ça", kPairRow},
    {"ひゅ", "çɨ", kPairRow}, {"ひょ", "ço", kPairRow}, {"びゃ", "bʲa", kPairRow}, {"びゅ", "bʲɨ", kPairRow}, {"びょ", "bʲo", kPairRow},
    {"ぴゃ", "pʲa", kPairRow}, {"ぴゅ", "pʲɨ", kPairRow}, {"ぴょ", "pʲo", kPairRow}, {"ふぁ", "ɸa", kPairRow}, {"ふぃ", "ɸʲi", kPairRow},
    {"ふぇ", "ɸe", kPairRow}, {"ふぉ", "ɸo", kPairRow}, {"ふゅ", "ɸʲɨ", kPairRow}, {"ふょ", "ɸʲo", kPairRow}, {"みゃ", "mʲa", kPairRow},
    {"みゅ", "mʲɨ", kPairRow}, {"みょ", "mʲo", kPairRow}, {"りゃ", "ɾʲa", kPairRow}, {"りゅ", "ɾʲɨ", kPairRow}, {"りょ", "ɾʲo", kPairRow},
    {"ゔぁ", "va", kPairRow}, {"ゔぃ", "vʲi", kPairRow}, {"ゔぇ", "ve", kPairRow}, {"ゔぉ", "vo", kPairRow}, {"ゔゅ", "bʲɨ", kPairRow},
    {"ゔょ", "bʲo", kPairRow},
    {"。", ".", kMarkRow}, {"、", ",", kMarkRow}, {"？", "?", kMarkRow}, {"！", "!", kMarkRow}, {"「", "\u201C", kMarkRow}, {"」", "\u201D", kMarkRow},
    {"『", "\u201C", kMarkRow}, {"』", "\u201D", kMarkRow}, {"：", ":", kMarkRow}, {"；", ";", kMarkRow}, {"（", "(", kMarkRow}, {"）", ")", kMarkRow},
    {"《", "(", kMarkRow}, {"》", ")", kMarkRow}, {"【", "[", kMarkRow}, {"】", "]", kMarkRow}, {"・", " ", kMarkRow}, {"，", ",", kMarkRow},
    {"～", "\u2014", kMarkRow}, {"〜", "\u2014", kMarkRow}, {"\u2014", "\u2014", kMarkRow}, {"«", "\u201C", kMarkRow}, {"»", "\u201D", kMarkRow},
    {"\u309A", "", kMarkRow}, {"\u3099", "", kMarkRow},
};

TEST(JapaneseKanaPhonemesTest, TableHoldsExactlyTheSpecifiedRows) {
    const auto& table = jcut::kanaPhonemes();
    // Equal sizes, together with every listed key being found below, leave no room for an entry in
    // the table that is not listed here.
    EXPECT_EQ(table.size(), std::size(kCutletTableRows));
    EXPECT_EQ(table.size(), 189u);
    for (const auto& row : kCutletTableRows) {
        const auto it = table.find(std::string(row.key));
        // ASSERT rather than EXPECT: the next line dereferences the iterator, which must not
        // happen at end().
        ASSERT_NE(it, table.end()) << row.key;
        EXPECT_EQ(it->second, row.value) << row.key;
    }
    // IPA letters, not their ASCII look-alikes.
    EXPECT_EQ(table.at("が"), "\u0261a");
    EXPECT_EQ(table.at("ら"), "\u027Ea");
}

TEST(JapaneseKanaPhonemesTest, EveryRowIsSpokenThroughItsPath) {
    for (const auto& row : kCutletTableRows) {
        // There is no default case, so a new row kind needs its own branch here or its rows pass
        // without being checked.
        switch (row.kind) {
        case CutletRowKind::kana:
        case CutletRowKind::pair:
            // A kana alone, and a pair spoken at its second kana.
            EXPECT_EQ(cutletKanaWord(row.key), row.value) << row.key;
            break;
        case CutletRowKind::smallKana:
            // Alone a small kana is silent; after a kana without a pair entry it supplies the
            // vowel: な + small kana is n followed by the small kana's sound.
            EXPECT_EQ(cutletKanaWord(row.key), "") << row.key;
            // な is "na" in the table and gives up its vowel here: なぁ becomes "n" + "a", and なゃ
            // becomes "n" + "ja".
            EXPECT_EQ(cutletKanaWord("な" + std::string(row.key)), "n" + std::string(row.value)) << row.key;
            break;
        case CutletRowKind::mark:
            EXPECT_EQ(cutletSymbolWord(row.key), row.value) << row.key;
            break;
        }
    }
}

// Whole readings through phonemizeWords, each showing a context rule. カンコク is ka, then ŋ because コ
// follows, then ko and kɯ. In ホンヤ the same ン becomes ɴ before ヤ. The last kana of コンニチハ is spoken
// "ha", since the reading is followed literally and particles get no special sound.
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
        EXPECT_EQ(jcut::phonemizeWords({cutletKnownWord(std::string(row.surface), std::string(row.pron))}, {}),
                  row.expected)
            << row.surface;
    }
}

// The order is pronunciation, then kana, then written form, each used only when those before it
// are empty. The second row has neither reading, so こゝろ is read as written and ゝ repeats こ. The
// third has both: キャク wins, where カク would have given "kakɯ".
TEST(JapaneseKanaPhonemesTest, ReadingFallsBackToKanaThenToTheWrittenForm) {
    EXPECT_EQ(jcut::phonemizeWords({cutletKnownWord("客", "", "キャク")}, {}), "kʲakɯ");
    EXPECT_EQ(jcut::phonemizeWords({cutletKnownWord("こゝろ", "", "")}, {}), "kokoɾo");
    EXPECT_EQ(jcut::phonemizeWords({cutletKnownWord("客", "キャク", "カク")}, {}), "kʲakɯ");
}

// Three routes must agree: folded katakana, plain hiragana, and an unknown katakana word through
// phonemizeWords. The third matters because wordPhonemes returns nothing for category 7, so such a
// word must not reach it under that category.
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
        const std::string fromKatakana = cutletKanaWord(jcut::toHiragana(row.katakana));
        EXPECT_EQ(fromKatakana, row.expected) << row.katakana;
        EXPECT_EQ(cutletKanaWord(row.hiragana), row.expected) << row.hiragana;
        // An unknown katakana word is read from its written form.
        EXPECT_EQ(jcut::phonemizeWords({cutletUnknownWord(std::string(row.katakana), jcut::katakanaCharType)}, {}),
                  row.expected)
            << row.katakana;
    }
}

// The shift is 0x60 and has to stop at ヶ, U+30F6. One step further, ヷ would land on the unassigned
// U+3097, and ヹ on U+3099, a combining mark that would lose its sound.
TEST(JapaneseKanaPhonemesTest, ToHiraganaShiftsOnlyTheKatakanaLetters) {
    // ァ and ヶ are the two ends of the range that shifts, so an off-by-one at either end fails
    // here.
    EXPECT_EQ(jcut::toHiragana("ァアヴヵヶ"), "ぁあゔゕゖ");
    // ー, ヷ–ヺ, the iteration marks and everything outside the block stay.
    EXPECT_EQ(jcut::toHiragana("ーヷヸヹヺヽヾ・"), "ーヷヸヹヺヽヾ・");
    // Mixed text passes through with ASCII, spaces, kanji and existing hiragana untouched, so
    // folding text that is already hiragana changes nothing.
    EXPECT_EQ(jcut::toHiragana("abc 漢字 かな"), "abc 漢字 かな");
    EXPECT_EQ(jcut::toHiragana(""), "");
}

// The result follows the first sound of the next kana's table entry, not its row in the syllabary.
// た (ta) and ず (zɨ) give n, while つ (ʦɨ) and ざ (ʣa), from the same rows, give ɴ. Whatever has no
// rule of its own, the end of the word included, also gives ɴ.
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
        // Only ん itself is returned, without the kana after it. The kana before is か in every row,
        // so the differences come from the one after.
        EXPECT_EQ(jcut::kanaPhoneme(std::string_view("か"), "ん", row.after), row.expected)
            << (row.after ? *row.after : "end");
    }
    // Only the next kana counts, even when it starts a pair.
    EXPECT_EQ(cutletKanaWord("かんきゃく"), "kaŋkʲakɯ");
    EXPECT_EQ(cutletKanaWord("かんこく"), "kaŋkokɯ");
    EXPECT_EQ(cutletKanaWord("こんにちは"), "koɲɲiʨiha");
}

// Length comes only from ー: doubled vowels stay two sounds, as in おばあ "obaa", and う after an o
// sound inside a word stays ɯ. しゅっちょう runs ɕɨ for the pair しゅ, ʔ for っ, ʨo for ちょ, then ɯ.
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
    for (const auto& row : rows) EXPECT_EQ(cutletKanaWord(row.hira), row.expected) << row.hira;
}

// ゝ and ヽ repeat the kana before them; ゞ and ヾ repeat it voiced, so ひゞき reads び after ひ. With no
// kana before, or none that can be voiced (あ, or が which already is), the mark adds no sound. 々
// and 〃 are silent in the kana path.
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
    for (const auto& row : rows) EXPECT_EQ(cutletKanaWord(jcut::toHiragana(row.hira)), row.expected) << row.hira;
}

// ASCII text is returned unchanged before the category counts, which is why "a\r\nb" survives
// category 2. The full-width Ａ is not ASCII and is dropped. In the symbol path a character without
// a table entry, such as ★, is kept, and 。 is read under category 6 as well. The dropped 漢字 rows
// have a reading, so the category alone silences them.
TEST(JapaneseKanaPhonemesTest, AsciiAndSymbolWordsAndDroppedCategories) {
    const struct {
        jcut::Word word;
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
    for (const auto& row : rows) EXPECT_EQ(jcut::wordPhonemes(row.word), row.expected) << row.word.surface;
}

TEST(JapaneseKanaPhonemesTest, TokensSpaceAroundBracketsAndPunctuation) {
    const std::vector<jcut::Word> words = {
        {"猫", "ねこ", 6}, {"「", "「", 3}, {"犬", "いぬ", 6}, {"」", "」", 3},
        {"鳥", "とり", 6}, {"。", "。", 6}, {"・", "・", 3}, {"っ", "っ", 3},
    };
    // The flag asks for a space after the token, so it depends on the next word too. 猫 keeps its
    // space before an opening bracket, 犬 loses it before the closing one, and 鳥 loses it before
    // the full stop. The middle dot is itself a space and asks for no second one. A word with no
    // sound still leaves a token, so the list stays in step with the words.
    const std::vector<jcut::Token> expected = {
        {"neko", true}, {"\u201C", false}, {"inɯ", false}, {"\u201D", true},
        {"toɾʲi", false}, {".", true}, {" ", false}, {"", true},
    };
    EXPECT_EQ(jcut::buildTokens(words, {}), expected);
}

// A dropped word leaves an empty token between two others, so spaces have to be collapsed after
// joining: 猫, 鰯, 犬 gives one space, and before 。 none at all. The dictionary set is empty
// throughout, which keeps grouping out of these results.
TEST(JapaneseKanaPhonemesTest, PhonemizedWordsJoinWithSingleSpaces) {
    const struct {
        std::vector<CutletTokWord> words;
        std::string_view expected;
    } rows[] = {
        // Brackets hug the word inside them.
        {{cutletKnownWord("猫", "ネコ"), cutletUnknownWord("「", 3), cutletKnownWord("犬", "イヌ"), cutletUnknownWord("」", 3),
          cutletKnownWord("鳥", "トリ")},
         "neko \u201Cinɯ\u201D toɾʲi"},
        // ASCII round brackets become guillemets.
        {{cutletKnownWord("猫", "ネコ"), cutletKnownWord("(", "("), cutletKnownWord("犬", "イヌ"), cutletKnownWord(")", ")"),
          cutletKnownWord("鳥", "トリ")},
         "neko «inɯ» toɾʲi"},
        // An unknown word of another category is dropped; the spaces around it collapse.
        {{cutletKnownWord("猫", "ネコ"), cutletUnknownWord("鰯", 2), cutletKnownWord("犬", "イヌ")}, "neko inɯ"},
        {{cutletUnknownWord("鰯", 2)}, ""},
        {{cutletKnownWord("猫", "ネコ"), cutletUnknownWord("鰯", 2), cutletKnownWord("。", "。")}, "neko."},
        {{cutletKnownWord("猫", "ネコ"), cutletUnknownWord("「", 3), cutletUnknownWord("鰯", 2),
          cutletUnknownWord("」", 3)},
         "neko \u201C\u201D"},
        // Unknown kana and symbols are still read.
        {{cutletUnknownWord("ねこ", 6), cutletUnknownWord("！", 3)}, "neko!"},
        // A full stop closes the sentence without a space before it.
        {{cutletKnownWord("猫", "ネコ"), cutletKnownWord("。", "。"), cutletKnownWord("iPhone", "")}, "neko. iPhone"},
        // A glottal stop joins the next word, except before an opening quotation mark.
        {{cutletKnownWord("あっ", "アッ"), cutletKnownWord("と", "ト")}, "aʔto"},
        {{cutletKnownWord("あっ", "アッ"), cutletUnknownWord("「", 3), cutletKnownWord("犬", "イヌ"), cutletUnknownWord("」", 3)},
         "aʔ \u201Cinɯ\u201D"},
        {{cutletKnownWord("あっ", "アッ"), cutletKnownWord("\"", "")}, "aʔ \""},
        {{cutletKnownWord("あっ", "アッ")}, "aʔ"},
        // The middle dot speaks as a plain word break.
        {{cutletKnownWord("猫", "ネコ"), cutletUnknownWord("・", 3), cutletKnownWord("犬", "イヌ")}, "neko inɯ"},
    };
    for (const auto& row : rows) EXPECT_EQ(jcut::phonemizeWords(row.words, {}), row.expected);
}

// The check looks at the last kana of the word before, small ones included: ょ in マショ qualifies as
// こ in イコ does. う then turns into ː and loses its space, so イコ + ウ is "ikoː". It must be a
// separate word, which is why オモウ keeps its ɯ.
TEST(JapaneseKanaPhonemesTest, AVolitionalEndingJoinsTheWordBeforeAsALongVowel) {
    const struct {
        std::vector<CutletTokWord> words;
        std::string_view expected;
    } rows[] = {
        {{cutletKnownWord("会い", "アイ"), cutletKnownWord("ましょ", "マショ"), cutletKnownWord("う", "ウ")},
         "ai maɕoː"},
        {{cutletKnownWord("行こ", "イコ"), cutletKnownWord("う", "ウ")}, "ikoː"},
        {{cutletKnownWord("行こ", "イコ"), cutletKnownWord("う", "ウ"), cutletKnownWord("。", "。")}, "ikoː."},
        // A word that ends in う itself stays as it is.
        {{cutletKnownWord("思う", "オモウ")}, "omoɯ"},
        // After a word that does not end in an o-row kana, or after a symbol, う stays a word.
        {{cutletKnownWord("会い", "アイ"), cutletKnownWord("う", "ウ")}, "ai ɯ"},
        {{cutletUnknownWord("「", 3), cutletKnownWord("う", "ウ")}, "\u201Cɯ"},
        {{cutletKnownWord("う", "ウ")}, "ɯ"},
    };
    for (const auto& row : rows) EXPECT_EQ(jcut::phonemizeWords(row.words, {}), row.expected);
}

// Grouping has to come before the kana rules, because ん needs to see across the old word boundary.
// Apart, サン ends in ɴ; merged into さんぽ, the ん stands before ぽ and becomes m.
TEST(JapaneseKanaPhonemesTest, DictionaryWordsMergeAdjacentWordsOfOneCategory) {
    const std::vector<CutletTokWord> words = {cutletKnownWord("散", "サン"), cutletKnownWord("歩", "ポ")};
    EXPECT_EQ(jcut::phonemizeWords(words, {}), "saɴ po");
    EXPECT_EQ(jcut::phonemizeWords(words, {"散歩"}), "sampo");

    // The longest run that is a dictionary word wins; a run never crosses a category change.
    const std::vector<jcut::Word> typed = {
        {"か", "か", 6}, {"ん", "ん", 6}, {"ば", "ば", 6}, {"「", "「", 3}, {"ぱ", "ぱ", 6},
    };
    // かん, かんば and かんば「 are all listed. The last would be longest but runs from category 6 into 3,
    // so かんば is taken.
    const std::vector<jcut::Token> longest = {{"kamba", true}, {"\u201C", false}, {"pa", true}};
    EXPECT_EQ(jcut::buildTokens(typed, {"かん", "かんば", "かんば「"}), longest);
    // Matching goes from left to right and does not look back: かん uses up the ん, so んば can no
    // longer match and ば stands alone.
    const std::vector<jcut::Token> shorter = {{"kaɴ", true}, {"ba", true}, {"\u201C", false}, {"pa", true}};
    EXPECT_EQ(jcut::buildTokens(typed, {"かん", "んば"}), shorter);

    // The categories differ on purpose, to show that the first one, 7, is kept. The readings are
    // joined as they stand, in list order.
    const jcut::Word merged = jcut::mergeWords({{"ン", "ん", 7}, {"パ", "ぱ", 3}});
    EXPECT_EQ(merged, (jcut::Word{"ンパ", "んぱ", 7}));
}

// Spaces go on both sides of ʔ. The one before it stays after ".", "»" or "…" and at the start of
// the text; the one after it stays before an opening quotation mark, and at the end of the text it
// is dropped. In "aʔ ʔb" a single space meets both rules and is removed once.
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
    for (const auto& row : rows) EXPECT_EQ(jcut::tidyGlottalStops(row.in), row.out) << row.in;
}

// The whole conversion over a compiled dictionary of the Kokoro layout: text preparation,
// segmentation, unknown kana and symbols, and the word list.
class JapaneseKanaPhonemesDictionaryTest : public ::testing::Test {
protected:
    // Runs once for the suite, so the dictionary is compiled a single time however many tests are
    // added.
    static void SetUpTestSuite() {
        folder_ = new testsupport::TempDir();
        // The entries are split to force particular paths. 散 and 歩 have no joint entry, so only
        // the word list can merge them. 行こ and う are separate, which triggers the lengthening,
        // while 思う is whole. は has "*" as its pronunciation, which must count as missing.
        mecabtest::compileKokoroDictionary(
            {
                {"韓国", 1285, 1285, 3000, "名詞", "カンコク", "カンコク"},
                {"ラーメン", 1285, 1285, 2000, "名詞", "ラーメン", "ラーメン"},
                {"客", 1285, 1285, 3000, "名詞", "キャク", "キャク"},
                {"散", 1285, 1285, 3000, "名詞", "サン", "サン"},
                {"歩", 1285, 1285, 3000, "名詞", "ポ", "ポ"},
                {"は", 261, 261, 3865, "助詞", "*", "ハ"},
                {"会い", 832, 832, 7477, "動詞", "アイ", "アイ"},
                {"ましょ", 493, 493, 6049, "助動詞", "マショ", "マショ"},
                {"行こ", 698, 698, 6548, "動詞", "イコ", "イコ"},
                {"う", 506, 506, 7472, "助動詞", "ウ", "ウ"},
                {"思う", 817, 817, 6432, "動詞", "オモウ", "オモウ"},
            },
            folder_->path());
        // Must follow the compile step, as the dictionary is loaded from the files just written to
        // that folder.
        tokenizer_ = new JapaneseTokenizer(std::make_shared<const JapaneseMecabDictionary>(folder_->path()));
    }
    static void TearDownTestSuite() {
        // The reverse of the set-up order: the tokenizer holds a dictionary opened from the
        // folder, so it goes before the folder does.
        delete tokenizer_;
        delete folder_;
    }

    // Static because gtest builds a new fixture object for each test. The suite owns both objects
    // through these raw pointers, from SetUpTestSuite to TearDownTestSuite.
    static testsupport::TempDir* folder_;
    static JapaneseTokenizer* tokenizer_;
};

testsupport::TempDir* JapaneseKanaPhonemesDictionaryTest::folder_ = nullptr;
JapaneseTokenizer* JapaneseKanaPhonemesDictionaryTest::tokenizer_ = nullptr;

// Numbers are spelled out before segmentation, so the dictionary needs no entries for them. 10
// reads じゅう, the counter 分 turns it into じゅっぷん, and that gives ʥɨʔpɯɴ. In 3月5日 the two numbers
// become separate words, さんがつ and いつか, with a space between them.
TEST_F(JapaneseKanaPhonemesDictionaryTest, TextBecomesOnePhonemeString) {
    const struct {
        std::string_view text;
        // Set per row, so that 散歩 can run with and without its entry and the difference shows what
        // the list alone does.
        std::unordered_set<std::string> dictionaryWords;
        std::string_view expected;
    } rows[] = {
        {"", {}, ""},
        {"韓国", {}, "kaŋkokɯ"},
        {"ラーメン", {}, "ɾaːmeɴ"},
        {"客は韓国", {}, "kʲakɯ ha kaŋkokɯ"},  // field 1 is "*": the kana field is read
        {"散歩", {}, "saɴ po"},
        {"散歩", {"散歩"}, "sampo"},
        {"「客」", {}, "\u201Ckʲakɯ\u201D"},
        {"iPhone", {}, "iPhone"},
        // Volitional endings stay with their verb.
        {"会いましょう", {}, "ai maɕoː"},
        {"行こう", {}, "ikoː"},
        {"思う", {}, "omoɯ"},
        // Digits are read with their counter.
        {"10分", {}, "ʥɨʔpɯɴ"},
        {"3月5日", {}, "saŋɡaʦɨ iʦɨka"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(JapaneseCutlet::phonemize(row.text, *tokenizer_, row.dictionaryWords), row.expected)
            << row.text;
    }
}

}  // namespace
}  // namespace coravox

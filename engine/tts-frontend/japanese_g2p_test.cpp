#include "engine/tts-frontend/japanese_g2p.h"

#include <algorithm>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "engine/tts-frontend/kokoro_ane_types.h"
#include "engine/tts-frontend/testing/mecab_fixtures.h"
#include "platform/files/file_error.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using mecabtest::KokoroEntry;
using testsupport::TempDir;
using testsupport::thrownBy;
using testsupport::writeFile;

const std::vector<std::string>& japaneseDictionaryFiles() {
    static const std::vector<std::string> names{"sys.dic", "unk.dic", "char.bin", "matrix.bin"};
    return names;
}

// Kokoro layout: part of speech, pronunciation, kana; context ids and costs are ipadic's.
std::vector<KokoroEntry> japaneseG2PEntries() {
    return {
        {"客", 1285, 1285, 5397, "名詞", "キャク", "キャク"},
        {"韓国", 1294, 1294, 4387, "名詞", "カンコク", "カンコク"},
        {"こんにちは", 3, 3, 5704, "感動詞", "コンニチハ", "コンニチハ"},
        {"勝っ", 742, 742, 5661, "動詞", "カッ", "カッ"},
        {"た", 435, 435, 5500, "助動詞", "タ", "タ"},
        {"ラーメン", 1285, 1285, 3718, "名詞", "ラーメン", "ラーメン"},
        {"らーめん", 1285, 1285, 3718, "名詞", "ラーメン", "ラーメン"},
        {"こゝろ", 1285, 1285, 5231, "名詞", "コヽロ", "コヽロ"},
        // No pronunciation: the kana reading stands in.
        {"心", 1285, 1285, 5231, "名詞", "*", "ココロ"},
        {"本屋", 1285, 1285, 5586, "名詞", "ホンヤ", "ホンヤ"},
        {"私", 1306, 1306, 3480, "名詞", "ワタシ", "ワタシ"},
        {"は", 261, 261, 3865, "助詞", "ワ", "ハ"},
        {"へ", 154, 154, 3557, "助詞", "エ", "ヘ"},
        {"です", 460, 460, 4063, "助動詞", "デス", "デス"},
        {"さんびゃく", 1285, 1285, 4000, "名詞", "サンビャク", "サンビャク"},
        // Two halves of a word that the word list joins.
        {"散", 1285, 1285, 5000, "名詞", "サン", "サン"},
        {"歩", 1285, 1285, 5000, "名詞", "ポ", "ポ"},
        {"。", 8, 8, 215, "記号", "。", "。"},
        {"「", 6, 6, 1146, "記号", "「", "「"},
        {"」", 7, 7, 1161, "記号", "」", "」"},
    };
}

class JapaneseG2PTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        compiled_ = new TempDir;
        mecabtest::compileKokoroDictionary(japaneseG2PEntries(), compiled_->path());
    }
    static void TearDownTestSuite() {
        delete compiled_;
        compiled_ = nullptr;
    }

    // An asset folder with the compiled dictionary and the given word list.
    fs::path assetFolder(std::string_view wordList) {
        const fs::path folder = dir_.path() / ("assets" + std::to_string(folders_++));
        fs::create_directories(folder);
        for (const auto& name : japaneseDictionaryFiles()) fs::copy_file(compiled_->path() / name, folder / name);
        writeFile(folder / "ja_words.txt", wordList);
        return folder;
    }

    static TempDir* compiled_;
    TempDir dir_;
    int folders_ = 0;
};

TempDir* JapaneseG2PTest::compiled_ = nullptr;

TEST_F(JapaneseG2PTest, ConvertsWordsThroughTheirPronunciations) {
    JapaneseG2P g2p(assetFolder("散歩\n"));
    const struct {
        std::string text;
        std::string phonemes;
    } cases[] = {
        {"客", "kʲakɯ"},
        {"韓国", "kaŋkokɯ"},
        {"こんにちは", "koɲɲiʨiha"},
        // The glottal stop joins the next word.
        {"勝った", "kaʔta"},
        {"ラーメン", "ɾaːmeɴ"},
        {"らーめん", "ɾaːmeɴ"},
        {"こゝろ", "kokoɾo"},
        {"心", "kokoɾo"},
        {"本屋", "hoɴja"},
        {"客は韓国へ。", "kʲakɯ βa kaŋkokɯ e."},
        {"私は「ラーメン」です", "βataɕi βa “ɾaːmeɴ” desɨ"},
        // Digits are read out in kana before segmentation.
        {"300", "sambʲakɯ"},
        // ... and those the dictionary lacks are read as unknown kana.
        {"11000", "iʨimaɴiʔseɴ"},
        // Unknown symbols go through the punctuation table; full-width ones become ASCII first.
        {"客、韓国！", "kʲakɯ, kaŋkokɯ!"},
        {"(客)", "«kʲakɯ»"},
        // A glottal stop keeps its space before an opening quote.
        {"勝っ「客」", "kaʔ “kʲakɯ”"},
        // ASCII words pass as written.
        {"iPhoneは", "iPhone βa"},
        // Joined by the word list, so ん sees the labial after it.
        {"散歩", "sampo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(g2p.phonemize(c.text), c.phonemes);
    }
}

TEST_F(JapaneseG2PTest, WordsOutsideTheWordListStaySeparate) {
    JapaneseG2P g2p(assetFolder("客\n"));
    EXPECT_EQ(g2p.phonemize("散歩"), "saɴ po");
}

TEST_F(JapaneseG2PTest, SurroundingWhiteSpaceIsTrimmed) {
    JapaneseG2P g2p(assetFolder("散歩\n"));
    EXPECT_EQ(g2p.phonemize(" \t客\n\u3000"), "kʲakɯ");
}

TEST_F(JapaneseG2PTest, BlankTextIsRefused) {
    JapaneseG2P g2p(assetFolder("散歩\n"));
    for (std::string text : {"", "   ", " \n\t\r\n", "\u3000\u2028\u0085"}) {
        SCOPED_TRACE(text);
        const auto error = thrownBy<KokoroAneError>([&] { g2p.phonemize(text); });
        EXPECT_EQ(error.kind(), KokoroAneError::Kind::inputProcessingFailed);
        EXPECT_EQ(error.message(), "Japanese G2P received empty text.");
        EXPECT_STREQ(error.what(), "KokoroAne input processing failed: Japanese G2P received empty text.");
    }
}

TEST_F(JapaneseG2PTest, TextWithoutPhonemesIsQuotedAsPassed) {
    JapaneseG2P g2p(assetFolder("散歩\n"));
    // An unknown kanji belongs to a category the conversion drops.
    const auto error = thrownBy<KokoroAneError>([&] { g2p.phonemize("  鬱 \n"); });
    EXPECT_EQ(error.kind(), KokoroAneError::Kind::inputProcessingFailed);
    EXPECT_EQ(error.message(), "Japanese G2P produced no phonemes for '  鬱 \n'.");
}

TEST_F(JapaneseG2PTest, IllFormedTextIsRepairedBeforeConversion) {
    JapaneseG2P g2p(assetFolder("散歩\n"));
    const auto error = thrownBy<KokoroAneError>([&] { g2p.phonemize("\xFF\xFE"); });
    EXPECT_EQ(error.message(), "Japanese G2P produced no phonemes for '\uFFFD\uFFFD'.");
    EXPECT_EQ(g2p.phonemize("客\xC3"), g2p.phonemize("客\uFFFD"));
}

TEST_F(JapaneseG2PTest, ConcurrentCallsAgree) {
    JapaneseG2P g2p(assetFolder("散歩\n"));
    std::vector<std::future<std::string>> results;
    for (int i = 0; i < 8; ++i) {
        results.push_back(std::async(std::launch::async, [&] { return g2p.phonemize("客は韓国へ。散歩"); }));
    }
    for (auto& result : results) EXPECT_EQ(result.get(), "kʲakɯ βa kaŋkokɯ e. sampo");
}

TEST_F(JapaneseG2PTest, WordListLineEndingsDoNotMatter) {
    JapaneseG2P unixEndings(assetFolder("散歩\n客\n\n韓国\n"));
    JapaneseG2P windowsEndings(assetFolder("散歩\r\n客\r\n\r\n韓国\r\n"));
    EXPECT_EQ(unixEndings.dictionaryWords(), (JapaneseG2P::WordSet{"散歩", "客", "韓国"}));
    EXPECT_EQ(windowsEndings.dictionaryWords(), unixEndings.dictionaryWords());
}

TEST(JapaneseG2PWordListTest, SplitsAtEveryLineBreakAndTrims) {
    using Set = JapaneseG2P::WordSet;
    const struct {
        std::string text;
        Set words;
    } cases[] = {
        {"", {}},
        {"\n\r\n\n", {}},
        {"a\nb", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\vb\fc", {"a", "b", "c"}},
        {"a\u0085b\u2028c\u2029d", {"a", "b", "c", "d"}},
        {" \ta b\t \n\u3000日本\u3000", {"a b", "日本"}},
        // A line of spaces is not empty before trimming, so it gives the empty word.
        {"a\n   \nb", {"a", "", "b"}},
        // Other control and format characters are part of the word.
        {"\u200Bx\u200B", {"\u200Bx\u200B"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(JapaneseG2P::parseWordList(c.text), c.words);
    }
}

TEST_F(JapaneseG2PTest, WordListThatIsNotUtf8IsRefused) {
    const fs::path folder = assetFolder("散歩\n\xFF\n");
    const auto error = thrownBy<platform::FileError>([&] { JapaneseG2P g2p(folder); });
    EXPECT_EQ(error.code(), std::make_error_code(std::errc::illegal_byte_sequence));
    EXPECT_EQ(error.path(), folder / "ja_words.txt");
}

TEST_F(JapaneseG2PTest, MissingAssetsFailConstruction) {
    for (const std::string missing : {"sys.dic", "unk.dic", "char.bin", "matrix.bin", "ja_words.txt"}) {
        SCOPED_TRACE(missing);
        const fs::path folder = assetFolder("散歩\n");
        fs::remove(folder / missing);
        const auto error = thrownBy<std::system_error>([&] { JapaneseG2P g2p(folder); });
        EXPECT_EQ(error.code(), std::make_error_code(std::errc::no_such_file_or_directory));
    }
}

TEST_F(JapaneseG2PTest, DictionaryChecksFailConstruction) {
    const fs::path folder = assetFolder("散歩\n");
    writeFile(folder / "matrix.bin", std::string("\x02\x00\x03\x00", 4) + std::string(12, '\0'));
    const auto error = thrownBy<KokoroAneError>([&] { JapaneseG2P g2p(folder); });
    EXPECT_EQ(error.kind(), KokoroAneError::Kind::modelNotLoaded);
    EXPECT_EQ(error.message(), "MeCab dictionary contexts 1316×1316 do not match matrix.bin 2×3");
}

TEST_F(JapaneseG2PTest, LoadAcceptsEveryCompiledAsset) {
    const fs::path folder = assetFolder("散歩\n");
    for (const auto& name : japaneseDictionaryFiles()) {
        SCOPED_TRACE(name);
        EXPECT_NO_THROW(JapaneseG2P::load(name, folder / name));
    }
    EXPECT_NO_THROW(JapaneseG2P::load("ja_words.txt", folder / "ja_words.txt"));
}

TEST_F(JapaneseG2PTest, LoadChecksEachFileByItsName) {
    const fs::path folder = assetFolder("散歩\n");
    const fs::path empty = dir_.path() / "empty";
    writeFile(empty, "");
    const struct {
        std::string name;
        fs::path file;
        std::string message;
    } cases[] = {
        {"ja_words.txt", empty, "Japanese G2P asset ja_words.txt is empty"},
        {"voices.txt", empty, "Japanese G2P asset voices.txt is empty"},
        {"sys.dic", empty, "MeCab dictionary sys.dic is truncated"},
        {"unk.dic", empty, "MeCab dictionary unk.dic is truncated"},
        {"char.bin", empty, "MeCab char.bin is truncated"},
        {"matrix.bin", empty, "MeCab matrix.bin is truncated"},
        // The name picks the check, whatever the file holds.
        {"char.bin", folder / "matrix.bin", "MeCab char.bin is 3463716 bytes with 86246692 categories"},
        {"matrix.bin", folder / "ja_words.txt", "MeCab matrix.bin is 7 bytes for 38374×59043 contexts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + c.file.string());
        const auto error = thrownBy<KokoroAneError>([&] { JapaneseG2P::load(c.name, c.file); });
        EXPECT_EQ(error.kind(), KokoroAneError::Kind::modelNotLoaded);
        EXPECT_EQ(error.message(), c.message);
    }
    const auto error = thrownBy<KokoroAneError>([&] { JapaneseG2P::load("ja_words.txt", empty); });
    EXPECT_STREQ(error.what(),
                 "KokoroAne model 'Japanese G2P asset ja_words.txt is empty' not loaded. Call initialize() first.");
}

TEST(JapaneseG2PLoadTest, UnreadableFileFailsWithTheFileSystemsError) {
    TempDir dir;
    const auto error =
        thrownBy<std::system_error>([&] { JapaneseG2P::load("ja_words.txt", dir.path() / "ja_words.txt"); });
    EXPECT_EQ(error.code(), std::make_error_code(std::errc::no_such_file_or_directory));
}

}  // namespace
}  // namespace coravox

namespace coravox {
namespace {

// The front end over the whole of ipadic in the Kokoro layout, where a spelled number left to the
// tokenizer would be cut into particles and stray kana (は|ち, じ|ゅういちにち).
class JapaneseG2PIpadicTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folders_ = new TempDir;
        ipadic_ = new JapaneseG2P(compiledFolder("ipadic", mecabtest::ipadicKokoroEntries()));
        small_ = new JapaneseG2P(compiledFolder("small", japaneseG2PEntries()));
    }
    static void TearDownTestSuite() {
        delete small_;
        delete ipadic_;
        delete folders_;
    }

    static fs::path compiledFolder(const std::string& name, const std::vector<KokoroEntry>& entries) {
        const fs::path folder = folders_->path() / name;
        mecabtest::compileKokoroDictionary(entries, folder);
        writeFile(folder / "ja_words.txt", "散歩\n");
        return folder;
    }

    static TempDir* folders_;
    static JapaneseG2P* ipadic_;
    static JapaneseG2P* small_;
};

TempDir* JapaneseG2PIpadicTest::folders_ = nullptr;
JapaneseG2P* JapaneseG2PIpadicTest::ipadic_ = nullptr;
JapaneseG2P* JapaneseG2PIpadicTest::small_ = nullptr;

TEST_F(JapaneseG2PIpadicTest, NumbersWithTheirCountersAreReadWhole) {
    const struct {
        std::string text;
        std::string phonemes;
    } cases[] = {
        {"11日", "ʥɨːiʨiɲiʨi"},
        {"12月25日", "ʥɨːɲiɡaʦɨ ɲiʥɨːɡoɲiʨi"},
        {"1995年", "seŋkʲɨːçakɯkʲɨːʥɨːɡoneɴ"},
        {"8月", "haʨiɡaʦɨ"},
        {"16分", "ʥɨːɾoʔpɯɴ"},
        {"8", "haʨi"},
        {"15人", "ʥɨːɡoɲiɴ"},
        {"3人", "saɲɲiɴ"},
        {"6本", "ɾoʔpoɴ"},
        {"5歳", "ɡosai"},
        {"20歳", "hataʨi"},
        {"1つ", "çitoʦɨ"},
        {"10", "ʥɨː"},
        // Next to the rows above.
        {"5月1日", "ɡoɡaʦɨ ʦɨitaʨi"},
        {"1日", "iʨiɲiʨi"},
        {"20日", "haʦɨka"},
        {"8日", "joːka"},
        {"10日", "toːka"},
        {"2030年", "ɲiseɴsaɲʥɨːneɴ"},
        {"1分", "iʔpɯɴ"},
        {"1歳", "iʔsai"},
        {"8歳", "haʔsai"},
        {"10歳", "ʥɨʔsai"},
        {"6歳", "ɾokɯsai"},
        {"21歳", "ɲiʥɨːiʔsai"},
        {"3つ", "mʲiʔʦɨ"},
        {"9つ", "kokonoʦɨ"},
        {"10つ", "toː"},
        {"9時", "kɯʥi"},
        {"0", "ʣeɾo"},
        // In a sentence the words around the number keep their dictionary readings.
        {"私は8歳です", "βataɕi βa haʔsai desɨ"},
        {"5歳以上", "ɡosai iʥoː"},
        {"1つ目", "çitoʦɨ me"},
        {"今日は12月25日です", "kʲoː βa ʥɨːɲiɡaʦɨ ɲiʥɨːɡoɲiʨi desɨ"},
        {"8時16分", "haʨiʥi ʥɨːɾoʔpɯɴ"},
        // A compound a counter begins is read with it; the 分 of a fraction is left to the dictionary.
        {"1時間", "iʨiʥikaɴ"},
        {"3分の1", "saɴ bɯnno iʨi"},
        {"客は3人です。", "kʲakɯ βa saɲɲiɴ desɨ."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ipadic_->phonemize(c.text), c.phonemes);
    }
}

// A counter before a kanji is read with its number and the rest is tokenized; commas, points and
// magnitudes belong to the number; the common counters take their sound changes.
TEST_F(JapaneseG2PIpadicTest, CountersCommasPointsAndMagnitudesAreReadWithTheNumber) {
    const struct {
        std::string text;
        std::string phonemes;
    } cases[] = {
        // A counter before a kanji, and the compounds read as one word with it
        {"3時半", "saɲʥi haɴ"},
        {"3時過ぎ", "saɲʥi sɨɡʲi"},
        {"5時前", "ɡoʥi mae"},
        {"3年前", "sanneɴ mae"},
        {"10分前", "ʥɨʔpɯɴ mae"},
        {"5分後", "ɡoɸɯŋɡo"},
        {"16分間", "ʥɨːɾoʔpɯŋkaɴ"},
        {"3人目", "saɲɲimme"},
        {"1000人以上", "seɲɲiɴ iʥoː"},
        {"3日間", "mʲiʔkakaɴ"},
        {"5月中", "ɡoɡaʦɨʨɨː"},
        {"1日中", "iʨiɲiʨiʥɨː"},
        {"3月中旬", "saŋɡaʦɨ ʨɨːʥɨɴ"},
        {"5年後半", "ɡoneɴ koːhaɴ"},
        {"2024年末", "ɲiseɲɲiʥɨːjonemmaʦɨ"},
        {"10年来", "ʥɨːnenɾai"},
        {"2年次", "ɲineɲʥi"},
        {"3時頃", "saɲʥiɡoɾo"},
        {"100円玉", "çakɯendama"},
        {"1本目", "iʔpoɴ me"},
        {"毎朝7時半に起きます。", "maiasa ɕiʨiʥi haɴ ɲi okʲi masɨ."},
        {"1年生", "iʨineɴsei"},
        {"3年間", "sanneŋkaɴ"},
        {"1週間", "iʔɕɨːkaɴ"},
        {"2週間後", "ɲiɕɨːkaŋɡo"},
        // ... but not the 分 of a part
        {"3分割", "saɴ bɯŋkaʦɨ"},
        // Thousands commas and decimal points
        {"1,000円", "seɴeɴ"},
        {"1,500円です。", "seŋɡoçakɯeɴ desɨ."},
        {"12,800円", "iʨimaɲɲiseɴhaʔpʲakɯeɴ"},
        {"１，０００円", "seɴeɴ"},
        {"3.5キロ", "santeŋɡo kʲiɾo"},
        {"0.5", "ʣeɾoteŋɡo"},
        {"1.5倍", "iʔteŋɡo bai"},
        // The counters and their sound changes, magnitudes and percent
        {"1匹", "iʔpʲikʲi"},
        {"3匹", "sambʲikʲi"},
        {"1冊", "iʔsaʦɨ"},
        {"1杯", "iʔpai"},
        {"3階", "saŋɡai"},
        {"3軒", "saŋɡeɴ"},
        {"1点", "iʔteɴ"},
        {"1件", "iʔkeɴ"},
        {"1ヶ月", "iʔkaɡeʦɨ"},
        {"6カ月", "ɾoʔkaɡeʦɨ"},
        {"4円", "joeɴ"},
        {"2万", "ɲimaɴ"},
        {"100万", "çakɯmaɴ"},
        {"50%", "ɡoʥɨʔpaːsento"},
        // 才 is 歳; はたち only where 歳 ends the phrase
        {"5才", "ɡosai"},
        {"5歳児", "ɡosaiʥi"},
        {"20歳代", "ɲiʥɨʔsaidai"},
        {"20歳です。", "hataʨi desɨ."},
        {"20歳以上", "ɲiʥɨʔsai iʥoː"},
        // Counters the dictionary reads in another word on their own (くらい, あきら, ひのと, か所)
        {"3位", "saɴi"},
        {"第3章", "dai saɴɕoː"},
        {"1等", "iʔtoː"},
        {"3名", "sammei"},
        {"3泊", "sampakɯ"},
        {"1頭", "iʔtoː"},
        {"3問", "sammoɴ"},
        {"1巻", "iʔkaɴ"},
        {"1丁目", "iʔʨoːme"},
        {"1兆円", "iʔʨoː eɴ"},
        {"3名様", "sammeisama"},
        {"第1章第2節", "dai iʔɕoː dai ɲiseʦɨ"},
        {"1か所", "iʔkaɕo"},
        {"3ヶ国語", "saŋkakokɯɡo"},
        // Next to them: dates, hours, all and nothing
        {"2024年3月5日", "ɲiseɲɲiʥɨːjoneɴ saŋɡaʦɨ iʦɨka"},
        {"12時", "ʥɨːɲiʥi"},
        {"100%", "çakɯpaːsento"},
        {"0円", "ʣeɾoeɴ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ipadic_->phonemize(c.text), c.phonemes);
    }
}

// Every day, minute, year and counted number reads the same whatever the dictionary holds: one
// word, which no word of ipadic cuts.
TEST_F(JapaneseG2PIpadicTest, NoDictionaryWordCutsANumber) {
    std::vector<std::string> texts;
    for (int day = 1; day <= 31; ++day) {
        texts.push_back(std::to_string(day) + "日");
        texts.push_back("12月" + std::to_string(day) + "日");
    }
    for (int minute = 1; minute <= 59; ++minute) texts.push_back(std::to_string(minute) + "分");
    for (int year = 1990; year <= 2030; ++year) texts.push_back(std::to_string(year) + "年");
    for (int n = 0; n <= 120; ++n) {
        texts.push_back(std::to_string(n));
        for (const char* counter : {"月", "時", "人", "本", "個", "回", "歳", "匹", "杯", "冊", "週", "階", "軒", "点",
                                    "件", "円", "ヶ月", "か月", "%", "時間", "日間", "人目", "歳児", "位", "章", "等", "名",
                                    "泊", "頭", "問", "巻", "勝", "兆", "丁目", "節", "か所", "ヶ国"})
            texts.push_back(std::to_string(n) + counter);
    }
    // Magnitudes, thousands commas and decimals are part of the number.
    for (int n = 1; n <= 120; ++n) {
        for (const char* magnitude : {"千", "万", "億", "万円", "千万"}) texts.push_back(std::to_string(n) + magnitude);
        texts.push_back(std::to_string(n) + "," + std::to_string(100 + n % 900) + "円");
        texts.push_back(std::to_string(n) + "." + std::to_string(n % 10));
    }
    // Things are counted with つ up to ten.
    for (int n = 1; n <= 10; ++n) texts.push_back(std::to_string(n) + "つ");
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        const std::string phonemes = ipadic_->phonemize(text);
        EXPECT_EQ(phonemes, small_->phonemize(text));
        // One word for the number, one more for a day after its month.
        const auto spaces = std::count(phonemes.begin(), phonemes.end(), ' ');
        EXPECT_EQ(spaces, text.find("月") != std::string::npos && text.find("日") != std::string::npos ? 1 : 0);
    }
}

}  // namespace
}  // namespace coravox


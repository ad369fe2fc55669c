/*
 * Tests the parsers, the constructor and load of MandarinPinyinDict. Input bytes come from
 * singlesRecords and phrasesRecords or are written out by hand where a record has to be broken.
 * dictFaultOf turns a parse into an optional part name, so tables of cases can check success and
 * failure with one comparison. The last tests go through real files in a temporary directory.
 */
#include "engine/tts-frontend/mandarin_pinyin_dict.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "engine/tts-frontend/testing/unihan_fixtures.h"
#include "platform/files/file_error.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using unihantest::phrasesRecords;
using unihantest::singlesRecords;
using PyDictReadings = MandarinPinyinDict::Readings;

// The part named by the parse error, or none when the data parses.
template <class Parse>
std::optional<std::string> dictFaultOf(Parse&& parse) {
    // Only LoadError is caught. Another exception, such as platform::FileError, passes through and
    // fails the test that called this.
    try {
        parse();
    } catch (const MandarinPinyinDict::LoadError& error) {
        // Checked here so that each fault a test provokes also has its kind and its message
        // verified.
        EXPECT_EQ(error.kind(), MandarinPinyinDict::LoadError::Kind::truncated);
        EXPECT_EQ(error.errorDescription(), "Mandarin G2P dict " + error.part() + " is truncated");
        return error.part();
    }
    return std::nullopt;
}

TEST(MandarinPinyinDictTest, DescribesTheShortPart) {
    EXPECT_EQ(MandarinPinyinDict::LoadError::truncated("singles pinyin payload").errorDescription(),
              "Mandarin G2P dict singles pinyin payload is truncated");
}

TEST(MandarinPinyinDictTest, ReadsSingleRecordsInFileOrder) {
    const std::string data = singlesRecords(unihantest::SingleRecords{
        {0x884C, {"xíng", "háng"}},
        {0x4E00, {"yī"}},
        {0xFFFFFFFFu, {"", "any"}},  // any 32-bit key; an empty reading
        {0x7684, {}},               // count 0
        {0x4E86, {std::string("a\0b", 3), "\uFFFF"}},  // NUL and a noncharacter are valid UTF-8
        {0x4E00, {"yí", "yì"}},     // the later record wins
    });
    const auto singles = MandarinPinyinDict::parseSingles(data);
    // Six records but five code points, as 0x4E00 occurs twice.
    ASSERT_EQ(singles.size(), 5u);
    // The explicit length is needed: built from the bare literal, the string would end at the NUL.
    EXPECT_EQ(singles.at(0x4E86), (PyDictReadings{std::string("a\0b", 3), "\uFFFF"}));
    EXPECT_EQ(singles.at(0x884C), (PyDictReadings{"xíng", "háng"}));
    EXPECT_EQ(singles.at(0x4E00), (PyDictReadings{"yí", "yì"}));
    EXPECT_EQ(singles.at(0xFFFFFFFFu), (PyDictReadings{"", "any"}));
    // A record with count 0 is kept as an entry with no readings, so the code point is still
    // found.
    EXPECT_TRUE(singles.at(0x7684).empty());
    // No bytes at all is a valid file of zero records, not a fault.
    EXPECT_TRUE(MandarinPinyinDict::parseSingles(std::string_view()).empty());
}

TEST(MandarinPinyinDictTest, ReadsPhraseRecords) {
    const std::string data = phrasesRecords(unihantest::PhraseRecords{
        {"银行", {"yín", "háng"}},
        {"", {"x"}},  // an empty key is a key
        {"目的", {}},
        {"银行", {"yin2", "hang2"}},
    });
    const auto phrases = MandarinPinyinDict::parsePhrases(data);
    // Four records give three keys, since the second 银行 replaces the first.
    ASSERT_EQ(phrases.size(), 3u);
    EXPECT_EQ(phrases.at("银行"), (PyDictReadings{"yin2", "hang2"}));
    EXPECT_EQ(phrases.at(""), (PyDictReadings{"x"}));
    EXPECT_TRUE(phrases.at("目的").empty());
    EXPECT_TRUE(MandarinPinyinDict::parsePhrases(std::string_view()).empty());
}

TEST(MandarinPinyinDictTest, NamesThePartThatRunsShort) {
    // Complete records, so that stray bytes added after them are met at the start of a second
    // record and a fault there is shown to be found after a good one.
    const std::string record = singlesRecords(unihantest::SingleRecords{{0x884C, {"xíng"}}});
    const std::string phrase = phrasesRecords(unihantest::PhraseRecords{{"行", {"xíng"}}});
    struct Case {
        const char* what;
        bool singles;
        std::string data;
        const char* part;
    };
    using namespace std::string_literals;
    // The s suffix keeps NUL bytes that would otherwise end the string, and literals are split, as
    // in "\x01" "a", so that the hex escape does not take in the next letter. Two traced cases: a
    // reading of length 5 with only "abc" left fails as "singles pinyin payload"; a key length of
    // 00 01 is 256, but five bytes in all leave room for a key of 2, so it fails as "phrases
    // payload".
    const Case cases[] = {
        {"1 stray byte", true, record + "\x01", "singles"},
        {"2 stray bytes", true, record + "\x01\x02", "singles"},
        {"3 stray bytes", true, record + "\x01\x02\x03", "singles"},
        {"4 stray bytes", true, record + "\x4C\x88\x00\x00"s, "singles"},
        {"a second reading promised", true, "\x4C\x88\x00\x00\x02\x01" "a"s, "singles pinyin"},
        {"a reading cut short", true, "\x4C\x88\x00\x00\x01\x05" "abc"s, "singles pinyin payload"},
        {"a length past the end", true, "\x4C\x88\x00\x00\x01\xFF"s, "singles pinyin payload"},
        {"a lone 0xFF reading", true, "\x4C\x88\x00\x00\x01\x01\xFF"s, "singles pinyin utf8"},
        {"an encoded surrogate", true, "\x4C\x88\x00\x00\x01\x03\xED\xA0\x80"s, "singles pinyin utf8"},
        {"a fault after a good record", true, record + "\x4C\x88\x00\x00\x01\x01\xC3"s, "singles pinyin utf8"},
        {"1 stray byte", false, phrase + "\x01", "phrases"},
        {"2 stray bytes", false, phrase + "\x01\x00"s, "phrases"},
        {"the count byte missing", false, "\x03\x00\xE8\xA1\x8C"s, "phrases payload"},
        {"a key past the end", false, "\x00\x01\x41\x42\x43"s, "phrases payload"},
        {"a lone 0xFF key", false, "\x01\x00\xFF\x00"s, "phrases utf8"},
        {"a second reading promised", false, "\x01\x00" "a\x02\x01" "b"s, "phrases pinyin"},
        {"a reading cut short", false, "\x01\x00" "a\x01\x04" "bc"s, "phrases pinyin payload"},
        {"a lone 0xFF reading", false, "\x01\x00" "a\x01\x01\xFF"s, "phrases pinyin utf8"},
    };
    for (const Case& c : cases) {
        // The two formats share some case names, so the trace says which parser was running.
        SCOPED_TRACE(std::string(c.singles ? "singles: " : "phrases: ") + c.what);
        const auto fault = c.singles ? dictFaultOf([&] { MandarinPinyinDict::parseSingles(c.data); })
                                     : dictFaultOf([&] { MandarinPinyinDict::parsePhrases(c.data); });
        // Data that parses gives an empty optional, which differs from every expected part, so a
        // missed fault fails here as well.
        EXPECT_EQ(fault, std::optional<std::string>(c.part));
    }
}

TEST(MandarinPinyinDictTest, EveryCutOutsideARecordBoundaryFails) {
    // The lists include a record without readings and an empty key, the shortest records of each
    // format, so boundaries also lie close together.
    const unihantest::SingleRecords singles{{0x884C, {"xíng", "háng"}}, {0x7684, {}}, {0x4E00, {"yī"}}};
    const unihantest::PhraseRecords phrases{{"银行", {"yín", "háng"}}, {"", {}}, {"的确", {"dí", "què"}}};
    struct Case {
        std::string data;
        std::set<std::size_t> boundaries;
        bool singles;
    };
    std::vector<Case> cases{{singlesRecords(singles), {}, true}, {phrasesRecords(phrases), {}, false}};
    // Encoding the first i records gives the offset where record i ends: for the singles 0, 17, 22
    // and 31. The loop runs on singles.size() for both lists, so they must have the same number of
    // records; with fewer phrases, begin() + i would run past their end.
    for (std::size_t i = 0; i <= singles.size(); ++i) {
        cases[0].boundaries.insert(singlesRecords(unihantest::SingleRecords(singles.begin(), singles.begin() + i)).size());
        cases[1].boundaries.insert(phrasesRecords(unihantest::PhraseRecords(phrases.begin(), phrases.begin() + i)).size());
    }
    for (const Case& c : cases) {
        // Runs from the empty prefix to the uncut data; both ends are boundaries and must parse.
        for (std::size_t length = 0; length <= c.data.size(); ++length) {
            const std::string_view cut(c.data.data(), length);
            const auto fault = c.singles ? dictFaultOf([&] { MandarinPinyinDict::parseSingles(cut); })
                                         : dictFaultOf([&] { MandarinPinyinDict::parsePhrases(cut); });
            // A fault is expected exactly when the cut is not a boundary. Singles cut at 19 leave
            // two bytes after the first record, fewer than the five a record needs; cut at 17 they
            // parse.
            EXPECT_EQ(fault.has_value(), !c.boundaries.contains(length)) << (c.singles ? "singles " : "phrases ") << length;
        }
    }
}

TEST(MandarinPinyinDictTest, CountsTheCharactersOfTheLongestPhrase) {
    struct Case {
        std::vector<std::string> keys;
        std::int64_t count;
    };
    const Case cases[] = {
        {{}, 1},
        {{""}, 1},
        {{"中华人"}, 3},                      // nine bytes, three characters
        {{"ab", "e\u0301x", "银行"}, 2},      // a letter with a combining mark is one character
        {{"一个", "中华人民共和国"}, 7},
    };
    for (const Case& c : cases) {
        MandarinPinyinDict::PhraseMap phrases;
        // The map is filled directly, without parsePhrases, so the count tested is the one the
        // constructor makes.
        for (const auto& key : c.keys) phrases[key] = {"x"};
        EXPECT_EQ(MandarinPinyinDict(phrases, {}).maxPhraseCharCount(), c.count) << ::testing::PrintToString(c.keys);
    }
    // The default constructor does not go through the counting loop, so its starting value is
    // checked apart.
    EXPECT_EQ(MandarinPinyinDict().maxPhraseCharCount(), 1);
}

TEST(MandarinPinyinDictTest, HoldsPhraseKeysInCanonicalForm) {
    const auto phrases = MandarinPinyinDict::parsePhrases(
        phrasesRecords(unihantest::PhraseRecords{{"cafe\u0301", {"a"}}, {"caf\u00E9", {"b"}}}));
    // The first key ends in "e" with U+0301, the second in U+00E9. Both have the same NFC form, so
    // one entry remains, with the readings of the later record.
    ASSERT_EQ(phrases.size(), 1u);
    EXPECT_EQ(phrases.at("caf\u00E9"), (PyDictReadings{"b"}));
    // The same rule for the constructor: a decomposed key given by the caller is found under its
    // composed form.
    const MandarinPinyinDict dict({{"e\u0301", {"c"}}}, {});
    EXPECT_TRUE(dict.phrases().contains("\u00E9"));
}

TEST(MandarinPinyinDictTest, LoadsBothFilesAndStopsAtTheFirstFault) {
    testsupport::TempDir dir;
    const auto singles = dir.path() / "pinyin_single.bin";
    const auto phrases = dir.path() / "pinyin_phrases.bin";
    testsupport::writeFile(singles, singlesRecords(unihantest::SingleRecords{{0x884C, {"xíng"}}}));
    testsupport::writeFile(phrases, phrasesRecords(unihantest::PhraseRecords{{"银行", {"yín", "háng"}}}));

    const auto dict = MandarinPinyinDict::load(singles, phrases);
    EXPECT_EQ(dict.singles().at(0x884C), (PyDictReadings{"xíng"}));
    EXPECT_EQ(dict.phrases().at("银行"), (PyDictReadings{"yín", "háng"}));
    // 银行 is six bytes but two characters, which also shows that load passes the phrases through
    // the counting constructor.
    EXPECT_EQ(dict.maxPhraseCharCount(), 2);

    const auto emptySingles = dir.path() / "empty_single.bin";
    const auto emptyPhrases = dir.path() / "empty_phrases.bin";
    // Files of length zero hold zero records, so loading them gives an empty dictionary and no
    // error.
    testsupport::writeFile(emptySingles, "");
    testsupport::writeFile(emptyPhrases, "");
    const auto empty = MandarinPinyinDict::load(emptySingles, emptyPhrases);
    EXPECT_TRUE(empty.singles().empty());
    EXPECT_TRUE(empty.phrases().empty());
    EXPECT_EQ(empty.maxPhraseCharCount(), 1);

    // A bad singles file is reported before the missing phrases file is looked at.
    const auto badSingles = dir.path() / "bad_single.bin";
    // Two bytes are fewer than the five a singles record starts with.
    testsupport::writeFile(badSingles, "\x01\x02");
    // If the phrases file were opened first, the missing file would raise FileError, which
    // dictFaultOf does not catch.
    EXPECT_EQ(dictFaultOf([&] { MandarinPinyinDict::load(badSingles, dir.path() / "missing.bin"); }),
              std::optional<std::string>("singles"));
    // Here the phrases file is good and the singles file is missing, so the error can only come
    // from reading the singles.
    const auto missing =
        testsupport::thrownBy<platform::FileError>([&] { MandarinPinyinDict::load(dir.path() / "missing.bin", phrases); });
    EXPECT_EQ(missing.code(), std::errc::no_such_file_or_directory);
    const auto badPhrases = dir.path() / "bad_phrases.bin";
    // A key of length 1 holding the byte 0xFF, then count 0. The explicit size keeps the NUL
    // bytes.
    testsupport::writeFile(badPhrases, std::string("\x01\x00\xFF\x00", 4));
    EXPECT_EQ(dictFaultOf([&] { MandarinPinyinDict::load(singles, badPhrases); }),
              std::optional<std::string>("phrases utf8"));
}

TEST(MandarinPinyinDictTest, ReadsTheUnihanReadings) {
    testsupport::TempDir dir;
    const auto files = unihantest::writeUnihanFixtures(dir.path());
    const auto dict = MandarinPinyinDict::load(files.singles, files.phrases);

    const auto& readings = unihantest::unihanReadings();
    // Guards the loop below, which would pass without checking anything if the fixture were empty.
    EXPECT_GT(readings.size(), 20000u);
    // Equal sizes, together with a lookup of each fixture entry, show that the dictionary has
    // neither lost nor added a code point.
    EXPECT_EQ(dict.singles().size(), readings.size());
    for (const auto& [codePoint, list] : readings) {
        const auto found = dict.singles().find(codePoint);
        // ASSERT rather than EXPECT: found must not be dereferenced when it is end(), and one
        // failure is enough among so many entries.
        ASSERT_NE(found, dict.singles().end()) << codePoint;
        ASSERT_EQ(found->second, list) << codePoint;
    }
    // Vectors compare element by element, so the order of the readings is tested too.
    EXPECT_EQ(dict.singles().at(0x884C), (PyDictReadings{"xíng", "háng", "hàng", "xìng"}));  // 行
    EXPECT_EQ(dict.singles().at(0x7684), (PyDictReadings{"de", "dí", "dì"}));                 // 的
    EXPECT_EQ(dict.phrases().size(), unihantest::samplePhrases().size());
    EXPECT_EQ(dict.phrases().at("银行"), (PyDictReadings{"yín", "háng"}));
    // The longest sample phrase has seven characters.
    EXPECT_EQ(dict.maxPhraseCharCount(), 7);
}

}  // namespace
}  // namespace coravox

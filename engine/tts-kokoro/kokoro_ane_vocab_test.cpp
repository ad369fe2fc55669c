/*
 * Checks which members of a vocab.json become entries, how phoneme strings are encoded with them,
 * and which error leaves load or encode on bad input. The fixture tests write small JSON texts to
 * a temporary folder and load them through the real file path, while the length tests need no file
 * and build their map directly. Expected id lists begin and end with 0, the ids encode adds
 * itself, so an empty or wholly unknown text still gives two ids.
 */
#include "engine/tts-kokoro/kokoro_ane_vocab.h"

#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/tts-frontend/kokoro_ane_types.h"
#include "platform/files/file_error.h"
#include "platform/text/text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using KokoroIds = std::vector<std::int32_t>;
using KokoroVocabMap = std::unordered_map<std::string, std::int32_t>;

// "é" written as one scalar and as e + combining acute.
const std::string kVocabPrecomposedE = "\xC3\xA9";
const std::string kVocabDecomposedE = "e\xCC\x81";

class KokoroAneVocabTest : public ::testing::Test {
protected:
    // Each call writes the same vocab.json again, so a test can load several texts in turn; the
    // returned vocab holds its own map and does not depend on the file afterwards.
    KokoroAneVocab loadText(const std::string& json) {
        const fs::path file = temp.path() / "vocab.json";
        testsupport::writeFile(file, json);
        return KokoroAneVocab::load(file);
    }
    testsupport::TempDir temp;
};

TEST_F(KokoroAneVocabTest, OnlySingleCharacterNamesWithIntegerValuesAreEntries) {
    // Two entries qualify: "ab" is two characters, the value of "b" is a string although it looks
    // like a number, and 2.5 is not an integer.
    const KokoroAneVocab vocab = loadText(R"({"a": 5, "ab": 6, "b": "7", "c": 2.5, "d": 8})");
    EXPECT_EQ(vocab.map(), (KokoroVocabMap{{"a", 5}, {"d", 8}}));

    // Unknown scalars leave no gap or placeholder: in "adx" the x vanishes, and in "d a" the space
    // does, since it has no entry of its own. The order of the text is kept, so d comes before a
    // there.
    const std::vector<std::pair<std::string, KokoroIds>> encodings = {
        {"adx", {0, 5, 8, 0}},
        {"", {0, 0}},
        {"d a", {0, 8, 5, 0}},
        {"xyz", {0, 0}},
    };
    for (const auto& [text, ids] : encodings) {
        SCOPED_TRACE(text);
        EXPECT_EQ(vocab.encode(text), ids);
    }
}

TEST_F(KokoroAneVocabTest, ValuesMustBeIntegersThatFitThirtyTwoBits) {
    // The values of j and k are the two ends of the 32-bit range, and l and m lie one step outside
    // them. 3.0 is parsed as a floating-point number and true as a boolean, so neither counts as
    // an integer. The last name is two characters, the accented e and x.
    const KokoroAneVocab vocab = loadText(R"({
        "": 1, "e": 3.0, "f": [1], "g": {"v": 1}, "h": null, "i": true,
        "j": 2147483647, "k": -2147483648, "l": 2147483648, "m": -2147483649, "n": 18446744073709551615,
        "o": -3, "p": 0, "\u0127": 44, "日": 45, "👍🏽": 46, "e\u0301x": 47
    })");
    // The smallest value is written as a subtraction because 2147483648 does not fit an int, and
    // the minus sign would be applied only after the literal had been given its type.
    EXPECT_EQ(vocab.map(), (KokoroVocabMap{{"j", 2147483647}, {"k", -2147483647 - 1}, {"o", -3}, {"p", 0}, {"\xC4\xA7", 44},
                                     {"\xE6\x97\xA5", 45}, {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 46}}));
    // The emoji with its skin-tone modifier is one character but two scalars, each looked up alone.
    EXPECT_EQ(vocab.encode("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD" "j\xC4\xA7"), (KokoroIds{0, 2147483647, 44, 0}));
}

TEST_F(KokoroAneVocabTest, CanonicallyEquivalentNamesAreOneKey) {
    // The decomposed name is one character; it is found by the precomposed scalar only, since encode
    // looks at e and the combining mark one by one.
    const KokoroAneVocab decomposedOnly = loadText("{\"" + kVocabDecomposedE + "\": 9, \"e\": 4}");
    EXPECT_EQ(decomposedOnly.map(), (KokoroVocabMap{{kVocabPrecomposedE, 9}, {"e", 4}}));
    EXPECT_EQ(decomposedOnly.encode(kVocabPrecomposedE), (KokoroIds{0, 9, 0}));
    EXPECT_EQ(decomposedOnly.encode(kVocabDecomposedE), (KokoroIds{0, 4, 0}));

    // Both names become the same key. The decomposed one starts with byte 0x65 and sorts before
    // 0xC3, so it is met first and its id 9 is the one kept.
    const KokoroAneVocab both = loadText("{\"" + kVocabDecomposedE + "\": 9, \"" + kVocabPrecomposedE + "\": 10}");
    ASSERT_EQ(both.map().size(), 1u);
    EXPECT_EQ(both.map().count(kVocabPrecomposedE), 1u);

    // A scalar whose canonical form is another scalar (the angstrom sign is Å) finds that entry.
    const KokoroAneVocab angstrom = loadText(R"({"\u00C5": 12})");
    EXPECT_EQ(angstrom.encode("\xE2\x84\xAB"), (KokoroIds{0, 12, 0}));

    // The constructor has to normalize its keys just as load does, or this lookup would find
    // nothing.
    const KokoroAneVocab built(KokoroVocabMap{{kVocabDecomposedE, 3}});
    EXPECT_EQ(built.encode(kVocabPrecomposedE), (KokoroIds{0, 3, 0}));
}

TEST_F(KokoroAneVocabTest, LoadFailuresKeepTheirOwnErrors) {
    const fs::path missing = temp.path() / "none" / "vocab.json";
    const auto absent = testsupport::thrownBy<KokoroAneError>([&] { KokoroAneVocab::load(missing); });
    EXPECT_EQ(absent.kind(), KokoroAneError::Kind::vocabMissing);
    EXPECT_EQ(absent.path(), missing);
    EXPECT_STREQ(absent.what(), ("KokoroAne vocab.json not found at " + missing.string() + ".").c_str());

    const fs::path file = temp.path() / "vocab.json";
    // Each of these is valid JSON, so parsing succeeds and the check for a top-level object is
    // what fails.
    for (const char* notObject : {"[1, 2]", "\"a\"", "5", "null"}) {
        SCOPED_TRACE(notObject);
        testsupport::writeFile(file, notObject);
        const auto error = testsupport::thrownBy<KokoroAneError>([&] { KokoroAneVocab::load(file); });
        EXPECT_EQ(error.kind(), KokoroAneError::Kind::vocabParseFailed);
        EXPECT_STREQ(error.what(),
                     ("KokoroAne vocab.json at " + file.string() + " is malformed: expected top-level JSON object").c_str());
    }

    // Here the parser itself fails, and its own exception must come through rather than a
    // vocabParseFailed.
    for (const char* malformed : {"{\"a\": 5", "", "{a: 5}"}) {
        SCOPED_TRACE(malformed);
        testsupport::writeFile(file, malformed);
        EXPECT_THROW(KokoroAneVocab::load(file), nlohmann::json::parse_error);
    }

    // A folder exists but cannot be read as a file: the file layer's error.
    const fs::path folder = temp.path() / "folder.json";
    fs::create_directory(folder);
    EXPECT_THROW(KokoroAneVocab::load(folder), platform::FileError);
}

TEST(KokoroAneVocabLengthTest, PhonemeLengthCountsScalars) {
    // Neither bytes nor visible characters are counted: the decomposed é is three bytes and one
    // character but gives 2.
    const std::vector<std::pair<std::string, int>> cases = {
        {"", 0},
        {"abc", 3},
        {kVocabPrecomposedE, 1},
        {kVocabDecomposedE, 2},
        {"\xC9\x99\xCB\x88", 2},  // əˈ
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 2},
    };
    for (const auto& [text, length] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(KokoroAneVocab::phonemeLength(text), length);
    }
}

TEST(KokoroAneVocabLengthTest, EncodeRefusesMoreThan510Scalars) {
    const KokoroAneVocab vocab(KokoroVocabMap{{"a", 5}});
    const KokoroIds full = vocab.encode(std::string(510, 'a'));
    ASSERT_EQ(full.size(), 512u);
    EXPECT_EQ(full.front(), 0);
    EXPECT_EQ(full.back(), 0);
    EXPECT_EQ(full[1], 5);
    // None of the 510 scalars has an entry, so only the outer ids are left, and a text exactly at
    // the limit is accepted.
    EXPECT_EQ(vocab.encode(std::string(510, 'x')), (KokoroIds{0, 0}));

    struct Case {
        const char* name;
        std::string text;
        long long count;
    };
    std::string marked;
    // Two scalars each time, so 300 rounds give 600.
    for (int i = 0; i < 300; ++i) marked += kVocabDecomposedE;
    const std::vector<Case> tooLong = {
        {"511 known", std::string(511, 'a'), 511},
        {"511 mostly unknown", "a" + std::string(510, 'x'), 511},
        {"300 marked letters", marked, 600},
    };
    for (const Case& c : tooLong) {
        SCOPED_TRACE(c.name);
        // phonemeLength has no limit of its own, so a caller can use it to learn the length of a
        // text that encode refuses.
        EXPECT_EQ(KokoroAneVocab::phonemeLength(c.text), c.count);
        const auto error = testsupport::thrownBy<KokoroAneError>([&] { (void)vocab.encode(c.text); });
        EXPECT_EQ(error.kind(), KokoroAneError::Kind::phonemeSequenceTooLong);
        EXPECT_EQ(error.count(), c.count);
        EXPECT_STREQ(error.what(),
                     ("KokoroAne phoneme sequence has " + std::to_string(c.count) + " characters (max 510).").c_str());
    }
    // Counted in visible characters this text would be under 510, which shows that the refusal
    // above rests on scalars.
    EXPECT_EQ(platform::text::graphemeCount(marked), 300u);
}

}  // namespace
}  // namespace coravox

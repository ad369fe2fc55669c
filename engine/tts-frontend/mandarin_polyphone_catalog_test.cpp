/*
 * Exercises the polyphone catalogue from literal texts and from files, and then the fixture
 * helpers that build catalogue text out of Unihan readings. The literal cases fix how lines are
 * split, how labels are numbered and which message a bad line gives. The file cases separate
 * reading faults from parse faults. The fixture tests go step by step: one pinyin syllable to
 * bopomofo, then a catalogue of three characters, then the complete generated file. Two small
 * helpers turn a lookup into plain values, so that the expectations can compare whole lists.
 */
#include "engine/tts-frontend/mandarin_polyphone_catalog.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/tts-frontend/mandarin_pinyin_dict.h"
#include "engine/tts-frontend/testing/unihan_fixtures.h"
#include "platform/files/file_error.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using PolyCatalog = MandarinPolyphoneCatalog;
using PolyIndices = std::vector<PolyCatalog::LabelIndex>;
using PolyTexts = std::vector<std::string>;

// Copies the list, so the result does not depend on the catalogue staying alive, and keeps an
// unknown character apart from one with an empty list.
std::optional<PolyIndices> catalogIndicesOf(const PolyCatalog& catalog, const std::string& character) {
    const auto* indices = catalog.candidates(character);
    if (indices == nullptr) return std::nullopt;
    return *indices;
}

// The labels a character may take, as texts, in candidate order.
PolyTexts catalogLabelsOf(const PolyCatalog& catalog, const std::string& character) {
    PolyTexts texts;
    const auto indices = catalog.candidates(character);
    // An unknown character gives an empty list here, unlike in the helper above.
    if (!indices) return texts;
    // An index without a label shows up as a readable wrong text in the failed comparison instead
    // of as an exception.
    for (auto index : *indices) texts.push_back(catalog.bopomofo(index).value_or("<none>"));
    return texts;
}

// A line of ideographic and no-break spaces counts as blank, a lone CR ends a line, and "#" needs
// no space after it to start a comment.
TEST(MandarinPolyphoneCatalogTest, CommentsAndBlankLinesGiveAnEmptyCatalogue) {
    const PolyCatalog catalog("# polyphones\n\n   \t \r\n\u3000\u00A0\r#行 ㄏㄤˊ\n");
    EXPECT_TRUE(catalog.chars().empty());
    EXPECT_TRUE(catalog.labels().empty());
    EXPECT_TRUE(catalog.candidatesByChar().empty());
    EXPECT_TRUE(catalog.charIndex().empty());
    EXPECT_TRUE(PolyCatalog().labels().empty());
}

// The characters keep the order of their first lines while the labels are sorted over the whole
// file. 行 meets ㄒㄧㄥˊ first and ㄏㄤˊ second, which sort to places 3 and 2, hence {3, 2}; its
// repeated lines add nothing.
TEST(MandarinPolyphoneCatalogTest, NumbersTheSortedLabelsOfTheWholeFile) {
    // LF, CR and CR LF endings; tabs and runs of spaces between the fields; padding trimmed.
    const PolyCatalog catalog("行 ㄒㄧㄥˊ\r\n的\tㄉㄜ˙\r行  ㄏㄤˊ\n 行\t ㄒㄧㄥˊ \n的 ㄉㄧˊ\n行 ㄏㄤˊ\n");
    EXPECT_EQ(catalog.chars(), (PolyTexts{"行", "的"}));
    EXPECT_EQ(catalog.labels(), (PolyTexts{"ㄉㄜ˙", "ㄉㄧˊ", "ㄏㄤˊ", "ㄒㄧㄥˊ"}));
    EXPECT_EQ(catalogIndicesOf(catalog, "行"), (PolyIndices{3, 2}));  // order of the first lines, each once
    EXPECT_EQ(catalogIndicesOf(catalog, "的"), (PolyIndices{0, 1}));
    EXPECT_EQ(catalog.candidatesByChar().size(), 2u);
    EXPECT_EQ(catalog.charIndex().at("行"), 0);
    EXPECT_EQ(catalog.charIndex().at("的"), 1);
    // Absence is a null pointer, not an empty list.
    EXPECT_EQ(catalog.candidates("银"), nullptr);

    // A new label that sorts first shifts every index after it.
    const PolyCatalog shifted("行 ㄒㄧㄥˊ\n的 ㄉㄜ˙\n行 ㄏㄤˊ\n的 ㄉㄧˊ\n了 ㄅ\n");
    EXPECT_EQ(shifted.labels().front(), "ㄅ");
    // With ㄅ at 0, 行 moves from {3, 2} to {4, 3}. An index therefore has a meaning only together
    // with the catalogue that gave it.
    EXPECT_EQ(catalogIndicesOf(shifted, "行"), (PolyIndices{4, 3}));
    EXPECT_EQ(catalogIndicesOf(shifted, "的"), (PolyIndices{1, 2}));
    EXPECT_EQ(catalogIndicesOf(shifted, "了"), (PolyIndices{0}));
}

// Fields are split at the first space or tab only. Further blanks next to the separator and at the
// line's end are trimmed, while those within the label stay as written, a tab included.
TEST(MandarinPolyphoneCatalogTest, KeepsSpacesInsideALabel) {
    const PolyCatalog catalog("X  ㄅㄚ ㄅㄚ\nY ㄅㄚ\tㄅㄚ  \n");
    EXPECT_EQ(catalogLabelsOf(catalog, "X"), (PolyTexts{"ㄅㄚ ㄅㄚ"}));
    EXPECT_EQ(catalogLabelsOf(catalog, "Y"), (PolyTexts{"ㄅㄚ\tㄅㄚ"}));
}

// Both lines feed one character, so its labels add up in line order, and either spelling finds
// them.
TEST(MandarinPolyphoneCatalogTest, CanonicallyEquivalentSpellingsAreOneEntry) {
    const PolyCatalog catalog("e\u0301 ㄝˊ\n\u00E9 ㄝˇ\n");  // one character of two scalars
    EXPECT_EQ(catalog.chars().size(), 1u);
    EXPECT_EQ(catalogLabelsOf(catalog, "\u00E9"), (PolyTexts{"ㄝˊ", "ㄝˇ"}));
    EXPECT_EQ(catalogLabelsOf(catalog, "e\u0301"), (PolyTexts{"ㄝˊ", "ㄝˇ"}));
}

// The first malformed line ends parsing even when good lines come before it, and the message
// quotes the trimmed line or the first column. The UTF-8 check covers the whole text before any
// line is looked at, which is why bad bytes inside a comment are refused too.
TEST(MandarinPolyphoneCatalogTest, RejectsMalformedLines) {
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"行 ㄏㄤˊ\n  ㄅㄚ \n", "expected '<hanzi><sep><bopomofo>', got 'ㄅㄚ'"},
        // An ideographic space is white space to trim, not a separator.
        {"行\u3000ㄏㄤˊ\n", "expected '<hanzi><sep><bopomofo>', got '行\u3000ㄏㄤˊ'"},
        {"行\u00A0ㄏㄤˊ\n", "expected '<hanzi><sep><bopomofo>', got '行\u00A0ㄏㄤˊ'"},
        {"银行 ㄏㄤˊ\n", "expected single hanzi in column 1, got '银行'"},
        {"ab\tㄏㄤˊ\n", "expected single hanzi in column 1, got 'ab'"},
        // Bytes that are not UTF-8 anywhere, also in a line that would be skipped.
        {"行 ㄏㄤ\xff\n", "the text is not valid UTF-8"},
        {"\xff ㄅㄚ\n", "the text is not valid UTF-8"},
        {"# \xED\xA0\x80\n行 ㄏㄤˊ\n", "the text is not valid UTF-8"},
        {"行 ㄏㄤˊ\n\xE8\xA1", "the text is not valid UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto error = testsupport::thrownBy<PolyCatalog::LoadError>([&] { PolyCatalog catalog(c.text); });
        EXPECT_EQ(error.kind(), PolyCatalog::LoadError::Kind::malformed);
        EXPECT_EQ(error.message(), c.message);
        EXPECT_EQ(error.errorDescription(), "POLYPHONIC_CHARS.txt parse error: " + c.message);
    }
    // The factory adds the prefix on its own, without a parse having taken place.
    EXPECT_EQ(PolyCatalog::LoadError::malformed("empty bopomofo for 'X'").errorDescription(),
              "POLYPHONIC_CHARS.txt parse error: empty bopomofo for 'X'");
}

// Only a mark in last place counts: "˙ㄉㄜ" begins with one, so it is kept and "1" is appended. A
// mark standing alone leaves just its digit, and the empty text gets none.
TEST(MandarinPolyphoneCatalogTest, WritesTheToneAsADigit) {
    const std::pair<std::string, std::string> cases[] = {
        {"ㄓㄨㄥˋ", "ㄓㄨㄥ4"}, {"ㄉㄜ˙", "ㄉㄜ5"},   {"ㄏㄤˊ", "ㄏㄤ2"}, {"ㄋㄧˇ", "ㄋㄧ3"},
        {"ㄇㄚ", "ㄇㄚ1"},     {"˙ㄉㄜ", "˙ㄉㄜ1"}, {"", ""},           {"ˋ", "4"},
    };
    for (const auto& [label, digitForm] : cases) {
        EXPECT_EQ(PolyCatalog::toneDigitForm(label), digitForm) << label;
    }
}

TEST(MandarinPolyphoneCatalogTest, AnswersLabelsOnlyForIndicesInRange) {
    const PolyCatalog catalog("行 ㄒㄧㄥˊ\n行 ㄏㄤˊ\n");
    const std::int64_t count = static_cast<std::int64_t>(catalog.labels().size());
    ASSERT_EQ(count, 2);
    EXPECT_EQ(catalog.bopomofo(0), "ㄏㄤˊ");
    EXPECT_EQ(catalog.bopomofo(1), "ㄒㄧㄥˊ");
    EXPECT_EQ(catalog.bopomofoDigitForm(1), "ㄒㄧㄥ2");
    // One below the range, the first index past its end, and the most negative value; none may
    // reach the label list.
    for (std::int64_t index : {std::int64_t{-1}, count, std::numeric_limits<std::int64_t>::min()}) {
        EXPECT_EQ(catalog.bopomofo(index), std::nullopt) << index;
        EXPECT_EQ(catalog.bopomofoDigitForm(index), std::nullopt) << index;
    }
}

// Three kinds of failure are told apart: a file that cannot be read, a file whose bytes are not
// UTF-8, and readable text with a bad line. The first two arrive as FileError and the last as
// LoadError, so a caller of load has to expect both types.
TEST(MandarinPolyphoneCatalogTest, LoadsAFileAndPassesReadFaultsOn) {
    testsupport::TempDir dir;
    const auto file = dir.path() / "POLYPHONIC_CHARS.txt";
    testsupport::writeFile(file, "# test\n行 ㄒㄧㄥˊ\n行 ㄏㄤˊ\n");
    EXPECT_EQ(catalogLabelsOf(PolyCatalog::load(file), "行"), (PolyTexts{"ㄒㄧㄥˊ", "ㄏㄤˊ"}));

    const auto missing = testsupport::thrownBy<platform::FileError>([&] { PolyCatalog::load(dir.path() / "none.txt"); });
    EXPECT_EQ(missing.code(), std::errc::no_such_file_or_directory);
    const auto notText = dir.path() / "binary.txt";
    // Passed to the constructor directly, this text would give a LoadError; load finds the bad
    // byte first and reports it as a file error.
    testsupport::writeFile(notText, "行 ㄒ\xFF\n");
    const auto undecodable = testsupport::thrownBy<platform::FileError>([&] { PolyCatalog::load(notText); });
    EXPECT_EQ(undecodable.code(), std::errc::illegal_byte_sequence);
    const auto malformed = dir.path() / "malformed.txt";
    testsupport::writeFile(malformed, "行\n");
    EXPECT_EQ(testsupport::thrownBy<PolyCatalog::LoadError>([&] { PolyCatalog::load(malformed); }).message(),
              "expected '<hanzi><sep><bopomofo>', got '行'");
}

// The first tone has no mark and an unmarked syllable gets ˙, so "zī" gives "ㄗ" and "de" gives
// "ㄉㄜ˙". After j, q, x and y a written u can stand for ü, as in "qún" to "ㄑㄩㄣˊ". What the helper
// does not convert, such as "hm" or the capitalised "Háng", gives an empty text.
TEST(UnihanFixturesTest, WritesPinyinAsBopomofo) {
    const std::pair<std::string, std::string> cases[] = {
        {"háng", "ㄏㄤˊ"},   {"zhōng", "ㄓㄨㄥ"}, {"de", "ㄉㄜ˙"},   {"lǜ", "ㄌㄩˋ"},    {"nǚ", "ㄋㄩˇ"},
        {"xué", "ㄒㄩㄝˊ"},  {"shì", "ㄕˋ"},     {"zī", "ㄗ"},       {"yī", "ㄧ"},       {"yuán", "ㄩㄢˊ"},
        {"yǒng", "ㄩㄥˇ"},   {"you", "ㄧㄡ˙"},   {"wǒ", "ㄨㄛˇ"},    {"wèi", "ㄨㄟˋ"},   {"wēng", "ㄨㄥ"},
        {"liù", "ㄌㄧㄡˋ"},  {"guì", "ㄍㄨㄟˋ"}, {"lùn", "ㄌㄨㄣˋ"}, {"jiǒng", "ㄐㄩㄥˇ"}, {"qún", "ㄑㄩㄣˊ"},
        {"ér", "ㄦˊ"},       {"ē", "ㄜ"},        {"bō", "ㄅㄛ"},
        {"ḿ", ""},           {"ňg", ""},         {"hm", ""},         {"Háng", ""},       {"", ""},
    };
    for (const auto& [pinyin, bopomofo] : cases) {
        EXPECT_EQ(unihantest::bopomofoOfPinyin(pinyin), bopomofo) << pinyin;
    }
}

TEST(UnihanFixturesTest, CatalogueOfUnihanPolyphones) {
    const auto& readings = unihantest::unihanReadings();
    EXPECT_EQ(readings.at(0x884C), (PolyTexts{"xíng", "háng", "hàng", "xìng"}));  // 行

    // The code points are passed in descending order for the first two and out of order overall,
    // so the sorted result below comes from the helper and not from the argument.
    const PolyCatalog some(unihantest::polyphoneCatalogText(readings, {0x884C, 0x7684, 0x4E2D}));
    EXPECT_EQ(some.chars(), (PolyTexts{"中", "的", "行"}));  // ascending code point
    EXPECT_EQ(catalogLabelsOf(some, "行"), (PolyTexts{"ㄒㄧㄥˊ", "ㄏㄤˊ", "ㄏㄤˋ", "ㄒㄧㄥˋ"}));
    EXPECT_EQ(catalogLabelsOf(some, "的"), (PolyTexts{"ㄉㄜ˙", "ㄉㄧˊ", "ㄉㄧˋ"}));
    PolyTexts digitForms;
    for (auto index : *some.candidates("行")) digitForms.push_back(*some.bopomofoDigitForm(index));
    // The digits follow candidate order, the order of the readings, and not the sorted order of
    // the labels.
    EXPECT_EQ(digitForms, (PolyTexts{"ㄒㄧㄥ2", "ㄏㄤ2", "ㄏㄤ4", "ㄒㄧㄥ4"}));

    testsupport::TempDir dir;
    const auto files = unihantest::writeUnihanFixtures(dir.path());
    const PolyCatalog all = PolyCatalog::load(files.catalog);
    EXPECT_GT(all.chars().size(), 1000u);
    for (const auto& character : all.chars()) {
        const auto& indices = all.candidatesByChar().at(character);
        // A character with a single label would need no choice between readings, so the generated
        // file must not hold one.
        ASSERT_GE(indices.size(), 2u) << character;
        for (auto index : indices) ASSERT_TRUE(all.bopomofo(index).has_value()) << character;
    }
    // Compared as texts because the same label can have different indices in the two catalogues.
    EXPECT_EQ(catalogLabelsOf(all, "行"), catalogLabelsOf(some, "行"));
    // The strings compare by bytes, while the catalogue sorts by NFC form. The two orders agree
    // here because bopomofo letters and these tone marks are unchanged by NFC.
    EXPECT_TRUE(std::is_sorted(all.labels().begin(), all.labels().end()));
}

}  // namespace
}  // namespace coravox

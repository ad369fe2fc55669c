/*
 * Checks the chunker and the processor through their public functions, against worked results or
 * the kind of error thrown. Where row contents matter, the index table holds either the scalar
 * values themselves or those values plus a fixed offset, so the expected ids follow from the text.
 * Table files are written to a temporary directory and read back.
 */
#include "engine/tts-supertonic3/supertonic3_text_processor.h"

#include <cstdint>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/tts-supertonic3/supertonic3_constants.h"
#include "platform/text/text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using Chunker = Supertonic3TextChunker;
using testsupport::TempDir;
using testsupport::thrownBy;

// Entry v holds v, so the ids in a row read as the scalars themselves. The size sets where the
// table ends: 128 covers ASCII, 70000 also the combining accent U+0301.
std::vector<std::int64_t> identityIndexer(std::size_t size) {
    std::vector<std::int64_t> indexer(size);
    std::iota(indexer.begin(), indexer.end(), 0);
    return indexer;
}

// Exact comparison works because process writes nothing but 0.0f and 1.0f into a mask.
std::size_t ones(const std::vector<float>& row) {
    return static_cast<std::size_t>(std::count(row.begin(), row.end(), 1.0f));
}

TEST(Supertonic3TextProcessorTest, NormalisesText) {
    struct Case {
        std::string input;
        std::string expected;
    };
    // A row can pass through several steps: in "x / y" the slash becomes a space, the three spaces
    // collapse to one and a full stop is added. The last row ends up empty and gets no full stop.
    const std::vector<Case> cases{
        {"Hello , world !", "Hello, world!"},
        {"Smile \U0001F600 please", "Smile please."},
        {"Use e.g., this", "Use for example, this."},
        {"That is i.e., so", "That is that is, so."},
        {"a\u2014b", "a-b."},
        {"x / y", "x y."},
        {"mail me@home", "mail me at home."},
        {"Why?", "Why?"},
        {"(aside)", "(aside)"},
        {"\u00ABquote\u00BB", "\u00ABquote\u00BB"},
        {"\u201Cquoted\u201D", "\"quoted\""},
        {"it\u2019s", "it's."},
        {"a_b[c]d|e#f\u2192g\u2190h", "a b c d e f g h."},
        {"x\\y \u00A9 z", "xy z."},
        {"say \"\"\"\" hi", "say \" hi."},
        {"  many \t\n spaces  ", "many spaces."},
        {"fi\uFB01", "fifi."},  // the ligature decomposes
        {"caf\u00E9", "cafe\u0301."},
        {"end ;", "end;"},
        {"\u3053\u3093\u306B\u3061\u306F\u3002", "\u3053\u3093\u306B\u3061\u306F\u3002"},
        {"\U0001F600 \u2665 ", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Supertonic3UnicodeProcessor::preprocessText(c.input), c.expected) << c.input;
    }
}

TEST(Supertonic3TextProcessorTest, TagsAndIndexesScalars) {
    const Supertonic3UnicodeProcessor processor(identityIndexer(70000));
    const auto result = processor.process({"Hello.", "caf\u00E9"}, {"en", "na"});
    ASSERT_EQ(result.textIds.size(), 2u);
    ASSERT_EQ(result.textMask.size(), 2u);

    const std::u32string hello = platform::text::scalars("<en>Hello.</en>");
    // 4 scalars of opening tag, 6 of "Hello." and 5 of closing tag; the text already ends in a
    // full stop, so none is added.
    ASSERT_EQ(hello.size(), 15u);
    const auto& ids = result.textIds[0];
    ASSERT_EQ(ids.size(), 128u);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(ids[i], i < hello.size() ? static_cast<std::int64_t>(hello[i]) : 0) << i;
    }
    ASSERT_EQ(result.textMask[0].size(), 1u);
    ASSERT_EQ(result.textMask[0][0].size(), 128u);
    EXPECT_EQ(ones(result.textMask[0][0]), 15u);
    for (std::size_t i = 15; i < 128; ++i) EXPECT_EQ(result.textMask[0][0][i], 0.0f) << i;

    // The accented letter decomposes into two indexed scalars.
    const std::u32string cafe = platform::text::scalars("<na>cafe\u0301.</na>");
    for (std::size_t i = 0; i < cafe.size(); ++i) EXPECT_EQ(result.textIds[1][i], cafe[i]) << i;
    EXPECT_EQ(result.textIds[1][cafe.size()], 0);
    EXPECT_EQ(ones(result.textMask[1][0]), cafe.size());
}

TEST(Supertonic3TextProcessorTest, UsesIndexerValuesAndMinusOneBeyondIt) {
    std::vector<std::int64_t> indexer(100, 0);
    // The offset of 1000 keeps table values apart from raw scalars and from the padding 0, so a
    // row that skipped the lookup would fail.
    for (std::size_t v = 0; v < indexer.size(); ++v) indexer[v] = 1000 + static_cast<std::int64_t>(v);
    const Supertonic3UnicodeProcessor processor(indexer);
    // "c" (99) is the last scalar with an index; "d" (100) and "é"'s accent lie beyond.
    const auto ids = processor.process({"cd\u00E9"}, {"en"}).textIds[0];
    const std::u32string tagged = platform::text::scalars("<en>cde\u0301.</en>");
    for (std::size_t i = 0; i < tagged.size(); ++i) {
        // The tag letters "e" (101) and "n" (110) also lie beyond the table, so -1 appears inside
        // the tags too.
        const std::int64_t want = tagged[i] < 100 ? 1000 + static_cast<std::int64_t>(tagged[i]) : -1;
        EXPECT_EQ(ids[i], want) << i;
    }
    // The opening tag fills positions 0 to 3, which puts "c" at 4 and "d" at 5.
    EXPECT_EQ(ids[4], 1099);
    EXPECT_EQ(ids[5], -1);
    EXPECT_EQ(ids[tagged.size()], 0);
}

TEST(Supertonic3TextProcessorTest, RefusesTaggedTextPast128ScalarsAndIndexesAFullRow) {
    const Supertonic3UnicodeProcessor processor(identityIndexer(128));
    // 130 letters and the full stop, framed by 9 tag scalars: 140 scalars, whose end the encoder
    // would never see.
    const auto error = thrownBy<Supertonic3Error>([&] { processor.process({std::string(130, 'a')}, {"en"}); });
    EXPECT_EQ(error.kind(), Supertonic3Error::Kind::textTooLong);
    // The reported count is that of the tagged text, not of the 130 letters passed in.
    EXPECT_EQ(error.charCount(), 140);
    EXPECT_EQ(error.maxLength(), 128);
    // 118 letters and the full stop make exactly 128: the closing tag fills the last position.
    const auto result = processor.process({std::string(118, 'a')}, {"en"});
    const auto& ids = result.textIds[0];
    ASSERT_EQ(ids.size(), 128u);
    EXPECT_EQ(ids[0], '<');
    EXPECT_EQ(ids[4], 'a');
    // Letters fill 4 to 121, the full stop takes 122 and the closing tag 123 to 127.
    EXPECT_EQ(ids[122], '.');
    EXPECT_EQ(ids[127], '>');
    EXPECT_EQ(ones(result.textMask[0][0]), 128u);
}

TEST(Supertonic3TextProcessorTest, RefusesUnknownLanguagesAndEmptyText) {
    const Supertonic3UnicodeProcessor processor(identityIndexer(128));
    // Codes must match the list exactly: case and a trailing space make a difference.
    for (const std::string code : {"EN", "zh", "", "en "}) {
        const auto error = thrownBy<Supertonic3Error>([&] { processor.process({"Hello"}, {code}); });
        EXPECT_EQ(error.kind(), Supertonic3Error::Kind::unsupportedLanguage) << code;
        EXPECT_EQ(error.language(), code);
        EXPECT_EQ(error, Supertonic3Error::unsupportedLanguage(code));
    }
    // Each text's language is checked before that text, and texts after a failure are not looked at.
    EXPECT_EQ(thrownBy<Supertonic3Error>([&] { processor.process({"   "}, {"xx"}); }).kind(),
              Supertonic3Error::Kind::unsupportedLanguage);
    EXPECT_EQ(thrownBy<Supertonic3Error>([&] { processor.process({"   ", "Fine"}, {"en", "xx"}); }).kind(),
              Supertonic3Error::Kind::emptyText);
    // Each of these normalises to nothing, by trimming or by removal of its scalars, so process
    // sees it as empty.
    for (const std::string text : {"", "   ", "\U0001F600\U0001F680", "\u2665 \u2665", "\\ \u00A9"}) {
        const auto error = thrownBy<Supertonic3Error>([&] { processor.process({text}, {"en"}); });
        EXPECT_EQ(error.kind(), Supertonic3Error::Kind::emptyText) << text;
    }
    for (const std::string& code : Supertonic3Constants::availableLanguages()) {
        // The brackets and the slash of the two tags take 5 scalars and the text "a." takes 2, so
        // a two-letter code gives 11.
        EXPECT_EQ(ones(processor.process({"a"}, {code}).textMask[0][0]), 2 * code.size() + 7) << code;
    }
    // The list lengths are compared before any text is looked at, and a mismatch is not a
    // Supertonic3Error.
    EXPECT_THROW(processor.process({"a", "b"}, {"en"}), std::invalid_argument);
}

TEST(Supertonic3TextProcessorTest, ReadsTheIndexerFile) {
    const TempDir dir;
    const auto write = [&](const std::string& name, const std::string& contents) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the loader opens the path. Writing the same name again replaces the earlier
        // contents.
        std::ofstream(dir.path() / name) << contents;
        return dir.path() / name;
    };
    // 3.0 is accepted because its value is whole, and the last element is the largest signed
    // 64-bit integer.
    const auto good = Supertonic3UnicodeProcessor::loadIndexerFile(write("good.json", "[5, -1, 3.0, 9223372036854775807]"));
    EXPECT_EQ(good.indexer(), (std::vector<std::int64_t>{5, -1, 3, INT64_MAX}));

    // Covers text that is not JSON, top-level values other than an array, elements that are not
    // whole numbers, and an integer one past the signed 64-bit maximum.
    const std::vector<std::string> malformed{
        "[1, 2", "{\"a\": 1}", "[1, 2.5]", "[1, \"2\"]", "[true]", "[null]", "[[1]]",
        "[9223372036854775808]", "", "3",
    };
    for (const std::string& contents : malformed) {
        const auto error = thrownBy<Supertonic3Error>(
            [&] { Supertonic3UnicodeProcessor::loadIndexerFile(write("bad.json", contents)); });
        EXPECT_EQ(error.kind(), Supertonic3Error::Kind::unicodeIndexerLoadFailed) << contents;
        EXPECT_FALSE(error.text().empty()) << contents;
    }
    const auto missing = thrownBy<Supertonic3Error>(
        [&] { Supertonic3UnicodeProcessor::loadIndexerFile(dir.path() / "absent.json"); });
    EXPECT_EQ(missing.kind(), Supertonic3Error::Kind::unicodeIndexerLoadFailed);
}

// 30 characters with the full stop, so two joined by a space make 61.
std::string sentence30(char letter) { return std::string(29, letter) + "."; }

TEST(Supertonic3TextProcessorTest, ChunksText) {
    struct Case {
        std::string text;
        std::int64_t limit;
        std::vector<std::string> chunks;
    };
    const std::string a = sentence30('a'), b = sentence30('b'), c = sentence30('c');
    const std::string word120(120, 'w');
    // 20 * 4 = 80 characters without white space. The sentence and word cuts both need white space
    // and there is no ASCII comma, so the text stays whole under a limit of 57.
    const std::string japanese = [] {
        std::string s;
        for (int i = 0; i < 20; ++i) s += "\u65E5\u672C\u8A9E\u3002";
        return s;
    }();
    std::string commas;  // ten parts of 9 letters: 108 characters
    for (int i = 0; i < 10; ++i) commas += (i ? ", " : "") + std::string(9, static_cast<char>('a' + i));
    const auto part = [](int i) { return std::string(9, static_cast<char>('a' + i)); };
    // Some limits sit right on a boundary. "Wow!" and "Really?" make 4 + 7 + 1 = 12 and just fit
    // in 12; two comma parts make 9 + 9 + 2 = 20, and a third would make 31, past 30.
    const std::vector<Case> cases{
        {"  ", 70, {}},
        {"", 70, {}},
        {"One.\n\nTwo.", 70, {"One.", "Two."}},
        {"One.\n \nTwo.", 70, {"One.", "Two."}},
        {"\n\nOne.\n\n\n\n  \n\nTwo.\n\n", 70, {"One.", "Two."}},
        {"Short.\n\nTiny.", 4, {"Short.", "Tiny."}},
        {a + " " + b + " " + c, 70, {a + " " + b, c}},
        {"Dr. Smith arrived. He sat.", 20, {"Dr. Smith arrived.", "He sat."}},
        {"Wow! Really? Yes.", 12, {"Wow! Really?", "Yes."}},
        {commas, 30,
         {part(0) + ", " + part(1), part(2) + ", " + part(3), part(4) + ", " + part(5),
          part(6) + ", " + part(7), part(8) + ", " + part(9)}},
        {word120, 70, {word120}},
        {"aa bb cc dd ee", 5, {"aa bb", "cc dd", "ee"}},
        {"tiny " + word120 + " end", 70, {"tiny", word120, "end"}},
        {japanese, 57, {japanese}},
        // Characters, not scalars: each accented letter is one character of two scalars.
        {std::string("e\u0301e\u0301e\u0301 e\u0301e\u0301"), 6, {"e\u0301e\u0301e\u0301 e\u0301e\u0301"}},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(Chunker::chunkText(k.text, k.limit), k.chunks) << k.text << " @" << k.limit;
    }
    const auto joined = Chunker::chunkText(a + " " + b + " " + c, 70);
    ASSERT_EQ(joined.size(), 2u);
    EXPECT_EQ(platform::text::graphemeCount(joined[0]), 61u);
    EXPECT_EQ(platform::text::graphemeCount(joined[1]), 30u);
    EXPECT_EQ(platform::text::graphemeCount(japanese), 80u);
}

}  // namespace
}  // namespace coravox

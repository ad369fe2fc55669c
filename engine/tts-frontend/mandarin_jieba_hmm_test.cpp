/*
 * Checks the tables and the segmenter first on small hand-made data and then on the public tables.
 * The small cases build byte strings or rows directly, so that parse errors, canonical lookup,
 * encoding and tie handling each have a known answer. The fixture at the end writes and loads the
 * public tables once for its tests, which check that words join back to their text and compare the
 * splits with those of a Python script. Those comparisons leave out texts for which the script
 * reports a tie.
 */
#include "engine/tts-frontend/mandarin_jieba_hmm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/tts-frontend/testing/jieba_tables_fixture.h"
#include "platform/files/file_error.h"
#include "platform/text/text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using JiebaTables = MandarinJiebaHmmTables;
using JiebaLoadError = MandarinJiebaHmmTables::LoadError;
using testsupport::thrownBy;

// Writes the low byte first, apart from the encoder under test, so a byte order mistake there
// cannot cancel itself out in the parsing tests.
std::string jiebaU32(std::uint32_t v) {
    std::string out;
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
    return out;
}

std::string jiebaF32(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return jiebaU32(bits);
}

std::string jiebaFloats(std::initializer_list<float> values) {
    std::string out;
    for (float v : values) out += jiebaF32(v);
    return out;
}

// One 20-byte record: 4 bytes of scalar, then four floats in the column order B, M, E, S.
std::string jiebaEmitEntry(std::uint32_t scalar, float b, float m, float e, float s) {
    return jiebaU32(scalar) + jiebaFloats({b, m, e, s});
}

// The large negative values stand in the M and E columns, which the decoder does not read for the
// first character.
const std::string jiebaStart = jiebaFloats({-0.25f, -1e30f, -1e30f, -1.5f});
// Four rows of four, one row per source state. The -9 cells are the transitions that the
// predecessor table excludes, so decoding never reads them.
const std::string jiebaTrans = jiebaFloats({-9, -0.9f, -0.5f, -9, -9, -1.25f, -0.25f, -9, -0.5f, -9, -9, -0.75f, -0.75f,
                                      -9, -9, -0.625f});

std::string jiebaJoined(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words) out += w;
    return out;
}

TEST(JiebaHmmState, RawValuesAreTheTableColumns) {
    // The decoder indexes rows with its own integers 0 to 3, so a change to these raw values would
    // part the enum from the table columns.
    EXPECT_EQ(rawValue(JiebaHmmState::begin), 0);
    EXPECT_EQ(rawValue(JiebaHmmState::middle), 1);
    EXPECT_EQ(rawValue(JiebaHmmState::end), 2);
    EXPECT_EQ(rawValue(JiebaHmmState::single), 3);
    EXPECT_EQ(fromRaw<JiebaHmmState>(2), JiebaHmmState::end);
    // 4 and -1 lie just outside the valid range on either side.
    EXPECT_EQ(fromRaw<JiebaHmmState>(4), std::nullopt);
    EXPECT_EQ(fromRaw<JiebaHmmState>(-1), std::nullopt);
    constexpr auto cases = allCases<JiebaHmmState>();
    EXPECT_EQ(cases, (std::array{JiebaHmmState::begin, JiebaHmmState::middle, JiebaHmmState::end,
                                 JiebaHmmState::single}));
}

TEST(MandarinJiebaHmmTables, BadFilesFailWithTheirNameAndSizes) {
    // The first three strings are raw file contents. The two sizes are compared only for
    // wrongSize, so the truncated cases carry zeros there.
    struct Case {
        std::string start, trans, emit;
        JiebaLoadError::Kind kind;
        std::string name;
        long long expected, actual;
        std::string message;
    };
    // One whole entry and one byte more: 21 % 20 is 1.
    const std::string ragged(21, '\0');
    // The scalar cases sit on the edges of the check: 0xD800 and 0xDFFF are the first and last
    // surrogates, 0x110000 is one past the highest scalar, and 0xFFFFFFFF is the largest value the
    // field can hold. The 0x110000 entry follows a valid one, so the failure has to come from the
    // middle of the loop. The messages also fix the hex digits as lowercase and unpadded.
    const std::vector<Case> cases = {
        {jiebaStart.substr(0, 15), jiebaTrans, "", JiebaLoadError::Kind::wrongSize, "start", 16, 15,
         "Jieba HMM table start has size 15 bytes, expected 16"},
        {jiebaStart + "x", jiebaTrans, "", JiebaLoadError::Kind::wrongSize, "start", 16, 17,
         "Jieba HMM table start has size 17 bytes, expected 16"},
        {jiebaStart, jiebaTrans + "x", "", JiebaLoadError::Kind::wrongSize, "trans", 64, 65,
         "Jieba HMM table trans has size 65 bytes, expected 64"},
        {jiebaStart, "", "", JiebaLoadError::Kind::wrongSize, "trans", 64, 0,
         "Jieba HMM table trans has size 0 bytes, expected 64"},
        {jiebaStart, jiebaTrans, ragged, JiebaLoadError::Kind::truncated, "emit (size not a multiple of 20)", 0, 0,
         "Jieba HMM table emit (size not a multiple of 20) is truncated"},
        // Wrong everywhere: the start file is checked first.
        {"", "x", ragged, JiebaLoadError::Kind::wrongSize, "start", 16, 0,
         "Jieba HMM table start has size 0 bytes, expected 16"},
        {jiebaStart, jiebaTrans, jiebaEmitEntry(0x4E00, -1, -2, -3, -4) + jiebaEmitEntry(0x110000, 0, 0, 0, 0),
         JiebaLoadError::Kind::truncated, "emit codepoint U+110000", 0, 0,
         "Jieba HMM table emit codepoint U+110000 is truncated"},
        {jiebaStart, jiebaTrans, jiebaEmitEntry(0xDFFF, 0, 0, 0, 0), JiebaLoadError::Kind::truncated, "emit codepoint U+dfff", 0,
         0, "Jieba HMM table emit codepoint U+dfff is truncated"},
        {jiebaStart, jiebaTrans, jiebaEmitEntry(0xD800, 0, 0, 0, 0), JiebaLoadError::Kind::truncated, "emit codepoint U+d800", 0,
         0, "Jieba HMM table emit codepoint U+d800 is truncated"},
        {jiebaStart, jiebaTrans, jiebaEmitEntry(0xFFFFFFFF, 0, 0, 0, 0), JiebaLoadError::Kind::truncated,
         "emit codepoint U+ffffffff", 0, 0, "Jieba HMM table emit codepoint U+ffffffff is truncated"},
    };
    for (const auto& c : cases) {
        // Labels a failure with the expected message, since all cases share the same assertions.
        SCOPED_TRACE(c.message);
        const auto error = thrownBy<JiebaLoadError>([&] { JiebaTables(c.start, c.trans, c.emit); });
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.name(), c.name);
        if (c.kind == JiebaLoadError::Kind::wrongSize) {
            EXPECT_EQ(error.expected(), c.expected);
            EXPECT_EQ(error.actual(), c.actual);
        }
        EXPECT_EQ(error.errorDescription(), c.message);
        // Callers that catch std::exception see only what(), so it has to carry the same text as
        // errorDescription().
        EXPECT_STREQ(error.what(), c.message.c_str());
    }
}

TEST(MandarinJiebaHmmTables, ReadsLittleEndianFloatsIntoTheirCells) {
    // Four entries for three characters: U+4E2D appears twice with another entry between, so the
    // repeat must be found through the index and not by comparing neighbours.
    const std::string emit = jiebaEmitEntry(0x4E2D, -1.5f, -2.5f, -3.5f, -4.5f) + jiebaEmitEntry(0x41, 0.5f, 1, 2, 3) +
                             jiebaEmitEntry(0x4E2D, -7, -8, -9, -10) + jiebaEmitEntry(0x1F600, -0.1f, -0.2f, -0.3f, -0.4f);
    const JiebaTables tables(jiebaStart, jiebaTrans, emit);
    // -1e30f is not exactly the double -1e30, so the expected value is widened from float just as
    // the parser does it.
    EXPECT_EQ(tables.start(), (JiebaTables::Row{-0.25, double(-1e30f), double(-1e30f), -1.5}));
    EXPECT_EQ(tables.trans()[0][2], -0.5);
    EXPECT_EQ(tables.trans()[1][1], -1.25);
    // This cell tells rows from columns: [2][3] lies at byte 16 * 2 + 4 * 3 = 44 and holds -0.75,
    // while the transposed [3][2] holds -9.
    EXPECT_EQ(tables.trans()[2][3], -0.75);
    EXPECT_EQ(tables.trans()[3][3], -0.625);
    ASSERT_EQ(tables.emit().size(), 3u);
    // The later of two entries for one character wins.
    EXPECT_EQ(tables.emit().at("中"), (JiebaTables::Row{-7, -8, -9, -10}));
    EXPECT_EQ(tables.emit().at("A"), (JiebaTables::Row{0.5, 1, 2, 3}));
    EXPECT_EQ(tables.emit().at("😀"), (JiebaTables::Row{double(-0.1f), double(-0.2f), double(-0.3f), double(-0.4f)}));
}

TEST(MandarinJiebaHmmTables, AnEmptyEmissionFileLeavesEveryCharacterUnknown) {
    // Zero bytes are a whole number of entries, so the constructor accepts them and builds an
    // empty map.
    const MandarinJiebaHmm hmm{JiebaTables(jiebaStart, jiebaTrans, "")};
    EXPECT_TRUE(hmm.tables.emit().empty());
    EXPECT_EQ(hmm.tables.emission("中"), nullptr);
    const auto words = hmm.segment("中文字");
    // Only the joined text is checked here; how unknown characters are split is settled by the tie
    // test further down.
    EXPECT_EQ(jiebaJoined(words), "中文字");
}

TEST(MandarinJiebaHmmTables, CanonicallyEquivalentCharactersShareAnEntry) {
    // The two keys reach the index differently. U+00E9 is already in NFC, so a decomposed query
    // has to be composed to meet it; U+F900 is not, so the key itself is normalised when the index
    // is built.
    const JiebaTables tables({0, 0, 0, 0}, {}, {{"\u00E9", {-1, -2, -3, -4}}, {"\uF900", {-5, -6, -7, -8}}});
    ASSERT_NE(tables.emission("e\u0301"), nullptr);
    EXPECT_EQ(*tables.emission("e\u0301"), (JiebaTables::Row{-1, -2, -3, -4}));
    EXPECT_EQ(*tables.emission("\u00E9"), (JiebaTables::Row{-1, -2, -3, -4}));
    // U+F900 is canonically the ideograph U+8C48.
    ASSERT_NE(tables.emission("\u8C48"), nullptr);
    // The query is already canonical here and hits on the first lookup.
    EXPECT_EQ(*tables.emission("\u8C48"), (JiebaTables::Row{-5, -6, -7, -8}));
    // A part of a composed character is a different character. The plain "e" is turned away by the
    // ASCII shortcut, while U+0301 is normalised, comes back unchanged and has no entry.
    EXPECT_EQ(tables.emission("e"), nullptr);
    EXPECT_EQ(tables.emission("\u0301"), nullptr);
}

TEST(MandarinJiebaHmmTables, EncodedTablesParseBackInAscendingScalarOrder) {
    // Values such as 0.1 and -1.1 have no exact float, so the checks below cover the rounding as
    // well as the position of each cell.
    const JiebaTables::Matrix trans{{{0.1, 0.2, 0.3, 0.4}, {-1.1, -1.2, -1.3, -1.4}, {2, 3, 4, 5}, {-1e-3, -1e3, 7, 8}}};
    JiebaTables::EmissionMap emit;
    // The keys are listed out of scalar order, and the map has no order of its own, so an
    // ascending result can only come from the sort in encoded().
    for (const char* key : {"😀", "z", "中", "a", "é", "一"}) emit[key] = {-0.7, -0.11, -1.0 / 3, -2e20};
    const JiebaTables tables({0.3, -3.14e38, -1e100, -0.01}, trans, emit);

    const auto encoded = tables.encoded();
    ASSERT_EQ(encoded.start.size(), 16u);
    ASSERT_EQ(encoded.trans.size(), 64u);
    ASSERT_EQ(encoded.emit.size(), 6u * 20);
    std::vector<std::uint32_t> order;
    for (std::size_t offset = 0; offset < encoded.emit.size(); offset += 20) {
        std::uint32_t scalar = 0;
        // Goes from the last byte to the first because the last is the most significant: 2D 4E 00
        // 00 gives 0x4E2D.
        for (int i = 3; i >= 0; --i) scalar = (scalar << 8) | static_cast<unsigned char>(encoded.emit[offset + i]);
        order.push_back(scalar);
    }
    EXPECT_EQ(order, (std::vector<std::uint32_t>{0x61, 0x7A, 0xE9, 0x4E00, 0x4E2D, 0x1F600}));
    // Bytes 4 to 7 hold the second start value. -3.14e38 still fits in a float, whose limit is
    // about 3.4e38.
    EXPECT_EQ(encoded.start.substr(4, 4), jiebaF32(-3.14e38f));

    const JiebaTables back(encoded.start, encoded.trans, encoded.emit);
    for (int s = 0; s < 4; ++s) {
        // The expected value is the original rounded once to float, which is all the precision the
        // format keeps.
        EXPECT_EQ(back.start()[s], double(float(tables.start()[s])));
        for (int to = 0; to < 4; ++to) EXPECT_EQ(back.trans()[s][to], double(float(trans[s][to])));
    }
    ASSERT_EQ(back.emit().size(), emit.size());
    for (const auto& [key, row] : emit) {
        for (int s = 0; s < 4; ++s) EXPECT_EQ(back.emit().at(key)[s], double(float(row[s]))) << key;
    }
    // After one round trip the values are floats already, so encoding again must give the same
    // bytes.
    EXPECT_EQ(back.encoded().emit, encoded.emit);
}

TEST(MandarinJiebaHmmTables, LoadReadsTheThreeFilesOfAFolder) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.path() / "jieba_hmm_start.bin", jiebaStart);
    testsupport::writeFile(dir.path() / "jieba_hmm_trans.bin", jiebaTrans);
    // A missing file is the file system's own error, even when another file is bad.
    testsupport::writeFile(dir.path() / "jieba_hmm_start.bin", jiebaStart.substr(1));
    // At this point the start file has 15 bytes and the emission file does not exist. All three
    // files are read before parsing begins, so the missing file is reported and not the wrong
    // size.
    const auto missing = thrownBy<platform::FileError>([&] { JiebaTables::load(dir.path()); });
    EXPECT_EQ(missing.code(), std::errc::no_such_file_or_directory);
    // Naming the emission file also shows that the two reads before it succeeded.
    EXPECT_EQ(missing.path(), dir.path() / "jieba_hmm_emit.bin");

    testsupport::writeFile(dir.path() / "jieba_hmm_emit.bin", jiebaEmitEntry(0x4E00, -1, -2, -3, -4));
    // With every file present the parser finally runs and rejects the short start file.
    EXPECT_EQ(thrownBy<JiebaLoadError>([&] { JiebaTables::load(dir.path()); }).name(), "start");

    testsupport::writeFile(dir.path() / "jieba_hmm_start.bin", jiebaStart);
    const JiebaTables tables = JiebaTables::load(dir.path());
    EXPECT_EQ(tables.start()[3], -1.5);
    EXPECT_EQ(tables.emit().at("一"), (JiebaTables::Row{-1, -2, -3, -4}));
}

// --- Decoding on small tables ------------------------------------------------------------------

TEST(MandarinJiebaHmm, EmptyAndOneCharacterTexts) {
    // No emission entries are needed: an empty text and a single character both return before the
    // tables are consulted.
    const MandarinJiebaHmm hmm{JiebaTables({0, 0, 0, 0}, {}, {})};
    EXPECT_TRUE(hmm.segment("").empty());
    EXPECT_EQ(hmm.segment("x"), (std::vector<std::string>{"x"}));
    // One user-perceived character, several scalars.
    EXPECT_EQ(hmm.segment("e\u0301"), (std::vector<std::string>{"e\u0301"}));
    // Three emoji held together by joiners form one grapheme, so the whole sequence comes back as
    // a single word.
    EXPECT_EQ(hmm.segment("👩‍👩‍👧"), (std::vector<std::string>{"👩‍👩‍👧"}));
}

TEST(MandarinJiebaHmm, TiesKeepTheFirstPredecessorAndEndOnE) {
    // Every score is equal: each choice falls to the predecessor listed first, the last state to E.
    const JiebaTables zeros({0, 0, 0, 0}, {}, {{"a", {0, 0, 0, 0}}, {"b", {0, 0, 0, 0}}});
    // The real tables' unknown score swallows every smaller term, so unknown characters tie too.
    const JiebaTables real = JiebaTables(jiebaStart, jiebaTrans, "");
    struct Case {
        std::string text;
        std::vector<std::string> words;
    };
    // Traced for "aba" with every score 0: the tie at the end gives E, E takes its first
    // predecessor B, and the B at the second character takes S, because E was impossible at the
    // first. That reads S, B, E, hence "a" and "ba". Texts of even length fall into pairs, and in
    // odd ones the first character is left alone.
    const std::vector<Case> cases = {
        {"ab", {"ab"}},
        {"aba", {"a", "ba"}},
        {"abab", {"ab", "ab"}},
        {"ababa", {"a", "ba", "ba"}},
        {"ababab", {"ab", "ab", "ab"}},
    };
    // With the unknown score both states open to the first character hold -3.14e38 and all four
    // hold -6.28e38 at the second, so the same ties arise as with zeros.
    for (const JiebaTables& tables : {zeros, real}) {
        const MandarinJiebaHmm hmm{tables};
        for (const auto& c : cases) EXPECT_EQ(hmm.segment(c.text), c.words) << c.text;
    }
}

TEST(MandarinJiebaHmm, EqualEmissionsLeaveTheChoiceToStartAndTransitions) {
    // x emits equally from every state.
    const JiebaTables::Matrix trans{{{-50, -5, -0.1, -50}, {-50, -5, -0.1, -50}, {-5, -50, -50, -0.1}, {-5, -50, -50, -0.1}}};
    const JiebaTables::EmissionMap emit{{"x", {-2, -2, -2, -2}}};
    struct Case {
        JiebaTables::Row start;
        std::string text;
        std::vector<std::string> words;
    };
    // For the first case B starts at -1 - 2 = -3 and S at -2 - 2 = -4. The second character then
    // gives E = -3 - 0.1 - 2 = -5.1 and S = -4 - 0.1 - 2 = -6.1, so "xx" stays whole. Swapping the
    // two start values swaps the totals and splits it. In the third case, S after E reaches -7.2
    // against -12.1 for E after M, giving "xx" and "x".
    const std::vector<Case> cases = {
        {{-1, -100, -100, -2}, "xx", {"xx"}},
        {{-2, -100, -100, -1}, "xx", {"x", "x"}},
        {{-1, -100, -100, -9}, "xxx", {"xx", "x"}},
        {{-9, -100, -100, -1}, "xxxx", {"x", "x", "x", "x"}},
    };
    for (const auto& c : cases) {
        const MandarinJiebaHmm hmm{JiebaTables(c.start, trans, emit)};
        EXPECT_EQ(hmm.segment(c.text), c.words) << c.text;
    }
}

TEST(MandarinJiebaHmm, EmissionsSplitWordsAndDecideTheLastState) {
    // Per character: a begins words, b ends them, m sits inside, s stands alone.
    const JiebaTables::Matrix trans{{{-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}}};
    const JiebaTables::EmissionMap emit{{"a", {-1, -20, -20, -20}}, {"m", {-20, -1, -20, -20}},
                                   {"b", {-20, -20, -1, -20}}, {"s", {-20, -20, -20, -1}}};
    const MandarinJiebaHmm hmm{JiebaTables({-1, -1, -1, -1}, trans, emit)};
    struct Case {
        std::string text;
        std::vector<std::string> words;
    };
    // For "amm" the cheapest ending is B, M, E, where the last m pays -20 because M may not be
    // final. For "a,b" all four states tie at -3.14e38 on the comma and stay tied on b; the end
    // takes E, which takes B for the comma, which takes S for a, since E was impossible there.
    const std::vector<Case> cases = {
        {"ab", {"ab"}},
        {"ss", {"s", "s"}},
        {"sambab", {"s", "amb", "ab"}},
        {"amm", {"amm"}},          // ends on E, never on B or M
        {"sa", {"s", "a"}},        // S cannot precede E, so a ends as a word of its own
        {"abs", {"ab", "s"}},
        // The unknown comma's score swallows every other term, so ties decide from there on.
        {"a,b", {"a", ",b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(hmm.segment(c.text), c.words) << c.text;
}

// --- The public tables -------------------------------------------------------------------------

class PublicJiebaTables : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the tables are written and parsed a single
    // time. An exception is stored here and reported by SetUp, which makes each test fail with the
    // reason.
    static void SetUpTestSuite() {
        folder_ = new testsupport::TempDir;
        try {
            jiebatest::writeJiebaHmmTableFiles(folder_->path());
            hmm_ = new MandarinJiebaHmm{JiebaTables::load(folder_->path())};
        } catch (const std::exception& error) {
            setUpError_ = error.what();
        }
    }
    // Without the public data every test here fails.
    void SetUp() override { ASSERT_NE(hmm_, nullptr) << setUpError_; }
    static void TearDownTestSuite() {
        // Either pointer may still be null after a failed setup, and deleting null does nothing.
        // Clearing them leaves no dangling pointer behind.
        delete hmm_;
        delete folder_;
        hmm_ = nullptr;
        folder_ = nullptr;
    }

    // The script's words of each text, none where its decoded path passed a tie.
    static std::vector<std::optional<std::vector<std::string>>> reference(const std::vector<std::string>& texts) {
        // The directory must last until the output has been read; it is removed when the function
        // returns.
        testsupport::TempDir io;
        std::string input;
        // The script gets one text per line, so a text containing a newline would count as two and
        // shift every later result.
        for (const auto& t : texts) input += t + "\n";
        testsupport::writeFile(io.path() / "in.txt", input);
        // The paths stand in single quotes so that the shell takes spaces in them literally.
        const std::string command = "python3 '" + jiebatest::jiebaTablesScript().string() + "' segment '" +
                                    folder_->path().string() + "' < '" + (io.path() / "in.txt").string() + "' > '" +
                                    (io.path() / "out.txt").string() + "'";
        // EXPECT and not ASSERT, because a fatal assertion can be used only in a function
        // returning void.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        const auto output = testsupport::readFile(io.path() / "out.txt");
        std::vector<std::optional<std::vector<std::string>>> result;
        // An empty result makes the caller's size comparison fail, so missing output cannot pass
        // as a match.
        if (!output) return result;
        std::size_t begin = 0;
        while (begin < output->size()) {
            const std::size_t end = output->find('\n', begin);
            // Without a final newline, end is npos and the oversized length is cut to the rest of
            // the output; the break below then ends the loop.
            const auto line = nlohmann::json::parse(output->substr(begin, end - begin));
            // A null line is how the script marks a tie. It keeps its place as an empty optional,
            // so results stay aligned with the texts.
            if (line.is_null()) result.emplace_back(std::nullopt);
            else result.emplace_back(line.get<std::vector<std::string>>());
            if (end == std::string::npos) break;
            begin = end + 1;
        }
        return result;
    }

    static std::vector<std::string> keysOfEmission() {
        std::vector<std::string> keys;
        for (const auto& [key, row] : hmm_->tables.emit()) keys.push_back(key);
        // The tests pick keys by random index, so without sorting the same seed could give other
        // texts under another hash order.
        std::sort(keys.begin(), keys.end());
        return keys;
    }

    static inline testsupport::TempDir* folder_ = nullptr;
    static inline MandarinJiebaHmm* hmm_ = nullptr;
    static inline std::string setUpError_;
};

const std::vector<std::string> jiebaRealisticTexts = {
    "我们今天去北京大学看看",
    "他来到了网易杭研大厦",
    "小明硕士毕业于中国科学院计算所",
    "南京市长江大桥",
    "这个问题我们明天再讨论吧",
    "今天的天气非常好适合出去散步",
    "语音合成需要把汉字转换成拼音",
    "我爱自然语言处理",
    "他说的确实在理",
    "研究生命的起源",
    "银行行长在会议上发言",
};

TEST_F(PublicJiebaTables, TheConvertedFilesHoldThePublicTables) {
    EXPECT_GT(hmm_->tables.emit().size(), 6000u);
    // The literals have more digits than the float32 files keep, so they are rounded to float
    // before an exact comparison.
    EXPECT_EQ(hmm_->tables.start()[0], double(float(-0.26268660809250016)));
    EXPECT_EQ(hmm_->tables.trans()[0][2], double(float(-0.510825623765990)));
    ASSERT_NE(hmm_->tables.emission("一"), nullptr);
    EXPECT_EQ((*hmm_->tables.emission("一"))[0], double(float(-3.6544978750449433)));
}

TEST_F(PublicJiebaTables, WordsJoinBackToTheText) {
    const auto keys = keysOfEmission();
    // Covers input the tables are not built around: digits, Latin letters, spaces, a newline,
    // punctuation, emoji and other scripts. The lone U+0301 joins whatever character precedes it
    // in the finished text.
    const std::vector<std::string> others = {"1", "2024", "a", "Z", " ", "\u3000", "，", "。", "、", "!", "\n", "é",
                                             "e\u0301", "😀", "👩‍👩‍👧", "ㄓ", "カ", "\u0301", "中"};
    // A fixed seed repeats the same draws on every run with the same standard library.
    std::mt19937 random(85);
    std::vector<std::string> texts(jiebaRealisticTexts);
    texts.push_back("2024年3月5日，我们在Linux上测试 TTS：一、二、三。");
    texts.push_back("He said 你好 twice! 👩‍👩‍👧 e\u0301");
    for (int i = 0; i < 300; ++i) {
        std::string text;
        // A length of 0 is possible, so empty texts take part too.
        const int n = std::uniform_int_distribution<int>(0, 40)(random);
        for (int k = 0; k < n; ++k) {
            // True for one draw in five, so the other four take characters that have an emission
            // entry.
            if (std::uniform_int_distribution<int>(0, 4)(random) == 0) {
                text += others[std::uniform_int_distribution<std::size_t>(0, others.size() - 1)(random)];
            } else {
                text += keys[std::uniform_int_distribution<std::size_t>(0, keys.size() - 1)(random)];
            }
        }
        texts.push_back(text);
    }
    for (const auto& text : texts) {
        const auto words = hmm_->segment(text);
        EXPECT_EQ(jiebaJoined(words), text);
        // Empty words would vanish when joined, so the comparison above cannot detect them.
        for (const auto& word : words) EXPECT_FALSE(word.empty()) << text;
        if (!text.empty()) {
            // Each word holds at least one character, so there cannot be more words than
            // graphemes. The count is taken on the whole text because neighbouring pieces may
            // merge into one grapheme.
            EXPECT_LE(words.size(), platform::text::graphemeCount(text)) << text;
        }
    }
}

TEST_F(PublicJiebaTables, SegmentationMatchesTheReferenceDecoderWithoutTies) {
    const auto keys = keysOfEmission();
    std::mt19937 random(20261230);
    // The realistic texts come first, which lets the final loop use the same index for them in
    // every list.
    std::vector<std::string> texts(jiebaRealisticTexts);
    for (int i = 0; i < 400; ++i) {
        std::string text;
        const int n = std::uniform_int_distribution<int>(2, 30)(random);
        // Only keys of the emission table are drawn, which avoids the ties that the unknown score
        // would cause.
        for (int k = 0; k < n; ++k) text += keys[std::uniform_int_distribution<std::size_t>(0, keys.size() - 1)(random)];
        texts.push_back(text);
    }
    const auto expected = reference(texts);
    // Must be fatal, since the loops below index both lists together.
    ASSERT_EQ(expected.size(), texts.size());
    std::size_t compared = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (!expected[i]) continue;
        ++compared;
        EXPECT_EQ(hmm_->segment(texts[i]), *expected[i]) << texts[i];
    }
    // Ties among known characters are rare; the comparison must cover nearly every text.
    EXPECT_GE(compared, texts.size() * 9 / 10);
    // The realistic sentences get no allowance for ties: each must have been decoded and so
    // compared above.
    for (std::size_t i = 0; i < jiebaRealisticTexts.size(); ++i) EXPECT_TRUE(expected[i].has_value()) << texts[i];
}

}  // namespace
}  // namespace coravox

/*
 * Tests loading against safetensors files that a Python script writes, and the dimension rules
 * against tables built in memory. The fixture supplies the files and stops a test when the script
 * did not run. The in-memory tests start from a set that passes and apply a small change to a
 * fresh copy for each case, so one case cannot affect the next. Expected refusals go through one
 * helper that checks the error kind and returns the message, and that message tells whether the
 * tables or the voice were refused.
 */
#include "engine/tts-chatterbox/chatterbox_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

#include "engine/tts-chatterbox/chatterbox_constants.h"
#include "platform/files/file_error.h"
#include "engine/tts-chatterbox/testing/chatterbox_safetensors_files.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using testsupport::thrownBy;
using ChatterboxTable = ChatterboxTables::Table;

// Returns the message so that the caller can compare it. The kind is tested with EXPECT because
// the ASSERT macros need a function that returns void.
template <class Call>
std::string chatterboxTablesFailure(Call&& call) {
    const auto error = thrownBy<ChatterboxError>(call);
    EXPECT_EQ(error.kind(), ChatterboxError::Kind::malformedAsset);
    return error.message();
}

// The files come from a writer of the public format that knows nothing of the reader.
class ChatterboxTablesFileTest : public ::testing::Test {
protected:
    // The script is looked up beside this source file through __FILE__, so the path does not come
    // from the test runner's working directory.
    static std::optional<fs::path> folder() {
        return chatterboxtest::writtenSafetensorsFolder(fs::path(__FILE__).parent_path() / "testdata" /
                                                        "chatterbox_safetensors_writer.py");
    }
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so file() never dereferences
        // an empty folder.
        ASSERT_TRUE(folder()) << "chatterbox_safetensors_writer.py did not run";
    }

    // Needs a folder that exists, which SetUp has already asserted.
    static fs::path file(const std::string& name) {
        return *folder() / (name + ".safetensors");
    }
};

TEST_F(ChatterboxTablesFileTest, LoadsTheFourTablesWhateverTheirOrderInTheFile) {
    const ChatterboxTables tables = ChatterboxTables::load(file("tables"));
    EXPECT_EQ(tables.textEmb.rows, 3);
    EXPECT_EQ(tables.textEmb.cols, 2);
    // The values spell row × 10 + column, so a column-major read would give 0, 10, 20 first and
    // fail here.
    EXPECT_EQ(tables.textEmb.values, (std::vector<float>{0, 1, 10, 11, 20, 21}));
    EXPECT_EQ(tables.speechEmb.values, (std::vector<float>{0.5f, -0.5f, 1.5f, -1.5f}));
    EXPECT_EQ(tables.textPos.rows, 1);
    EXPECT_EQ(tables.textPos.values, (std::vector<float>{3, 4}));
    EXPECT_EQ(tables.speechPos.rows, 2);
    EXPECT_EQ(tables.speechPos.values, (std::vector<float>{5, 6, 7, 8}));

    // The same file serves the nano family, since its load asks for two names and ignores the
    // position tables.
    const ChatterboxTables::Nano nano = ChatterboxTables::Nano::load(file("tables"));
    EXPECT_EQ(nano.textEmb.values, tables.textEmb.values);
    EXPECT_EQ(nano.speechEmb.values, tables.speechEmb.values);
}

TEST_F(ChatterboxTablesFileTest, LoadStopsAtTheFirstFailureInItsOrder) {
    // speech_emb is the second tensor asked for, so this message also shows that text_emb had been
    // read without error.
    EXPECT_EQ(chatterboxTablesFailure([&] { ChatterboxTables::load(file("tables_gaps")); }),
              "missing tensor 'speech_emb'");
    EXPECT_EQ(chatterboxTablesFailure([&] { ChatterboxTables::load(file("tables_bad_pos")); }),
              "tensor 'text_pos_emb': unsupported dtype BF16");
    // The nano tables never ask for the position tables.
    EXPECT_NO_THROW(ChatterboxTables::Nano::load(file("tables_bad_pos")));
    EXPECT_EQ(chatterboxTablesFailure([&] { ChatterboxTables::Nano::load(file("metadata_only")); }),
              "missing tensor 'text_emb'");
    // A file that cannot be read keeps its own error type instead of becoming a malformed asset.
    EXPECT_THROW(ChatterboxTables::load(file("absent")), platform::FileError);
}

TEST_F(ChatterboxTablesFileTest, LoadsAVoice) {
    const auto voice = ChatterboxTables::Voice::load(file("voice"));
    EXPECT_EQ(voice.condEmb.rows, 34);
    EXPECT_EQ(voice.condEmb.cols, 1024);
    // Index 8 lies past the first period: 8 mod 7 = 1, and 1 / 4 = 0.25.
    EXPECT_EQ(voice.condEmb.values[8], 0.25f);  // the writer puts (j mod 7) / 4 at value j
    // The negative id comes through unchanged, so loading a voice does not range-test its prompt
    // tokens.
    EXPECT_EQ(voice.promptTokens, (std::vector<std::int32_t>{17, -3, 6561}));
    EXPECT_EQ(voice.promptFeat.rows, 6);
    EXPECT_EQ(voice.promptFeat.cols, 80);
    // Row 5 starts at value 400, so its second element is value 401, or 200.5. That is exact in a
    // float, which is why plain equality works.
    EXPECT_EQ(voice.promptFeat.row(5)[1], (5 * 80 + 1) * 0.5f);
    ASSERT_EQ(voice.embedding.size(), 192u);
    EXPECT_EQ(voice.embedding[191], 191 / 8.0f);
    // These limits are those of the full multilingual geometry: 1000 frames, and 256 - 6 = 250
    // conditioning rows.
    EXPECT_NO_THROW(voice.validate(1024, 1000, 250));

    EXPECT_EQ(chatterboxTablesFailure([&] { ChatterboxTables::Voice::load(file("voice_i64")); }),
              "tensor 'prompt_token': expected I32, got I64");
    // Loading accepts 1001 frames; the refusal comes only from validate.
    const auto long_ = ChatterboxTables::Voice::load(file("voice_1001"));
    EXPECT_EQ(long_.promptFeat.rows, 1001);
    EXPECT_EQ(chatterboxTablesFailure([&] { long_.validate(1024, 1000, 250); }), "voice dimensions mismatch");
}

// The tests read the dimensions only; full-size tables are described without their values.
ChatterboxTable chatterboxShapeOnly(std::int64_t rows, std::int64_t cols) {
    ChatterboxTable table;
    table.rows = rows;
    table.cols = cols;
    return table;
}

// Unlike a table with only a shape, this one holds rows × cols values, so row() works on it.
ChatterboxTable chatterboxFilled(std::int64_t rows, std::int64_t cols) {
    ChatterboxTable table = chatterboxShapeOnly(rows, cols);
    table.values.assign(static_cast<std::size_t>(rows * cols), 0.0f);
    return table;
}

// A voice that meets every rule when validated with the same hidden width: 34 conditioning rows,
// two frames per token and 192 embedding values. With 3 tokens it has 6 frames.
ChatterboxTables::Voice chatterboxVoice(std::int64_t hidden, std::int64_t tokens) {
    ChatterboxTables::Voice voice;
    voice.condEmb = chatterboxFilled(34, hidden);
    voice.promptTokens.assign(static_cast<std::size_t>(tokens), 1);
    voice.promptFeat = chatterboxFilled(2 * tokens, 80);
    voice.embedding.assign(192, 0.0f);
    return voice;
}

TEST(ChatterboxVoiceTest, EveryDimensionIsTested) {
    // Captureless lambdas convert to plain function pointers, so the table needs no std::function.
    // The limits are approached from both sides: 1000 frames pass and 1002 fail, 250 conditioning
    // rows pass and 251 fail, and the embedding fails at 191 and at 193 values. The 501-token
    // voice keeps two frames per token, so only the frame limit can refuse it.
    const struct {
        const char* what;
        void (*change)(ChatterboxTables::Voice&);
        bool passes;
    } cases[] = {
        {"as made", [](ChatterboxTables::Voice&) {}, true},
        {"1000 frames", [](ChatterboxTables::Voice& v) { v = chatterboxVoice(1024, 500); }, true},
        {"1001 frames",
         [](ChatterboxTables::Voice& v) {
             // 1001 frames break two rules at once, the limit of 1000 and the 2 × 500 frames that
             // the tokens call for.
             v.promptFeat = chatterboxFilled(1001, 80);
             v.promptTokens.assign(500, 1);
         },
         false},
        {"1002 frames for 501 tokens", [](ChatterboxTables::Voice& v) { v = chatterboxVoice(1024, 501); }, false},
        {"odd frames", [](ChatterboxTables::Voice& v) { v.promptFeat = chatterboxFilled(7, 80); }, false},
        {"one token short", [](ChatterboxTables::Voice& v) { v.promptTokens.pop_back(); }, false},
        {"81 channels", [](ChatterboxTables::Voice& v) { v.promptFeat = chatterboxFilled(6, 81); }, false},
        {"nano width", [](ChatterboxTables::Voice& v) { v.condEmb = chatterboxFilled(34, 768); }, false},
        {"191 values", [](ChatterboxTables::Voice& v) { v.embedding.pop_back(); }, false},
        {"193 values", [](ChatterboxTables::Voice& v) { v.embedding.push_back(0); }, false},
        {"as many conditioning rows as allowed", [](ChatterboxTables::Voice& v) { v.condEmb = chatterboxFilled(250, 1024); },
         true},
        {"one conditioning row more", [](ChatterboxTables::Voice& v) { v.condEmb = chatterboxFilled(251, 1024); },
         false},
    };
    for (const auto& c : cases) {
        // Made anew for each case, because the changes edit the voice in place and would otherwise
        // pile up.
        auto voice = chatterboxVoice(1024, 3);
        c.change(voice);
        if (c.passes) {
            EXPECT_NO_THROW(voice.validate(1024, 1000, 250)) << c.what;
        } else {
            EXPECT_EQ(chatterboxTablesFailure([&] { voice.validate(1024, 1000, 250); }), "voice dimensions mismatch")
                << c.what;
        }
    }
}

// Every table has exactly its minimum number of rows, so taking away a single row must make
// validate fail.
ChatterboxTables chatterboxMultilingual() {
    ChatterboxTables tables;
    tables.textEmb = chatterboxShapeOnly(2454, 1024);
    tables.speechEmb = chatterboxShapeOnly(8194, 1024);
    tables.textPos = chatterboxShapeOnly(256, 1024);
    tables.speechPos = chatterboxShapeOnly(1024, 1024);
    return tables;
}

TEST(ChatterboxTablesTest, MultilingualTablesNeedTheirMinimumsThenTheVoice) {
    const auto voice = chatterboxVoice(1024, 3);
    EXPECT_NO_THROW(chatterboxMultilingual().validate(voice));
    // Row cases sit one below the minimum. Column cases go one below and one above, because
    // columns must be equal and a wider table is no better than a narrower one.
    const struct {
        const char* what;
        void (*change)(ChatterboxTables&);
    } failing[] = {
        {"2453 text rows", [](ChatterboxTables& t) { t.textEmb.rows = 2453; }},
        {"8193 speech rows", [](ChatterboxTables& t) { t.speechEmb.rows = 8193; }},
        {"255 text positions", [](ChatterboxTables& t) { t.textPos.rows = 255; }},
        {"1023 speech positions", [](ChatterboxTables& t) { t.speechPos.rows = 1023; }},
        {"1023 text columns", [](ChatterboxTables& t) { t.textEmb.cols = 1023; }},
        {"1025 speech-position columns", [](ChatterboxTables& t) { t.speechPos.cols = 1025; }},
    };
    for (const auto& c : failing) {
        auto tables = chatterboxMultilingual();
        c.change(tables);
        // The voice is valid here, so the message can only come from the tables.
        EXPECT_EQ(chatterboxTablesFailure([&] { tables.validate(voice); }), "tables dimensions mismatch") << c.what;
    }
    // More rows than needed are fine; the voice is tested with 1024 columns.
    auto larger = chatterboxMultilingual();
    larger.textEmb.rows = 3000;
    EXPECT_NO_THROW(larger.validate(voice));
    // The tables pass and the voice is 768 wide, so the voice message shows that the tables were
    // tested first.
    EXPECT_EQ(chatterboxTablesFailure([&] { larger.validate(chatterboxVoice(768, 3)); }), "voice dimensions mismatch");
}

// The conditioning table carries no values, which is enough because validate reads only its rows
// and columns.
ChatterboxTables::Voice chatterboxVoiceWithRows(std::int64_t hidden, std::int64_t conditioningRows) {
    ChatterboxTables::Voice voice = chatterboxVoice(hidden, 3);
    voice.condEmb = chatterboxShapeOnly(conditioningRows, hidden);
    return voice;
}

// The shortest multilingual text is the language tag and one piece, framed by the start and stop
// text tokens, with two start-of-speech rows after it; the shortest nano text is one token with one
// start-of-speech row. A voice whose
// conditioning rows leave no room for it could never speak, so it is refused at load.
TEST(ChatterboxTablesTest, AVoiceMustLeaveThePrefillRoomForOneTextToken) {
    ChatterboxTables::Nano nano;
    nano.textEmb = chatterboxShapeOnly(50276, 768);
    nano.speechEmb = chatterboxShapeOnly(6563, 768);
    // std::function is needed here because the nano lambdas capture the local tables by reference.
    // mostRows is the prefill length less the shortest text: 256 - 6 = 250 and 40 - 6 = 34 for
    // multilingual, 512 - 2 = 510 and 40 - 2 = 38 for nano.
    const struct {
        const char* what;
        std::function<void(const ChatterboxTables::Voice&)> validate;
        std::int64_t hidden;
        std::int64_t mostRows;
    } cases[] = {
        {"multilingual", [](const ChatterboxTables::Voice& v) { chatterboxMultilingual().validate(v); }, 1024, 250},
        {"multilingual, a shrunk prefill",
         [](const ChatterboxTables::Voice& v) { chatterboxMultilingual().validate(v, 1024, 40); }, 1024, 34},
        {"nano", [&](const ChatterboxTables::Voice& v) { nano.validate(v); }, 768, 510},
        {"nano, a shrunk prefill", [&](const ChatterboxTables::Voice& v) { nano.validate(v, 768, 40); }, 768, 38},
    };
    for (const auto& c : cases) {
        // Each limit is tested at the last row count that passes and at the first that fails, so
        // an error of one in either direction shows up.
        EXPECT_NO_THROW(c.validate(chatterboxVoiceWithRows(c.hidden, c.mostRows))) << c.what;
        EXPECT_EQ(chatterboxTablesFailure([&] { c.validate(chatterboxVoiceWithRows(c.hidden, c.mostRows + 1)); }),
                  "voice dimensions mismatch")
            << c.what;
    }
}

TEST(ChatterboxTablesTest, NanoTablesNeedTheirMinimumsThenTheVoice) {
    ChatterboxTables::Nano nano;
    nano.textEmb = chatterboxShapeOnly(50276, 768);
    nano.speechEmb = chatterboxShapeOnly(6563, 768);
    EXPECT_NO_THROW(nano.validate(chatterboxVoice(768, 3)));
    EXPECT_EQ(chatterboxTablesFailure([&] { nano.validate(chatterboxVoice(1024, 3)); }), "voice dimensions mismatch");
    // Each pair has one wrong dimension: a text row short, a speech row short, then the
    // multilingual width in the text table.
    for (const auto& [text, speech] : {std::pair{ChatterboxTable{50275, 768, {}}, ChatterboxTable{6563, 768, {}}},
                                       std::pair{ChatterboxTable{50276, 768, {}}, ChatterboxTable{6562, 768, {}}},
                                       std::pair{ChatterboxTable{50276, 1024, {}}, ChatterboxTable{6563, 768, {}}}}) {
        ChatterboxTables::Nano wrong;
        wrong.textEmb = text;
        wrong.speechEmb = speech;
        EXPECT_EQ(chatterboxTablesFailure([&] { wrong.validate(chatterboxVoice(768, 3)); }),
                  "tables dimensions mismatch");
    }
}

TEST(ChatterboxTableRowTest, RowsAreContiguousSlicesAndNoneOutsideIsHandedOut) {
    ChatterboxTable table;
    table.rows = 3;
    table.cols = 2;
    table.values = {0, 1, 10, 11, 20, 21};
    EXPECT_EQ(std::vector<float>(table.row(1).begin(), table.row(1).end()), (std::vector<float>{10, 11}));
    // Equal addresses prove that row() gives a view into values and not a copy: row 2 of 2 columns
    // starts at value 4.
    EXPECT_EQ(table.row(2).data(), table.values.data() + 4);
    EXPECT_THROW(table.row(3), std::out_of_range);
    EXPECT_THROW(table.row(-1), std::out_of_range);
    // rows still says 3, but 5 values hold only two whole rows, so the values decide and row 2 is
    // refused.
    table.values.resize(5);  // a short last row is not handed out either
    EXPECT_THROW(table.row(2), std::out_of_range);
}

}  // namespace
}  // namespace coravox

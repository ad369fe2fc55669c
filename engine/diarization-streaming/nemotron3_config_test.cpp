/*
 * Pins the published numbers, file names and lookup rules of the configurations, and the wording
 * of the errors. The tests are table-driven: each row names an input and its expected values, and
 * a loop checks the rows under a trace that tells which one failed. expectSharedValues holds what
 * the monolithic and split presets have in common, so the tables list just what differs. A
 * hand-built configuration covers the derived sizes that depend on a left context, which the
 * presets leave at zero.
 */
#include "engine/diarization-streaming/nemotron3_config.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace coravox {
// Named, so that helpers cannot meet those of another test in a unity batch.
namespace nemotron3_config_test {
namespace {

// Applies to named presets, not to any configuration: the zero left context below is a property of
// the presets, and a hand-built one may differ.
void expectSharedValues(const Nemotron3Config& c) {
    EXPECT_EQ(c.numSpeakers, 8);
    EXPECT_EQ(c.preEncoderDims, 512);
    EXPECT_EQ(c.subsamplingFactor, 8);
    EXPECT_EQ(c.melFeatures, 128);
    EXPECT_EQ(c.sampleRate, 16000);
    EXPECT_EQ(c.upsampleFactor, 8);
    EXPECT_EQ(c.chunkLeftContext, 0);
    EXPECT_FLOAT_EQ(c.silenceThreshold, 0.2f);
    EXPECT_FLOAT_EQ(c.predScoreThreshold, 0.25f);
    EXPECT_FLOAT_EQ(c.scoresBoostLatest, 0.05f);
    EXPECT_FLOAT_EQ(c.strongBoostRate, 0.75f);
    EXPECT_FLOAT_EQ(c.weakBoostRate, 1.5f);
    EXPECT_FLOAT_EQ(c.minPosScoresRate, 0.5f);
    EXPECT_EQ(c.spkcacheSilFramesPerSpk, 1);
    EXPECT_EQ(c.maxIndex, 99999);
    EXPECT_FALSE(c.debugMode);
}

TEST(Nemotron3ConfigTest, NinePresets) {
    struct Row {
        std::string name;
        // A reference, so the row reads the preset's static object itself; that object outlives
        // the table.
        const Nemotron3Config& config;
        std::int64_t chunkLen, rightContext, fifoLen, spkcacheLen, updatePeriod;
        std::string fileName;
        double chunkSeconds, latencySeconds;
    };
    // The last two columns follow from the frame counts at 0.08 s per encoder frame: offline has
    // 340 * 0.08 = 27.2 s per chunk and (340 + 40) * 0.08 = 30.4 s of latency.
    const std::vector<Row> rows{
        {"offline", Nemotron3Config::offline(), 340, 40, 40, 264, 300,
         "Nemotron3Diarizer_offline.mlmodelc", 27.2, 30.4},
        {"low", Nemotron3Config::low(), 9, 4, 264, 264, 222, "Nemotron3Diarizer_low.mlmodelc", 0.72, 1.04},
        {"verylow", Nemotron3Config::veryLow(), 6, 2, 264, 264, 222,
         "Nemotron3Diarizer_verylow.mlmodelc", 0.48, 0.64},
        {"ultra", Nemotron3Config::ultraLow(), 3, 1, 264, 264, 222, "Nemotron3Diarizer_ultra.mlmodelc", 0.24, 0.32},
        {"fast", Nemotron3Config::fast(), 9, 4, 40, 264, 40, "Nemotron3Diarizer_fast.mlmodelc", 0.72, 1.04},
        {"efficient", Nemotron3Config::efficient(), 48, 4, 264, 264, 222,
         "Nemotron3Diarizer_efficient.mlmodelc", 3.84, 4.16},
        {"fast24", Nemotron3Config::fast24(), 24, 4, 40, 264, 40, "Nemotron3Diarizer_fast24.mlmodelc", 1.92, 2.24},
        {"fast32", Nemotron3Config::fast32(), 32, 4, 40, 264, 40, "Nemotron3Diarizer_fast32.mlmodelc", 2.56, 2.88},
        {"fast128", Nemotron3Config::fast128(), 128, 4, 40, 264, 40,
         "Nemotron3Diarizer_fast128.mlmodelc", 10.24, 10.56},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Nemotron3Config& c = row.config;
        expectSharedValues(c);
        EXPECT_EQ(c.chunkLen, row.chunkLen);
        EXPECT_EQ(c.chunkRightContext, row.rightContext);
        EXPECT_EQ(c.fifoLen, row.fifoLen);
        EXPECT_EQ(c.spkcacheLen, row.spkcacheLen);
        EXPECT_EQ(c.spkcacheUpdatePeriod, row.updatePeriod);
        EXPECT_EQ(c.modelFileName, row.fileName);
        EXPECT_FALSE(c.splitGraph);
        EXPECT_EQ(c.hubSubdirectory(), "monolithic/v2");
        // The seconds are products with 0.01, which has no exact binary form, hence a tolerance
        // instead of equality.
        EXPECT_NEAR(c.chunkSeconds(), row.chunkSeconds, 1e-9);
        EXPECT_NEAR(c.latencySeconds(), row.latencySeconds, 1e-9);
        EXPECT_FLOAT_EQ(c.outputFrameSeconds(), 0.01f);
        // The left context can be left out of the sum because expectSharedValues has already
        // checked that it is zero.
        EXPECT_EQ(c.chunkEncFrames(), row.chunkLen + row.rightContext);
        // Each preset is built once, and its table name resolves to it.
        EXPECT_EQ(&c, &row.config);
        // Compares every non-static member, thresholds included, through the defaulted operator==;
        // an empty optional would compare unequal and fail as well.
        EXPECT_EQ(Nemotron3Config::preset(row.name), c);
    }
}

TEST(Nemotron3ConfigTest, DerivedSizes) {
    // 264 cache + 40 fifo + (32 + 4) chunk frames = 340, and 36 encoder frames * 8 = 288 mel
    // frames.
    EXPECT_EQ(Nemotron3Config::fast32().packedFrames(), 340);
    EXPECT_EQ(Nemotron3Config::fast32().chunkMelFrames(), 288);
    // 264 + 40 + (340 + 40) = 684, and 380 * 8 = 3040.
    EXPECT_EQ(Nemotron3Config::offline().packedFrames(), 684);
    EXPECT_EQ(Nemotron3Config::offline().chunkMelFrames(), 3040);

    // A hand-built configuration keeps what it is given, left context included.
    const Nemotron3Config c(5, 2, 3, 7, 11, 4, "custom.mlmodelc", true);
    // 2 + 5 + 3 = 10 encoder frames, thus 80 mel frames and 11 + 7 + 10 = 28 packed frames.
    EXPECT_EQ(c.chunkEncFrames(), 10);
    EXPECT_EQ(c.chunkMelFrames(), 80);
    EXPECT_EQ(c.packedFrames(), 28);
    EXPECT_EQ(c.hubSubdirectory(), "split");
    EXPECT_NEAR(c.chunkSeconds(), 0.4, 1e-12);
    // Latency counts the chunk and its look-ahead but not the left context: (5 + 3) * 0.08 = 0.64
    // s.
    EXPECT_NEAR(c.latencySeconds(), 0.64, 1e-12);
    EXPECT_EQ(c.spkcacheUpdatePeriod, 4);
    EXPECT_FLOAT_EQ(c.predScoreThreshold, 0.25f);
}

TEST(Nemotron3ConfigTest, NamesResolveExactlyWithInt8Suffixes) {
    struct Row {
        std::string name;
        std::optional<std::int64_t> chunkLen;  // none: the name resolves to nothing
        bool split;
        std::string fileName;
    };
    // The rows that resolve to nothing cover wrong case, a trailing space, a missing hyphen, the
    // empty name, and a suffix with no base or an unknown one. Names are neither trimmed nor
    // case-folded.
    const std::vector<Row> rows{
        {"fast-int8", 9, false, "Nemotron3Diarizer_fast_int8.mlmodelc"},
        {"c256-split-int8", 256, true, "Nemotron3Diarizer_c256_split_int8.mlmodelc"},
        {"fast-int8-int8", 9, false, "Nemotron3Diarizer_fast_int8_int8.mlmodelc"},
        {"verylow-int8", 6, false, "Nemotron3Diarizer_verylow_int8.mlmodelc"},
        {"fast32-split", 32, true, "Nemotron3Diarizer_s32_split.mlmodelc"},
        {"fast32-split-w8a8", 32, true, "Nemotron3Diarizer_s32_split_w8a8.mlmodelc"},
        {"c128-split", 128, true, "Nemotron3Diarizer_c128_split.mlmodelc"},
        {"c128-split-w8a8", 128, true, "Nemotron3Diarizer_c128_split_w8a8.mlmodelc"},
        {"c192-split", 192, true, "Nemotron3Diarizer_c192_split.mlmodelc"},
        {"c256-split", 256, true, "Nemotron3Diarizer_c256_split.mlmodelc"},
        {"Fast", std::nullopt, false, ""},
        {"-int8", std::nullopt, false, ""},
        {"veryLow", std::nullopt, false, ""},
        {"ultraLow", std::nullopt, false, ""},
        {"", std::nullopt, false, ""},
        {"fast-INT8", std::nullopt, false, ""},
        {"fast ", std::nullopt, false, ""},
        {"unknown-int8", std::nullopt, false, ""},
        {"fastint8", std::nullopt, false, ""},
    };
    for (const Row& row : rows) {
        // The quotes make the empty name and the trailing space visible in a failure message.
        SCOPED_TRACE("\"" + row.name + "\"");
        const std::optional<Nemotron3Config> c = Nemotron3Config::preset(row.name);
        if (!row.chunkLen) {
            EXPECT_FALSE(c.has_value());
            // split and fileName are not read for such a row, so their values there carry no
            // meaning.
            continue;
        }
        // ASSERT leaves the test at once; the checks below dereference the optional, which is
        // undefined when it is empty.
        ASSERT_TRUE(c.has_value());
        expectSharedValues(*c);
        EXPECT_EQ(c->chunkLen, *row.chunkLen);
        EXPECT_EQ(c->splitGraph, row.split);
        EXPECT_EQ(c->modelFileName, row.fileName);
        // These sizes are fixed in nemotron3SplitConfig, so one set of values serves every split
        // row, whatever its chunk length.
        if (row.split) {
            EXPECT_EQ(c->chunkRightContext, 4);
            EXPECT_EQ(c->fifoLen, 40);
            EXPECT_EQ(c->spkcacheLen, 264);
            EXPECT_EQ(c->spkcacheUpdatePeriod, 40);
            EXPECT_EQ(c->hubSubdirectory(), "split");
        }
    }
    // The suffix changes the file name and nothing else.
    Nemotron3Config expected = Nemotron3Config::fast();
    expected.modelFileName = "Nemotron3Diarizer_fast_int8.mlmodelc";
    EXPECT_EQ(Nemotron3Config::preset("fast-int8"), expected);
    // Guards the copy made by preset: a lookup with a suffix must not rename the shared static
    // preset.
    EXPECT_EQ(Nemotron3Config::fast().modelFileName, "Nemotron3Diarizer_fast.mlmodelc");
}

TEST(Nemotron3ConfigTest, ErrorDescriptions) {
    struct Row {
        Nemotron3Error error;
        Nemotron3Error::Kind kind;
        std::string description;
    };
    // The constructor is private, so the rows go through the factories, which also ties each
    // factory to its kind.
    const std::vector<Row> rows{
        {Nemotron3Error::modelLoadFailed("no file"), Nemotron3Error::Kind::modelLoadFailed,
         "Failed to load Nemotron 3 diarization model: no file"},
        {Nemotron3Error::inferenceFailed("bad shape"), Nemotron3Error::Kind::inferenceFailed,
         "Nemotron 3 diarization inference failed: bad shape"},
        {Nemotron3Error::invalidState("missing inputs"), Nemotron3Error::Kind::invalidState,
         "Invalid Nemotron 3 diarization state: missing inputs"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.error.kind(), row.kind);
        EXPECT_EQ(row.error.errorDescription(), row.description);
        // Compares the characters, not the pointers, as the two strings live in different objects.
        EXPECT_STREQ(row.error.what(), row.description.c_str());
    }
}

}  // namespace
}  // namespace nemotron3_config_test
}  // namespace coravox

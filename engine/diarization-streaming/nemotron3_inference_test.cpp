/*
 * Checks what the two inference paths write into the model's inputs and what they read back, using
 * a probe model that records each input. The probe's outputs are simple functions of those inputs,
 * so expected numbers can be worked out by hand. State rows hold values that tell cache from FIFO
 * and one frame from the next, which makes a misplaced row visible. Further tests cover refused
 * sizes, rejected output backings, Float16 outputs and missing embeddings, with the prediction
 * count showing whether and how often the model was called.
 */
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/diarization-streaming/nemotron3_models.h"
#include "engine/diarization-streaming/nemotron3_state_updater.h"
#include "engine/diarization-streaming/testing/nemotron3_probe_models.h"
#include "engine/diarization-streaming/testing/toy_nemotron3_models.h"
#include "engine/foundation/system/app_logger.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using platform::ml::MultiArrayDataType;
using testing::Nemotron3ProbeOptions;
using testing::Nemotron3ProbeRecord;

constexpr std::int64_t kN3iDims = Nemotron3Config::preEncoderDims;
constexpr std::int64_t kN3iMel = Nemotron3Config::melFeatures;

// Small geometry: T = 5 encoder frames, 40 mel frames, P = 24 + 8 + 5 = 37 packed frames.
Nemotron3Config n3iConfig(bool split) {
    return Nemotron3Config(4, 0, 1, 8, 24, 4, "toy.mlmodelc", split);
}

// A state with the given lengths whose valid frames hold 1 + frame index and whose lists are full.
Nemotron3StreamingState n3iState(const Nemotron3Config& config, std::int64_t cacheLength, std::int64_t fifoLength) {
    Nemotron3StreamingState state;
    // The lists are allocated at full capacity while the lengths say how much is valid, so the
    // same state suits both graphs.
    state.spkcache.assign(static_cast<std::size_t>(config.spkcacheLen * kN3iDims), 0.0f);
    state.fifo.assign(static_cast<std::size_t>(config.fifoLen * kN3iDims), 0.0f);
    state.spkcachePreds.assign(static_cast<std::size_t>(config.spkcacheLen * 8), 0.0f);
    state.fifoPreds.assign(static_cast<std::size_t>(config.fifoLen * 8), 0.0f);
    // The integer division gives the frame index: cache rows hold 1, 2, 3 and so on, FIFO rows
    // 100, 101 and so on, and no valid row is zero. The lengths must not exceed the capacities, or
    // these loops would write past the lists.
    for (std::int64_t i = 0; i < cacheLength * kN3iDims; ++i)
        state.spkcache[i] = 1.0f + static_cast<float>(i / kN3iDims);
    for (std::int64_t i = 0; i < fifoLength * kN3iDims; ++i) state.fifo[i] = 100.0f + static_cast<float>(i / kN3iDims);
    state.spkcacheLength = cacheLength;
    state.fifoLength = fifoLength;
    return state;
}

// The bundle is an optional so that it can be built in the constructor body, once the probe model
// exists. Tests reach into it to look at buffers and options or to remove them.
struct N3iFixture {
    Nemotron3Config config;
    std::shared_ptr<Nemotron3ProbeRecord> record = std::make_shared<Nemotron3ProbeRecord>();
    std::shared_ptr<testsupport::SyntheticModel> model;
    std::optional<Nemotron3Models> models;

    explicit N3iFixture(bool split, Nemotron3ProbeOptions options = {}) : config(n3iConfig(split)) {
        model = testing::makeNemotron3ProbeModel(config, record, options);
        models.emplace(config, model, std::vector<float>(kN3iDims, 0.5f),
                       split ? std::optional(nemotron3test::toySelectionProjection()) : std::nullopt,
                       0.0);
    }
};

// A full chunk of 40 mel frames with 128 values each, 5120 floats, which is the least that
// runSplit accepts.
std::vector<float> n3iChunk(const Nemotron3Config& config, float value) {
    return std::vector<float>(static_cast<std::size_t>(config.chunkMelFrames() * kN3iMel), value);
}

// Follows one chunk through run(): what was recorded on the way in, then the sizes and values on
// the way out.
TEST(Nemotron3InferenceTest, MonolithicRunFillsInputsAndReadsTheBackedOutputs) {
    N3iFixture fx(false);
    const auto state = n3iState(fx.config, 3, 2);
    // A chunk list shorter than the array: the rest of "chunk" reads zero.
    std::vector<float> chunk(100, 2.0f);
    const auto out = fx.models->run(chunk, 17, state, fx.config);

    ASSERT_EQ(fx.record->chunkLengths, std::vector<std::int64_t>{17});
    EXPECT_EQ(fx.record->spkcacheLengths.back(), 3);
    EXPECT_EQ(fx.record->fifoLengths.back(), 2);
    ASSERT_EQ(fx.record->lastChunk.size(), static_cast<std::size_t>(40 * kN3iMel));
    EXPECT_EQ(fx.record->lastChunk[99], 2.0f);
    EXPECT_EQ(fx.record->lastChunk[100], 0.0f);
    // Cache row 2 holds 1 + 2 = 3, and row 3 is the first one past the valid length.
    EXPECT_EQ(fx.record->lastSpkcache[2 * kN3iDims], 3.0f);
    EXPECT_EQ(fx.record->lastSpkcache[3 * kN3iDims], 0.0f);

    EXPECT_EQ(out.chunkLength, 3);  // ⌈17 / 8⌉
    // 37 is the packed frame count with 8 slots each; the 10 ms output has 8 times as many frames,
    // so 2368 values.
    ASSERT_EQ(out.predictions.size(), static_cast<std::size_t>(37 * 8));
    ASSERT_EQ(out.highResPredictions.size(), static_cast<std::size_t>(37 * 8 * 8));
    ASSERT_EQ(out.chunkEmbeddings.size(), static_cast<std::size_t>(5 * kN3iDims));
    // Slot 1 carries the lengths: 0.001 × (17 + 3 + 2).
    EXPECT_FLOAT_EQ(out.predictions[1], 0.022f);
    // Index 2361 is slot 1 of the last 10 ms frame, which starts at 2360, so this also shows that
    // the output was read to its end.
    EXPECT_FLOAT_EQ(out.highResPredictions[37 * 8 * 8 - 7], 0.022f);
    // Embedding row j is the mean of its 8 mel frames plus d / 1000: only frame 0 holds values.
    EXPECT_FLOAT_EQ(out.chunkEmbeddings[5], 100.0f * 2.0f / (8 * kN3iMel) + 0.005f);
    // Encoder row 1 averages mel frames 8 to 15, which were all zero, so only the 5 / 1000 from
    // the dimension index is left.
    EXPECT_FLOAT_EQ(out.chunkEmbeddings[kN3iDims + 5], 0.005f);
}

TEST(Nemotron3InferenceTest, ValidEncoderFramesRoundUp) {
    N3iFixture mono(false);
    N3iFixture split(true);
    const auto state = n3iState(mono.config, 0, 0);
    const auto chunk = n3iChunk(mono.config, 1.0f);
    // Pairs of mel frames and expected encoder frames. 8 and 9 sit on both sides of a frame
    // boundary, and 40 fills the chunk.
    const std::pair<std::int64_t, std::int64_t> cases[] = {{0, 0}, {1, 1}, {8, 1}, {9, 2}, {40, 5}};
    for (const auto& [mel, enc] : cases) {
        EXPECT_EQ(mono.models->run(chunk, mel, state, mono.config).chunkLength, enc) << mel;
        EXPECT_EQ(split.models->runSplit(chunk, mel, state, split.config).chunkLength, enc) << mel;
    }
}

// Checks that the split path packs cache, FIFO and chunk rows directly after each other, and that
// bias and mask change over at the same row.
TEST(Nemotron3InferenceTest, SplitGraphPacksValidFramesAndBiasesTheRest) {
    struct Case {
        std::int64_t cache, fifo, chunkMel, used;
    };
    const Case cases[] = {
        {0, 0, 17, 3},   // chunk frames packed at row 0
        {3, 2, 0, 5},    // no chunk row
        {3, 2, 9, 7},
        {24, 8, 40, 37}, // every row used
    };
    for (const auto& c : cases) {
        N3iFixture fx(true);
        const auto state = n3iState(fx.config, c.cache, c.fifo);
        std::vector<float> chunk = n3iChunk(fx.config, 0.0f);
        // Every stacked row gets its own thousand plus the column index, so a projected value
        // shows both the row and the column it came from.
        for (std::int64_t row = 0; row < 5; ++row)
            for (std::int64_t k = 0; k < 1024; ++k) chunk[row * 1024 + k] = 1000.0f * (row + 1) + static_cast<float>(k);
        const auto out = fx.models->runSplit(chunk, c.chunkMel, state, fx.config);
        SCOPED_TRACE(c.used);
        const auto& bias = fx.record->lastAttnBias;
        const auto& mask = fx.record->lastOutputMask;
        const auto& packed = fx.record->lastPacked;
        ASSERT_EQ(bias.size(), 37u);
        for (std::int64_t i = 0; i < 37; ++i) {
            EXPECT_EQ(bias[i], i < c.used ? 0.0f : -30000.0f) << i;
            EXPECT_EQ(mask[i], i < c.used ? 1.0f : 0.0f) << i;
        }
        for (std::int64_t r = 0; r < 37; ++r) {
            // In the case {3, 2, 9, 7}, rows 0 to 2 start with 1, 2, 3, rows 3 and 4 with 100 and
            // 101, rows 5 and 6 with 1000 and 2000, and the rest with 0.
            float expected = 0.0f;
            if (r < c.cache) expected = 1.0f + static_cast<float>(r);
            else if (r < c.cache + c.fifo) expected = 100.0f + static_cast<float>(r - c.cache);
            else if (r < c.used) expected = 1000.0f * static_cast<float>(r - c.cache - c.fifo + 1);
            EXPECT_EQ(packed[r * kN3iDims], expected) << r;
        }
        // The embeddings are the whole projected chunk, context rows included.
        ASSERT_EQ(out.chunkEmbeddings.size(), static_cast<std::size_t>(5 * kN3iDims));
        // Row 4 is 5 × 1000 and dimension 7 picks column 7. It is there even in the case with no
        // valid chunk frame, because the projection ignores chunkLength.
        EXPECT_EQ(out.chunkEmbeddings[4 * kN3iDims + 7], 5007.0f);
        // For the split graph the probe puts 0.001 times the number of used rows in slot 1, which
        // ties the output to the mask the model received.
        EXPECT_FLOAT_EQ(out.predictions[1], 0.001f * static_cast<float>(c.used));
    }
}

TEST(Nemotron3InferenceTest, RunSplitWithoutTheSplitArraysIsRefused) {
    N3iFixture fx(false);
    const auto error = testsupport::thrownBy<Nemotron3Error>([&] {
        fx.models->runSplit(n3iChunk(fx.config, 0.0f), 8, n3iState(fx.config, 0, 0), fx.config);
    });
    EXPECT_EQ(error.kind(), Nemotron3Error::Kind::invalidState);
    EXPECT_STREQ(error.what(), "Invalid Nemotron 3 diarization state: runSplit called on a non-split configuration");
    // A count of zero shows that the call was refused before the model was asked.
    EXPECT_EQ(fx.model->predictionCount(), 0u);
}

// Each case breaks one limit by the smallest step, such as 41 of 40 mel frames or 25 of 24 cache
// frames, so an off-by-one in a check shows up.
TEST(Nemotron3InferenceTest, LengthsBeyondTheArraysAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* name;
        bool split;
        std::int64_t chunkMel, cache, fifo;
        std::size_t chunkValues;  // 0: the full chunk
        bool shortCache;
    };
    const Case cases[] = {
        {"negative chunk length", false, -1, 0, 0, 0, false},
        {"chunk length past the array", false, 41, 0, 0, 0, false},
        {"cache length past capacity", false, 8, 25, 0, 0, false},
        {"fifo length past capacity", false, 8, 0, 9, 0, false},
        {"negative fifo length", false, 8, 0, -1, 0, false},
        {"cache list shorter than its length", false, 8, 4, 0, 0, true},
        {"split chunk past the array", true, 41, 0, 0, 0, false},
        {"split cache past capacity", true, 8, 25, 0, 0, false},
        {"split chunk list too short", true, 8, 0, 0, 40 * 128 - 1, false},
        {"split cache list shorter than its length", true, 8, 4, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        N3iFixture fx(c.split);
        // The state is built with zero lengths and the bad ones are set afterwards; given to
        // n3iState directly, 25 cache frames would make it write past its own list.
        auto state = n3iState(fx.config, 0, 0);
        state.spkcacheLength = c.cache;
        state.fifoLength = c.fifo;
        // Leaves three cache rows while the length says four, a mismatch that the capacity check
        // alone would let through.
        if (c.shortCache) state.spkcache.resize(3 * kN3iDims);
        auto chunk = n3iChunk(fx.config, 1.0f);
        if (c.chunkValues) chunk.resize(c.chunkValues);
        const auto error = testsupport::thrownBy<Nemotron3Error>([&] {
            if (c.split) fx.models->runSplit(chunk, c.chunkMel, state, fx.config);
            else fx.models->run(chunk, c.chunkMel, state, fx.config);
        });
        EXPECT_EQ(error.kind(), Nemotron3Error::Kind::invalidState);
        EXPECT_EQ(fx.model->predictionCount(), 0u);
        // The chunk is all ones, so a zero here means that nothing was copied before the sizes
        // were checked.
        EXPECT_EQ(fx.models->chunkArray.floatValues()[0], 0.0f);
    }
}

// Covers both graphs, since they go through the same prediction helper and the same shared
// options.
TEST(Nemotron3InferenceTest, OneRejectedBackingWarnsOnceThenRunsWithoutBackings) {
    for (bool split : {false, true}) {
        SCOPED_TRACE(split);
        Nemotron3ProbeOptions options;
        options.rejectBackings = true;
        N3iFixture fx(split, options);
        ScopedAppLogTap tap("Nemotron3Models");
        const auto state = n3iState(fx.config, 0, 0);
        const auto chunk = n3iChunk(fx.config, 1.0f);
        auto copy = *fx.models;  // shares the options
        // The original bundle has to run first: its rejection clears the backings, and the copy
        // must then run without a rejection of its own.
        const auto first = split ? fx.models->runSplit(chunk, 40, state, fx.config)
                                 : fx.models->run(chunk, 40, state, fx.config);
        const auto second = split ? copy.runSplit(chunk, 40, state, fx.config) : copy.run(chunk, 40, state, fx.config);
        const auto warnings = tap.messages(AppLogger::Level::warning);
        ASSERT_EQ(warnings.size(), 1u);
        // rfind with position 0 only matches at the start, so this is a prefix test; the text
        // between the two parts is the model's own error and is left open.
        EXPECT_EQ(warnings[0].rfind("Output backings rejected (", 0), 0u) << warnings[0];
        EXPECT_NE(warnings[0].find("); retrying without them"), std::string::npos);
        EXPECT_TRUE(fx.models->predictionOptions->outputBackings.empty());
        // Rejected once, retried once, then every chunk runs directly: three predictions.
        EXPECT_EQ(fx.model->predictionCount(), 3u);
        // The outputs the model made itself are read with their own shape, one extra row.
        EXPECT_EQ(first.predictions.size(), static_cast<std::size_t>(38 * 8));
        // Equal predictions show that the retried chunk gives the same result as one that never
        // offered backings.
        EXPECT_EQ(second.predictions, first.predictions);
    }
}

TEST(Nemotron3InferenceTest, AFailureWithoutBackingsIsThrownDirectly) {
    Nemotron3ProbeOptions options;
    options.failAlways = true;
    N3iFixture fx(false, options);
    ScopedAppLogTap tap("Nemotron3Models");
    const auto state = n3iState(fx.config, 0, 0);
    const auto chunk = n3iChunk(fx.config, 1.0f);
    EXPECT_THROW(fx.models->run(chunk, 40, state, fx.config), std::runtime_error);
    EXPECT_EQ(fx.model->predictionCount(), 2u);  // first try and the retry without backings
    EXPECT_THROW(fx.models->run(chunk, 40, state, fx.config), std::runtime_error);
    // The first call already removed the backings, so the second fails at once with a single
    // prediction, and 2 + 1 makes 3. It logs nothing, which leaves the warning count at one.
    EXPECT_EQ(fx.model->predictionCount(), 3u);
    EXPECT_EQ(tap.messages(AppLogger::Level::warning).size(), 1u);
}

// The output buffers take the element type the model declares, and the values are widened to float
// when they are read.
TEST(Nemotron3InferenceTest, Float16OutputsConvertElementByElement) {
    Nemotron3ProbeOptions options;
    options.outputType = MultiArrayDataType::float16;
    N3iFixture fx(false, options);
    EXPECT_EQ(fx.models->predsBacking.dataType(), MultiArrayDataType::float16);
    const auto out = fx.models->run(n3iChunk(fx.config, 2.0f), 40, n3iState(fx.config, 0, 0), fx.config);
    ASSERT_EQ(out.predictions.size(), static_cast<std::size_t>(37 * 8));
    // 0.9 has no exact Float16 form, so the expected value takes the same round trip; comparing
    // with 0.9f itself would fail.
    EXPECT_EQ(out.predictions[0], platform::ml::float16ToFloat32(platform::ml::float32ToFloat16(0.9f)));
    // Slot 1 is 0.001 × 40 mel frames, with cache and FIFO empty.
    EXPECT_EQ(out.predictions[1], platform::ml::float16ToFloat32(platform::ml::float32ToFloat16(0.04f)));
    // The mean of an all-2.0 chunk plus 3 / 1000 for dimension 3.
    EXPECT_EQ(out.chunkEmbeddings[3], platform::ml::float16ToFloat32(platform::ml::float32ToFloat16(2.003f)));
}

// Without a declared element type the buffers are Float16, and they must still come back in full
// size.
TEST(Nemotron3InferenceTest, UndeclaredOutputsAreReadFromTheirFloat16Buffers) {
    Nemotron3ProbeOptions options;
    options.outputType = std::nullopt;
    N3iFixture fx(false, options);
    ScopedAppLogTap tap("Nemotron3Models");
    EXPECT_EQ(fx.models->hiresBacking.dataType(), MultiArrayDataType::float16);
    ASSERT_TRUE(fx.models->embsBacking.has_value());
    EXPECT_EQ(fx.models->embsBacking->dataType(), MultiArrayDataType::float16);
    const auto out = fx.models->run(n3iChunk(fx.config, 2.0f), 40, n3iState(fx.config, 0, 0), fx.config);
    // The predictions read as zeros with the normal size, so a caller gets 37 × 8 values here and
    // not an empty list.
    EXPECT_EQ(out.predictions, std::vector<float>(37 * 8, 0.0f));
    EXPECT_EQ(out.highResPredictions.size(), static_cast<std::size_t>(37 * 64));
    EXPECT_EQ(out.chunkEmbeddings.size(), static_cast<std::size_t>(5 * kN3iDims));
}

TEST(Nemotron3InferenceTest, MissingEmbeddingsWithoutABufferFail) {
    Nemotron3ProbeOptions options;
    options.declareEmbeddings = false;
    N3iFixture fx(false, options);
    // Both the buffer and its entry in the options have to go: run() falls back to the buffer when
    // the result lacks the output, and only with neither present does it raise the error.
    fx.models->embsBacking.reset();
    fx.models->predictionOptions->outputBackings.erase("chunk_pre_encode_embs");
    const auto error = testsupport::thrownBy<Nemotron3Error>(
        [&] { fx.models->run(n3iChunk(fx.config, 1.0f), 40, n3iState(fx.config, 0, 0), fx.config); });
    // The kind is inferenceFailed, not invalidState: the inputs were accepted and the error comes
    // up only while the outputs are read.
    EXPECT_EQ(error.kind(), Nemotron3Error::Kind::inferenceFailed);
    EXPECT_STREQ(error.what(), "Nemotron 3 diarization inference failed: Missing chunk_pre_encode_embs output");
}

}  // namespace
}  // namespace coravox

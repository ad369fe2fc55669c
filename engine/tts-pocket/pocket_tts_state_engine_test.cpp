/*
 * Runs a PocketTtsStateEngine against toy prefill and generate models that share one key/value
 * state and log their calls. The fixture registers a toy bundle, loads both functions and hands
 * them to an engine; tests then feed known rows and latents and read the state back as half-float
 * bits. The toy's answers follow from its inputs: layer 1 keys are stored with 1 added, the
 * end-of-speech logit is the negated position, and the latent is the sum of both input latents
 * plus the first layer's key row at the previous position. A wrong row, offset or stride therefore
 * shows up as a wrong number.
 */
#include "engine/tts-pocket/pocket_tts_state_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/tts-pocket/pocket_tts_config.h"
#include "engine/tts-pocket/testing/pocket_tts_toy_state_model.h"
#include "platform/ml/float16.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using platform::ml::Float16;
using platform::ml::MultiArrayDataType;
using StateError = PocketTtsStateEngine::StateError;
using Fp16Snapshot = PocketTtsStateEngine::Fp16Snapshot;

constexpr std::size_t pocketEngineTestRow = 1024;
// Comes to 524288 values: 512 positions of pocketEngineTestRow values each, laid end to end.
constexpr std::size_t pocketEngineTestBuffer = PocketTtsStateEngine::stateBufferLength;

// Exact in float16: small multiples of a quarter.
float pocketConditioningValue(std::size_t row, std::size_t column) {
    // The added 1 keeps results between 1 and 8.75, so a row that was fed can't be mistaken for a
    // cleared one. Row 299, column 3 gives 3 + 0.75 + 1 = 4.75.
    return static_cast<float>(row % 8) + 0.25f * static_cast<float>(column % 4) + 1.0f;
}

// Lays the rows end to end, so row r starts at r * 1024, the flat order in which prefill takes its
// conditioning.
std::vector<float> pocketConditioningRows(std::size_t rows) {
    std::vector<float> values(rows * pocketEngineTestRow);
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < pocketEngineTestRow; ++c) values[r * pocketEngineTestRow + c] = pocketConditioningValue(r, c);
    }
    return values;
}

float pocketHalfValue(std::uint16_t bits) { return platform::ml::float16ToFloat32(Float16{bits}); }

// Builds a 32-value latent whose steps of a half stay exact in float16. Two ramps starting at a
// and b add up to a + b + j at index j, the sum the latent checks below rely on.
std::vector<float> pocketLatentRamp(float start) {
    std::vector<float> values(32);
    for (std::size_t j = 0; j < values.size(); ++j) values[j] = start + 0.5f * static_cast<float>(j);
    return values;
}

class PocketTtsStateEngineTest : public ::testing::Test {
protected:
    // Hands the current log_ to the toy models, so a test that wants an empty log must replace
    // log_ before calling this. The engine gets the same layer count as the toy, which keeps the
    // buffer names it asks for in step with those the bundle holds.
    std::unique_ptr<PocketTtsStateEngine> makeEngine(const pockettest::ToyStateModelOptions& options = {}) {
        pockettest::registerToyStateBundle(registry_, location_, options, log_);
        return std::make_unique<PocketTtsStateEngine>(pockettest::loadToyStateModels(location_), options.layers);
    }

    // Cuts one position's 1024 values out of a full read of the named buffer. The position must be
    // below 512, or the iterators would run past the end. Since readStateBuffer answers in
    // row-major order, this works for strided buffers too.
    std::vector<std::uint16_t> rowOf(const PocketTtsStateEngine& engine, const std::string& name,
                                     std::size_t position) const {
        const auto buffer = engine.readStateBuffer(name);
        return {buffer.begin() + static_cast<std::ptrdiff_t>(position * pocketEngineTestRow),
                buffer.begin() + static_cast<std::ptrdiff_t>((position + 1) * pocketEngineTestRow)};
    }

    testsupport::SyntheticModelRegistry registry_;
    std::shared_ptr<pockettest::ToyStateLog> log_ = std::make_shared<pockettest::ToyStateLog>();
    const std::filesystem::path location_ = "/pocket-toy/flowlm_state.mlmodelc";
};

// Each bundle function is loaded exactly once. The two prefilled rows and the one generated step
// then add up in a single position, 2 + 1 = 3, with both predictions in the same log.
TEST_F(PocketTtsStateEngineTest, StateComesFromGenerateAndServesBothFunctions) {
    auto engine = makeEngine();
    EXPECT_EQ(engine->position(), 0.0f);
    EXPECT_EQ(registry_.loadCount(location_, "prefill"), 1u);
    EXPECT_EQ(registry_.loadCount(location_, "generate"), 1u);
    EXPECT_EQ(engine->models().generate->configuration().functionName, "generate");
    engine->prefill(pocketConditioningRows(2), 2);
    engine->generate(pocketLatentRamp(0.0f), pocketLatentRamp(1.0f));
    ASSERT_EQ(log_->calls().size(), 2u);
    EXPECT_EQ(engine->position(), 3.0f);
}

TEST_F(PocketTtsStateEngineTest, PrefillOfNoRowsDoesNothingEvenWhenFull) {
    auto engine = makeEngine();
    engine->setPosition(512.0f);
    // A negative count must not move the position back: -3 would otherwise turn 512 into 509.
    for (const std::int64_t count : {0, -3}) {
        engine->prefill(pocketConditioningRows(1), count);
        EXPECT_EQ(engine->position(), 512.0f);
    }
    EXPECT_TRUE(log_->calls().empty());
}

// 300 rows go out as chunks of 256 and 44. When the model answers a new position the engine adopts
// it as it stands; when it answers none, the engine adds the chunk's valid length itself. With a
// bonus of 1 the positions run 0, then 256 + 1 = 257, then 257 + 44 + 1 = 302.
TEST_F(PocketTtsStateEngineTest, PrefillFeedsChunksOfAtMost256Rows) {
    struct Case {
        const char* label;
        bool answersNewPosition;
        // Added by the toy to the position it answers, to tell an adopted answer apart from the
        // engine's own sum.
        float bonus;
        float secondPosition;
        float finalPosition;
    };
    const Case cases[] = {
        {"new position answered", true, 0.0f, 256.0f, 300.0f},
        {"new position taken as answered", true, 1.0f, 257.0f, 302.0f},
        {"no new position", false, 0.0f, 256.0f, 300.0f},
    };
    const std::vector<float> conditioning = pocketConditioningRows(300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new log for each case, or the call count below would include the cases before it.
        log_ = std::make_shared<pockettest::ToyStateLog>();
        pockettest::ToyStateModelOptions options;
        options.answersNewPosition = c.answersNewPosition;
        options.newPositionBonus = c.bonus;
        auto engine = makeEngine(options);
        engine->prefill(conditioning, 300);
        const auto calls = log_->calls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].validLen, 256.0f);
        EXPECT_EQ(calls[0].position, 0.0f);
        EXPECT_EQ(calls[1].validLen, 44.0f);
        EXPECT_EQ(calls[1].position, c.secondPosition);
        EXPECT_EQ(engine->position(), c.finalPosition);
        // Row 299 went out as row 43 of the second chunk and landed where the model put it.
        const auto keys = rowOf(*engine, "k_cache1", static_cast<std::size_t>(c.secondPosition) + 43);
        const auto values = rowOf(*engine, "v_cache0", static_cast<std::size_t>(c.secondPosition) + 43);
        // The first and last columns and one with a fraction of 0.75 would reveal a row that was
        // shifted or cut short.
        for (const std::size_t column : {std::size_t{0}, std::size_t{3}, std::size_t{1023}}) {
            EXPECT_EQ(pocketHalfValue(keys[column]), pocketConditioningValue(299, column) + 1.0f);
            EXPECT_EQ(pocketHalfValue(values[column]), pocketConditioningValue(299, column));
        }
        // Row 255 closes the first chunk, which starts at 0 in every case, so its place doesn't
        // depend on the bonus.
        EXPECT_EQ(pocketHalfValue(rowOf(*engine, "k_cache0", 255)[1]), pocketConditioningValue(255, 1));
    }
}

// Ten rows are supplied for a count of 20. From position 4 they fill 4 to 13, positions 14 to 23
// receive zeros, and the position still advances by the requested 20.
TEST_F(PocketTtsStateEngineTest, RowsMissingFromShortConditioningReachTheModelAsZeros) {
    auto engine = makeEngine();
    engine->setPosition(4.0f);
    engine->prefill(pocketConditioningRows(10), 20);
    EXPECT_EQ(engine->position(), 24.0f);
    EXPECT_EQ(pocketHalfValue(rowOf(*engine, "v_cache0", 13)[5]), pocketConditioningValue(9, 5));
    EXPECT_EQ(rowOf(*engine, "v_cache0", 14), std::vector<std::uint16_t>(pocketEngineTestRow, 0));
    EXPECT_EQ(rowOf(*engine, "v_cache0", 23), std::vector<std::uint16_t>(pocketEngineTestRow, 0));
}

// The whole request is measured against the capacity before the first chunk runs: 500 + 13 = 513
// is refused, while 500 + 12 = 512 fills the cache exactly. A refusal leaves the position alone,
// so the same engine can go on with a smaller request.
TEST_F(PocketTtsStateEngineTest, PrefillBeyondCapacityFailsBeforeAnyPrediction) {
    auto engine = makeEngine();
    engine->setPosition(500.0f);
    const auto error = testsupport::thrownBy<PocketTTSError>([&] { engine->prefill(pocketConditioningRows(13), 13); });
    EXPECT_EQ(error, PocketTTSError::processingFailed(
                         "PocketTTS KV cache capacity exceeded: position 500, requested 13 additional position(s), "
                         "capacity 512"));
    EXPECT_TRUE(log_->calls().empty());
    EXPECT_EQ(engine->position(), 500.0f);

    engine->prefill(pocketConditioningRows(12), 12);
    EXPECT_EQ(engine->position(), 512.0f);
}

// A step needs one free position, so 512 is refused and 511 is the last that works.
TEST_F(PocketTtsStateEngineTest, GenerateChecksCapacityAndAdvancesOnePosition) {
    auto engine = makeEngine();
    engine->setPosition(512.0f);
    const auto error = testsupport::thrownBy<PocketTTSError>(
        [&] { engine->generate(pocketLatentRamp(0.0f), pocketLatentRamp(1.0f)); });
    EXPECT_EQ(error, PocketTTSError::processingFailed(
                         "PocketTTS KV cache capacity exceeded: position 512, requested 1 additional position(s), "
                         "capacity 512"));
    EXPECT_TRUE(log_->calls().empty());
    EXPECT_EQ(engine->position(), 512.0f);

    engine->setPosition(511.0f);
    const auto step = engine->generate(pocketLatentRamp(0.0f), pocketLatentRamp(1.0f));
    EXPECT_EQ(engine->position(), 512.0f);
    ASSERT_EQ(log_->calls().size(), 1u);
    EXPECT_EQ(log_->calls()[0].position, 511.0f);
    // The toy answers the negated position, which shows that the model saw 511 and not the
    // advanced value.
    EXPECT_EQ(step.eosLogit, -511.0f);
    ASSERT_EQ(step.latent.size(), 32u);
    // The ramps add up to 1 + j; the key row at position 510 was never written and contributes
    // zero.
    for (std::size_t j = 0; j < 32; ++j) EXPECT_EQ(step.latent[j], 1.0f + static_cast<float>(j)) << j;
}

// The step's latent comes back as plain floats whether the model answers float32 or float16. Three
// prefilled rows put the step at position 3, so the toy reads the keys of position 2 and writes
// its own row at 3.
TEST_F(PocketTtsStateEngineTest, GenerateWritesOnePositionAndReadsWhatTheStateHolds) {
    for (const MultiArrayDataType latentType : {MultiArrayDataType::float32, MultiArrayDataType::float16}) {
        SCOPED_TRACE(std::string(platform::ml::dataTypeName(latentType)));
        log_ = std::make_shared<pockettest::ToyStateLog>();
        pockettest::ToyStateModelOptions options;
        options.latentType = latentType;
        auto engine = makeEngine(options);
        engine->prefill(pocketConditioningRows(3), 3);
        const auto step = engine->generate(pocketLatentRamp(2.0f), pocketLatentRamp(-1.0f));
        EXPECT_EQ(engine->position(), 4.0f);
        EXPECT_EQ(step.eosLogit, -3.0f);
        ASSERT_EQ(step.latent.size(), 32u);
        for (std::size_t j = 0; j < 32; ++j) {
            // For j = 0 this is (2 - 1) + 0 + 3 = 4, the last term being the first value of
            // conditioning row 2.
            EXPECT_EQ(step.latent[j], 1.0f + static_cast<float>(j) + pocketConditioningValue(2, j)) << j;
        }
        const auto keys = rowOf(*engine, "k_cache1", 3);
        const auto values = rowOf(*engine, "v_cache1", 3);
        // Layer 1 adds 1 to the keys and takes 1 off the values: 17.5 becomes 18.5 here, and -1
        // becomes -2 on the next line.
        EXPECT_EQ(pocketHalfValue(keys[31]), 2.0f + 15.5f + 1.0f);
        EXPECT_EQ(pocketHalfValue(values[0]), -1.0f - 1.0f);
        // A latent fills 32 of the row's 1024 columns, and the rest stay zero.
        EXPECT_EQ(keys[32], 0u);
    }
}

// The prediction has already run when a missing output is noticed, hence one logged call, but the
// position moves only once both outputs are there.
TEST_F(PocketTtsStateEngineTest, MissingGenerateOutputsLeaveThePosition) {
    struct Case {
        bool latentFinal;
        bool isEos;
        const char* missing;
    };
    // With both outputs absent the error names latent_final, so that one is looked up first.
    for (const Case& c : {Case{false, true, "latent_final"}, Case{true, false, "is_eos"},
                          Case{false, false, "latent_final"}}) {
        SCOPED_TRACE(c.missing);
        log_ = std::make_shared<pockettest::ToyStateLog>();
        pockettest::ToyStateModelOptions options;
        options.answersLatentFinal = c.latentFinal;
        options.answersIsEos = c.isEos;
        auto engine = makeEngine(options);
        engine->setPosition(7.0f);
        const auto error = testsupport::thrownBy<StateError>(
            [&] { engine->generate(pocketLatentRamp(0.0f), pocketLatentRamp(0.0f)); });
        EXPECT_EQ(error, StateError::missingOutput(c.missing));
        EXPECT_EQ(log_->calls().size(), 1u);
        EXPECT_EQ(engine->position(), 7.0f);
    }
}

// Forty prefilled rows and one step give position 41. The snapshot owns its vectors, so it
// survives the reset that follows and can bring the state back bit for bit.
TEST_F(PocketTtsStateEngineTest, ResetClearsAndSnapshotRestoreRoundTrips) {
    auto engine = makeEngine();
    engine->prefill(pocketConditioningRows(40), 40);
    engine->generate(pocketLatentRamp(0.0f), pocketLatentRamp(1.0f));
    const Fp16Snapshot filled = engine->snapshot();
    EXPECT_EQ(filled.position, 41.0f);
    ASSERT_EQ(filled.kBuffers.size(), 2u);
    // Row 39, column 2 is 7 + 0.5 + 1 = 8.5, and layer 1 stores its keys one higher, at 9.5.
    EXPECT_EQ(pocketHalfValue(filled.kBuffers[1][39 * pocketEngineTestRow + 2]), pocketConditioningValue(39, 2) + 1.0f);
    // The step wrote row 40 from the second ramp, which starts at 1; layer 1 values are stored one
    // lower, so the result is 0.
    EXPECT_EQ(pocketHalfValue(filled.vBuffers[1][40 * pocketEngineTestRow]), 0.0f);

    engine->reset();
    const Fp16Snapshot zero = engine->snapshot();
    EXPECT_EQ(zero.position, 0.0f);
    ASSERT_EQ(zero.kBuffers.size(), 2u);
    ASSERT_EQ(zero.vBuffers.size(), 2u);
    for (const auto* buffers : {&zero.kBuffers, &zero.vBuffers}) {
        for (const auto& buffer : *buffers) EXPECT_EQ(buffer, std::vector<std::uint16_t>(pocketEngineTestBuffer, 0));
    }

    engine->restore(filled);
    EXPECT_EQ(engine->snapshot(), filled);
    // Restoring the cleared snapshot is a reset.
    engine->restore(zero);
    EXPECT_EQ(engine->snapshot(), zero);
}

// Both key and value buffers are too short, and the error names the first layer's keys with the
// length offered and the length needed. The position is still 9 and not the snapshot's 30, so it
// must not be set before the buffers have passed.
TEST_F(PocketTtsStateEngineTest, RestoreOfAShortSnapshotNamesTheFirstKeyBuffer) {
    auto engine = makeEngine();
    engine->setPosition(9.0f);
    Fp16Snapshot snapshot;
    snapshot.kBuffers.assign(2, std::vector<std::uint16_t>(1000, 0x3C00));
    snapshot.vBuffers.assign(2, std::vector<std::uint16_t>(1000, 0x3C00));
    snapshot.position = 30.0f;
    const auto error = testsupport::thrownBy<StateError>([&] { engine->restore(snapshot); });
    EXPECT_EQ(error, StateError::stateBufferMismatch("k_cache0", 1000, 524288));
    EXPECT_EQ(engine->position(), 9.0f);

    // Fewer layers than the model: the missing buffer is an empty one.
    Fp16Snapshot oneLayer = engine->snapshot();
    oneLayer.kBuffers.pop_back();
    oneLayer.vBuffers.pop_back();
    EXPECT_EQ(testsupport::thrownBy<StateError>([&] { engine->restore(oneLayer); }),
              StateError::stateBufferMismatch("k_cache1", 0, 524288));
}

// Gives one buffer gaps between its elements, so a plain memory copy would put values in the wrong
// places. Write, read, reset, snapshot and restore must all walk the strides, and callers must
// still see dense row-major data.
TEST_F(PocketTtsStateEngineTest, StridedStateBufferRoundTripsThroughItsStrides) {
    pockettest::ToyStateModelOptions options;
    options.spacedBuffer = "k_cache0";
    auto engine = makeEngine(options);
    // This array views the memory the model uses, so raw reads through it see what the engine
    // writes later. The 16 x 64 inner part makes up the 1024 values of one position.
    const auto storage = log_->buffer("k_cache0");
    ASSERT_TRUE(storage.has_value());
    ASSERT_FALSE(storage->isContiguous());
    ASSERT_EQ(storage->shape(), (platform::ml::MultiArray::Shape{1, 512, 16, 64}));

    std::vector<std::uint16_t> pattern(pocketEngineTestBuffer);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Values up to 2047 * 0.125 = 255.875 need at most 11 significant bits and so are exact in
        // float16. The pattern repeats after two rows, so neighbouring rows differ.
        pattern[i] = platform::ml::float32ToFloat16(static_cast<float>(i % 2048) * 0.125f).bits;
    }
    engine->writeStateBuffer(pattern, "k_cache0");
    EXPECT_EQ(engine->readStateBuffer("k_cache0"), pattern);

    // Every stride is twice the dense one: element i sits at offset 2i, the gaps untouched.
    const Float16* raw = storage->dataAs<Float16>();
    // The indices cover both sides of the innermost dimension's edge at 64, the second position at
    // 1025 and the very last element.
    for (const std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{1025},
                                pocketEngineTestBuffer - 1}) {
        EXPECT_EQ(raw[2 * i].bits, pattern[i]) << i;
        EXPECT_EQ(raw[2 * i + 1].bits, 0u) << i;
    }

    // The model reads the previous position's keys through the same strides.
    engine->setPosition(5.0f);
    const auto step = engine->generate(pocketLatentRamp(0.0f), pocketLatentRamp(0.0f));
    for (std::size_t j = 0; j < 32; ++j) {
        // Both ramps add up to j, and the pattern at 4 * 1024 + j wraps to j * 0.125, so index 8
        // gives 8 + 1 = 9.
        EXPECT_EQ(step.latent[j], static_cast<float>(j) + pocketHalfValue(pattern[4 * pocketEngineTestRow + j])) << j;
    }
    // And its write at position 5 comes back in row-major order.
    EXPECT_EQ(pocketHalfValue(rowOf(*engine, "k_cache0", 5)[3]), 1.5f);

    const Fp16Snapshot snapshot = engine->snapshot();
    engine->reset();
    // The pattern had put 128.125 here, so a zero proves that the reset reached the strided
    // memory.
    EXPECT_EQ(raw[2 * 1025].bits, 0u);
    engine->restore(snapshot);
    EXPECT_EQ(engine->snapshot(), snapshot);
}

// The engine is built without complaint in all these cases; the refusal comes when the state is
// copied, and a failed reset keeps the position. A dense {512, 1024} buffer passes at the end
// while the strided one of the same shape is refused, so strides and not rank alone decide.
TEST_F(PocketTtsStateEngineTest, StateLayoutsTheCopyCannotServe) {
    struct Case {
        const char* label;
        std::function<void(pockettest::ToyStateModelOptions&)> configure;
        StateError expected;
    };
    const Case cases[] = {
        {"float32 state", [](auto& o) { o.stateType = MultiArrayDataType::float32; },
         StateError::unsupportedStateLayout("k_cache0")},
        {"strided rank 2",
         [](auto& o) {
             o.spacedBuffer = "v_cache1";
             o.spacedShape = platform::ml::MultiArray::Shape{512, 1024};
         },
         StateError::unsupportedStateLayout("v_cache1")},
        {"half-size buffers", [](auto& o) { o.stateShape = {1, 256, 16, 64}; },
         StateError::stateBufferMismatch("k_cache0", 524288, 262144)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        log_ = std::make_shared<pockettest::ToyStateLog>();
        pockettest::ToyStateModelOptions options;
        c.configure(options);
        auto engine = makeEngine(options);
        engine->setPosition(3.0f);
        EXPECT_EQ(testsupport::thrownBy<StateError>([&] { engine->reset(); }), c.expected);
        EXPECT_EQ(engine->position(), 3.0f);
        // A layout that can't be copied fails in both directions, so snapshot and a direct read
        // must give the same error as the reset.
        if (c.expected.kind() == StateError::Kind::unsupportedStateLayout) {
            EXPECT_EQ(testsupport::thrownBy<StateError>([&] { engine->snapshot(); }), c.expected);
            EXPECT_EQ(testsupport::thrownBy<StateError>([&] { engine->readStateBuffer(c.expected.name()); }),
                      c.expected);
        }
    }

    // A dense buffer of another rank is a flat run all the same.
    log_ = std::make_shared<pockettest::ToyStateLog>();
    pockettest::ToyStateModelOptions flat;
    flat.stateShape = {512, 1024};
    flat.spacedBuffer = std::nullopt;
    auto engine = makeEngine(flat);
    engine->prefill(pocketConditioningRows(2), 2);
    // Index 1024 + 7 is column 7 of position 1: 1 + 0.75 + 1 = 2.75, plus 1 for the layer 1 keys.
    EXPECT_EQ(pocketHalfValue(engine->snapshot().kBuffers[1][pocketEngineTestRow + 7]),
              pocketConditioningValue(1, 7) + 1.0f);
}

// The second argument is where the run starts in the source and the third is its length. Start 1
// and length 5 skip the 9 and stop before the 2, and the result has the full buffer length however
// short the run is.
TEST(PocketTtsFp16BufferTest, ConvertsTheRunAndZerosTheRest) {
    const std::vector<float> source = {9.0f, 1.0f, 65504.0f, 1.0f + 1.0f / 4096.0f, -0.0f, 70000.0f, 2.0f};
    const auto buffer = PocketTtsStateEngine::fp16Buffer(source, 1, 5);
    ASSERT_EQ(buffer.size(), 524288u);
    EXPECT_EQ(buffer[0], 0x3C00u);  // 1
    EXPECT_EQ(buffer[1], 0x7BFFu);  // largest half
    EXPECT_EQ(buffer[2], 0x3C00u);  // halfway between 1 and the next half: to even
    EXPECT_EQ(buffer[3], 0x8000u);  // negative zero kept
    EXPECT_EQ(buffer[4], 0x7C00u);  // beyond the range
    EXPECT_EQ(buffer[5], 0u);       // 2.0 lies outside the run
    // An empty run is valid and gives a full buffer of zeros.
    EXPECT_EQ(PocketTtsStateEngine::fp16Buffer(source, 0, 0), std::vector<std::uint16_t>(524288, 0));
}

// Builds layers whose cache holds seqLen * 2048 floats, the keys in the first half and the values
// in the second. Offsets fall by one per layer, 97 and 96 for a length of 100, so a test can tell
// which layer a position was taken from.
std::vector<PocketTtsVoiceCacheSnapshot::LayerCache> pocketVoiceLayers(std::size_t count, std::size_t seqLen) {
    std::vector<PocketTtsVoiceCacheSnapshot::LayerCache> layers(count);
    for (std::size_t l = 0; l < count; ++l) {
        layers[l].cache.resize(seqLen * 2048);
        for (std::size_t i = 0; i < layers[l].cache.size(); ++i) {
            // The period of 1000 doesn't divide a half, so for length 100 the values start at 0.4
            // and not at 0, and swapped halves would show.
            layers[l].cache[i] = static_cast<float>(l) + static_cast<float>(i % 1000) * 0.001f;
        }
        layers[l].offset = static_cast<std::int64_t>(seqLen) - 3 - static_cast<std::int64_t>(l);
    }
    return layers;
}

// Pins the order of the checks: layer count first, then sequence length, then each layer's size.
// The second case breaks both of the first two rules and must report the layer count.
TEST(PocketTtsVoiceSnapshotTest, RefusesSnapshotsThatDoNotFit) {
    struct Case {
        std::vector<PocketTtsVoiceCacheSnapshot::LayerCache> layers;
        std::int64_t seqLen;
        std::int64_t modelLayers;
        const char* message;
    };
    auto shortLayer = pocketVoiceLayers(6, 100);
    // Only layer 1 is cut, 100 floats short of 100 * 2048 = 204800, so the message has to name the
    // zero-based index of the layer at fault.
    shortLayer[1].cache.resize(204700);
    const Case cases[] = {
        {pocketVoiceLayers(6, 1), 1, 24, "voice snapshot layer count 6 != model layer count 24"},
        {pocketVoiceLayers(6, 1), 513, 24, "voice snapshot layer count 6 != model layer count 24"},
        {pocketVoiceLayers(6, 1), 513, 6, "voice snapshot seqLen 513 exceeds capacity 512"},
        {shortLayer, 100, 6, "voice snapshot layer 1 has 204700 floats, expected 204800"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const auto error =
            testsupport::thrownBy<PocketTTSError>([&] { fp16VoiceSnapshot(c.layers, c.seqLen, c.modelLayers); });
        EXPECT_EQ(error, PocketTTSError::processingFailed(c.message));
    }
}

// Each buffer takes 100 * 1024 = 102400 converted values and is zero from there on. The result
// must also fit the engine as it is, position included.
TEST_F(PocketTtsStateEngineTest, VoiceSnapshotConvertsKeysAndValuesAndRestores) {
    const auto layers = pocketVoiceLayers(2, 100);
    const Fp16Snapshot snapshot = fp16VoiceSnapshot(layers, 100, 2);
    EXPECT_EQ(snapshot.position, 97.0f);  // the first layer's offset, not seqLen
    ASSERT_EQ(snapshot.kBuffers.size(), 2u);
    ASSERT_EQ(snapshot.vBuffers.size(), 2u);
    for (std::size_t l = 0; l < 2; ++l) {
        for (const auto* buffer : {&snapshot.kBuffers[l], &snapshot.vBuffers[l]}) {
            ASSERT_EQ(buffer->size(), 524288u);
            // Keys start at 0 in the layer's cache and values right after them, at 102400.
            const std::size_t half = buffer == &snapshot.kBuffers[l] ? 0 : 102400;
            // Folds the comparison into one flag, so a mismatch gives one failure per buffer and
            // not up to 102400.
            bool converted = true;
            for (std::size_t i = 0; i < 102400 && converted; ++i) {
                converted = (*buffer)[i] == platform::ml::float32ToFloat16(layers[l].cache[half + i]).bits;
            }
            EXPECT_TRUE(converted) << l;
            EXPECT_TRUE(std::all_of(buffer->begin() + 102400, buffer->end(), [](std::uint16_t v) { return v == 0; }));
        }
    }

    auto engine = makeEngine();
    engine->restore(snapshot);
    EXPECT_EQ(engine->position(), 97.0f);
    EXPECT_EQ(engine->readStateBuffer("v_cache1"), snapshot.vBuffers[1]);
    EXPECT_EQ(engine->snapshot(), snapshot);
}

}  // namespace
}  // namespace coravox

/*
 * Exercises the flow-LM step, the two array readers and the Mimi decode against toy models whose
 * outputs follow simply from their inputs, so expected values can be worked out by hand. A model
 * test builds the toy from an options struct, gets matching keys from those options or by
 * discovery on the model, and starts from a fresh state. It then checks the returned values as
 * well as what the call left in the state. Failure tests pair the error with the prediction count
 * and with array identity, which tells a refusal before the model ran from one after it, and shows
 * whether an entry was replaced.
 */
#include "engine/tts-pocket/pocket_tts_generation_step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "engine/foundation/ml/finite_model_output.h"
#include "engine/tts-pocket/pocket_tts_config.h"
#include "engine/tts-pocket/pocket_tts_kv_cache.h"
#include "engine/tts-pocket/pocket_tts_latent_sampling.h"
#include "engine/tts-pocket/testing/pocket_tts_toy_cache_models.h"
#include "engine/tts-pocket/testing/pocket_tts_toy_frame_models.h"
#include "platform/files/file_error.h"
#include "platform/ml/float16.h"
#include "platform/ml/ml_error.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
namespace synth = PocketTtsSynthesizer;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

// Gives 32 distinct values in steps of a quarter, so a shifted or swapped element shows. Quarters
// are exact in binary, which lets the tests compare with EXPECT_EQ: a base of 1 gives 1.0 up to
// 8.75.
std::vector<float> pocketStepLatent(float base) {
    std::vector<float> latent(32);
    for (std::size_t i = 0; i < 32; ++i) latent[i] = base + static_cast<float>(i) * 0.25f;
    return latent;
}

// Sets the counter of every layer together, because cachePosition refuses a state whose layers
// disagree.
void pocketSetPositions(synth::KVCacheState& state, double position) {
    for (auto& p : state.positions) p.setValue(std::size_t{0}, position);
}

// ---- flow-LM step

struct PocketFlowStepCase {
    // Selects the export form of the toy model and the form of the state alike; the two must
    // match, since the state decides which cache names are fed.
    bool separate;
    std::set<std::string> inputs;
};

// Runs two steps on one state for each cache form, so the second step shows that the first one's
// cache and counters were really taken over.
TEST(PocketTtsFlowLMStepTest, FeedsTheInputsOfTheCacheFormAndAdvancesByOne) {
    const PocketFlowStepCase cases[] = {
        {false, {"sequence", "bos_emb", "cache0", "position0", "cache1", "position1"}},
        {true, {"sequence", "k_cache0", "v_cache0", "position0", "k_cache1", "v_cache1", "position1"}},
    };
    // Model, log and state are rebuilt for each form, so the call count of one below covers a
    // single case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.separate ? "separate" : "stacked");
        pockettest::ToyCacheModelOptions options;
        options.layers = 2;
        options.separateValueCaches = c.separate;
        options.log = std::make_shared<pockettest::ToyCacheLog>();
        // Makes the logit depend on the step count: -7 on the first call and -8 on the second, so
        // a logit left over from an earlier call could not pass.
        options.eosLogit = [](const pockettest::ToyStepInfo& info) { return -7.0f - static_cast<float>(info.chunkStep); };
        const auto model = pockettest::makeToyFlowLMStepModel(options);
        const auto keys = pockettest::toyCacheLayerKeys(options, true);

        auto state = synth::emptyKVState(2, c.separate);
        // Starting at 40 rather than 0 shows that the position fed comes from the state. The
        // counter then reads 41 after the first step and 42 after the second.
        pocketSetPositions(state, 40.0);
        // The embedding is handed over for both forms, yet the expected names hold bos_emb for the
        // stacked form alone.
        const MultiArray bos = synth::bosEmbeddingArray(std::vector<float>(32, 0.5f));
        const auto latent = pocketStepLatent(1.0f);
        const auto [transformer, logit] = synth::runFlowLMStep(synth::latentInputArray(latent), bos, state, *model, keys);

        const auto calls = options.log->calls();
        ASSERT_EQ(calls.size(), 1u);
        // Compares whole sets, so an input too many fails just as a missing one does.
        EXPECT_EQ(calls[0].inputNames, c.inputs);
        EXPECT_EQ(calls[0].position, 40);
        EXPECT_EQ(synth::cachePosition(state.positions), 41);
        EXPECT_EQ(logit, -7.0f);
        EXPECT_EQ(transformer.shape(), (MultiArray::Shape{1, 1, 1024}));
        // The toy echoes the latent from element 1 on: latent[0] = 1.0 stands at element 1 and
        // latent[31] = 8.75 at element 32.
        EXPECT_EQ(transformer.value(std::size_t{1}), 1.0);
        EXPECT_EQ(transformer.value(std::size_t{32}), latent[31]);

        // Nothing is reset in between; this call continues from the state that the first one
        // updated in place.
        const auto second = synth::runFlowLMStep(synth::latentInputArray(latent), bos, state, *model, keys);
        EXPECT_EQ(second.second, -8.0f);
        EXPECT_EQ(synth::cachePosition(state.positions), 42);
    }
}

// The logit comes back as the model gave it; the threshold decides, and NaN never passes it.
TEST(PocketTtsFlowLMStepTest, ReturnsTheEndOfSpeechLogitAsGiven) {
    // The comparison with the threshold is strict and lies between the first two values: -3.5 ends
    // the speech, -4.0 does not.
    const float logits[] = {-3.5f, -4.0f, std::numeric_limits<float>::quiet_NaN(), 2.0f};
    const bool endsSpeech[] = {true, false, false, true};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(logits[i]);
        pockettest::ToyCacheModelOptions options;
        options.layers = 1;
        const float scripted = logits[i];
        options.eosLogit = [scripted](const pockettest::ToyStepInfo&) { return scripted; };
        const auto model = pockettest::makeToyFlowLMStepModel(options);
        auto state = synth::emptyKVState(1, false);
        const auto [transformer, logit] =
            synth::runFlowLMStep(synth::latentInputArray(pocketStepLatent(0.0f)),
                                 synth::bosEmbeddingArray(std::vector<float>(32, 0.0f)), state, *model,
                                 pockettest::toyCacheLayerKeys(options, true));
        // NaN is unequal to itself, so EXPECT_EQ would fail even when the logit came back
        // untouched.
        if (std::isnan(scripted)) {
            EXPECT_TRUE(std::isnan(logit));
        } else {
            EXPECT_EQ(logit, scripted);
        }
        // A comparison with NaN is false, so a NaN logit lets the speech go on instead of ending
        // it.
        EXPECT_EQ(logit > static_cast<float>(PocketTtsConstants::eosThreshold), endsSpeech[i]);
    }
}

// Checks both sides of the capacity of 512: at position 511 one more still fits (511 + 1 = 512),
// at 512 none does.
TEST(PocketTtsFlowLMStepTest, TheLastPositionIsUsableAndAFullCacheIsNot) {
    pockettest::ToyCacheModelOptions options;
    options.layers = 1;
    options.separateValueCaches = true;
    const auto model = pockettest::makeToyFlowLMStepModel(options);
    const auto keys = pockettest::toyCacheLayerKeys(options, true);
    const MultiArray sequence = synth::latentInputArray(pocketStepLatent(0.0f));
    const MultiArray bos = synth::bosEmbeddingArray(std::vector<float>(32, 0.0f));
    auto state = synth::emptyKVState(1, true);
    pocketSetPositions(state, 511.0);
    synth::runFlowLMStep(sequence, bos, state, *model, keys);
    EXPECT_EQ(synth::cachePosition(state.positions), 512);
    EXPECT_EQ(model->predictionCount(), 1u);

    // The state is the one the first call filled. The prediction count staying at 1 shows that the
    // room is checked before the model runs.
    EXPECT_THROW(synth::runFlowLMStep(sequence, bos, state, *model, keys), PocketTTSError);
    EXPECT_EQ(model->predictionCount(), 1u);
    EXPECT_EQ(synth::cachePosition(state.positions), 512);
}

// An empty optional is a key absent from the layer keys, found before the model runs (0
// predictions). A name the toy does not produce is found in the result (1 prediction).
struct PocketFlowStepFailureCase {
    const char* name;
    std::optional<std::string> transformerOut;
    std::optional<std::string> eosLogit;
    std::string message;
    std::size_t predictions;
};

// Nothing of the result is adopted when the step cannot read its outputs.
TEST(PocketTtsFlowLMStepTest, MissingKeysOrOutputsFail) {
    const PocketFlowStepFailureCase cases[] = {
        {"no transformer key", std::nullopt, "eos_logit", "flowlm_step layer keys missing transformer/eos outputs", 0},
        {"no eos key", "transformer_out", std::nullopt, "flowlm_step layer keys missing transformer/eos outputs", 0},
        {"no transformer output", "hidden", "eos_logit", "Missing flowlm_step transformer output", 1},
        {"no eos output", "transformer_out", "stop_logit", "Missing flowlm_step EOS logit", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pockettest::ToyCacheModelOptions options;
        options.layers = 1;
        const auto model = pockettest::makeToyFlowLMStepModel(options);
        // The cache and position keys stay valid; replacing the two output names alone makes them
        // the sole cause of the failure.
        auto keys = pockettest::toyCacheLayerKeys(options, true);
        keys.transformerOut = c.transformerOut;
        keys.eosLogit = c.eosLogit;
        auto state = synth::emptyKVState(1, false);
        // The copy refers to the same array as the state, so isSameArray turns false as soon as
        // the step replaces the entry.
        const MultiArray cacheBefore = state.caches[0];
        const auto error = testsupport::thrownBy<PocketTTSError>([&] {
            synth::runFlowLMStep(synth::latentInputArray(pocketStepLatent(0.0f)),
                                 synth::bosEmbeddingArray(std::vector<float>(32, 0.0f)), state, *model, keys);
        });
        EXPECT_EQ(error, PocketTTSError::processingFailed(c.message));
        EXPECT_EQ(model->predictionCount(), c.predictions);
        // This holds for the rows with one prediction too: the step looks up its own two outputs
        // before it adopts the new cache.
        EXPECT_EQ(synth::cachePosition(state.positions), 0);
        EXPECT_TRUE(state.caches[0].isSameArray(cacheBefore));
    }
}

// ---- rowArray and readFloats

MultiArray pocketCounting(const MultiArray::Shape& shape, MultiArrayDataType type, bool strided) {
    // Both layouts hold the same logical values, since setValue takes a linear index and finds the
    // element through the strides. A reader that walks the raw storage would fail on the strided
    // one.
    MultiArray array = strided ? testsupport::spacedArray(shape, type) : MultiArray(shape, type);
    // Quarter steps stay exact in half precision for the sizes used with it: element 1023 is
    // 255.75, which needs 10 significant bits of the 11 available.
    for (std::size_t i = 0; i < array.count(); ++i) array.setValue(i, static_cast<double>(i) * 0.25);
    return array;
}

// Builds the list expected from a pocketCounting source: the first min(n, available) values count
// up in quarters and the rest would stay zero. For n = 10 of 1024 it ends at 2.25.
std::vector<float> pocketCounted(std::size_t n, std::size_t available) {
    std::vector<float> values(n, 0.0f);
    for (std::size_t i = 0; i < std::min(n, available); ++i) values[i] = static_cast<float>(i) * 0.25f;
    return values;
}

TEST(PocketTtsRowArrayTest, CopiesTheLeadingValuesThroughTheStrides) {
    // Runs the four combinations of element type and layout; the row must come out the same from
    // each of them.
    for (const auto type : {MultiArrayDataType::float32, MultiArrayDataType::float16}) {
        for (const bool strided : {false, true}) {
            SCOPED_TRACE(std::string(platform::ml::dataTypeName(type)) + (strided ? " strided" : " dense"));
            const MultiArray source = pocketCounting({1, 1, 1024}, type, strided);
            const MultiArray row = synth::rowArray(source, 1024, "x");
            EXPECT_EQ(row.shape(), (MultiArray::Shape{1, 1024}));
            EXPECT_EQ(row.dataType(), MultiArrayDataType::float32);
            EXPECT_TRUE(row.isContiguous());
            // The row has storage of its own, so later writes to the source cannot change it.
            EXPECT_FALSE(row.sharesStorage(source));
            EXPECT_EQ(row.floatValues(), pocketCounted(1024, 1024));
            // A count below the size of the source takes the leading values and is no error.
            EXPECT_EQ(synth::rowArray(source, 10, "x").floatValues(), pocketCounted(10, 1024));
        }
    }
    // A source shorter than the row is a short model output, never padded; a negative count
    // makes no array.
    const auto shortRow = testsupport::thrownBy<PocketTTSError>([] {
        // The spaced source also shows that the count in the message is that of logical elements,
        // 8, and not the larger span of storage they are spread over.
        synth::rowArray(pocketCounting({1, 8}, MultiArrayDataType::float32, true), 12, "flowlm_step transformer");
    });
    EXPECT_EQ(shortRow.kind(), PocketTTSError::Kind::processingFailed);
    EXPECT_EQ(shortRow.message(), "PocketTTS flowlm_step transformer output has 8 values, expected 12");
    // Zero is a valid count and gives an array of shape [1, 0], while -1 fails with the array
    // type's own MLError instead of a PocketTTSError.
    EXPECT_EQ(synth::rowArray(pocketCounting({4}, MultiArrayDataType::float32, false), 0, "x").shape(),
              (MultiArray::Shape{1, 0}));
    EXPECT_THROW(synth::rowArray(pocketCounting({4}, MultiArrayDataType::float32, false), -1, "x"),
                 platform::ml::MLError);
}

TEST(PocketTtsReadFloatsTest, ReadsHalfPrecisionExactlyAndStridedFloatsInOrder) {
    MultiArray half({1, 1, 6}, MultiArrayDataType::float16);
    // Bit patterns are given directly so that no conversion to half precision takes part. The
    // checks below spell out three of them: 0x3555 is 0.333251953125, 0x5640 is 100 and 0x8000 is
    // negative zero.
    const std::uint16_t bits[] = {0x3555, 0xB800, 0x0001, 0x7BFF, 0x8000, 0x5640};
    for (std::size_t i = 0; i < 6; ++i) half.dataAs<platform::ml::Float16>()[i] = platform::ml::Float16{bits[i]};
    const auto values = synth::readFloats(half, 6, "x");
    ASSERT_EQ(values.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(values[i], platform::ml::float16ToFloat32(platform::ml::Float16{bits[i]})) << i;
    }
    EXPECT_EQ(values[0], 0.333251953125f);
    EXPECT_EQ(values[5], 100.0f);
    // Negative zero equals zero under EXPECT_EQ, so the sign needs a check of its own.
    EXPECT_TRUE(std::signbit(values[4]));

    const MultiArray strided = pocketCounting({1, 1, 1920}, MultiArrayDataType::float32, true);
    EXPECT_EQ(synth::readFloats(strided, 1920, "x"), pocketCounted(1920, 1920));
    const auto shortRead = testsupport::thrownBy<PocketTTSError>(
        [] { synth::readFloats(pocketCounting({1, 5}, MultiArrayDataType::float32, false), 7, "Mimi audio"); });
    EXPECT_EQ(shortRead.message(), "PocketTTS Mimi audio output has 5 values, expected 7");
    // Unlike rowArray, a negative count is not refused here: it gives an empty list, just as zero
    // does.
    EXPECT_TRUE(synth::readFloats(strided, 0, "x").empty());
    EXPECT_TRUE(synth::readFloats(strided, -2, "x").empty());
}

// ---- Mimi state and decoding

class PocketTtsMimiTest : public ::testing::Test {
protected:
    // The folder that initialMimiState looks in below the repository path; the file name is the
    // state input's name plus ".bin".
    fs::path stateFolder() const { return repo_.path() / "constants_bin" / "mimi_init_state"; }

    // Stores the floats as they lie in memory, which matches the little-endian file format on a
    // little-endian machine. The folder is made first, so a test that writes nothing leaves it
    // absent.
    void writeFloats(const std::string& input, const std::vector<float>& values) const {
        fs::create_directories(stateFolder());
        std::string bytes(values.size() * sizeof(float), '\0');
        std::memcpy(bytes.data(), values.data(), bytes.size());
        testsupport::writeFile(stateFolder() / (input + ".bin"), bytes);
    }

    // googletest makes a new fixture object for each test, so state files written by one test do
    // not reach another.
    testsupport::TempDir repo_;
};

// The outputs do not carry the names of their inputs, so a plain name match could not pair them.
// The order of the pairs matters as well: a later test breaks the pair at index 2 and relies on
// the first two coming before it.
TEST_F(PocketTtsMimiTest, TheDiscoveryPairsTheRenamedOutputsByShapeAndNumber) {
    const auto model = pockettest::makeToyMimiDecoder();
    const auto keys = PocketTtsMimiKeys::discover(*model);
    EXPECT_EQ(keys.audioOutput, "audio_pcm");
    EXPECT_EQ(keys.stateMapping, (std::vector<PocketTtsMimiKeys::StatePair>{{"attn0_cache", "empty_cache_0"},
                                                                           {"attn0_offset", "zz_state_2"},
                                                                           {"attn1_offset", "aa_state_8"},
                                                                           {"conv0_prev", "conv_tail_1"}}));
}

TEST_F(PocketTtsMimiTest, InitialStateReadsWholeFilesAndStartsTheRestAtZero) {
    const auto keys = PocketTtsMimiKeys::discover(*pockettest::makeToyMimiDecoder());
    writeFloats("attn0_offset", {10.0f});
    // One value too few, and not zero, so a partial read of the file would show up as fives among
    // the zeros.
    std::vector<float> wrongSize(11, 5.0f);  // conv0_prev holds 12
    writeFloats("conv0_prev", wrongSize);
    // A state without elements reads no file: a folder in its place would fail the read.
    fs::create_directories(stateFolder() / "attn0_cache.bin");

    const auto state = synth::initialMimiState(repo_.path(), keys);
    ASSERT_EQ(state.tensors.size(), 4u);
    EXPECT_EQ(state.tensors.at("attn0_offset").floatValues(), std::vector<float>{10.0f});
    // No file was written for this input, which is the second way to a zero start beside the wrong
    // size.
    EXPECT_EQ(state.tensors.at("attn1_offset").floatValues(), std::vector<float>{0.0f});
    EXPECT_EQ(state.tensors.at("conv0_prev").floatValues(), std::vector<float>(12, 0.0f));
    // The shape has a 0 dimension, so the entry holds no values but must still exist, because the
    // decoder is fed every state input.
    const MultiArray& empty = state.tensors.at("attn0_cache");
    EXPECT_EQ(empty.shape(), (MultiArray::Shape{1, 0, 512}));
    EXPECT_EQ(empty.dataType(), MultiArrayDataType::float32);
    EXPECT_EQ(empty.count(), 0u);

    // A whole file is taken in row-major order.
    std::vector<float> whole(12);
    // Runs from -6.5 to 4.5 without a repeat, so a transposed read cannot pass by chance.
    for (std::size_t i = 0; i < 12; ++i) whole[i] = static_cast<float>(i) - 6.5f;
    writeFloats("conv0_prev", whole);
    const auto reread = synth::initialMimiState(repo_.path(), keys);
    EXPECT_EQ(reread.tensors.at("conv0_prev").floatValues(), whole);
    // Index {0, 3, 2} is the last of the 12 elements in row-major order, so it holds 11 - 6.5 =
    // 4.5.
    EXPECT_EQ(reread.tensors.at("conv0_prev").value({0, 3, 2}), 4.5);
}

TEST_F(PocketTtsMimiTest, AStateFileThatCannotBeReadFails) {
    const auto keys = PocketTtsMimiKeys::discover(*pockettest::makeToyMimiDecoder());
    // A folder under the file's name exists but cannot be read as a file. That must raise an
    // error, where a missing file would quietly give zeros.
    fs::create_directories(stateFolder() / "conv0_prev.bin");
    EXPECT_THROW(synth::initialMimiState(repo_.path(), keys), platform::FileError);
}

// The output layout and the audio type vary separately, since the samples are converted to a list
// while state outputs are kept as arrays.
struct PocketMimiDecodeCase {
    bool stridedOutputs;
    MultiArrayDataType audioType;
};

// Three frames: each feeds back the paired outputs, so the first state counts the frames from its
// file's 10, and the others grow by their own step; the samples are the latent plus that count.
TEST_F(PocketTtsMimiTest, DecodingCarriesTheStateFromFrameToFrame) {
    const PocketMimiDecodeCase cases[] = {
        {false, MultiArrayDataType::float32},
        {true, MultiArrayDataType::float32},
        {true, MultiArrayDataType::float16},
    };
    // Written once for all cases; each case reads it again through initialMimiState and so starts
    // at 10.
    writeFloats("attn0_offset", {10.0f});
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(platform::ml::dataTypeName(c.audioType)) + (c.stridedOutputs ? " strided" : ""));
        pockettest::ToyMimiDecoderOptions options;
        options.stridedOutputs = c.stridedOutputs;
        options.audioType = c.audioType;
        const auto model = pockettest::makeToyMimiDecoder(options);
        const auto keys = PocketTtsMimiKeys::discover(*model);
        auto state = synth::initialMimiState(repo_.path(), keys);
        const auto latent = pocketStepLatent(-2.0f);
        for (int frame = 0; frame < 3; ++frame) {
            // Keeps the old array alive and visible after the decode has replaced the entry, so
            // that its contents can be checked below.
            const MultiArray before = state.tensors.at("attn0_offset");
            const auto samples = synth::decodeMimi(latent, state, *model, keys);
            ASSERT_EQ(samples.size(), 1920u);
            // 97 is 3 * 32 + 1, so each sample tested falls on the next latent element: j = 0, 97,
            // 194 use elements 0, 1, 2. The last sample, 1919, uses element 31 and is checked
            // after the loop.
            for (std::size_t j = 0; j < 1920; j += 97) {
                // The count added is the state as it was fed: 10, 11 and 12 for the three frames.
                // It reaches 13 in the state only after the last one.
                EXPECT_EQ(samples[j], latent[j % 32] + 10.0f + static_cast<float>(frame)) << frame << " " << j;
            }
            EXPECT_EQ(samples[1919], latent[31] + 10.0f + static_cast<float>(frame));
            // The entry is replaced by the model's new array, never written into.
            EXPECT_FALSE(state.tensors.at("attn0_offset").isSameArray(before));
            EXPECT_EQ(before.value(std::size_t{0}), 10.0 + frame);
        }
        EXPECT_EQ(state.tensors.at("attn0_offset").floatValues(), std::vector<float>{13.0f});
        // The states without a file start at zero and grow by 2 and 3 per frame, which gives 6 and
        // 9 after three frames. Different steps would expose outputs paired with the wrong input.
        EXPECT_EQ(state.tensors.at("attn1_offset").floatValues(), std::vector<float>{6.0f});
        EXPECT_EQ(state.tensors.at("conv0_prev").floatValues(), std::vector<float>(12, 9.0f));
        EXPECT_EQ(state.tensors.at("attn0_cache").shape(), (MultiArray::Shape{1, 0, 512}));
        // The model's array is adopted with the layout it came in, so a strided output stays
        // strided when it is fed to the next frame.
        EXPECT_EQ(state.tensors.at("conv0_prev").isContiguous(), !c.stridedOutputs);
    }
}

// A latent of another length than 32, or an audio output shorter than a frame, is a fault of a
// model, never padded with zeros (silence inside the speech): it fails with both counts.
TEST_F(PocketTtsMimiTest, AShortLatentOrAShortAudioOutputFailsWithBothCounts) {
    // The prediction count separates the two checks: the latent's length is refused before the
    // model runs, the audio's length can be known only afterwards.
    struct Case {
        const char* what;
        std::vector<float> latent;
        std::int64_t audioSamples;
        std::string message;
        std::size_t predictions;
    };
    const std::vector<Case> cases = {
        {"a short latent", {4.0f, 5.0f}, 1920, "PocketTTS Mimi latent has 2 values, expected 32", 0},
        {"a long latent", std::vector<float>(33, 1.0f), 1920, "PocketTTS Mimi latent has 33 values, expected 32", 0},
        {"a short audio output", pocketStepLatent(0.0f), 1000, "PocketTTS Mimi audio output has 1000 values, expected 1920",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pockettest::ToyMimiDecoderOptions options;
        options.audioSamples = c.audioSamples;
        const auto model = pockettest::makeToyMimiDecoder(options);
        const auto keys = PocketTtsMimiKeys::discover(*model);
        auto state = synth::initialMimiState(repo_.path(), keys);
        // A reference to the array fed to the frame; the identity check at the end would fail if
        // the entry were replaced, even by equal values.
        const MultiArray offsetBefore = state.tensors.at("attn0_offset");
        const auto error = testsupport::thrownBy<PocketTTSError>([&] { synth::decodeMimi(c.latent, state, *model, keys); });
        EXPECT_EQ(error, PocketTTSError::processingFailed(c.message));
        EXPECT_EQ(model->predictionCount(), c.predictions);
        // The state stays as it was: the failed frame left nothing behind.
        EXPECT_TRUE(state.tensors.at("attn0_offset").isSameArray(offsetBefore));
    }
}

TEST_F(PocketTtsMimiTest, ANonFiniteSampleIsRefusedAndTheStateStaysAsItWas) {
    const auto model = pockettest::makeToyMimiDecoder();
    const auto keys = PocketTtsMimiKeys::discover(*model);
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()}) {
        // Each bad value gets a fresh state, so the second round does not depend on how the first
        // one ended.
        auto state = synth::initialMimiState(repo_.path(), keys);
        std::vector<float> latent(32, 0.5f);
        // The toy adds the latent to its samples element by element, so the bad value first
        // appears at sample 3, the index that the error must report.
        latent[3] = bad;
        try {
            synth::decodeMimi(latent, state, *model, keys);
            // Reached only when decodeMimi returns normally; without it a missing exception would
            // let the test pass.
            ADD_FAILURE() << bad << " became audio";
        } catch (const NonFiniteModelOutputError& error) {
            EXPECT_EQ(error.model(), "PocketTTS Mimi decoder");
            EXPECT_EQ(error.output(), "audio_pcm");
            EXPECT_EQ(error.index(), 3u);
        }
        // The next frame still starts from the state before the refused one.
        const std::string first = pockettest::toyMimiStates().front().input;
        // No state file exists here, so the states start at zero. A value of 0 means that the
        // refused frame's step was not taken over.
        EXPECT_EQ(state.tensors.at(first).value(std::size_t{0}), 0.0);
    }
}

TEST_F(PocketTtsMimiTest, AMissingStateTensorFailsBeforeAnyPrediction) {
    const auto model = pockettest::makeToyMimiDecoder();
    const auto keys = PocketTtsMimiKeys::discover(*model);
    auto state = synth::initialMimiState(repo_.path(), keys);
    // Removes an entry that the keys still list. The error names the input, and the inputs are
    // gathered before the model is called, hence no prediction.
    state.tensors.erase("conv0_prev");
    const auto error = testsupport::thrownBy<PocketTTSError>(
        [&] { synth::decodeMimi(pocketStepLatent(0.0f), state, *model, keys); });
    EXPECT_EQ(error, PocketTTSError::processingFailed("Mimi state missing tensor 'conv0_prev'"));
    EXPECT_EQ(model->predictionCount(), 0u);
}

TEST_F(PocketTtsMimiTest, MissingOutputsFailNamingThem) {
    const auto model = pockettest::makeToyMimiDecoder();
    const auto discovered = PocketTtsMimiKeys::discover(*model);

    auto noAudio = discovered;
    // Names an output that the toy does not produce, while the state pairs stay valid.
    noAudio.audioOutput = "pcm";
    auto state = synth::initialMimiState(repo_.path(), discovered);
    const MultiArray offsetBefore = state.tensors.at("attn0_offset");
    EXPECT_EQ(testsupport::thrownBy<PocketTTSError>(
                  [&] { synth::decodeMimi(pocketStepLatent(0.0f), state, *model, noAudio); }),
              PocketTTSError::processingFailed("Missing Mimi audio output"));
    // The audio is looked up before any state entry is replaced, so this failure leaves the state
    // usable for the decode below.
    EXPECT_TRUE(state.tensors.at("attn0_offset").isSameArray(offsetBefore));

    // The pairs before the failing one are already updated, the rest keep their arrays.
    auto noState = discovered;
    // Index 2 is attn1_offset in the discovered order. The pairs at 0 and 1 are therefore replaced
    // first, and those at 2 and 3 keep their arrays.
    noState.stateMapping[2].output = "gone_8";
    const MultiArray convBefore = state.tensors.at("conv0_prev");
    EXPECT_EQ(testsupport::thrownBy<PocketTTSError>(
                  [&] { synth::decodeMimi(pocketStepLatent(0.0f), state, *model, noState); }),
              PocketTTSError::processingFailed("Missing Mimi state output: gone_8 (for attn1_offset)"));
    EXPECT_FALSE(state.tensors.at("attn0_offset").isSameArray(offsetBefore));
    // Without a state file the offset started at 0, and the one adopted step makes it 1, although
    // the call as a whole failed.
    EXPECT_EQ(state.tensors.at("attn0_offset").floatValues(), std::vector<float>{1.0f});
    EXPECT_EQ(state.tensors.at("attn1_offset").floatValues(), std::vector<float>{0.0f});
    EXPECT_TRUE(state.tensors.at("conv0_prev").isSameArray(convBefore));
}

// A frame end to end: the flow step's transformer output goes through the flow decoder into the
// Mimi decoder.
TEST_F(PocketTtsMimiTest, OneFrameThroughAllThreeModels) {
    pockettest::ToyCacheModelOptions cacheOptions;
    cacheOptions.layers = 1;
    const auto flowLM = pockettest::makeToyFlowLMStepModel(cacheOptions);
    pockettest::ToyFlowDecoderOptions decoderOptions;
    // With this weight the decoded latent repeats the leading transformer values, so a number can
    // be followed through all three models.
    decoderOptions.transformerWeight = 1.0f;
    const auto decoder = pockettest::makeToyFlowDecoder(decoderOptions);
    const auto mimi = pockettest::makeToyMimiDecoder();
    const auto mimiKeys = PocketTtsMimiKeys::discover(*mimi);

    auto cache = synth::emptyKVState(1, false);
    // The folder has no state files, so the decoder adds a zero count and the first frame's
    // samples equal the latent.
    auto mimiState = synth::initialMimiState(repo_.path(), mimiKeys);
    SeededRNG rng(0);
    const auto previous = pocketStepLatent(3.0f);
    const auto [transformer, logit] =
        synth::runFlowLMStep(synth::latentInputArray(previous), synth::bosEmbeddingArray(std::vector<float>(32, 0.0f)),
                             cache, *flowLM, pockettest::toyCacheLayerKeys(cacheOptions, true));
    const auto latent = synth::flowDecode(transformer, *decoder, 0.0f, rng);
    const auto samples = synth::decodeMimi(latent, mimiState, *mimi, mimiKeys);
    // transformer_out: the step in element 0, then the previous latent.
    EXPECT_EQ(latent[0], 0.0f);
    // Each value moves up one place in the flow step: previous[0] = 3.0 becomes latent[1], and
    // previous[1] = 3.25 becomes latent[2] and so sample 2.
    EXPECT_EQ(latent[1], previous[0]);
    EXPECT_EQ(samples[2], previous[1]);
    // No logit was scripted in the options, so this is the toy's default.
    EXPECT_EQ(logit, -10.0f);
}

}  // namespace
}  // namespace coravox

/*
 * Runs the toy networks on fixed ramp data and compares what they return with the reference
 * functions toyPredictions and toyChunkEmbeddings. The helpers build one set of cache, FIFO and
 * chunk rows in two forms: separate padded arrays with lengths for the monolithic graph, and one
 * front-packed sequence with bias and mask for the split graph. Because both forms start from the
 * same ToyInputs, one expected vector can serve both graphs. The tests then cover how lengths
 * change the scores, how a float16 backing is filled, and how a backing that does not fit is
 * refused.
 */
#include "engine/diarization-streaming/testing/toy_nemotron3_models.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/ml/feature_provider.h"
#include "platform/ml/ml_error.h"
#include "tests/support/thrown_by.h"

namespace coravox::nemotron3test {
namespace {

using platform::ml::DictionaryFeatureProvider;
using platform::ml::FeatureMap;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::PredictionOptions;

constexpr std::int64_t kToyD = 512;

// The values cycle through scale × (−11 … 11) with period 23. A row of 512 values is 22 periods
// plus 6, so the next row starts 6 steps further into the cycle and neighbouring rows differ; a
// row packed in the wrong place therefore changes the result.
std::vector<float> toyRamp(std::size_t count, float scale) {
    std::vector<float> values(count);
    // The remainder becomes an int before 11 is subtracted, because in the unsigned size_t a small
    // remainder would wrap round instead of going negative.
    for (std::size_t i = 0; i < count; ++i) values[i] = scale * static_cast<float>(static_cast<int>(i % 23) - 11);
    return values;
}

MultiArray toyArray(MultiArray::Shape shape, const std::vector<float>& values) {
    MultiArray array(std::move(shape), MultiArrayDataType::float32);
    // Missing values become zeros, which is how three cache rows fill an array of spkcacheLen
    // rows. Values beyond the array's count are dropped without an error.
    for (std::size_t i = 0; i < array.count(); ++i) array.setValue(i, i < values.size() ? values[i] : 0.0f);
    return array;
}

MultiArray toyLengthArray(std::int32_t value) {
    MultiArray array({1}, MultiArrayDataType::int32);
    array.setValue(std::size_t{0}, value);
    return array;
}

// The cache holds 3 rows and the FIFO 2, and toyMonolithicInputs passes exactly these counts as
// lengths, so a change here must be made there and in the used counts of the tests. The chunk has
// 288 mel frames, which is 36 groups of 8.
struct ToyInputs {
    std::vector<float> chunk = toyRamp(288 * 128, 0.05f);
    std::vector<float> cache = toyRamp(3 * kToyD, 0.1f);
    std::vector<float> fifo = toyRamp(2 * kToyD, -0.07f);
};

FeatureMap toyMonolithicInputs(const Nemotron3Config& config, const ToyInputs& in, std::int32_t chunkLength) {
    return {{"chunk", toyArray({1, config.chunkMelFrames(), 128}, in.chunk)},
            {"chunk_lengths", toyLengthArray(chunkLength)},
            {"spkcache", toyArray({1, config.spkcacheLen, kToyD}, in.cache)},
            {"spkcache_lengths", toyLengthArray(3)},
            {"fifo", toyArray({1, config.fifoLen, kToyD}, in.fifo)},
            {"fifo_lengths", toyLengthArray(2)}};
}

// The packed sequence of the inputs with `valid` chunk rows, and its occupied row count.
std::vector<float> toyPacked(const Nemotron3Config& config, const ToyInputs& in, std::int64_t valid) {
    // The order must be cache, FIFO, chunk, as in the monolithic graph. The whole cache and FIFO
    // vectors go in because they hold occupied rows without padding; the final resize adds the
    // empty rows. `valid` may not exceed the rows toyChunkEmbeddings returns.
    std::vector<float> packed = in.cache;
    packed.insert(packed.end(), in.fifo.begin(), in.fifo.end());
    const std::vector<float> embs = toyChunkEmbeddings(config, in.chunk);
    packed.insert(packed.end(), embs.begin(), embs.begin() + valid * kToyD);
    packed.resize(static_cast<std::size_t>(config.packedFrames() * kToyD), 0.0f);
    return packed;
}

FeatureMap toySplitInputs(const Nemotron3Config& config, const std::vector<float>& packed, std::int64_t used) {
    std::vector<float> bias(static_cast<std::size_t>(config.packedFrames()), -30000.0f);
    std::vector<float> mask(bias.size(), 0.0f);
    // Bias and mask change together for the first `used` rows, since the toy fails when they
    // disagree. `used` may be at most packedFrames().
    for (std::int64_t i = 0; i < used; ++i) bias[i] = 0.0f, mask[i] = 1.0f;
    return {{"packed", toyArray({1, config.packedFrames(), kToyD}, packed)},
            {"attn_bias", toyArray({1, 1, 1, config.packedFrames()}, bias)},
            {"output_mask", toyArray({1, config.packedFrames(), 1}, mask)}};
}

// Both lookups are dereferenced, so the name must belong to an output that the result holds as a
// multi-array.
std::vector<float> toyOutputValues(const platform::ml::FeatureProvider& result, std::string_view name) {
    return result.featureValue(name)->multiArrayValue()->floatValues();
}

TEST(ToyNemotron3Models, BothGraphsScoreThePackedSequenceAndTheLengthsMatter) {
    const Nemotron3Config mono = Nemotron3Config::fast32();
    const Nemotron3Config split = *Nemotron3Config::preset("fast32-split");
    const ToyInputs in;
    const auto monoModel = makeToyNemotron3Model(mono);
    const auto splitModel = makeToyNemotron3Model(split);

    // 200 mel frames: 25 encoder frames.
    const auto monoResult = monoModel->prediction(DictionaryFeatureProvider(toyMonolithicInputs(mono, in, 200)));
    // The 25 chunk rows follow 3 cache and 2 FIFO rows, which gives the 30 occupied rows.
    const std::vector<float> packed = toyPacked(mono, in, 25);
    const std::vector<float> expected = toyPredictions(mono, packed, 30);
    EXPECT_EQ(toyOutputValues(*monoResult, "speaker_preds"), expected);
    EXPECT_EQ(toyOutputValues(*monoResult, "chunk_pre_encode_embs"), toyChunkEmbeddings(mono, in.chunk));
    const std::vector<float> hires = toyOutputValues(*monoResult, "speaker_preds_10ms");
    ASSERT_EQ(hires.size(), expected.size() * 8);
    // Fine row 8 × 4 + 7 = 39 is the last one that repeats coarse row 39 / 8 = 4, so this checks
    // the end of a group of eight, in slot 3.
    EXPECT_EQ(hires[(8 * 4 + 7) * 8 + 3], expected[4 * 8 + 3]);
    // Row 29 is the last occupied row and row 30 the first empty one, so the two checks pin the
    // boundary.
    EXPECT_GT(expected[29 * 8], 0.0f);
    EXPECT_EQ(expected[30 * 8], 0.0f);

    // The sequence was packed with the monolithic configuration, so the comparison holds only
    // while both presets have the same number of packed rows.
    const auto splitResult = splitModel->prediction(DictionaryFeatureProvider(toySplitInputs(split, packed, 30)));
    EXPECT_EQ(toyOutputValues(*splitResult, "speaker_preds"), expected);
    EXPECT_FALSE(splitResult->featureValue("chunk_pre_encode_embs"));

    // Nine mel frames round up to 2 encoder frames, so 3 + 2 + 2 = 7 rows are occupied.
    const auto shorter = monoModel->prediction(DictionaryFeatureProvider(toyMonolithicInputs(mono, in, 9)));
    EXPECT_EQ(toyOutputValues(*shorter, "speaker_preds"), toyPredictions(mono, toyPacked(mono, in, 2), 7));
    EXPECT_NE(toyOutputValues(*shorter, "speaker_preds"), expected);

    // A bias that disagrees with the mask is refused.
    FeatureMap broken = toySplitInputs(split, packed, 30);
    // Row 40 lies past the 30 occupied rows: its mask stays 0 while its bias now says occupied.
    broken.at("attn_bias").multiArrayValue()->setValue(std::size_t{40}, 0.0);
    const auto error = testsupport::thrownBy<platform::ml::MLError>(
        [&] { splitModel->prediction(DictionaryFeatureProvider(broken)); });
    EXPECT_EQ(error.kind(), platform::ml::MLError::Kind::predictionFailed);
}

TEST(ToyNemotron3Models, OutputsComeInTheirDeclaredTypesIntoTheBackings) {
    const Nemotron3Config config = Nemotron3Config::fast32();
    const auto model =
        makeToyNemotron3Model(config, {.predsType = MultiArrayDataType::float16, .hiresType = std::nullopt});
    EXPECT_FALSE(model->modelDescription().outputDescriptionsByName.contains("speaker_preds_10ms"));
    PredictionOptions options;
    // This handle shares its storage with the copy placed in the options, so the prediction can be
    // read through it afterwards.
    const MultiArray preds({1, config.packedFrames(), 8}, MultiArrayDataType::float16);
    options.outputBackings.emplace("speaker_preds", preds);
    const auto result =
        model->prediction(DictionaryFeatureProvider(toyMonolithicInputs(config, ToyInputs{}, 200)), options);
    EXPECT_TRUE(result->featureValue("speaker_preds")->multiArrayValue()->isSameArray(preds));
    EXPECT_FALSE(result->featureValue("speaker_preds_10ms"));
    // The tolerance allows for rounding to float16; the reference is computed in float32.
    EXPECT_NEAR(preds.value(std::size_t{0}), toyPredictions(config, toyPacked(config, ToyInputs{}, 25), 30)[0], 1e-3);
}

TEST(ToyNemotron3Models, TheRejectingToyRunsOnlyWithoutBackings) {
    const Nemotron3Config config = Nemotron3Config::fast32();
    const auto model = makeToyNemotron3Model(config, {.rejectsBackings = true});
    PredictionOptions options;
    // The backing has the batch dimension that this toy leaves out of its output, hence the
    // mismatch.
    options.outputBackings.emplace("speaker_preds",
                                   MultiArray({1, config.packedFrames(), 8}, MultiArrayDataType::float32));
    const DictionaryFeatureProvider input(toyMonolithicInputs(config, ToyInputs{}, 200));
    const auto error = testsupport::thrownBy<platform::ml::MLError>([&] { model->prediction(input, options); });
    EXPECT_EQ(error.kind(), platform::ml::MLError::Kind::invalidOutputBacking);

    // The same input succeeds without options, so the earlier error came from the backing. The
    // values must equal the usual reference; just the leading 1 of the shape is gone.
    const auto result = model->prediction(input);
    const MultiArray preds = *result->featureValue("speaker_preds")->multiArrayValue();
    EXPECT_EQ(preds.shape(), (MultiArray::Shape{config.packedFrames(), 8}));
    EXPECT_EQ(preds.floatValues(), toyPredictions(config, toyPacked(config, ToyInputs{}, 25), 30));
}

}  // namespace
}  // namespace coravox::nemotron3test

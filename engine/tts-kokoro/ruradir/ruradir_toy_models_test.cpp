/*
 * Runs the toy text and acoustic models through the prediction interface and checks their output
 * shapes, element values, recorded inputs and configured faults against numbers worked out by
 * hand. The two run helpers make a model from the passed toy set for each call and feed it token
 * ids or counting ramps. Options and recorded inputs belong to the toy set, not to the result, so
 * a test keeps the set alive and reads or changes it between runs.
 */
#include "engine/tts-kokoro/testing/toy_ruradir_models.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ml/feature_provider.h"
#include "platform/ml/multi_array.h"

namespace coravox::ruradirtest {
namespace {

namespace ml = platform::ml;
using ml::MultiArray;
using ml::MultiArrayDataType;

MultiArray ruradirToyIds(const std::vector<std::int32_t>& ids) {
    MultiArray array({1, static_cast<std::int64_t>(ids.size())}, MultiArrayDataType::int32);
    for (std::size_t i = 0; i < ids.size(); ++i) array.setValue(i, ids[i]);
    return array;
}

// Fills the array with a ramp in flat order, so a value tells its position: in shape {1, C, T},
// element (0, c, t) holds start + c * T + t. With two frames and start 100, (0, 0, 1) holds 101
// and (0, 1, 0) holds 102.
MultiArray ruradirToyFilled(MultiArray::Shape shape, float start) {
    MultiArray array(std::move(shape), MultiArrayDataType::float32);
    const std::size_t count = array.floatValues().size();
    for (std::size_t i = 0; i < count; ++i) array.setValue(i, start + static_cast<float>(i));
    return array;
}

std::shared_ptr<ml::FeatureProvider> runToyRuradirText(ToyRuradirModels& toy, const std::vector<std::int32_t>& ids) {
    return toy.makeModel(ToyRuradirModel::text)
        ->prediction(ml::DictionaryFeatureProvider({{"input_ids", ruradirToyIds(ids)}}));
}

// The noise length follows from the frame count at 600 samples a frame, which keeps the three
// inputs consistent. Their different starts show in a summed sample if one input is left out or
// read at the wrong place.
std::shared_ptr<ml::FeatureProvider> runToyRuradirAcoustic(ToyRuradirModels& toy, std::int64_t frames) {
    return toy.makeModel(ToyRuradirModel::acoustic)
        ->prediction(ml::DictionaryFeatureProvider({{"en", ruradirToyFilled({1, 224, frames}, 0.0f)},
                                                    {"asr", ruradirToyFilled({1, 512, frames}, 100.0f)},
                                                    {"noise", ruradirToyFilled({1, 1, 600 * frames}, 0.25f)}}));
}

TEST(ToyRuradirModelsTest, TheTextModelCarriesIdsChannelMajor) {
    ToyRuradirModels toy;
    const auto result = runToyRuradirText(toy, {0, 4, 5, 0});
    EXPECT_EQ(result->multiArrayValue("duration")->floatValues(), (std::vector<float>{1, 2, 3, 1}));
    const MultiArray d = *result->multiArrayValue("d");
    const MultiArray asr = *result->multiArrayValue("asr_tok");
    EXPECT_EQ(d.shape(), (MultiArray::Shape{1, 224, 4}));
    EXPECT_EQ(asr.shape(), (MultiArray::Shape{1, 512, 4}));
    // The expected value is channel * 1000 + token id: channel 3 at token 1, whose id is 4, gives
    // 3004. The asr_tok value adds 0.5 to tell the two outputs apart: 511 * 1000 + 5 + 0.5.
    EXPECT_EQ(d.value({0, 3, 1}), 3004.0);
    EXPECT_EQ(asr.value({0, 511, 2}), 511005.5);
    // Fatal on a mismatch, because the next check indexes the first recorded input.
    ASSERT_EQ(toy.inputs("input_ids").size(), 1u);
    EXPECT_EQ(toy.inputs("input_ids")[0].floatValues(), (std::vector<float>{0, 4, 5, 0}));

    // Two durations for four tokens show that the override is passed through as given, neither
    // rounded nor fitted to the token count.
    toy.options().rawDurations = std::vector<float>{0.4f, 5.0f};
    EXPECT_EQ(runToyRuradirText(toy, {0, 4, 5, 0})->multiArrayValue("duration")->floatValues(),
              (std::vector<float>{0.4f, 5.0f}));
}

TEST(ToyRuradirModelsTest, TheAcousticModelFollowsItsInputsInEitherShape) {
    for (const ToyAudioShape shape : {ToyAudioShape::batched, ToyAudioShape::flat}) {
        // A new toy set for each shape starts with no recorded inputs, hence the single noise
        // entry expected below.
        ToyRuradirModels toy({.audioShape = shape});
        const MultiArray audio = *runToyRuradirAcoustic(toy, 2)->multiArrayValue("audio");
        const MultiArray::Shape expected =
            shape == ToyAudioShape::batched ? MultiArray::Shape{1, 1, 1200} : MultiArray::Shape{1200};
        EXPECT_EQ(audio.shape(), expected);
        // Sample 601 is in frame 1: noise 601.25, en(0, 1) = 1, asr(0, 1) = 101.
        EXPECT_EQ(audio.floatValues()[601], 601.25f + 1.0f + 101.0f);
        EXPECT_EQ(toy.inputs("noise").size(), 1u);
    }
}

TEST(ToyRuradirModelsTest, FaultsShowInTheOutputs) {
    ToyRuradirModels omitted({.omittedOutputs = {"d"}});
    EXPECT_FALSE(runToyRuradirText(omitted, {0, 4, 0})->multiArrayValue("d").has_value());

    ToyRuradirModels half({.outputTypes = {{"audio", MultiArrayDataType::float16}}});
    EXPECT_EQ(runToyRuradirAcoustic(half, 1)->multiArrayValue("audio")->dataType(), MultiArrayDataType::float16);

    // The replacement shape still has the 600 elements that one frame yields, so the layout
    // changes but the sample count does not.
    ToyRuradirModels reshaped({.outputShapes = {{"audio", {1, 600, 1}}}});
    EXPECT_EQ(runToyRuradirAcoustic(reshaped, 1)->multiArrayValue("audio")->shape(), (MultiArray::Shape{1, 600, 1}));

    ToyRuradirModels strided({.stridedOutputs = {"d"}});
    const MultiArray d = *runToyRuradirText(strided, {0, 4, 0})->multiArrayValue("d");
    // Packed strides for {1, 224, 3} would be {672, 3, 1}; these are doubled. Element (0, 2, 1)
    // therefore sits at offset 2 * 6 + 2 = 14 instead of 7, and a reader that ignores strides gets
    // the wrong value.
    EXPECT_EQ(d.strides(), (MultiArray::Shape{2 * 224 * 3, 2 * 3, 2}));
    EXPECT_EQ(d.value({0, 2, 1}), 2004.0);

    ToyRuradirModels failing({.failingModels = {ToyRuradirModel::acoustic}});
    EXPECT_NO_THROW(runToyRuradirText(failing, {0, 4, 0}));
    // A plain try block gives access to the message text. The helper both makes the model and runs
    // it, so an exception from either step is accepted.
    try {
        runToyRuradirAcoustic(failing, 1);
        ADD_FAILURE() << "the acoustic model did not fail";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("toy acoustic failed"), std::string::npos) << error.what();
    }
}

}  // namespace
}  // namespace coravox::ruradirtest

/*
 * Checks prediction, input handling and recurrent state of LSEENDModel against a toy model whose
 * results can be worked out by hand. The toy encodes step, frame and speaker in each probability
 * and adds one to every state element per prediction, so a test can tell which step ran and which
 * arrays were written. An LSEENDInput carries features, mask, state and output arrays from one
 * predict call to the next. The step counter therefore follows the input's state and not the
 * model, and a fresh or reset input starts again at step 0.
 */
#include "engine/diarization-streaming/lseend_model.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/diarization-streaming/testing/toy_lseend_model.h"
#include "platform/ml/ml_error.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using lseendtest::toyMetadata;
using platform::ml::ComputeUnits;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

// Used as a key for the registry; the tests write nothing to disk at this path.
const fs::path kLseendToyPath = "/lseend-toy/ls_eend_toy.mlmodelc";

class LSEENDModelTest : public ::testing::Test {
protected:
    // Serves the toy at kLseendToyPath and opens it.
    std::unique_ptr<LSEENDModel> open(const LSEENDMetadata& metadata = toyMetadata(),
                                      lseendtest::ToyLSEENDOptions options = {}) {
        // The shared pointer is kept so that a test can query the same instance the model runs,
        // for example its prediction count. Opening again replaces both this pointer and the
        // registered model.
        toy = lseendtest::makeToyLSEENDModel(metadata, options);
        registry.add(kLseendToyPath, [model = toy](const platform::ml::ModelConfiguration&) { return model; });
        return std::make_unique<LSEENDModel>(kLseendToyPath, ComputeUnits::cpuOnly);
    }

    // Builds the toy's expected output row by row, leaving out frames before firstFrame. Step 1,
    // frame 3, speaker 2 gives 1 * 1000 + 3 * 10 + 2 = 1032. The values stay distinct while there
    // are fewer than 10 speakers and 100 frames. A firstFrame at or past the chunk size gives an
    // empty list.
    static std::vector<float> marked(std::int64_t step, std::int64_t firstFrame, const LSEENDMetadata& m) {
        std::vector<float> values;
        for (std::int64_t t = firstFrame; t < m.chunkSize; ++t) {
            for (std::int64_t s = 0; s < m.maxSpeakers; ++s)
                values.push_back(static_cast<float>(step * 1000 + t * 10 + s));
        }
        return values;
    }

    // Options whose "config" record is `claimed` instead of the tensors' own.
    static lseendtest::ToyLSEENDOptions claiming(const LSEENDMetadata& claimed) {
        lseendtest::ToyLSEENDOptions options;
        // Only the embedded record changes. The tensor shapes still come from the metadata passed
        // to open(), which lets a test set the two against each other.
        options.creatorDefined = nlohmann::json{{"config", lseendtest::configJson(claimed, true)}}.dump();
        return options;
    }

    static std::vector<float> ones(std::int64_t count) {
        return std::vector<float>(static_cast<std::size_t>(count), 1.0f);
    }

    // Keeps the same order as arrays(), so an index means the same state array in both.
    static std::vector<std::vector<float>> stateValues(const LSEENDState& state) {
        return {state.encRetKv.floatValues(),  state.encRetScale.floatValues(), state.encConvCache.floatValues(),
                state.cnnWindow.floatValues(), state.decRetKv.floatValues(),    state.decRetScale.floatValues()};
    }

    // The returned MultiArrays are handles on the state's storage, not copies of the values.
    // Handles taken before a prediction show what it wrote, and isSameArray can tell whether an
    // array was replaced.
    static std::vector<MultiArray> arrays(const LSEENDState& state) {
        return {state.encRetKv,  state.encRetScale, state.encConvCache,
                state.cnnWindow, state.decRetKv,    state.decRetScale};
    }

    // Exact float comparison is fine here, since the tests only look for small whole numbers.
    static bool allEqual(const LSEENDState& state, float value) {
        for (const auto& values : stateValues(state)) {
            for (float v : values) {
                if (v != value) return false;
            }
        }
        return true;
    }

    testsupport::SyntheticModelRegistry registry;
    // Null until open() has run; a test that builds its model directly must not use it.
    std::shared_ptr<testsupport::SyntheticModel> toy;
};

TEST_F(LSEENDModelTest, OpeningReadsTheRecordWithTheGivenComputeUnits) {
    lseendtest::ToyLSEENDOptions exactNames;
    exactNames.snakeCaseConfig = false;
    const auto model = open(toyMetadata(), exactNames);
    EXPECT_EQ(model->metadata(), toyMetadata());
    const auto configuration = registry.lastConfiguration(kLseendToyPath);
    ASSERT_TRUE(configuration);
    EXPECT_EQ(configuration->computeUnits, ComputeUnits::cpuOnly);
    // Compared with a default-constructed configuration, so the test checks that the loader leaves
    // the setting alone and does not depend on which default it has.
    EXPECT_EQ(configuration->allowLowPrecisionAccumulationOnGPU,
              platform::ml::ModelConfiguration{}.allowLowPrecisionAccumulationOnGPU);
}

TEST_F(LSEENDModelTest, ARecordThatLaysOutNoStateIsRefusedOnOpening) {
    struct Row {
        const char* name;
        // A pointer to member lets each row break a single field of an otherwise valid record.
        std::int64_t LSEENDMetadata::*field;
        std::int64_t value;
        bool decodes;  // else the record's reader refuses it before the state is laid out
    };
    // Zero heads gets past the record's reader and fails only when the state is laid out, as an
    // LSEENDError. The negative values fail earlier, in the reader, with a decoding error.
    const Row rows[] = {{"no heads", &LSEENDMetadata::nHeads, 0, true},
                        {"negative heads", &LSEENDMetadata::nHeads, -2, false},
                        {"negative chunk", &LSEENDMetadata::chunkSize, -1, false},
                        {"negative delay", &LSEENDMetadata::convDelay, -1, false},
                        {"negative layers", &LSEENDMetadata::decNLayers, -3, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LSEENDMetadata claimed = toyMetadata();
        claimed.*row.field = row.value;
        // The model's tensors are the toy's; only its record is broken.
        if (row.decodes) {
            EXPECT_EQ(testsupport::thrownBy<LSEENDError>([&] { open(toyMetadata(), claiming(claimed)); }).kind(),
                      LSEENDError::Kind::initializationFailed);
        } else {
            EXPECT_EQ(testsupport::thrownBy<LSEENDMetadataDecodingError>([&] {
                          open(toyMetadata(), claiming(claimed));
                      }).kind(),
                      LSEENDMetadataDecodingError::Kind::dataCorrupted);
        }
        // A record built by hand is still checked before any array is made.
        if (row.field != &LSEENDMetadata::chunkSize) {
            // The chunk size is left out because the toy's chunk length of 10 appears in no state
            // shape, so a state has no ground to refuse it.
            EXPECT_EQ(testsupport::thrownBy<LSEENDError>([&] { LSEENDState state(claimed); }).kind(),
                      LSEENDError::Kind::initializationFailed);
        }
    }
}

TEST_F(LSEENDModelTest, StateArraysAreAlignedZeroAndPadded) {
    const LSEENDMetadata m = toyMetadata();
    const LSEENDState state(m);
    // Listed in the order of arrays(), since the loop pairs them by index.
    const std::vector<MultiArray::Shape> shapes{{2, 1, 2, 4, 4}, {2, 1},          {2, 1, 3, 8},
                                                {1, 8, 4},       {2, 4, 2, 4, 4}, {2, 1}};
    const auto all = arrays(state);
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(all[i].shape(), shapes[i]);
        EXPECT_EQ(all[i].dataType(), MultiArrayDataType::float32);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(all[i].dataPointer()) % 64, 0u);
        EXPECT_EQ(all[i].strides().back(), 1);
    }
    // Rows are padded to 64 bytes: 4 floats take the space of 16, and 8 such rows make 128. Each
    // row therefore starts on an aligned address, and code that walks the raw memory must use the
    // strides and not the shape.
    EXPECT_EQ(state.cnnWindow.strides(), (MultiArray::Shape{128, 16, 1}));
    EXPECT_TRUE(allEqual(state, 0.0f));

    const LSEENDInput input(m);
    EXPECT_EQ(input.outputProbs().shape(), (MultiArray::Shape{1, 10, 4}));
    // The same padding applies to the probabilities: 10 frames of 16 floats make 160, although
    // only 4 per frame hold values.
    EXPECT_EQ(input.outputProbs().strides(), (MultiArray::Shape{160, 16, 1}));
    EXPECT_EQ(input.melFeatures().shape(), (MultiArray::Shape{1, 105, 8}));
    EXPECT_TRUE(input.melFeatures().isContiguous());
    EXPECT_EQ(input.decoderMask().shape(), (MultiArray::Shape{10}));
    EXPECT_EQ(input.warmupFrames(), 0);
}

TEST_F(LSEENDModelTest, WarmupRowsAreDropped) {
    const auto model = open();
    const LSEENDMetadata m = model->metadata();
    // The warm-up count is the number of leading frames to leave out of the result. With 10
    // frames, 3 leaves 7 rows, 10 leaves none, and 12 also gives an empty result instead of a
    // negative length.
    struct Row {
        std::int64_t warmup;
        std::vector<float> expected;
    };
    // Each row's step is its index: every prediction advances the toy's counter.
    const Row rows[] = {{0, marked(0, 0, m)}, {3, marked(1, 3, m)}, {9, marked(2, 9, m)}, {10, {}}, {12, {}}};
    // One input serves all rows, so its state, and with it the step number, runs on from row to
    // row.
    LSEENDInput input(m);
    input.loadInputs(std::vector<float>(input.melFeatures().count(), 0.5f), ones(m.chunkSize));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.warmup);
        input.setWarmupFrames(row.warmup);
        EXPECT_EQ(model->predict(input), row.expected);
    }
    // A new input starts at step 0 although the model has already run, so the values carry no
    // thousands. The count is passed explicitly because an all-ones mask would give no warm-up.
    const std::vector<float> keptRows = [&] {
        LSEENDInput fresh(m);
        fresh.loadInputs(std::vector<float>(fresh.melFeatures().count(), 0.5f), ones(m.chunkSize), 3);
        return model->predict(fresh);
    }();
    ASSERT_EQ(keptRows.size(), 7u * 4u);
    EXPECT_EQ(keptRows.front(), 30.0f);  // frame 3, speaker 0
    EXPECT_EQ(keptRows.back(), 93.0f);   // frame 9, speaker 3
}

TEST_F(LSEENDModelTest, NoSpeakersGivesNothing) {
    LSEENDMetadata m = toyMetadata();
    m.maxSpeakers = 0;
    const auto model = open(m);
    LSEENDInput input(m);
    EXPECT_TRUE(model->predict(input).empty());
    // The empty result is not a shortcut: the model still ran once.
    EXPECT_EQ(toy->predictionCount(), 1u);
}

TEST_F(LSEENDModelTest, FeatureModeReadsTheChunksOwnFrames) {
    const LSEENDMetadata m = toyMetadata();
    lseendtest::ToyLSEENDOptions options;
    options.probs = lseendtest::ToyLSEENDOptions::Probs::features;
    const auto model = open(m, options);
    LSEENDInput input(m);
    // The features are a flat buffer of 8 bands per mel frame. The single value goes to index (7 +
    // 2 * 10) * 8 + 1 = 217, and everything else stays zero.
    std::vector<float> mel(input.melFeatures().count(), 0.0f);
    // Frame 2 of the chunk (mel frame 7 + 20), band 1: speaker 1 is active there.
    mel[static_cast<std::size_t>((m.contextSize + 2 * m.subsampling) * m.nMels + 1)] = 0.75f;
    std::vector<float> mask = ones(m.chunkSize);
    input.loadInputs(mel, mask);
    const std::vector<float> probs = model->predict(input);
    ASSERT_EQ(probs.size(), 40u);
    // The result is flat as well, with 4 speakers per frame, so frame 2, speaker 1 is index 9.
    for (std::size_t i = 0; i < probs.size(); ++i) EXPECT_EQ(probs[i], i == 2 * 4 + 1 ? 0.75f : 0.0f) << i;
}

TEST_F(LSEENDModelTest, AnInnerStrideOtherThanOneFailsAndFreesTheLock) {
    const auto model = open();
    const LSEENDMetadata m = model->metadata();
    LSEENDInput input(m);
    // Twice as wide as needed, so that a view taking every second element has the right shape but
    // an inner stride of 2. Its strides are 10 * 4 * 2 = 80, 4 * 2 = 8 and 2, as the message
    // reports.
    const MultiArray wide({1, m.chunkSize, m.maxSpeakers * 2}, MultiArrayDataType::float32);
    input.setOutputProbs(
        wide.view(0, {1, m.chunkSize, m.maxSpeakers}, {m.chunkSize * m.maxSpeakers * 2, m.maxSpeakers * 2, 2}));
    const auto error = testsupport::thrownBy<LSEENDError>([&] { model->predict(input); });
    EXPECT_EQ(error, LSEENDError::inferenceFailed(
                         "Probs innermost stride must be 1. CoreML model produced strides: [80, 8, 2]."));

    // The lock is free: another thread's prediction completes.
    LSEENDInput other(m);
    // Run on another thread because a lock still held by this one might go unnoticed if it let its
    // own thread in again. The second input has its own output array with an inner stride of 1.
    auto next = std::async(std::launch::async, [&] { return model->predict(other); });
    ASSERT_EQ(next.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(next.get().size(), 40u);
}

TEST_F(LSEENDModelTest, PredictionErrorsPassThroughWithTheLockFree) {
    const LSEENDMetadata m = toyMetadata();
    // The handler captures this by reference and reads it at each prediction, so the test can
    // switch the failure off without registering a new model. The handler must not run after the
    // test has returned.
    bool fail = true;
    auto inner = lseendtest::makeToyLSEENDModel(m);
    registry.add(kLseendToyPath, lseendtest::toyDescription(m),
                 [&, inner](const platform::ml::FeatureProvider& in, platform::ml::ModelState*,
                            platform::ml::PredictionContext& out) {
                     if (fail)
                         throw platform::ml::MLError(platform::ml::MLError::Kind::predictionFailed, "toy failure");
                     // Same outputs as the toy: run it and hand its arrays on.
                     const auto result = inner->prediction(in);
                     for (const std::string& name : result->featureNames())
                         out.setOutput(name, *result->featureValue(name));
                 });
    // Built directly, since open() would register the plain toy at this path in place of the
    // failing handler.
    LSEENDModel model(kLseendToyPath, ComputeUnits::cpuOnly);
    LSEENDInput input(m);
    input.loadInputs(std::vector<float>(input.melFeatures().count(), 0.0f), ones(m.chunkSize));
    EXPECT_THROW(model.predict(input), platform::ml::MLError);
    fail = false;
    auto next = std::async(std::launch::async, [&] { return model.predict(input); });
    ASSERT_EQ(next.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // Step 0 shows that the failed call did not advance the state.
    EXPECT_EQ(next.get(), marked(0, 0, m));
}

TEST_F(LSEENDModelTest, LoadInputsCopiesAndCountsWarmup) {
    LSEENDMetadata m = toyMetadata();
    // A chunk of 5 keeps the masks short enough to write out.
    m.chunkSize = 5;
    LSEENDInput input(m);
    const std::vector<float> mel(input.melFeatures().count(), 0.25f);
    // Without an explicit count the warm-up comes from the zeros in the mask. Negative zero counts
    // as zero, so this gives 2.
    input.loadInputs(mel, std::vector<float>{0, -0.0f, 1, 1, 1});
    EXPECT_EQ(input.warmupFrames(), 2);
    EXPECT_EQ(input.decoderMask().floatValues(), (std::vector<float>{0, 0, 1, 1, 1}));
    EXPECT_EQ(input.melFeatures().floatValues(), mel);
    // An explicit count wins over the mask: 4 is kept although the mask holds two zeros.
    input.loadInputs(mel, std::vector<float>{0, 0, 1, 1, 1}, 4);
    EXPECT_EQ(input.warmupFrames(), 4);

    const auto wrongMask =
        testsupport::thrownBy<LSEENDError>([&] { input.loadInputs(mel, std::vector<float>(4, 1.0f)); });
    EXPECT_EQ(wrongMask, LSEENDError::invalidInputSize("Input size mismatch: new=4 expected=5"));
    // The rejected mask left the earlier count in place.
    EXPECT_EQ(input.warmupFrames(), 4);

    // A mel size error comes after the mask was copied.
    const std::vector<float> shortMel(mel.size() - 1, 0.0f);
    const auto wrongMel = testsupport::thrownBy<LSEENDError>([&] { input.loadInputs(shortMel, ones(5)); });
    EXPECT_EQ(wrongMel, LSEENDError::invalidInputSize("Input size mismatch: new=" + std::to_string(shortMel.size()) +
                                                      " expected=" + std::to_string(mel.size())));
    EXPECT_EQ(input.decoderMask().floatValues(), ones(5));
    EXPECT_EQ(input.melFeatures().floatValues(), mel);
    // The call is only half applied: the mask is new, while features and count are old. An
    // all-ones mask would have given 0, so the count is set only after both copies succeed.
    EXPECT_EQ(input.warmupFrames(), 4);
}

TEST_F(LSEENDModelTest, NegativeWarmupIsRefusedWithNothingChanged) {
    const LSEENDMetadata m = toyMetadata();
    LSEENDInput input(m);
    // Starts from a value other than zero, so a refused call that reset the count would show.
    input.setWarmupFrames(2);
    // -11 goes further below zero than the chunk is long, and the smallest 64-bit value has no
    // positive counterpart, so code that negated it would overflow.
    for (const std::int64_t frames : {std::int64_t{-1}, std::int64_t{-11}, std::numeric_limits<std::int64_t>::min()}) {
        SCOPED_TRACE(frames);
        EXPECT_EQ(testsupport::thrownBy<LSEENDError>([&] { input.setWarmupFrames(frames); }).kind(),
                  LSEENDError::Kind::invalidInputSize);
        EXPECT_EQ(input.warmupFrames(), 2);
        const std::vector<float> mel(input.melFeatures().count(), 0.5f);
        EXPECT_EQ(testsupport::thrownBy<LSEENDError>([&] { input.loadInputs(mel, ones(m.chunkSize), frames); }).kind(),
                  LSEENDError::Kind::invalidInputSize);
        EXPECT_EQ(input.warmupFrames(), 2);
        // The mask is still all zeros, so the count is checked before anything is copied. This
        // differs from a wrong feature size, which is found after the mask was written.
        EXPECT_EQ(input.decoderMask().floatValues(), std::vector<float>(10, 0.0f));
    }
}

TEST_F(LSEENDModelTest, AnInputSmallerThanTheRecordIsRefusedNotOverread) {
    // A model whose tensors are the toy's but whose record claims more frames or speakers than
    // an input made for the tensors holds.
    const LSEENDMetadata tensors = toyMetadata();
    struct Row {
        const char* name;
        LSEENDMetadata claimed;
    };
    // Reading 40 frames at 16 floats each would need far more than the 160 floats the
    // probabilities array spans.
    LSEENDMetadata moreFrames = tensors;
    moreFrames.chunkSize = 40;
    // Twenty speakers exceed even the padded row of 16. The last row would end at 9 * 16 + 20 =
    // 164, past the 160 floats of the array.
    LSEENDMetadata moreSpeakers = tensors;
    moreSpeakers.maxSpeakers = 20;
    for (const Row& row : {Row{"frames", moreFrames}, Row{"speakers", moreSpeakers}}) {
        SCOPED_TRACE(row.name);
        const lseendtest::ToyLSEENDOptions options = claiming(row.claimed);
        const auto model = open(tensors, options);
        // Confirms that the model goes by the record and not by its tensors; otherwise the refusal
        // below would test nothing.
        ASSERT_EQ(model->metadata(), row.claimed);
        LSEENDInput input(tensors);
        input.setWarmupFrames(1);
        EXPECT_EQ(testsupport::thrownBy<LSEENDError>([&] { model->predict(input); }).kind(),
                  LSEENDError::Kind::invalidInputSize);
    }
}

TEST_F(LSEENDModelTest, PredictionsAdvanceTheStateInPlace) {
    const auto model = open();
    const LSEENDMetadata m = model->metadata();
    LSEENDInput input(m);
    // These handles are taken before the first prediction, to prove later that the arrays were
    // reused and not swapped.
    const auto before = arrays(input.state());
    input.loadInputs(std::vector<float>(input.melFeatures().count(), 0.0f), ones(m.chunkSize));
    EXPECT_EQ(model->predict(input), marked(0, 0, m));
    // The input's state arrays are also the model's output backings, so the new state is in place
    // as soon as predict returns and no copy back is needed.
    EXPECT_TRUE(allEqual(input.state(), 1.0f));
    EXPECT_EQ(model->predict(input), marked(1, 0, m));
    EXPECT_TRUE(allEqual(input.state(), 2.0f));
    const auto after = arrays(input.state());
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_TRUE(after[i].isSameArray(before[i])) << i;

    // Zeroing the state also sets the toy's counter back, so the next result is that of step 0.
    input.resetState();
    EXPECT_TRUE(allEqual(input.state(), 0.0f));
    EXPECT_EQ(model->predict(input), marked(0, 0, m));
}

TEST_F(LSEENDModelTest, ACopyRestoresTheExactState) {
    const auto model = open();
    const LSEENDMetadata m = model->metadata();
    LSEENDInput input(m);
    input.loadInputs(std::vector<float>(input.melFeatures().count(), 0.0f), ones(m.chunkSize));
    model->predict(input);
    model->predict(input);
    // Tell elements apart so that a copy that mixed them up would show.
    input.modifyState([](LSEENDState& state) {
        for (std::size_t i = 0; i < state.decRetKv.count(); ++i)
            state.decRetKv.setValue(i, 0.5 * static_cast<double>(i));
    });
    const auto exact = stateValues(input.state());
    // Unlike the handles from arrays(), copy() allocates new storage, with the same strides as the
    // source.
    const LSEENDState snapshot = input.state().copy();
    // Still refers to the input's present arrays after setState has replaced them, which the check
    // on live[1] relies on.
    const auto live = arrays(input.state());
    const auto copied = arrays(snapshot);
    for (std::size_t i = 0; i < live.size(); ++i) {
        EXPECT_FALSE(copied[i].sharesStorage(live[i])) << i;
        EXPECT_EQ(copied[i].strides(), live[i].strides()) << i;
    }

    // Moves the live state from 2 to 3; the snapshot must not follow.
    model->predict(input);
    EXPECT_NE(stateValues(input.state()), exact);
    EXPECT_EQ(stateValues(snapshot), exact);

    // The input takes over the snapshot's arrays and does not copy them. Later predictions
    // therefore change the snapshot, even though it is declared const; a caller who wants to
    // restore twice has to pass a copy.
    input.setState(snapshot);
    EXPECT_EQ(stateValues(input.state()), exact);
    // The outputs follow the assignment: the next step writes into the restored arrays.
    EXPECT_TRUE(input.predictionOptions().outputBackings.at("dec_kv_new").isSameArray(snapshot.decRetKv));
    EXPECT_EQ(model->predict(input), marked(2, 0, m));
    // The snapshot held 2 and the prediction after the restore added one.
    EXPECT_EQ(snapshot.encRetScale.floatValues(), (std::vector<float>{3, 3}));
    // These reached 3 before the restore. A 4 would mean that the model still wrote to them.
    EXPECT_EQ(live[1].floatValues(), (std::vector<float>{3, 3}));  // the replaced arrays are left alone
    // Element 3 was set to 1.5 and advanced once, giving 2.5.
    EXPECT_EQ(snapshot.decRetKv.value(std::size_t{3}), 0.5 * 3 + 1);
}

TEST_F(LSEENDModelTest, CopyIntoAnotherStateKeepsItsArrays) {
    const LSEENDMetadata m = toyMetadata();
    LSEENDState source(m);
    for (const MultiArray& array : arrays(source)) {
        // A second handle, because the loop variable is const. Both share storage, so the writes
        // reach the source state.
        MultiArray target = array;
        for (std::size_t i = 0; i < target.count(); ++i) target.setValue(i, 1.0 + static_cast<double>(i));
    }
    LSEENDState target(m);
    const auto identity = arrays(target);
    // This overload fills the target's existing arrays instead of allocating, so handles and
    // output backings that already point at them stay valid.
    source.copy(target);
    EXPECT_EQ(stateValues(target), stateValues(source));
    const auto now = arrays(target);
    for (std::size_t i = 0; i < now.size(); ++i) EXPECT_TRUE(now[i].isSameArray(identity[i])) << i;

    // A state given to an input is used as it is.
    const LSEENDInput input(m, target);
    EXPECT_TRUE(input.state().decRetScale.isSameArray(target.decRetScale));
    // The output backings must point at the given state's arrays as well, or predictions would
    // advance some other memory.
    EXPECT_TRUE(input.predictionOptions().outputBackings.at("enc_kv_new").isSameArray(target.encRetKv));
}

TEST_F(LSEENDModelTest, FeatureValuesAreTheArraysThemselves) {
    const LSEENDInput input(toyMetadata());
    EXPECT_EQ(input.featureNames(), (std::set<std::string>{"features", "enc_kv", "enc_scale", "enc_conv_cache",
                                                           "cnn_window", "dec_kv", "dec_scale", "valid_mask"}));
    // Pairs each model input name with the array it must return. The names are not the field
    // names: "enc_scale" stands for encRetScale, for example.
    const std::pair<const char*, MultiArray> named[] = {
        {"features", input.melFeatures()},
        {"valid_mask", input.decoderMask()},
        {"enc_kv", input.state().encRetKv},
        {"enc_scale", input.state().encRetScale},
        {"enc_conv_cache", input.state().encConvCache},
        {"cnn_window", input.state().cnnWindow},
        {"dec_kv", input.state().decRetKv},
        {"dec_scale", input.state().decRetScale},
    };
    for (const auto& [name, array] : named) {
        const auto value = input.featureValue(name);
        ASSERT_TRUE(value) << name;
        // Identity matters more than equal values here: a copy would cut the model off from later
        // changes to the input.
        EXPECT_TRUE(value->multiArrayPointer()->isSameArray(array)) << name;
    }
    // Output names, a different letter case and an empty name give no value and do not throw.
    for (const char* other : {"probs", "enc_kv_new", "Features", ""}) EXPECT_FALSE(input.featureValue(other)) << other;
    // One backing for the probabilities and one for each of the six state arrays.
    EXPECT_EQ(input.predictionOptions().outputBackings.size(), 7u);
    EXPECT_TRUE(input.predictionOptions().outputBackings.at("probs").isSameArray(input.outputProbs()));
}

}  // namespace
}  // namespace coravox

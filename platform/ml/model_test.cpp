/*
 * Exercises prediction end to end on small synthetic models: checking of inputs, output backings,
 * reuse of result objects, states and concurrent calls. Most tests use an affine or accumulator
 * model whose results can be worked out by hand, or build a SyntheticModel from a description and
 * a lambda that plays the model's body. Inputs go in through a feature provider, and results are
 * read back by name from the provider that prediction returns. Failures are checked as MLError, by
 * kind where the kind matters.
 */
#include "platform/ml/model.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ml/ml_error.h"
#include "tests/support/synthetic_model.h"

namespace platform::ml {
namespace {

using testsupport::inputArray;
using testsupport::makeAccumulatorModel;
using testsupport::makeAffineModel;
using testsupport::SyntheticModel;

// Writes the values in row-major order into a zeroed float32 array. Fewer values than elements
// leave the rest at zero; more would throw, since setValue checks its index.
MultiArray filled(MultiArray::Shape shape, std::vector<double> values) {
    MultiArray array(std::move(shape), MultiArrayDataType::float32);
    for (std::size_t i = 0; i < values.size(); ++i) array.setValue(i, values[i]);
    return array;
}

TEST(ModelTest, PredictsFromADictionaryProvider) {
    // The model computes 2x + 1, so the inputs 1, 2, 3 give 3, 5, 7.
    auto model = makeAffineModel(2, 1, {3});
    DictionaryFeatureProvider input({{"x", filled({3}, {1, 2, 3})}});
    auto output = model->prediction(input);
    EXPECT_EQ(output->featureNames(), (std::set<std::string>{"y"}));
    EXPECT_EQ(output->featureValue("y")->multiArrayValue()->values(), (std::vector<double>{3, 5, 7}));
    // The result holds outputs alone; the input is not passed through.
    EXPECT_FALSE(output->featureValue("x"));
}

TEST(ModelTest, OutputBackingsReceiveTheOutputsAndAreReturned) {
    auto model = makeAffineModel(1, 10, {2});
    MultiArray backing({2}, MultiArrayDataType::float32);
    PredictionOptions options;
    // The stored MultiArray shares its memory with the local one, so the test can read the
    // prediction's output through "backing".
    options.outputBackings.emplace("y", backing);
    // Two rounds with one backing: it reads 11, 11 after the first and 15, 15 after the second, so
    // new outputs overwrite the old ones.
    for (double x : {1.0, 5.0}) {
        auto output = model->prediction(DictionaryFeatureProvider({{"x", filled({2}, {x, x})}}), options);
        EXPECT_TRUE(output->featureValue("y")->multiArrayValue()->isSameArray(backing));
        EXPECT_EQ(backing.values(), (std::vector<double>{x + 10, x + 10}));
    }
}

TEST(ModelTest, BackingOfAnotherElementTypeIsConvertedInto) {
    auto model = makeAffineModel(1, 0.5, {2});
    // The half-precision backing forces a conversion on the way out. The results 1 + 0.5 and 2 +
    // 0.5 are exact in float16, so they can be compared without a tolerance.
    MultiArray backing({2}, MultiArrayDataType::float16);
    PredictionOptions options;
    options.outputBackings.emplace("y", backing);
    auto output = model->prediction(DictionaryFeatureProvider({{"x", filled({2}, {1, 2})}}), options);
    EXPECT_TRUE(output->featureValue("y")->multiArrayValue()->isSameArray(backing));
    EXPECT_EQ(backing.values(), (std::vector<double>{1.5, 2.5}));
}

TEST(ModelTest, PredictionOutputsAreHeldWithoutCopies) {
    auto model = makeAffineModel(1, 1, {2});
    MultiArray backing({2}, MultiArrayDataType::float32);
    PredictionOptions options;
    options.outputBackings.emplace("y", backing);
    auto output = model->prediction(DictionaryFeatureProvider({{"x", filled({2}, {1, 2})}}), options);
    // Reads the output through pointers instead of optionals holding a value. "output" stays in
    // scope for as long as they are used.
    const FeatureValue* y = output->heldFeatureValue("y");
    // The null checks are ASSERTs because the lines after them dereference the pointers.
    ASSERT_NE(y, nullptr);
    ASSERT_NE(y->multiArrayPointer(), nullptr);
    EXPECT_TRUE(y->multiArrayPointer()->isSameArray(backing));
    EXPECT_EQ(backing.values(), (std::vector<double>{2, 3}));
    // An unknown name gives null, the pointer counterpart of the empty optional from featureValue.
    EXPECT_EQ(output->heldFeatureValue("x"), nullptr);
}

// An input provider that makes its one array when asked.
class ArrayOnRequest : public FeatureProvider {
public:
    explicit ArrayOnRequest(MultiArray array) : array_(std::move(array)) {}
    std::set<std::string> featureNames() const override { return {"x"}; }
    // Builds a new FeatureValue on every call, unlike a dictionary that already stores one, so the
    // model has to cope with a value that lives no longer than it keeps it.
    std::optional<FeatureValue> featureValue(std::string_view name) const override {
        if (name == "x") return FeatureValue(array_);
        return std::nullopt;
    }

private:
    MultiArray array_;
};

// Runs the same checks as for stored inputs: a shape of 2 gives 2 and 8, and a shape of 3 is
// refused.
TEST(ModelTest, InputsMadeOnRequestAreCheckedAndRead) {
    auto model = makeAffineModel(2, 0, {2});
    auto output = model->prediction(ArrayOnRequest(filled({2}, {1, 4})));
    EXPECT_EQ(output->featureValue("y")->multiArrayValue()->values(), (std::vector<double>{2, 8}));
    EXPECT_THROW(model->prediction(ArrayOnRequest(filled({3}, {1, 2, 3}))), MLError);
}

TEST(ModelTest, OutputsMadeWithoutADeclaredShapeUseOrRefuseTheirBackings) {
    ModelDescription description;
    // The declared shape is empty, so whether a backing fits can be told no earlier than when the
    // model body asks for an output of shape {2}.
    description.outputDescriptionsByName = describe({multiArrayFeature("y", {}, MultiArrayDataType::float32)});
    SyntheticModel model(std::move(description), [](const FeatureProvider&, ModelState*, PredictionContext& out) {
        // Writes element 1 and leaves element 0 alone, so the expected values {0, 4} also show
        // that the output starts out zeroed.
        out.makeOutput("y", {2}, MultiArrayDataType::float32).setValue(1, 4);
    });
    const DictionaryFeatureProvider none({});
    struct Case {
        MultiArray backing;
        bool fits;
    };
    const std::vector<Case> cases = {{MultiArray({2}, MultiArrayDataType::float32), true},
                                     {MultiArray({2}, MultiArrayDataType::int32), true},
                                     {MultiArray({3}, MultiArrayDataType::float32), false}};
    for (const Case& c : cases) {
        PredictionOptions options;
        options.outputBackings.emplace("y", c.backing);
        if (!c.fits) {
            // Caught by hand instead of with EXPECT_THROW so that the error's kind can be checked
            // as well.
            try {
                model.prediction(none, options);
                ADD_FAILURE() << "a backing of another shape was taken";
            } catch (const MLError& error) {
                EXPECT_EQ(error.kind(), MLError::Kind::invalidOutputBacking) << error.what();
            }
            continue;
        }
        auto output = model.prediction(none, options);
        EXPECT_TRUE(output->featureValue("y")->multiArrayValue()->isSameArray(c.backing));
        EXPECT_EQ(c.backing.values(), (std::vector<double>{0, 4})) << dataTypeName(c.backing.dataType());
    }
    // With no backing given, the model supplies its own array and the values are the same.
    EXPECT_EQ(model.prediction(none)->featureValue("y")->multiArrayValue()->values(), (std::vector<double>{0, 4}));
}

// Each case breaks one thing about a call that would otherwise work, and names the error kind it
// must produce: invalidInput for the input, invalidOutputBacking for the options.
TEST(ModelTest, RefusesInputsAndBackingsThatDoNotFit) {
    auto model = makeAffineModel(1, 0, {2});
    struct Case {
        const char* what;
        FeatureMap input;
        PredictionOptions options;
        MLError::Kind kind;
    };
    PredictionOptions wrongShape, unknownName;
    wrongShape.outputBackings.emplace("y", MultiArray({3}, MultiArrayDataType::float32));
    // The model's output is "y", so a backing under "z" matches nothing. It is refused, not
    // ignored.
    unknownName.outputBackings.emplace("z", MultiArray({2}, MultiArrayDataType::float32));
    std::vector<Case> cases;
    cases.push_back({"missing input", {}, {}, MLError::Kind::invalidInput});
    cases.push_back({"wrong shape", {{"x", filled({3}, {1, 2, 3})}}, {}, MLError::Kind::invalidInput});
    cases.push_back({"wrong type", {{"x", FeatureValue::fromDouble(1)}}, {}, MLError::Kind::invalidInput});
    cases.push_back({"backing shape", {{"x", filled({2}, {1, 2})}}, wrongShape, MLError::Kind::invalidOutputBacking});
    cases.push_back({"backing name", {{"x", filled({2}, {1, 2})}}, unknownName, MLError::Kind::invalidOutputBacking});
    for (const Case& c : cases) {
        try {
            model->prediction(DictionaryFeatureProvider(c.input), c.options);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const MLError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.what << ": " << error.what();
        }
    }
    // A refused call does not count as a prediction.
    EXPECT_EQ(model->predictionCount(), 0u);
}

// Element types of inputs must match exactly: unlike output backings, inputs are not converted.
// The message has to name the input, the declared type and the given type.
TEST(ModelTest, RefusesAnArrayOfAnotherElementTypeNamingInputAndBothTypes) {
    ModelDescription description;
    description.inputDescriptionsByName = describe({multiArrayFeature("mel_length", {1}, MultiArrayDataType::int32),
                                                    multiArrayFeature("x", {2}, MultiArrayDataType::float16)});
    description.outputDescriptionsByName = describe({scalarFeature("n", FeatureType::int64)});
    SyntheticModel model(std::move(description), [](const FeatureProvider& input, ModelState*, PredictionContext& out) {
        // Returning the length shows that the accepted case really reads the input's value, here
        // 7.
        out.setOutput("n", FeatureValue::fromInt64(static_cast<std::int64_t>(inputArray(input, "mel_length").value(0))));
    });
    struct Case {
        MultiArrayDataType lengthType;
        MultiArrayDataType xType;
        const char* message;  // empty: accepted
    };
    const Case cases[] = {
        {MultiArrayDataType::int32, MultiArrayDataType::float16, ""},
        {MultiArrayDataType::float32, MultiArrayDataType::float16,
         "the input \"mel_length\" is declared int32 but was given float32"},
        {MultiArrayDataType::float64, MultiArrayDataType::float16,
         "the input \"mel_length\" is declared int32 but was given float64"},
        {MultiArrayDataType::int32, MultiArrayDataType::float32,
         "the input \"x\" is declared float16 but was given float32"},
    };
    for (const Case& c : cases) {
        MultiArray length({1}, c.lengthType);
        // setValue converts to the array's own element type, so the one line serves the int32,
        // float32 and float64 lengths.
        length.setValue(0, 7);
        const DictionaryFeatureProvider input({{"mel_length", length}, {"x", MultiArray({2}, c.xType)}});
        if (std::string(c.message).empty()) {
            EXPECT_EQ(model.prediction(input)->featureValue("n")->int64Value(), 7);
            continue;
        }
        try {
            model.prediction(input);
            ADD_FAILURE() << c.message << ": accepted";
        } catch (const MLError& error) {
            EXPECT_EQ(error.kind(), MLError::Kind::invalidInput);
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
    // Of the four cases, the first is accepted and the other three fail before they are counted.
    EXPECT_EQ(model.predictionCount(), 1u);
}

TEST(ModelTest, FlexibleInputsAcceptShapesWithinTheirRanges) {
    ModelDescription description;
    description.inputDescriptionsByName =
        describe({flexibleMultiArrayFeature("x", {{1, 1}, {1, std::nullopt}}, MultiArrayDataType::float32)});
    description.outputDescriptionsByName = describe({scalarFeature("length", FeatureType::int64)});
    SyntheticModel model(std::move(description), [](const FeatureProvider& input, ModelState*, PredictionContext& out) {
        // Reports the second dimension as the model body sees it, so 700 has to come through
        // unchanged.
        out.setOutput("length", FeatureValue::fromInt64(inputArray(input, "x").shape()[1]));
    });
    auto output = model.prediction(DictionaryFeatureProvider({{"x", MultiArray({1, 700}, MultiArrayDataType::float32)}}));
    EXPECT_EQ(output->featureValue("length")->int64Value(), 700);
    // The length 7 would be allowed; the leading 2 lies outside the range 1 to 1.
    EXPECT_THROW(model.prediction(DictionaryFeatureProvider({{"x", MultiArray({2, 7}, MultiArrayDataType::float32)}})),
                 MLError);
}

TEST(ModelTest, MissingOrUndeclaredOutputsFailThePrediction) {
    ModelDescription description;
    description.outputDescriptionsByName = describe({scalarFeature("a", FeatureType::int64)});
    // Both models copy the description, which is why it is not moved here. This one never produces
    // the required "a".
    SyntheticModel silent(description, [](const FeatureProvider&, ModelState*, PredictionContext&) {});
    SyntheticModel stray(description, [](const FeatureProvider&, ModelState*, PredictionContext& out) {
        // Produces a name the description does not declare.
        out.setOutput("b", FeatureValue::fromInt64(1));
    });
    DictionaryFeatureProvider none({});
    EXPECT_THROW(silent.prediction(none), MLError);
    EXPECT_THROW(stray.prediction(none), MLError);
}

// A PredictionReuse lets one result object serve successive predictions, but it may be refilled
// only when nobody else holds it. The test goes through both situations and checks that no output
// leaks from one prediction into the next.
TEST(ModelTest, AReusedResultHoldsOnlyTheNewPredictionsOutputs) {
    // "y" = x + 1 always; the optional "extra" only when x is 1.
    ModelDescription description;
    description.inputDescriptionsByName = describe({multiArrayFeature("x", {1}, MultiArrayDataType::float32)});
    FeatureDescription extra = multiArrayFeature("extra", {1}, MultiArrayDataType::float32);
    // Optional, so a prediction that leaves "extra" out still succeeds.
    extra.isOptional = true;
    description.outputDescriptionsByName = describe({multiArrayFeature("y", {1}, MultiArrayDataType::float32), extra});
    SyntheticModel model(std::move(description), [](const FeatureProvider& input, ModelState*, PredictionContext& out) {
        const double x = inputArray(input, "x").value(0);
        out.makeOutput("y", {1}, MultiArrayDataType::float32).setValue(0, x + 1);
        if (x == 1) out.makeOutput("extra", {1}, MultiArrayDataType::float32).setValue(0, 7);
    });
    PredictionReuse reuse;
    const PredictionOptions options;
    // Captures "reuse" by reference, so successive calls work with the same one.
    auto predict = [&](double x) { return model.prediction(DictionaryFeatureProvider({{"x", filled({1}, {x})}}), options, reuse); };

    // Kept for comparing addresses and never dereferenced: the shared pointer it comes from goes
    // out of scope with the block below.
    const FeatureProvider* firstObject = nullptr;
    {
        auto first = predict(1);
        firstObject = first.get();
        EXPECT_EQ(first->featureNames(), (std::set<std::string>{"extra", "y"}));
    }
    // Let go of: filled anew, without the last prediction's optional output.
    auto second = predict(2);
    // The same object comes back, because the caller's reference to it ended with the block.
    EXPECT_EQ(second.get(), firstObject);
    EXPECT_EQ(second->featureNames(), (std::set<std::string>{"y"}));
    EXPECT_FALSE(second->featureValue("extra"));
    EXPECT_EQ(second->heldFeatureValue("extra"), nullptr);
    EXPECT_EQ(second->featureValue("y")->multiArrayValue()->value(0), 3);
    // Still held: a new result, and the held one keeps its values.
    auto third = predict(1);
    // "second" is still in scope here, so refilling its object would change values the caller is
    // holding. It must still read 2 + 1 = 3 afterwards.
    EXPECT_NE(third.get(), second.get());
    EXPECT_EQ(second->featureValue("y")->multiArrayValue()->value(0), 3);
    EXPECT_EQ(third->featureValue("extra")->multiArrayValue()->value(0), 7);
    EXPECT_EQ(third->featureValue("y")->multiArrayValue()->value(0), 2);
}

TEST(ModelTest, AReusedResultOfAFailedPredictionLeavesNothingBehind) {
    ModelDescription description;
    description.inputDescriptionsByName = describe({multiArrayFeature("x", {1}, MultiArrayDataType::float32)});
    description.outputDescriptionsByName = describe({multiArrayFeature("y", {1}, MultiArrayDataType::float32)});
    // Produces "y" for x 1 only; a missing required output fails the prediction.
    SyntheticModel model(std::move(description), [](const FeatureProvider& input, ModelState*, PredictionContext& out) {
        if (inputArray(input, "x").value(0) == 1) out.makeOutput("y", {1}, MultiArrayDataType::float32).setValue(0, 5);
    });
    PredictionReuse reuse;
    const PredictionOptions options;
    auto predict = [&](double x) { return model.prediction(DictionaryFeatureProvider({{"x", filled({1}, {x})}}), options, reuse); };
    // The returned result is a temporary that is gone at the end of the statement, so the next
    // call is free to refill it.
    EXPECT_EQ(predict(1)->featureValue("y")->multiArrayValue()->value(0), 5);
    // The last result's "y" does not stand in for the one this prediction failed to produce.
    EXPECT_THROW(predict(2), MLError);
    // The failed call must leave "reuse" in working order: the next good prediction gives 5 again.
    EXPECT_EQ(predict(1)->featureValue("y")->multiArrayValue()->value(0), 5);
    // Reuses serve two models side by side, each with its own result.
    auto other = makeAffineModel(2, 0, {1});
    // The copy and the original are each handed to the other model, which gives 2 * 4 = 8 both
    // times. The first model then gets 5 through the original, so switching models does not mix up
    // results.
    PredictionReuse copy = reuse;
    EXPECT_EQ(other->prediction(DictionaryFeatureProvider({{"x", filled({1}, {4})}}), options, copy)
                  ->featureValue("y")->multiArrayValue()->value(0), 8);
    EXPECT_EQ(other->prediction(DictionaryFeatureProvider({{"x", filled({1}, {4})}}), options, reuse)
                  ->featureValue("y")->multiArrayValue()->value(0), 8);
    EXPECT_EQ(predict(1)->featureValue("y")->multiArrayValue()->value(0), 5);
}

// The accumulator adds its input to the state's "sum" and returns the running total, so the totals
// show which state a call used.
TEST(ModelTest, StatesAreSeparateStreamsOfOneModel) {
    auto model = makeAccumulatorModel({1});
    auto first = model->makeState();
    auto second = model->makeState();
    EXPECT_EQ(first->stateNames(), (std::set<std::string>{"sum"}));
    auto step = [&](ModelState& state, double x) {
        return model->prediction(DictionaryFeatureProvider({{"x", filled({1}, {x})}}), state)
            ->featureValue("total")
            ->multiArrayValue()
            ->value(0);
    };
    EXPECT_EQ(step(*first, 2), 2);
    // 2 + 3 = 5 on the first state. The second state starts from zero and gives 1, untouched by
    // the first.
    EXPECT_EQ(step(*first, 3), 5);
    EXPECT_EQ(step(*second, 1), 1);
    // The buffer in the state itself was updated, not just the output.
    EXPECT_EQ(first->multiArray("sum").value(0), 5);
    EXPECT_THROW(first->multiArray("other"), MLError);

    auto otherModel = makeAccumulatorModel({1});
    // A state belongs to the model that made it: equal shapes are not enough for another model to
    // accept it.
    EXPECT_THROW(otherModel->prediction(DictionaryFeatureProvider({{"x", filled({1}, {1})}}), *first), MLError);
    // The affine model has no states, and asking for one is an error, not an empty state.
    EXPECT_THROW(makeAffineModel(1, 0, {1})->makeState(), MLError);
}

TEST(ModelTest, AnImplementationMayLayOutItsStateBuffersWithStrides) {
    auto model = makeAccumulatorModel({2, 3});
    // Set before makeState, so that the buffer made there comes from this factory.
    model->setStateBufferFactory([](std::string_view, const MultiArrayConstraint& constraint) {
        return testsupport::spacedArray(constraint.shape, constraint.dataType);
    });
    auto state = model->makeState();
    MultiArray sum = state->multiArray("sum");
    // Confirms that the buffer has gaps between elements; with a dense one the test would prove
    // nothing about strides.
    EXPECT_FALSE(sum.isContiguous());
    EXPECT_EQ(sum.shape(), (MultiArray::Shape{2, 3}));
    model->prediction(DictionaryFeatureProvider({{"x", filled({2, 3}, {1, 2, 3, 4, 5, 6})}}), *state);
    // The sum starts at zero, so after one step it equals the input. floatValues follows the
    // strides and skips the gaps; a model that wrote straight through the memory would put values
    // in the wrong places.
    EXPECT_EQ(state->multiArray("sum").floatValues(), (std::vector<float>{1, 2, 3, 4, 5, 6}));
}

TEST(ModelTest, ConcurrentPredictionsOnOneModelStayApart) {
    auto model = makeAffineModel(3, 0, {64});
    std::vector<std::thread> threads;
    std::vector<bool> correct(8, false);
    for (int t = 0; t < 8; ++t) {
        // "t" is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            bool ok = true;
            for (int round = 0; round < 200; ++round) {
                MultiArray x({64}, MultiArrayDataType::float32);
                // The fill value is unique to a thread and round, as rounds stay below 1000:
                // thread 2 in round 5 uses 2005 and expects 6015. A result mixed up with another
                // call would show. The values are small enough to be exact in float32.
                for (std::size_t i = 0; i < 64; ++i) x.setValue(i, t * 1000 + round);
                auto y = model->prediction(DictionaryFeatureProvider({{"x", x}}))->featureValue("y")->multiArrayValue();
                for (std::size_t i = 0; i < 64; ++i) ok = ok && y->value(i) == 3.0 * (t * 1000 + round);
            }
            correct[t] = ok;
        });
    }
    // All threads must end before the results are read, and destroying a std::thread that is still
    // joinable would terminate the program.
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 8; ++t) EXPECT_TRUE(correct[t]) << t;
    // 8 threads with 200 rounds each; a lost update of the counter would give less.
    EXPECT_EQ(model->predictionCount(), 1600u);
}

}  // namespace
}  // namespace platform::ml

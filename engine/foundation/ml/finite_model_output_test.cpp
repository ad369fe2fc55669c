/*
 * Exercises the two guards around a model run: the check that refuses non-finite output, over
 * plain floats and over a strided array, and the check of the sampling temperature. The refusing
 * cases also inspect the exception, since its index and text are part of what is promised.
 */
#include "engine/foundation/ml/finite_model_output.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "engine/foundation/ml/sampling_temperature.h"
#include "tests/support/synthetic_model.h"

namespace coravox {
namespace {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

TEST(FiniteModelOutputTest, NamesTheModelTheOutputAndTheFirstBadElement) {
    struct Case {
        std::vector<float> values;
        long index;  // -1: accepted
    };
    // The third case holds NaN at 1 and infinity at 2 and must report 1, the first of them.
    // Negative infinity is refused like the positive one, and an empty output counts as finite.
    const Case cases[] = {
        {{0.0f, -1.5f, 3.0f}, -1},
        {{}, -1},
        {{0.1f, kNaN, kInfinity}, 1},
        {{-kInfinity}, 0},
        {{0.0f, 0.0f, kInfinity}, 2},
    };
    for (const Case& c : cases) {
        try {
            requireFiniteOutput("Kokoro tail", "audio", c.values);
            // Reached only when nothing was thrown, so a case that expected an index fails here;
            // an unexpected exception fails below, because no index equals -1.
            EXPECT_EQ(c.index, -1);
        } catch (const NonFiniteModelOutputError& error) {
            EXPECT_EQ(static_cast<long>(error.index()), c.index);
            EXPECT_EQ(error.model(), "Kokoro tail");
            EXPECT_EQ(error.output(), "audio");
            EXPECT_EQ(std::string(error.what()), "The model Kokoro tail gave a value that is not a finite number in its "
                                                 "output \"audio\" (element " +
                                                     std::to_string(c.index) + "); no audio is made of it.");
        }
    }
}

TEST(FiniteModelOutputTest, AStridedFloat16ArrayIsReadThroughItsStrides) {
    MultiArray spaced = testsupport::spacedArray({2, 3}, MultiArrayDataType::float16);
    EXPECT_NO_THROW(requireFiniteOutput("vocoder", "wav", spaced));
    // In shape [2, 3], element 4 is row 1, column 1. The error must report this logical index, not
    // the position in storage.
    spaced.setValue(4, std::numeric_limits<double>::quiet_NaN());
    try {
        requireFiniteOutput("vocoder", "wav", spaced);
        ADD_FAILURE() << "NaN accepted";
    } catch (const NonFiniteModelOutputError& error) {
        EXPECT_EQ(error.index(), 4u);
    }
}

TEST(SamplingTemperatureTest, RefusesNonFiniteAndNegativeTemperatures) {
    // Zero is the lowest accepted temperature, and a tiny positive one such as 1e-7 passes
    // unchanged in status; the check sets no upper limit below 5.
    for (const float accepted : {0.0f, 1e-7f, 0.7f, 5.0f}) EXPECT_NO_THROW(requireSamplingTemperature("NeuTTS", accepted));
    for (const float refused : {kNaN, kInfinity, -kInfinity, -0.1f}) {
        try {
            requireSamplingTemperature("NeuTTS", refused);
            ADD_FAILURE() << refused << " accepted";
        } catch (const std::invalid_argument& error) {
            // rfind with start position 0 can match only at the beginning, so this tests the
            // prefix and leaves the rest of the message free.
            EXPECT_EQ(std::string(error.what()).rfind("NeuTTS temperature must be a finite number of at least 0", 0), 0u)
                << error.what();
        }
    }
}

}  // namespace
}  // namespace coravox

/*
 * Checks that the three providers expose exactly the expected feature names and hold the very
 * arrays passed in, through their own accessors and through the base class lookups.
 */
#include "engine/asr/unified/unified_feature_providers.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace coravox {
namespace {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

// Each provider offers exactly its model's inputs and hands back the arrays it was given.
TEST(UnifiedFeatureProvidersTest, NamesAndHeldArrays) {
    // Arrays of equal shape and type come in pairs, a with b and c with d, so only identity can
    // tell them apart and a swapped accessor fails the test.
    const MultiArray a({1}, MultiArrayDataType::int32);
    const MultiArray b({1}, MultiArrayDataType::int32);
    const MultiArray c({2, 1, 3}, MultiArrayDataType::float32);
    const MultiArray d({2, 1, 3}, MultiArrayDataType::float32);

    const UnifiedEncoderFeatureProvider encoder(c, a);
    EXPECT_EQ(encoder.featureNames(), (std::set<std::string>{"mel", "mel_length"}));
    EXPECT_TRUE(encoder.mel().isSameArray(c));
    EXPECT_TRUE(encoder.melLength().isSameArray(a));
    EXPECT_TRUE(encoder.featureValue("mel")->multiArrayValue()->isSameArray(c));
    // An unknown name gives an empty optional instead of throwing.
    EXPECT_FALSE(encoder.featureValue("audio_signal").has_value());

    const UnifiedDecoderFeatureProvider decoder(a, b, c, d);
    EXPECT_EQ(decoder.featureNames(), (std::set<std::string>{"targets", "target_length", "h_in", "c_in"}));
    EXPECT_TRUE(decoder.targets().isSameArray(a));
    EXPECT_TRUE(decoder.targetLength().isSameArray(b));
    EXPECT_TRUE(decoder.hIn().isSameArray(c));
    EXPECT_TRUE(decoder.cIn().isSameArray(d));
    // Reads c_in through the pointer route that the accessors depend on, not by value.
    EXPECT_TRUE(decoder.heldFeatureValue("c_in")->multiArrayPointer()->isSameArray(d));

    const UnifiedJointDecisionFeatureProvider joint(c, d);
    EXPECT_EQ(joint.featureNames(), (std::set<std::string>{"encoder_step", "decoder_step"}));
    EXPECT_TRUE(joint.encoderStep().isSameArray(c));
    EXPECT_TRUE(joint.decoderStep().isSameArray(d));
}

}  // namespace
}  // namespace coravox

/*
 * Checks both ways a provider can supply a value: held, as in the dictionary, or made when asked.
 * Pointer comparisons show where a value lives, and isSameArray shows that arrays are shared, not
 * copied.
 */
#include "platform/ml/feature_provider.h"

#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace platform::ml {
namespace {

// A provider that makes its values when asked and keeps none.
class MadeOnRequest : public FeatureProvider {
public:
    // Without an override of heldFeatureValue, the base's null answer applies, which forces
    // lookups through featureValue.
    std::set<std::string> featureNames() const override { return {"n"}; }
    std::optional<FeatureValue> featureValue(std::string_view name) const override {
        if (name == "n") return FeatureValue::fromInt64(7);
        return std::nullopt;
    }
};

TEST(FeatureProviderTest, ADictionaryHandsOutTheValuesItHolds) {
    const MultiArray array({2}, MultiArrayDataType::float32);
    const DictionaryFeatureProvider provider({{"x", array}, {"n", FeatureValue::fromInt64(3)}});
    const FeatureValue* x = provider.heldFeatureValue("x");
    ASSERT_NE(x, nullptr);
    // Equal addresses prove that the map's own entry is handed out.
    EXPECT_EQ(x, &provider.dictionary().find("x")->second);
    ASSERT_NE(x->multiArrayPointer(), nullptr);
    EXPECT_TRUE(x->multiArrayPointer()->isSameArray(array));
    // The value exists but is an integer, so its array pointer is null.
    EXPECT_EQ(provider.heldFeatureValue("n")->multiArrayPointer(), nullptr);
    EXPECT_EQ(provider.heldFeatureValue("y"), nullptr);

    std::optional<FeatureValue> scratch;
    EXPECT_EQ(provider.findFeatureValue("x", scratch), x);
    // A held value is found without filling scratch.
    EXPECT_FALSE(scratch);
    EXPECT_EQ(provider.findFeatureValue("y", scratch), nullptr);
}

TEST(FeatureProviderTest, FindingFallsBackToValuesMadeOnRequest) {
    const MadeOnRequest provider;
    EXPECT_EQ(provider.heldFeatureValue("n"), nullptr);
    std::optional<FeatureValue> scratch;
    const FeatureValue* n = provider.findFeatureValue("n", scratch);
    ASSERT_TRUE(scratch);
    EXPECT_EQ(n, &*scratch);
    EXPECT_EQ(n->int64Value(), 7);
    // This miss assigns an empty optional to scratch, so n no longer points to a value from here
    // on.
    EXPECT_EQ(provider.findFeatureValue("m", scratch), nullptr);
}

TEST(FeatureProviderTest, AMultiArrayValueIsTheProvidersOwnArrayAndNothingElse) {
    const MultiArray array({1}, MultiArrayDataType::int32);
    const DictionaryFeatureProvider held({{"token_id", array}, {"count", FeatureValue::fromInt64(3)}});
    ASSERT_TRUE(held.multiArrayValue("token_id"));
    // Although the optional is a new object, the array in it is the one the test made.
    EXPECT_TRUE(held.multiArrayValue("token_id")->isSameArray(array));
    EXPECT_FALSE(held.multiArrayValue("count"));
    EXPECT_FALSE(held.multiArrayValue("token_prob"));
    // A value made on request that is not an array.
    EXPECT_FALSE(MadeOnRequest().multiArrayValue("n"));
}

}  // namespace
}  // namespace platform::ml

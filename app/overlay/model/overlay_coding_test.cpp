#include "app/overlay/model/overlay_coding.h"

#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "app/overlay/model/overlay_types.h"

namespace velmar {
namespace {

using nlohmann::json;

TEST(OverlayPlacementCoding, RawValuesAndVertical) {
    EXPECT_EQ(fromRaw<OverlayPlacement>("leftCenter"), OverlayPlacement::leftCenter);
    EXPECT_EQ(fromRaw<OverlayPlacement>("LeftCenter"), std::nullopt);
    EXPECT_EQ(fromRaw<OverlayPlacement>("leftcenter"), std::nullopt);
    EXPECT_TRUE(isVertical(OverlayPlacement::leftCenter));
    EXPECT_TRUE(isVertical(OverlayPlacement::rightCenter));
    EXPECT_FALSE(isVertical(OverlayPlacement::topCenter));
    EXPECT_FALSE(isVertical(OverlayPlacement::bottomCenter));
}

TEST(OverlayPlacementCoding, EncodesAsItsRawValueAndBack) {
    for (OverlayPlacement placement : allCases<OverlayPlacement>()) {
        json encoded = placement;
        ASSERT_TRUE(encoded.is_string());
        EXPECT_EQ(encoded.get<std::string>(), rawValue(placement));
        EXPECT_EQ(encoded.get<OverlayPlacement>(), placement);
    }
}

TEST(OverlayPlacementCoding, OtherValuesFail) {
    for (const json& stored : {json("BottomCenter"), json(""), json("middle"), json(0), json(nullptr),
                               json::object({{"placement", "topCenter"}})}) {
        EXPECT_THROW(stored.get<OverlayPlacement>(), json::exception) << stored.dump();
    }
}

TEST(OverlayStyleCoding, WritesAllFiveKeys) {
    const OverlayStyle style{0.3, 0.6, 0.4, false, true};
    const json encoded = style;
    EXPECT_EQ(encoded, (json{{"opacity", 0.3}, {"blur", 0.6}, {"tint", 0.4}, {"idleLine", false}, {"notch", true}}));
}

TEST(OverlayStyleCoding, RoundTripDropsOnlyTheTint) {
    const OverlayStyle style{0.3, 0.6, 0.4, false, true};
    const OverlayStyle decoded = json(style).get<OverlayStyle>();
    EXPECT_EQ(decoded, (OverlayStyle{0.3, 0.6, 0, false, true}));
}

struct StyleCase {
    const char* name;
    json stored;
    OverlayStyle expected;
};

class OverlayStyleDecoding : public ::testing::TestWithParam<StyleCase> {};

TEST_P(OverlayStyleDecoding, Decodes) {
    EXPECT_EQ(GetParam().stored.get<OverlayStyle>(), GetParam().expected);
}

const double nan = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, OverlayStyleDecoding,
    ::testing::Values(
        StyleCase{"empty", json::object(), {0.11, 0.97, 0, true, true}},
        StyleCase{"clamped", {{"opacity", 1.5}, {"blur", -2}}, {1, 0, 0, true, true}},
        StyleCase{"tintIgnored", {{"tint", 0.5}}, {0.11, 0.97, 0, true, true}},
        StyleCase{"notANumberIsZero", {{"opacity", nan}, {"blur", nan}}, {0, 0, 0, true, true}},
        StyleCase{"integers", {{"opacity", 1}, {"blur", 0}}, {1, 0, 0, true, true}},
        StyleCase{"nullIsMissing", {{"opacity", nullptr}, {"idleLine", nullptr}}, {0.11, 0.97, 0, true, true}},
        StyleCase{"flags", {{"idleLine", false}, {"notch", false}}, {0.11, 0.97, 0, false, false}},
        // Only the exact key texts count; anything else is not read.
        StyleCase{"otherKeysIgnored", {{"Opacity", 0.5}, {"NOTCH", false}, {"extra", "x"}},
                  {0.11, 0.97, 0, true, true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OverlayStyleCoding, WrongTypesFail) {
    for (const json& stored : {json{{"tint", "0.5"}}, json{{"opacity", "0.5"}}, json{{"blur", true}},
                               json{{"idleLine", 1}}, json{{"notch", "true"}}, json::array(), json("style")}) {
        EXPECT_THROW(stored.get<OverlayStyle>(), json::exception) << stored.dump();
    }
}

TEST(OverlayToastEquality, AllSevenFieldsCount) {
    const OverlayToast base{"🎤", "Hotovo", std::nullopt, std::string("Vložit"), std::nullopt, false, false};
    EXPECT_EQ(base, base);
    OverlayToast sticky = base;
    sticky.sticky = true;
    EXPECT_NE(base, sticky);
    OverlayToast withSubtitle = base;
    withSubtitle.subtitle = "";
    EXPECT_NE(base, withSubtitle);  // an empty subtitle is not an absent one
    OverlayToast noPrimary = base;
    noPrimary.primary.reset();
    EXPECT_NE(base, noPrimary);
}

}  // namespace
}  // namespace velmar

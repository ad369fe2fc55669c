/*
 * Pins the stroke scale for a table of weights and the resource path behind a symbol name, and
 * checks that three symbols exist as resources.
 */
#include "app/overlay/view/symbols.h"

#include <QFile>

#include <gtest/gtest.h>

namespace velmar {
namespace {

TEST(SymbolsTest, StrokesWidenWithTheWeight) {
    // Each 100 of weight is worth 0.15 around 1.0 at 400; 0 expects the value of 100, and 1000
    // that of 900.
    const std::pair<int, double> cases[] = {
        {400, 1.0}, {500, 1.15}, {600, 1.3}, {700, 1.45}, {900, 1.75}, {300, 0.85}, {0, 0.55}, {1000, 1.75},
    };
    for (const auto& [weight, scale] : cases) EXPECT_DOUBLE_EQ(symbolStrokeScale(weight), scale) << weight;
}

TEST(SymbolsTest, NamedSymbolsAreResourcesOfTheModule) {
    EXPECT_EQ(symbolSource("xmark"), ":/qt/qml/Velmar/Overlay/symbols/xmark.svg");
    EXPECT_EQ(symbolSource(""), "");
    for (const char* name : {"checkmark", "xmark", "chevron.right"})
        EXPECT_TRUE(QFile::exists(symbolSource(name))) << name;
}

}  // namespace
}  // namespace velmar

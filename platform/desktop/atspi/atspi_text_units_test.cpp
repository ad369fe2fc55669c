#include "platform/desktop/atspi/atspi_text_units.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(AtspiTextUnits, QtCountsUtf16UnitsOthersCharacters) {
    const struct {
        const char* toolkit;
        bool utf16;
    } cases[] = {{"Qt", true}, {"QT", true}, {"qt5", true}, {"GAIL", false}, {"gtk", false}, {"VCL", false}, {"", false}};
    for (const auto& c : cases) EXPECT_EQ(AtspiTextUnits::forToolkit(c.toolkit).utf16Offsets, c.utf16) << c.toolkit;
}

TEST(AtspiTextUnits, OffsetsConvertAcrossSurrogatePairs) {
    const std::u16string text = u"a😀ž🐎b";  // units: a 0, 😀 1-2, ž 3, 🐎 4-5, b 6
    const AtspiTextUnits characters{false};
    const AtspiTextUnits qt{true};
    const struct {
        std::int64_t characterOffset;
        std::int64_t units;
    } cases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 4}, {4, 6}, {5, 7}, {9, 7}};
    for (const auto& c : cases) {
        EXPECT_EQ(characters.toUtf16(text, c.characterOffset), c.units) << c.characterOffset;
        EXPECT_EQ(characters.fromUtf16(text, c.units), std::min<std::int64_t>(c.characterOffset, 5)) << c.units;
        EXPECT_EQ(qt.toUtf16(text, c.units), c.units);
        EXPECT_EQ(qt.fromUtf16(text, c.units), c.units);
    }
    EXPECT_EQ(qt.toUtf16(text, 20), 7);
}

TEST(AtspiTextUnits, InsertLengthIsBytesOutsideQt) {
    const std::string inserted = "žluťoučký 🐎";  // 11 characters, 12 UTF-16 units, 18 bytes
    EXPECT_EQ(AtspiTextUnits{false}.insertLength(inserted), 18);
    EXPECT_EQ(AtspiTextUnits{true}.insertLength(inserted), 12);
    EXPECT_EQ(AtspiTextUnits{false}.offsetLength(inserted), 11);
    EXPECT_EQ(AtspiTextUnits{true}.offsetLength(inserted), 12);
}

}  // namespace
}  // namespace platform

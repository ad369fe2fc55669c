/*
 * Checks the mark's frame and letter, the lookup of its image in different bundles, and the pixels
 * of the shipped image.
 */
#include "app/overlay/view/brand_mark.h"

#include <QImage>

#include <gtest/gtest.h>

#include "app/workspace/design/shared_images.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

TEST(BrandMarkTest, FrameIsWiderThanHighAndTheLetterIsTheCapitalInitial) {
    // 12 x 1.12 is 13.44. QSizeF compares with a tolerance, so floating-point rounding does not
    // matter.
    EXPECT_EQ(brandMarkFrame(12), QSizeF(13.44, 12));
    EXPECT_EQ(brandMarkFrame(9), QSizeF(10.08, 9));
    EXPECT_EQ(brandMarkInitial(), "V");
}

TEST(BrandMarkTest, ImageComesFromTheBundleWhenItDecodes) {
    testsupport::TempDir empty;
    testsupport::TempDir broken;
    // Present under the right name but not decodable, so the path must come back empty just as for
    // a missing file.
    testsupport::writeFile(broken.path() / "velmar-d.png", "not a picture");
    const ResourceBundle shipped(CoreResources::bundle().searchPaths());

    const QString found = brandMarkImagePath(shipped);
    EXPECT_TRUE(found.endsWith("/velmar-d.png")) << found.toStdString();
    EXPECT_EQ(brandMarkImagePath(ResourceBundle({empty.path()})), "");
    EXPECT_EQ(brandMarkImagePath(ResourceBundle({broken.path()})), "");
    // A bundle with no search paths at all is also a plain miss.
    EXPECT_EQ(brandMarkImagePath(ResourceBundle({})), "");
    // The process-wide lookup finds the shipped mark.
    EXPECT_EQ(sharedBrandMarkImagePath(), found);
}

TEST(BrandMarkTest, ShippedMarkIsATemplateImage) {
    // A template's shape lies in its alpha, since the tint supplies the colour.
    const QImage mark = sharedImage(sharedBrandMarkImagePath());
    ASSERT_FALSE(mark.isNull());
    EXPECT_TRUE(mark.hasAlphaChannel());
    int opaque = 0, clear = 0;
    for (int y = 0; y < mark.height(); ++y) {
        for (int x = 0; x < mark.width(); ++x) {
            const int alpha = qAlpha(mark.pixel(x, y));
            // The comparison adds 1 or 0; partly transparent edge pixels count for neither side.
            opaque += alpha == 255;
            clear += alpha == 0;
        }
    }
    // More than a tenth of the pixels must be solid and more than a tenth clear, which rules out a
    // filled rectangle and a nearly blank picture.
    EXPECT_GT(opaque, mark.width() * mark.height() / 10);
    EXPECT_GT(clear, mark.width() * mark.height() / 10);
}

}  // namespace
}  // namespace velmar

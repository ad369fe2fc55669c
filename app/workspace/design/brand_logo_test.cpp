/*
 * Checks the logo's measures against worked numbers, and the order in which image candidates are
 * tried. The image test sets the shipped core resources, an empty folder and a folder with an
 * undecodable logo against a real picture standing for the application's copy.
 */
#include "app/workspace/design/brand_logo.h"

#include <QImage>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

struct LayoutCase {
    double size;
    bool compact;
    QSizeF frame;
    double fontSize;
    double letterSpacing;
};

TEST(BrandLogoTest, LayoutFramesTheLogoByItsSize) {
    const LayoutCase cases[] = {
        {20, false, {104, 32}, 20, -1},
        {20, true, {37, 20}, 17.2, -1},
        {9.2, false, {47.84, 14.72}, 9.2, -0.46},
        {8, true, {14.8, 8}, 6.88, -0.4},
    };
    for (const LayoutCase& c : cases) {
        const BrandLogoLayout layout = brandLogoLayout(c.size, c.compact);
        // QSizeF compares with a small tolerance, so products such as 9.2 * 5.2 need not match to
        // the last bit.
        EXPECT_EQ(layout.frame, c.frame) << c.size << c.compact;
        EXPECT_DOUBLE_EQ(layout.fontSize, c.fontSize) << c.size << c.compact;
        EXPECT_DOUBLE_EQ(layout.letterSpacing, c.letterSpacing) << c.size << c.compact;
    }
}

class BrandLogoImageTest : public ::testing::Test {
protected:
    BrandLogoImageTest() {
        QImage picture(52, 16, QImage::Format_ARGB32);
        picture.fill(Qt::black);
        appLogo = QString::fromStdString((app.path() / "logo.png").string());
        EXPECT_TRUE(picture.save(appLogo));
        // The right name with the wrong content: the file is found but does not decode, so the
        // search must go on.
        testsupport::writeFile(broken.path() / "velmar-logo.png", "not a picture");
    }

    testsupport::TempDir empty;
    testsupport::TempDir broken;
    testsupport::TempDir app;
    QString appLogo;
    // Built from the process-wide bundle's search paths, so it looks where that bundle looks.
    const ResourceBundle shipped{CoreResources::bundle().searchPaths()};
};

TEST_F(BrandLogoImageTest, CoreResourceFirstThenTheApplicationsOwn) {
    const QString core = brandLogoImagePath(shipped, appLogo);
    EXPECT_TRUE(core.endsWith("/velmar-logo.png")) << core.toStdString();
    EXPECT_NE(core, appLogo);
    EXPECT_EQ(brandLogoImagePath(ResourceBundle({empty.path()}), appLogo), appLogo);
    EXPECT_EQ(brandLogoImagePath(ResourceBundle({broken.path()}), appLogo), appLogo);
    EXPECT_EQ(brandLogoImagePath(ResourceBundle({broken.path()}), ":/velmar/absent.png"), "");
    EXPECT_EQ(brandLogoImagePath(ResourceBundle({empty.path()}), ""), "");
    // The shared lookup has another fallback than `appLogo`, but the core image wins first, so the
    // paths agree.
    EXPECT_EQ(sharedBrandLogoImagePath(), core);
}

}  // namespace
}  // namespace velmar

/*
 * Checks what the image functions promise their callers: sources in several spellings resolve to
 * one path, a raster file is decoded once and then shared, and a vector file is rendered at the
 * size and stroke width asked for. Each test that reads a file writes its own into a temporary
 * directory, so no image from the resources is needed.
 */
#include "app/workspace/design/shared_images.h"

#include <QImage>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

TEST(SharedImagesTest, SourcesBecomeFilePaths) {
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/share/a.png", "/usr/share/a.png"},
        {":/velmar/velmar-logo.png", ":/velmar/velmar-logo.png"},
        {"qrc:/qt/qml/Velmar/Design/symbols/xmark.svg", ":/qt/qml/Velmar/Design/symbols/xmark.svg"},
        {"file:///tmp/a%20b.png", "/tmp/a b.png"},
        {"", ""},
    };
    for (const auto& [source, path] : cases) EXPECT_EQ(imageFilePath(source), path) << source;
    EXPECT_TRUE(isVectorImage("qrc:/symbols/xmark.svg"));
    // The suffix is matched whatever its case.
    EXPECT_TRUE(isVectorImage("/a/b.SVG"));
    EXPECT_FALSE(isVectorImage("/a/b.png"));
}

TEST(SharedImagesTest, RasterImageIsDecodedOnceAndShared) {
    testsupport::TempDir dir;
    const QString path = QString::fromStdString((dir.path() / "a.png").string());
    // Width and height differ, so swapped sides would show.
    QImage picture(6, 4, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(path));

    const QImage first = sharedImage(path);
    ASSERT_EQ(first.size(), QSize(6, 4));
    // Equal cache keys mean both QImages share the same pixel data, so the "file:" spelling must
    // reach the image decoded for the plain path.
    EXPECT_EQ(sharedImage("file://" + path).cacheKey(), first.cacheKey());
    EXPECT_EQ(naturalImageSize(path), QSize(6, 4));
    // Once decoded, a change of the file no longer matters.
    ASSERT_TRUE(QImage(2, 2, QImage::Format_ARGB32).save(path));
    EXPECT_EQ(sharedImage(path).cacheKey(), first.cacheKey());
    EXPECT_TRUE(sharedImage(QString::fromStdString((dir.path() / "none.png").string())).isNull());
}

TEST(SharedImagesTest, VectorImageIsRenderedAtTheSizeAsked) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.path() / "dot.svg",
                           R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="20" viewBox="0 0 10 20">)"
                           R"(<rect x="0" y="0" width="10" height="20" fill="#fff"/></svg>)");
    const QString path = QString::fromStdString((dir.path() / "dot.svg").string());
    EXPECT_EQ(naturalImageSize(path), QSize(10, 20));
    const QImage big = imageAt(path, {30, 60});
    EXPECT_EQ(big.size(), QSize(30, 60));
    // Row 59 is the last of 60: a drawing left at its natural 10 by 20 would not reach it.
    EXPECT_EQ(qAlpha(big.pixel(15, 59)), 255);
}

TEST(SharedImagesTest, VectorStrokesWidenByTheScaleAsked) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.path() / "bar.svg",
                           R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20" viewBox="0 0 20 20">)"
                           R"(<path d="M10 2 L10 18" stroke="#fff" stroke-width="2" fill="none"/></svg>)");
    const QString path = QString::fromStdString((dir.path() / "bar.svg").string());
    // Counts the fully opaque pixels across row 10. The stroke is centred on x = 10, so width 2
    // covers 9 to 11 (two columns), scale 2 covers 8 to 12 (four) and scale 3 covers 7 to 13
    // (six). The edges fall on whole pixels, so no half-covered column blurs the count.
    const auto opaqueColumns = [&](double scale) {
        const QImage image = imageAt(path, {20, 20}, scale);
        int columns = 0;
        for (int x = 0; x < image.width(); ++x) columns += qAlpha(image.pixel(x, 10)) == 255;
        return columns;
    };
    EXPECT_EQ(opaqueColumns(1), 2);
    EXPECT_EQ(opaqueColumns(2), 4);
    EXPECT_EQ(opaqueColumns(3), 6);
}

}  // namespace
}  // namespace velmar

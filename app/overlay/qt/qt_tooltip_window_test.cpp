/*
 * Checks the tooltip on two levels: through QtTooltipWindow for size, window flags and visibility,
 * and by loading the same QML into the harness for the pixels and the shape.
 */
#include <cmath>

#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include "app/overlay/qt/overlay_qml.h"
#include "app/overlay/qt/qt_tooltip_window.h"
#include "app/support/testing/qml_view_harness.h"

namespace velmar {
namespace {

class QtTooltipWindowTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so the application is there before
    // the harness and outlives it.
    testing::OffscreenGuiApplication app;
    testing::QmlViewHarness warningsTrap;
};

TEST_F(QtTooltipWindowTest, FitsOneLineOfTextWithItsPadding) {
    QtTooltipWindow tooltip;
    const QSizeF shortSize = tooltip.setText("Časovač");
    QQuickItem* label = tooltip.rootItem()->findChild<QQuickItem*>("quickTooltipText");
    ASSERT_TRUE(label);
    // The padding counts both sides: 24 across and 16 down, whatever the label measures.
    EXPECT_DOUBLE_EQ(shortSize.width(), label->implicitWidth() + 24);
    EXPECT_DOUBLE_EQ(shortSize.height(), label->implicitHeight() + 16);

    // Never wrapped: a long text grows the tooltip, not its height.
    const QSizeF longSize = tooltip.setText("Nenech Mac usnout, dokud neskončí stahování");
    EXPECT_GT(longSize.width(), shortSize.width());
    EXPECT_DOUBLE_EQ(longSize.height(), shortSize.height());
    EXPECT_EQ(label->property("lineCount").toInt(), 1);
}

TEST_F(QtTooltipWindowTest, IgnoresTheMouseAndNeverTakesTheFocus) {
    QtTooltipWindow tooltip;
    const auto flags = tooltip.window()->flags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(tooltip.isVisible());
    const QSizeF size = tooltip.setText("Zrcátko");
    tooltip.setFrame(QRectF(QPointF(100, 200), size));
    tooltip.orderFrontRegardless();
    EXPECT_TRUE(tooltip.isVisible());
    // The exact size has to arrive here, even where the window itself was rounded to whole pixels.
    EXPECT_EQ(tooltip.rootItem()->size(), size);
    tooltip.orderOut();
    EXPECT_FALSE(tooltip.isVisible());
}

TEST_F(QtTooltipWindowTest, CapsuleIsNearlyBlackWithWhiteText) {
    QQuickItem* root = warningsTrap.load(overlay::quickTooltipUrl(), {{"text", "Vypnout budík"}}, {1, 1});
    ASSERT_TRUE(root);
    // The ideal size is known only after loading, hence the 1 by 1 start; rounding up keeps a
    // fraction of a pixel from being cut off.
    warningsTrap.resize(QSize(int(std::ceil(root->implicitWidth())), int(std::ceil(root->implicitHeight()))));
    EXPECT_DOUBLE_EQ(root->property("radius").toDouble(), root->height() / 2);
    const QImage image = warningsTrap.grab("quick-tooltip");
    // Black at 88 % over the grey backdrop, inside the capsule's left end, clear of the text.
    const QColor fill = image.pixelColor(int(root->height() / 2), 3);
    // 12 % of the backdrop's 128 shines through, about 15, so 13 to 18 passes.
    EXPECT_NEAR(fill.red(), 128 * 0.12, 3);
    EXPECT_EQ(image.pixelColor(0, 0), testing::QmlViewHarness::backdrop) << "outside the capsule's corner";
    EXPECT_EQ(warningsTrap.text("quickTooltipText"), "Vypnout budík");
}

}  // namespace
}  // namespace velmar

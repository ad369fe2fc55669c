// The design system's button with a symbol beside its label and a busy state: where the symbol
// and the spinner sit, that they draw in the label's colour, and that a busy button never fires.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "app/support/testing/colour_checks.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/workspace/design/design_qml_objects.h"
#include "app/workspace/design/design_qml_types.h"
#include "app/workspace/design/palette.h"

namespace velmar {
namespace {

using testing::QmlViewHarness;

// Loads the button from its QML file into an offscreen view. Reduced motion is set on the shared
// design settings, which outlive a test, so the destructor has to switch it off again or later
// tests in the process would inherit it.
class TavrinButtonViewTest : public ::testing::Test {
protected:
    TavrinButtonViewTest() { DesignSettings::shared().setReduceMotion(true); }
    ~TavrinButtonViewTest() override { DesignSettings::shared().setReduceMotion(false); }

    // The view is 200 by 40, the numbers the tests use for centring and clicking. Settling comes
    // before returning, so positions read afterwards are those of the finished layout.
    QQuickItem* load(const QVariantMap& properties) {
        QQuickItem* button = harness.load(design::designComponentUrl("TavrinButton.qml"), properties, {200, 40});
        harness.settle();
        return button;
    }
    // Declared before the harness, so the application exists before any window is made and is
    // destroyed after it.
    testing::OffscreenGuiApplication app;
    QmlViewHarness harness;
};

TEST_F(TavrinButtonViewTest, TheSymbolSitsBeforeOrAfterTheLabelInInkInsideTheButton) {
    struct Case {
        const char* name;
        bool trailing;
    };
    for (const Case c : {Case{"leading", false}, Case{"trailing", true}}) {
        SCOPED_TRACE(c.name);
        QQuickItem* button = load({{"text", "Další"}, {"primary", true}, {"symbol", "arrow.right"},
                                   {"symbolTrailing", c.trailing}, {"symbolSize", 12}, {"symbolWeight", QFont::DemiBold},
                                   {"spacing", 8}});
        ASSERT_TRUE(button);
        ASSERT_TRUE(harness.shown("tavrinButtonSymbol"));
        EXPECT_FALSE(harness.shown("tavrinButtonSpinner"));
        const QRectF symbol = harness.geometry("tavrinButtonSymbol");
        const QRectF label = harness.geometry("tavrinButtonLabel");
        // Matches the symbolSize of 12 given above.
        EXPECT_EQ(symbol.size(), QSizeF(12, 12));
        // Apart by the spacing, on the side asked for, centred on one line.
        EXPECT_DOUBLE_EQ(c.trailing ? symbol.left() - label.right() : label.left() - symbol.right(), 8);
        EXPECT_NEAR(symbol.center().y(), label.center().y(), 0.5);
        // The button is as wide as both with the padding on either side, and holds them.
        EXPECT_DOUBLE_EQ(button->implicitWidth(), label.width() + 8 + 12 + 2 * 14);
        // Rebuilds where the button stands in the 200 by 40 view: centred, so a face 100 wide
        // would start at x = 50. The symbol's and label's positions can then be held against it.
        const QRectF face(0, 0, button->implicitWidth(), button->implicitHeight());
        const QRectF placed = face.translated((200 - face.width()) / 2, (40 - face.height()) / 2);
        EXPECT_TRUE(placed.contains(symbol.united(label))) << "inside its face";
        const QImage image = harness.grab(std::string("design-button-symbol-") + c.name);
        // A contrast ratio of 1 means equal luminance, so the darkest pixel within the symbol must
        // nearly match the ink; the margin leaves room for softened edges.
        EXPECT_LT(testing::contrastRatio(testing::darkestPixel(image, symbol), Palette::ink()), 1.3)
            << "the arrow is drawn in ink";
    }
}

TEST_F(TavrinButtonViewTest, ABusyButtonSpinsInTheLeadingPlaceAndDoesNotFire) {
    struct Case {
        const char* name;
        bool trailing;
        bool symbolWhileBusy;
    };
    // The spinner replaces a leading symbol but leaves a trailing one in place, hence the
    // differing expectations.
    for (const Case c : {Case{"leading", false, false}, Case{"trailing", true, true}}) {
        SCOPED_TRACE(c.name);
        QQuickItem* button =
            load({{"text", "Přihlásit"}, {"primary", true}, {"symbol", "checkmark"}, {"symbolTrailing", c.trailing},
                  {"busy", true}});
        ASSERT_TRUE(button);
        // The button is held as a plain QQuickItem, which has no clicked member in C++, so the
        // signal is looked up by its text. The spy must exist before the first press to count it.
        QSignalSpy clicked(button, SIGNAL(clicked()));
        ASSERT_TRUE(harness.shown("tavrinButtonSpinner"));
        EXPECT_EQ(harness.shown("tavrinButtonSymbol"), c.symbolWhileBusy) << "the spinner takes the leading place";
        const QRectF spinner = harness.geometry("tavrinButtonSpinner");
        const QRectF label = harness.geometry("tavrinButtonLabel");
        // No spacing was passed in this test, so this is the gap the button uses by itself.
        EXPECT_DOUBLE_EQ(label.left() - spinner.right(), 6);
        EXPECT_NEAR(spinner.center().y(), label.center().y(), 0.5);
        harness.grab(std::string("design-button-busy-") + c.name);

        // The middle of the 200 by 40 view, where the centred button lies.
        QTest::mouseClick(harness.window(), Qt::LeftButton, {}, QPoint(100, 20));
        // Calls the button's function directly, past the pointer handling, so the busy state has
        // to be checked there as well and not just in the mouse area.
        QMetaObject::invokeMethod(button, "fire");
        harness.settle();
        EXPECT_EQ(clicked.count(), 0) << "busy: neither the pointer nor an assistive press fires it";

        // The same button and spy go on: a final count of 1 shows both that the button works again
        // and that the presses made while busy were dropped, not kept for later.
        button->setProperty("busy", false);
        harness.settle();
        EXPECT_FALSE(harness.shown("tavrinButtonSpinner"));
        EXPECT_TRUE(harness.shown("tavrinButtonSymbol"));
        QTest::mouseClick(harness.window(), Qt::LeftButton, {}, QPoint(101, 20));
        harness.settle();
        EXPECT_EQ(clicked.count(), 1);
    }
}

TEST_F(TavrinButtonViewTest, ThePartsAreNamedAfterTheButton) {
    // The given objectName replaces the "tavrinButton" prefix seen in the other tests. The symbol
    // is trailing so that it stays visible beside the spinner; a leading one would be hidden while
    // busy.
    ASSERT_TRUE(load({{"objectName", "verifyButton"}, {"text", "Přihlásit"}, {"busy", true}, {"symbol", "checkmark"},
                      {"symbolTrailing", true}}));
    EXPECT_TRUE(harness.shown("verifyButtonSpinner"));
    EXPECT_TRUE(harness.shown("verifyButtonSymbol"));
    EXPECT_EQ(harness.text("verifyButtonLabel"), QString::fromUtf8("Přihlásit"));
    // Asks just that the item exists under this name, not that it is visible.
    EXPECT_TRUE(harness.find("verifyButtonFill"));
}

}  // namespace
}  // namespace velmar

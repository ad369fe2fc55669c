// The provider's sign-in button in each browser sign-in state: its icon slot, title, fill under
// the pointer, dimming, clicks, accessible name and width, and the mark's fallback letter.
#include <fstream>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/settings/settings_qml_types.h"
#include "app/settings/testing/view_probes.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/workspace/design/design_qml_objects.h"

namespace velmar::settings {
namespace {

using velmar::testing::QmlViewHarness;

const QRgb kWhite = qRgb(255, 255, 255);
// Built through QColor::fromRgbF like any fractional colour, so it is rounded to eight bits by the
// same route as the value fill() reads; a hand-written integer could differ by one step and fail
// the exact comparison.
const QRgb kHoverGrey = QColor::fromRgbF(0.97, 0.97, 0.97).rgb();

class ProviderSignInButtonViewTest : public ::testing::Test {
protected:
    // Registers the QML types before any load, since ButtonPage.qml imports them. Reduced motion
    // is set on a shared object rather than on this fixture, so the destructor has to switch it
    // off again for the tests that follow.
    ProviderSignInButtonViewTest() {
        registerSettingsQmlTypes();
        DesignSettings::shared().setReduceMotion(true);
        // The button in a column of the page's width, counting its actions.
        std::ofstream(dir.filePath("ButtonPage.qml").toStdString()) << R"(
import QtQuick
import Velmar.Design as Design
import Velmar.Settings
Rectangle {
    id: page
    property string oauthState: "idle"
    property bool disabled: false
    property bool markDecoded: true
    property int actions: 0
    color: Design.Palette.canvas
    Column {
        objectName: "container"
        x: 20
        y: 20
        width: page.width - 40
        ProviderSignInButton {
            objectName: "button"
            provider: "google"
            oauthState: page.oauthState
            disabled: page.disabled
            onAction: page.actions += 1
        }
    }
    ProviderMark {
        objectName: "fallbackMark"
        x: 20
        y: 80
        width: 20
        height: 20
        decoded: page.markDecoded
    }
}
)";
    }
    ~ProviderSignInButtonViewTest() override { DesignSettings::shared().setReduceMotion(false); }

    // Loads ButtonPage.qml with the given properties overriding the page's defaults, so a test
    // names only what it changes. A failed load returns null without settling; callers assert on
    // it because the helpers below use the found items unchecked. Items fetched from an earlier
    // load must be looked up again afterwards.
    QQuickItem* load(const QVariantMap& properties = {}, QSize size = {440, 120}) {
        QQuickItem* root = harness.load(QUrl::fromLocalFile(dir.filePath("ButtonPage.qml")), properties, size);
        if (root) harness.settle();
        return root;
    }
    QQuickItem* item(const char* name) { return harness.find(QString::fromUtf8(name)); }
    // In 8-bit sRGB, as drawn.
    QRgb fill() { return item("providerButtonFill")->property("color").value<QColor>().rgb(); }
    // The counter lives on the page root, so a fresh load starts again at 0 and each table row can
    // expect its own absolute count.
    int actions() { return harness.root()->property("actions").toInt(); }
    void hover() {
        QQuickItem* button = item("button");
        // From outside the button: each loaded view is a new window the pointer must enter.
        QTest::mouseMove(harness.window(), QPoint(2, 2));
        harness.settle();
        // Aims at the button's centre in scene coordinates, so it hits whatever width the column
        // gave the button.
        QTest::mouseMove(harness.window(), button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
        harness.settle();
    }
    void click() { settingstest::clickItem(harness, item("button")); }

    // Destruction runs in reverse: the harness goes first, then the application its window needs,
    // then the directory with the loaded QML file.
    QTemporaryDir dir;
    velmar::testing::OffscreenGuiApplication app;
    QmlViewHarness harness;
};

// Runs each state through one sequence: load, check at rest, hover, click. In the "opening" row
// the spinner shows but the button stays enabled, so a click still counts 1; in "exchanging" the
// disabled flag goes with opacity 0.6, a fill that stays white and 0 actions.
TEST_F(ProviderSignInButtonViewTest, EachStateHasItsIconTitleAndReaction) {
    const struct {
        const char* name;
        const char* state;
        bool disabled;
        const char* title;
        bool spinner;
        double opacity;
        QRgb hoverFill;
        int actionsPerClick;
    } cases[] = {
        {"idle", "idle", false, "Pokračovat přes Google", false, 1.0, kHoverGrey, 1},
        {"opening", "opening", false, "Otevírám Google…", true, 1.0, kHoverGrey, 1},
        // Dimmed and deaf to clicks, and no hover fill under the pointer.
        {"exchanging", "exchanging", true, "Přihlašuji…", true, 0.6, kWhite, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(load({{"oauthState", c.state}, {"disabled", c.disabled}}));
        const QString title = QString::fromUtf8(c.title);
        EXPECT_EQ(harness.text("providerTitle"), title);
        EXPECT_EQ(QmlViewHarness::accessibleName(item("button")), title);
        EXPECT_EQ(harness.shown("providerSpinner"), c.spinner);
        // Spinner and mark share the icon's role: exactly one of them is expected in every state.
        EXPECT_EQ(harness.shown("providerMark"), !c.spinner);
        EXPECT_DOUBLE_EQ(item("button")->opacity(), c.opacity);
        // The resting fill has to be read and grabbed before hover(), which leaves the pointer on
        // the button.
        EXPECT_EQ(fill(), kWhite);
        harness.grab(std::string("provider_sign_in_button_") + c.name);
        hover();
        EXPECT_EQ(fill(), c.hoverFill);
        if (!c.disabled) harness.grab(std::string("provider_sign_in_button_") + c.name + "_hovered");
        click();
        EXPECT_EQ(actions(), c.actionsPerClick);
    }
}

TEST_F(ProviderSignInButtonViewTest, TheMarkIsAnImageNeverReadOut) {
    ASSERT_TRUE(load());
    QQuickItem* image = item("providerMarkImage");
    // Asserted rather than expected, because the pixel count below means nothing if the letter is
    // drawn instead of the image.
    ASSERT_TRUE(image->property("decoded").toBool());
    EXPECT_TRUE(image->isVisible());
    EXPECT_FALSE(item("providerMarkLetter")->isVisible());
    EXPECT_EQ(settingstest::accessibleProperty(image, "ignored"), QVariant(true));
    EXPECT_EQ(harness.geometry("providerIconSlot").size(), QSizeF(20, 20));
    // The mark is drawn: the slot holds the four colours, not the page's canvas.
    const QImage shot = harness.grab("provider_sign_in_button_mark");
    // The slot's coordinates index the grabbed image directly, which holds as long as one scene
    // unit is one image pixel.
    const QRectF slot = harness.geometry("providerIconSlot");
    int coloured = 0;
    for (int y = int(slot.top()); y < int(slot.bottom()); ++y)
        for (int x = int(slot.left()); x < int(slot.right()); ++x) {
            const QColor pixel = shot.pixelColor(x, y);
            // Saturation runs from 0 to 255 and is 0 for white and greys. A blue of (0.26, 0.52,
            // 0.96) gives about 0.70 / 0.96 × 255 = 186 and counts, while pale edge pixels do not.
            if (pixel.saturation() > 120) ++coloured;
        }
    // The slot has 20 × 20 = 400 pixels, so the threshold asks for a little over 15 % of strong
    // colour and leaves room for the gaps in the mark and its smoothed edges.
    EXPECT_GT(coloured, 60);
}

TEST_F(ProviderSignInButtonViewTest, AnUndecodableMarkShowsTheBlueLetterInTheSameSlot) {
    ASSERT_TRUE(load({{"markDecoded", false}}));
    QQuickItem* mark = item("fallbackMark");
    EXPECT_EQ(mark->size(), QSizeF(20, 20));
    // Searched below fallbackMark, not through the whole page: the button contains a mark of its
    // own with the same object names.
    EXPECT_FALSE(item("fallbackMark")->findChild<QQuickItem*>("providerMarkImage")->isVisible());
    QQuickItem* letter = mark->findChild<QQuickItem*>("providerMarkLetter");
    ASSERT_TRUE(letter);
    EXPECT_TRUE(letter->isVisible());
    EXPECT_EQ(letter->property("text").toString(), "G");
    EXPECT_EQ(letter->property("color").value<QColor>().rgb(), QColor::fromRgbF(0.26, 0.52, 0.96).rgb());
    EXPECT_EQ(letter->property("font").value<QFont>().pixelSize(), 15);
    EXPECT_TRUE(letter->property("font").value<QFont>().bold());
    const QRectF box = harness.geometry("fallbackMark");
    // Brings the letter's own rectangle into the root's coordinates so that it can be compared
    // with the mark's box.
    const QRectF drawn = letter->mapRectToItem(harness.root(), letter->boundingRect());
    // Two units of slack on each side turn the 20 × 20 box at (20, 80) into one from (18, 78) to
    // (42, 102), since a text item's line box may be taller than its glyph.
    EXPECT_TRUE(box.adjusted(-2, -2, 2, 2).contains(drawn)) << drawn.width() << "x" << drawn.height();
    harness.grab("provider_mark_fallback");
}

// The column is 40 narrower than the window: 600 leaves 560, which the button caps at 360, and 300
// leaves 260, which it fills.
TEST_F(ProviderSignInButtonViewTest, AtMost360WideWithIconAndTitleAtTheLeadingEdge) {
    const struct {
        int window;
        double width;
    } cases[] = {
        {600, 360},  // a wider container: 360
        {300, 260},  // a narrower one: its width
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        ASSERT_TRUE(load({}, QSize(c.window, 120)));
        settingstest::layOut(harness);
        const QRectF button = harness.geometry("button");
        EXPECT_DOUBLE_EQ(button.width(), c.width);
        EXPECT_GE(button.height(), 42);
        EXPECT_DOUBLE_EQ(harness.geometry("providerIconSlot").left(), button.left() + 14);
        // Leading inset 14, icon slot 20 and gap 12 put the title 46 from the button's left edge
        // at both widths.
        EXPECT_DOUBLE_EQ(harness.geometry("providerTitle").left(), button.left() + 14 + 20 + 12);
        // Half a unit of tolerance allows for an odd button height, where the slot's centre may
        // land on a rounded position.
        EXPECT_NEAR(harness.geometry("providerIconSlot").center().y(), button.center().y(), 0.5);
    }
    // Taken after the loop, so the picture shows the last row, the 300-wide window.
    harness.grab("provider_sign_in_button_narrow");
}

}  // namespace
}  // namespace velmar::settings

/*
 * Loads the toast's QML in an offscreen window and checks how it looks, moves and answers the
 * mouse. A test puts a toast into the shared model, loads the host through the harness, and reads
 * named items' geometry, colours and text in return. Animations advance when a test steps the
 * manual driver, and settle() must run after a change or a mouse event before its effect is read.
 * Clicks come back through the model's callbacks, which the fixture counts. Parameterised suites
 * run the same checks over card kinds, click targets, titles and pills.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include <QColor>
#include <QFontMetricsF>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "app/controller/keep_awake.h"
#include "app/overlay/model/overlay_model.h"
#include "app/overlay/qt/overlay_qml.h"
#include "app/support/testing/manual_animation_driver.h"
#include "app/support/qml_imports.h"
#include "app/support/testing/colour_checks.h"
#include "app/support/testing/qml_view_harness.h"

namespace velmar {
namespace {

// Too long for two lines of the regular card, where it must be cut, yet shown whole on one line by
// the compact toast, whose width follows its title.
const QString kLongTitle = "Klávesová zkratka pro diktování se nepodařilo zaregistrovat, protože ji už používá jiná "
                           "aplikace a systém ji neuvolnil";
// A path too long for one line. It is cut in the middle, so both its start and its last folder
// stay readable.
const QString kLongSubtitle = "Soubor uložen do /Users/alena/Documents/Snímky obrazovky/2026/prosinec/pracovní";

// The primary label comes before the secondary one here, while on the card the secondary pill
// stands to the left. The emoji is fixed, and the accessible-name test expects it as the first
// part.
OverlayToast toast(std::string title, std::optional<std::string> subtitle = std::nullopt,
                   std::optional<std::string> primary = std::nullopt, std::optional<std::string> secondary = std::nullopt,
                   bool compact = false) {
    return {"☕️", std::move(title), std::move(subtitle), std::move(primary), std::move(secondary), compact, false};
}

// The host sits 20 pt inside the window, so the close button beyond its corner shows in full.
constexpr QPointF kInset{20, 20};

// Owns the model, the hand-driven animations and the window. The helpers below work in scene
// coordinates, so points from centre() go straight into moveTo() and clickAt().
class ToastViewTest : public ::testing::Test {
protected:
    // Each callback only counts, so a test can tell both that the right action ran once and that
    // the others did not run. GoogleTest builds a new fixture for each test, so the counts start
    // at zero.
    ToastViewTest() {
        model.onToastPrimary = [this] { ++primaryTaps; };
        model.onToastSecondary = [this] { ++secondaryTaps; };
        model.onNudgeDismiss = [this] { ++dismissals; };
    }

    // Loads the host for `shown` and lets its entrance finish.
    QQuickItem* showHost(const OverlayToast& shown, QSize window = {390, 110}) {
        // The toast goes into the model first, because toastProperty() is read on the next line to
        // fill the host's initial property.
        model.setToast(shown);
        QQuickItem* root = load("ToastHost.qml",
                                {{"model", QVariant::fromValue<QObject*>(&model)}, {"toast", model.toastProperty()}},
                                window);
        // One step of 1000 outlasts the entrance. Without it the geometry would still be scaled
        // and shifted and the colours faded.
        animations.step(1000);
        harness.settle();
        // Null when loading failed, so callers assert on the result before they look up any item.
        return root;
    }
    // Loads the whole overlay in its notch form, the nudge showing `shown`, and lets it settle.
    bool showUnderTheNotch(const OverlayToast& shown) {
        // Style, notch and screen are set before loading, so the overlay is built in its notch
        // form and does not have to change over from another one.
        OverlayStyle style;
        style.notch = true;
        model.setStyle(style);
        model.setNotch(true);
        model.setNotchScreen(NotchScreen{{0, 0, 1440, 900}, 0, 24});
        model.setNudgeVisible(true);
        model.setToast(shown);
        if (!harness.load(overlay::overlayViewUrl(), {{"model", QVariant::fromValue<QObject*>(&model)}}, {520, 220}))
            return false;
        animations.step(1000);
        harness.settle();
        return true;
    }
    // Places a component at kInset in its natural size without stepping any animation, so a test
    // can still see the first frame of an entrance.
    QQuickItem* load(const char* file, const QVariantMap& properties, QSize window) {
        QQuickItem* root = harness.load(overlay::overlayComponentUrl(file), properties, window);
        if (!root) return nullptr;
        // Dropping the explicit size lets the item fall back to its implicit width and height,
        // which is what the layout tests measure.
        root->resetWidth();
        root->resetHeight();
        root->setPosition(kInset);
        harness.settle();
        return root;
    }
    // Gives a point in the scene, so scaling and offsets of the parents are included. A missing
    // item gives (0, 0), which lies outside a host placed at kInset.
    QPointF centre(const QString& name) const {
        QQuickItem* item = harness.find(name);
        return item ? item->mapToScene(QPointF(item->width() / 2, item->height() / 2)) : QPointF();
    }
    // Mouse events take whole pixels, so the point is rounded. Settling lets hover and cursor
    // changes arrive before the test reads them.
    void moveTo(QPointF scenePoint) {
        QTest::mouseMove(harness.window(), scenePoint.toPoint());
        harness.settle();
    }
    void clickAt(QPointF scenePoint) {
        QTest::mouseClick(harness.window(), Qt::LeftButton, {}, scenePoint.toPoint());
        harness.settle();
    }
    // A missing item gives -1, which no width or line count can equal, so the comparison fails and
    // the test does not crash.
    double property(const QString& name, const char* key) const {
        QQuickItem* item = harness.find(name);
        return item ? item->property(key).toDouble() : -1;
    }
    QColor colour(const QString& name) const {
        QQuickItem* item = harness.find(name);
        return item ? item->property("color").value<QColor>() : QColor();
    }

    // Declared first, so the application exists before the model, the driver and the window are
    // built and outlives them when members are destroyed in reverse order.
    testing::OffscreenGuiApplication app;
    OverlayModel model;
    testing::ManualAnimationDriver animations;
    testing::QmlViewHarness harness;
    int primaryTaps = 0;
    int secondaryTaps = 0;
    int dismissals = 0;
};

struct CardCase {
    const char* name;
    OverlayToast toast;
    // Also fixes where the texts start: 8 + 36 + 10 = 54 for a regular card, 8 + 24 + 10 = 42 for
    // a compact one.
    double tileSide;
    // From the last element of the row to the frame's right edge: 8 when the filled pill ends the
    // row, 14 when the texts or the secondary pill do.
    double trailingPadding;
    bool natural;  // compact: the frame is the card's natural width
};

class ToastCardLayoutTest : public ToastViewTest, public ::testing::WithParamInterface<CardCase> {};

// Walks the row from left to right and checks each gap, so a wrong spacing shows up at the element
// that causes it.
TEST_P(ToastCardLayoutTest, RowOfTileTextsAndPills) {
    const auto& c = GetParam();
    ASSERT_TRUE(showHost(c.toast));
    const QRectF frame = harness.geometry("toastFrame");
    const QRectF tile = harness.geometry("toastTile");
    const QRectF texts = harness.geometry("toastTexts");
    if (c.natural) {
        EXPECT_LT(frame.width(), 340);
        // A compact card must be neither stretched nor squeezed: its frame is exactly as wide as
        // its content asks for.
        EXPECT_EQ(frame.width(), harness.find("toastCard")->implicitWidth());
    } else {
        EXPECT_EQ(frame.width(), 340);
    }
    EXPECT_EQ(tile, QRectF(8, tile.y(), c.tileSide, c.tileSide));
    EXPECT_EQ(texts.left(), 8 + c.tileSide + 10);
    // Everything centred in the row between 8-pt top and bottom paddings.
    const double rowHeight = frame.height() - 16;
    for (const char* name : {"toastTile", "toastTexts"})
        EXPECT_NEAR(harness.geometry(name).center().y(), 8 + rowHeight / 2, 0.5) << name;

    const bool primary = c.toast.primary.has_value();
    const bool secondary = c.toast.secondary.has_value();
    EXPECT_EQ(harness.shown("toastPrimaryPill"), primary);
    EXPECT_EQ(harness.shown("toastSecondaryButton"), secondary);
    // The right edge of the last element seen so far. It starts at the texts and moves on with
    // each pill present, so the secondary pill has to be handled before the primary one. With both
    // pills the primary's left edge is measured from the secondary, without the secondary from the
    // texts.
    double trailingEdge = texts.right();
    if (secondary) {
        const QRectF pill = harness.geometry("toastSecondaryButton");
        EXPECT_EQ(pill.left(), texts.right() + 10);
        trailingEdge = pill.right();
    }
    if (primary) {
        const QRectF pill = harness.geometry("toastPrimaryPill");
        EXPECT_EQ(pill.left(), trailingEdge + 10) << "the filled pill stands right of the other";
        trailingEdge = pill.right();
    }
    EXPECT_EQ(frame.right() - trailingEdge, c.trailingPadding);

    // A compact toast has neither a countdown nor a close button.
    EXPECT_EQ(harness.shown("toastCountdown"), !c.toast.compact);
    EXPECT_EQ(harness.shown("toastCloseButton"), !c.toast.compact);
    harness.grab(std::string("toast-") + c.name);
}

// GoogleTest accepts only letters, digits and underscores in a parameter's name, and each name
// must be unique. The names also end up in the names of the grabbed pictures.
INSTANTIATE_TEST_SUITE_P(
    Toasts, ToastCardLayoutTest,
    ::testing::Values(CardCase{"plain", toast("Klávesnice odpojena", "Připojte ji znovu"), 36, 14, false},
                      CardCase{"titleonly", toast("Obrazovka zamčena"), 36, 14, false},
                      CardCase{"actions", toast("Víko zavřeno", "Mac zůstane vzhůru", "Vypnout", "Později"), 36, 8, false},
                      CardCase{"primary", toast("Snímek uložen", "Na ploše", "Ukázat"), 36, 8, false},
                      CardCase{"secondary", toast("Nový mikrofon", std::nullopt, std::nullopt, "Použít"), 36, 14, false},
                      CardCase{"compact", toast("Zkopírováno", std::nullopt, std::nullopt, std::nullopt, true), 24, 14,
                               true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToastViewTest, CompactToastHasTheSmallTileAndOneLineTitle) {
    // The window is 900 wide so that it does not limit the card, whose width here depends on the
    // title alone.
    ASSERT_TRUE(showHost(toast(kLongTitle.toStdString(), std::nullopt, std::nullopt, std::nullopt, true), {900, 70}));
    EXPECT_EQ(property("toastTile", "width"), 24);
    EXPECT_EQ(harness.find("toastEmoji")->property("font").value<QFont>().pixelSize(), 13);
    EXPECT_EQ(harness.find("toastTitle")->property("font").value<QFont>().pixelSize(), 12);
    EXPECT_EQ(property("toastTitle", "lineCount"), 1);
    // Its natural width: the title is not cut, however long.
    EXPECT_FALSE(harness.find("toastTitle")->property("truncated").toBool());
    // Passing the regular card's 340 shows that this width does not cap a compact card.
    EXPECT_GT(harness.geometry("toastFrame").width(), 340);
    harness.grab("toast-compact-long");
}

TEST_F(ToastViewTest, LongTitleWrapsToTwoLinesThenIsCutAndLongSubtitleKeepsOneLine) {
    ASSERT_TRUE(showHost(toast(kLongTitle.toStdString(), kLongSubtitle.toStdString(), "Nastavení")));
    EXPECT_EQ(harness.geometry("toastFrame").width(), 340) << "whatever its text";
    QQuickItem* title = harness.find("toastTitle");
    EXPECT_EQ(title->property("lineCount").toInt(), 2);
    EXPECT_TRUE(title->property("truncated").toBool());
    QQuickItem* subtitle = harness.find("toastSubtitle");
    EXPECT_EQ(subtitle->property("lineCount").toInt(), 1);
    EXPECT_TRUE(subtitle->property("truncated").toBool());
    // The QML elide value is the same number as the Qt enum, so the two compare as integers.
    EXPECT_EQ(subtitle->property("elide").toInt(), int(Qt::ElideMiddle));
    // The subtitle must give way to the pill: it ends at least the usual gap of 10 before it.
    EXPECT_LE(harness.geometry("toastSubtitle").right(), harness.geometry("toastPrimaryPill").left() - 10);
    // The tolerance is half a step of an 8-bit channel, which allows for the alpha being rounded
    // when it is stored.
    EXPECT_NEAR(colour("toastSubtitle").alphaF(), 0.62, 0.5 / 255);
    harness.grab("toast-long");
}

struct ClickCase {
    const char* name;
    const char* target;  // clicked at its centre; empty: the free space between the texts and the pills
    // The expected counts after a single click. They add up to 1 in each case, so a click on a
    // pill or on the close button must not also reach the card beneath.
    int primary;
    int secondary;
    int dismissed;
};

class ToastClickTest : public ToastViewTest, public ::testing::WithParamInterface<ClickCase> {};

// The whole card acts as the primary button. Only the secondary pill and the close button take a
// click for themselves; the tile, the title, the gap and the countdown bar all lead to the primary
// action.
TEST_P(ToastClickTest, EachPartCallsItsOwnAction) {
    const auto& c = GetParam();
    ASSERT_TRUE(showHost(toast("Víko", std::nullopt, "Vypnout", "Později")));
    const QPointF at = *c.target ? centre(c.target)
                                 : harness.find("toastSecondaryButton")->mapToScene(QPointF(-5, 4));
    clickAt(at);
    EXPECT_EQ(primaryTaps, c.primary);
    EXPECT_EQ(secondaryTaps, c.secondary);
    EXPECT_EQ(dismissals, c.dismissed);
}

INSTANTIATE_TEST_SUITE_P(Parts, ToastClickTest,
                         ::testing::Values(ClickCase{"secondary", "toastSecondaryPill", 0, 1, 0},
                                           ClickCase{"primary", "toastPrimaryPill", 1, 0, 0},
                                           ClickCase{"title", "toastTitle", 1, 0, 0},
                                           ClickCase{"tile", "toastTile", 1, 0, 0},
                                           ClickCase{"emptyspace", "", 1, 0, 0},
                                           ClickCase{"countdown", "toastCountdownBar", 1, 0, 0},
                                           ClickCase{"close", "toastCloseButton", 0, 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// This toast has no pill at all, so the tap can only come from the card itself.
TEST_F(ToastViewTest, WithoutAnyActionPressingTheCardIsStillThePrimaryAction) {
    ASSERT_TRUE(showHost(toast("Obrazovka zamčena")));
    clickAt(centre("toastTexts"));
    EXPECT_EQ(primaryTaps, 1);
}

TEST_F(ToastViewTest, CloseButtonStraddlesTheTopRightCorner) {
    ASSERT_TRUE(showHost(toast("Víko zavřeno")));
    const QRectF frame = harness.geometry("toastFrame");
    // The 16-pt button reaches 6 beyond the corner both ways: from right - 10 to right + 6, and
    // from top - 6 to top + 10. The 20-pt inset of the host leaves room for that.
    EXPECT_EQ(harness.geometry("toastCloseButton"), QRectF(frame.right() - 10, frame.top() - 6, 16, 16));
    EXPECT_EQ(harness.accessibleName(harness.find("toastCloseButton")), "Zavřít oznámení");
}

// The close button's disc (beside its top, between the cross's arms), the brightest pixel of its
// cross and the card's own background left of it, as drawn.
struct CloseLook {
    QColor disc;
    QColor cross;
    QColor card;
};
// Uses scene points directly as pixel positions, so it relies on the picture having one pixel per
// scene unit.
CloseLook closeLook(const testing::QmlViewHarness& harness, const QImage& image) {
    QQuickItem* disc = harness.find("toastCloseDisc");
    QQuickItem* frame = harness.find("toastFrame");
    const auto at = [&](QQuickItem* item, QPointF p) { return image.pixelColor(item->mapToScene(p).toPoint()); };
    // Starts from the centre and searches the 5 by 5 points around it, since smoothing can leave a
    // single pixel of the thin strokes darker than their real colour. Taking the brightest one
    // works because the cross is lighter than its disc.
    QColor cross = at(disc, {8, 8});
    for (double x = 6; x <= 10; x += 1)
        for (double y = 6; y <= 10; y += 1)
            if (at(disc, {x, y}).lightnessF() > cross.lightnessF()) cross = at(disc, {x, y});
    // The card sample at width - 40 stays clear of the button, which starts at width - 10 on a
    // plain toast and at width - 18 inside the notch body.
    return {at(disc, {8, 2.5}), cross, at(frame, {frame->width() - 40, 5})};
}

TEST_F(ToastViewTest, CloseButtonStandsOutOnTheToast) {
    ASSERT_TRUE(showHost(toast("Víko zavřeno", "Počítač zůstane vzhůru")));
    // showHost() has finished the entrance by now, so the colours in the picture are not mixed
    // with the background by the fade.
    const CloseLook look = closeLook(harness, harness.grab("toast-close-button"));
    EXPECT_GE(testing::contrastRatio(look.disc, look.card), 2.0) << "the disc against the toast";
    EXPECT_GE(testing::contrastRatio(look.cross, look.disc), 4.5) << "the cross against its disc";
}

TEST_F(ToastViewTest, InsideTheNotchBodyTheCloseButtonStandsWithinTheRoundedCorner) {
    QQuickItem* root = showHost(toast("Víko zavřeno"));
    ASSERT_TRUE(root);
    // Switched on after loading, so this also checks that the button moves when the property
    // changes on a live host.
    root->setProperty("insideBody", true);
    harness.settle();
    const QRectF frame = harness.geometry("toastFrame");
    const QRectF close = harness.geometry("toastCloseButton");
    EXPECT_EQ(close, QRectF(frame.right() - 18, frame.top() + 2, 16, 16));
    // The whole disc lies within the body's 14-pt rounding at that corner.
    const QPointF rounding(frame.right() - 14, frame.top() + 14);
    // The button's centre is at (right - 10, top + 10), 4 away from the rounding's centre on both
    // axes. That is a distance of about 5.66, and with the disc's radius of 8 it makes 13.66, just
    // under 14.
    EXPECT_LE(std::hypot(close.center().x() - rounding.x(), close.center().y() - rounding.y()) + 8, 14);
    // The click follows the button to its new place and must still dismiss the toast without
    // reaching the card.
    clickAt(centre("toastCloseButton"));
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(primaryTaps, 0);
}

TEST_F(ToastViewTest, UnderTheNotchTheCloseButtonIsWholeAndStandsOutOnTheBlackBody) {
    ASSERT_TRUE(showUnderTheNotch(toast("Počítač zůstane vzhůru", "Do 14:30", "Prodloužit", "Vypnout")));
    // Nothing of the button may stick out of the body here, unlike on a free-standing toast, where
    // it overhangs the corner.
    EXPECT_TRUE(harness.geometry("notchBody").contains(harness.geometry("toastCloseButton")));
    const CloseLook look = closeLook(harness, harness.grab("overlay-notch-toast-close"));
    EXPECT_GE(testing::contrastRatio(look.disc, look.card), 3.0) << "the disc against the black body";
    EXPECT_GE(testing::contrastRatio(look.cross, look.disc), 4.5) << "the cross against its disc";
}

TEST_F(ToastViewTest, UnderTheNotchTheHelperCommandReadsWhole) {
    // The texts come from KeepAwake itself, so a longer title or command there is tested against
    // the real width. The exact command is repeated below and has to change along with it.
    const KeepAwake::HelperMissingNotice notice = KeepAwake::helperMissingNotice();
    ASSERT_TRUE(showUnderTheNotch(toast(notice.title, notice.command)));
    QQuickItem* subtitle = harness.find("toastSubtitle");
    ASSERT_TRUE(subtitle);
    EXPECT_EQ(harness.text("toastSubtitle"), "sudo scripts/install-awake-helper");
    EXPECT_FALSE(subtitle->property("truncated").toBool()) << "the command is cut";
    EXPECT_FALSE(harness.find("toastTitle")->property("truncated").toBool()) << "where to run it is cut";
    harness.grab("overlay-notch-toast-helper-missing");
}

struct TwoActionCase {
    const char* name;
    const char* title;
    bool pillsBelow;  // whole only across the full width: the pills stand under the texts
};

class ToastTwoActionTest : public ToastViewTest, public ::testing::WithParamInterface<TwoActionCase> {};

TEST_P(ToastTwoActionTest, TitleIsWholeAndClearOfThePills) {
    const auto& c = GetParam();
    // The window is taller than the default 110, so a card that grows to put its pills below the
    // texts still fits.
    ASSERT_TRUE(showHost(toast(c.title, "Do 14:30", "Prodloužit", "Vypnout"), {390, 150}));
    QQuickItem* title = harness.find("toastTitle");
    EXPECT_EQ(harness.text("toastTitle"), c.title);
    EXPECT_FALSE(title->property("truncated").toBool());
    EXPECT_LE(title->property("lineCount").toInt(), 2);
    // No word is broken across lines: each one fits the width the title gets.
    const QFontMetricsF metrics(title->property("font").value<QFont>());
    for (const QString& word : QString(c.title).split(' '))
        EXPECT_LE(metrics.horizontalAdvance(word), title->width()) << word.toStdString();

    const QRectF frame = harness.geometry("toastFrame");
    const QRectF texts = harness.geometry("toastTexts");
    const QRectF secondary = harness.geometry("toastSecondaryButton");
    const QRectF primary = harness.geometry("toastPrimaryPill");
    EXPECT_EQ(frame.width(), 340);
    EXPECT_FALSE(texts.intersects(secondary));
    EXPECT_FALSE(texts.intersects(primary));
    // These distances hold in both layouts: 10 between the pills and 8 from the primary pill to
    // the right edge.
    EXPECT_EQ(primary.left() - secondary.right(), 10);
    EXPECT_EQ(frame.right() - primary.right(), 8);
    for (const QRectF& part : {texts, secondary, primary, harness.geometry("toastTile")})
        EXPECT_TRUE(frame.contains(part));
    if (c.pillsBelow) {
        // The pills must clear whichever reaches lower, the texts or the tile, because a short
        // text block can end above the tile's bottom edge.
        EXPECT_GE(secondary.top(), std::max(texts.bottom(), harness.geometry("toastTile").bottom()) + 8);
        EXPECT_EQ(frame.bottom() - primary.bottom(), 8);
    } else {
        EXPECT_EQ(secondary.left(), texts.right() + 10);
    }
    harness.grab(std::string("toast-two-actions-") + c.name);
}

// The second title is the first one with two words added, and that is enough to move the pills
// from beside the texts to below them.
INSTANTIATE_TEST_SUITE_P(
    Titles, ToastTwoActionTest,
    ::testing::Values(TwoActionCase{"beside", "Počítač zůstane vzhůru", false},
                      TwoActionCase{"below", "Počítač zůstane vzhůru do odvolání", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToastViewTest, FrozenCountdownStandsAtItsFraction) {
    // A fraction without an end time gives a countdown that stands still, which the "counting"
    // check below confirms.
    model.setToastFraction(0.4);
    ASSERT_TRUE(showHost(toast("Klávesnice odpojena", "Připojte ji znovu")));
    const QRectF frame = harness.geometry("toastFrame");
    const QRectF bar = harness.geometry("toastCountdownBar");
    // The track is inset by 12 on both sides, so it is 340 - 24 = 316 long, and 0.4 of it is
    // 126.4.
    EXPECT_EQ(bar, QRectF(12, frame.bottom() - 5, 0.4 * (340 - 24), 2));
    EXPECT_NEAR(colour("toastCountdownBar").alphaF(), 0.7, 1e-4);
    EXPECT_FALSE(harness.find("toastCountdown")->property("counting").toBool()) << "stands still without an end";
    harness.grab("toast-countdown-frozen");
}

TEST_F(ToastViewTest, RunningCountdownShrinksTowardTheLeadingEdge) {
    // The three end times are taken from this one moment, so they stay in a fixed relation to each
    // other.
    const auto now = std::chrono::system_clock::now();
    model.setToastEnd(now + std::chrono::seconds(3));
    ASSERT_TRUE(showHost(toast("Snímek uložen")));
    const QRectF bar = harness.geometry("toastCountdownBar");
    EXPECT_EQ(bar.left(), 12);
    // Real time goes on while the host loads, which shortens the bar a little. The tolerance of
    // 31.6 is worth 0.6 s of the 6-s life.
    EXPECT_NEAR(bar.width(), 0.5 * 316, 316 * 0.1) << "3 s left of a 6-s life";
    // An end already past must give an empty bar, never a negative width.
    model.setToastEnd(now - std::chrono::seconds(1));
    harness.settle();
    EXPECT_EQ(harness.geometry("toastCountdownBar").width(), 0);
    // 60 s is ten times the toast's life, yet the bar stops at its full 316 and does not grow
    // beyond the track.
    model.setToastEnd(now + std::chrono::seconds(60));
    harness.settle();
    EXPECT_EQ(harness.geometry("toastCountdownBar").width(), 316);
}

TEST_F(ToastViewTest, HoveredCardLiftsWithAWashAndShrinksWhilePressed) {
    ASSERT_TRUE(showHost(toast("Víko zavřeno", "Mac zůstane vzhůru", "Vypnout", "Později")));
    QQuickItem* face = harness.find("toastButtonFace");
    // Looks the colour up again on each call, so it gives the value at the current point of the
    // animation.
    const auto wash = [this] { return colour("toastButtonWash").alphaF(); };
    EXPECT_EQ(wash(), 0);
    moveTo(centre("toastTexts"));
    EXPECT_EQ(harness.window()->cursor().shape(), Qt::PointingHandCursor);
    // Stops partway through the fade, to tell an eased wash from one that jumps. The next step of
    // 120 brings the total to 210, past its end.
    animations.step(90);
    EXPECT_GT(wash(), 0.01) << "eases in";
    EXPECT_LT(wash(), 0.05);
    animations.step(120);
    EXPECT_NEAR(wash(), 0.05, 1e-4);
    EXPECT_EQ(face->y(), -1.5);
    harness.grab("toast-hovered");

    // No animation step follows the press or the release, so the lift and the scale have to change
    // at once and not ease.
    QTest::mousePress(harness.window(), Qt::LeftButton, {}, centre("toastTexts").toPoint());
    harness.settle();
    EXPECT_EQ(face->y(), 0) << "a press drops the lift at once";
    EXPECT_NEAR(face->scale(), 0.985, 1e-9);
    harness.grab("toast-pressed");
    QTest::mouseRelease(harness.window(), Qt::LeftButton, {}, centre("toastTexts").toPoint());
    harness.settle();
    EXPECT_EQ(face->y(), -1.5);
    EXPECT_EQ(face->scale(), 1);

    // Over the secondary pill the card stays hovered and the pill lights up too.
    moveTo(centre("toastSecondaryPill"));
    animations.step(200);
    EXPECT_NEAR(colour("toastPillCapsule").alphaF(), 0.2, 0.002);
    EXPECT_NEAR(wash(), 0.05, 1e-4);
    EXPECT_EQ(face->y(), -1.5);

    // The card starts at (20, 20), so this point is outside it and the hover effects have to go.
    moveTo({2, 2});
    animations.step(200);
    EXPECT_EQ(wash(), 0);
    EXPECT_EQ(face->y(), 0);
    EXPECT_NE(harness.window()->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(ToastViewTest, ClosingUnderThePointerTakesTheHandCursorAway) {
    QQuickItem* root = showHost(toast("Víko zavřeno"));
    ASSERT_TRUE(root);
    const auto hand = [this] { return harness.window()->cursor().shape() == Qt::PointingHandCursor; };
    moveTo(centre("toastTexts"));
    ASSERT_TRUE(hand());
    // The pointer does not move here, so the cursor has to change because the host vanished and
    // not because of a mouse event.
    root->setVisible(false);  // the layout hides it
    harness.settle();
    EXPECT_FALSE(hand());
    root->setVisible(true);
    // Moves one pixel on from the earlier point, so that it is a real movement and hovering starts
    // again.
    moveTo(centre("toastTexts") + QPointF(1, 0));
    ASSERT_TRUE(hand());

    // A second host over the first, destroyed under the pointer.
    QQmlComponent component(qmlEngine(root), overlay::overlayComponentUrl("ToastHost.qml"));
    QQuickItem* second = qobject_cast<QQuickItem*>(component.createWithInitialProperties(
        {{"model", QVariant::fromValue<QObject*>(&model)}, {"toast", model.toastProperty()}, {"measuring", true}}));
    ASSERT_TRUE(second);
    // This sets only the visual parent. The object still belongs to the test, which deletes it
    // below.
    second->setParentItem(harness.window()->contentItem());
    second->setPosition(root->position());
    harness.settle();
    moveTo(centre("toastTexts"));
    ASSERT_TRUE(hand());
    delete second;
    harness.settle();
    // The first host still lies at this point, yet the hand must go with the destroyed one,
    // without waiting for another mouse move.
    EXPECT_FALSE(hand());
}

TEST_F(ToastViewTest, RisesIntoPlaceAndLeavesOnRequest) {
    model.setToast(toast("Snímek uložen"));
    // Calls load() and not showHost(), which would run the entrance to its end before the first
    // frame could be checked.
    QQuickItem* root = load("ToastHost.qml",
                            {{"model", QVariant::fromValue<QObject*>(&model)}, {"toast", model.toastProperty()}},
                            {390, 110});
    ASSERT_TRUE(root);
    QQuickItem* motion = harness.find("toastMotion");
    // The first frames: faded, scaled down about the bottom edge and lower than its place.
    EXPECT_LT(motion->opacity(), 0.5);
    const QRectF start = harness.geometry("toastFrame");
    EXPECT_LT(start.width(), 340 * 0.97);
    animations.step(1000);
    EXPECT_EQ(motion->opacity(), 1);
    const QRectF placed = harness.geometry("toastFrame");
    EXPECT_EQ(placed.width(), 340);
    EXPECT_GT(start.top(), placed.top()) << "rises from lower down";
    EXPECT_GT(start.bottom(), placed.bottom());
    // Scaling about the bottom edge leaves that edge where it is, so only the downward shift of at
    // most 8 can separate the two bottoms. Scaling about the centre would raise it as well.
    EXPECT_LE(start.bottom(), placed.bottom() + 8 + 1e-6) << "scaled about its bottom edge";

    // The string form of the signal is needed because the QML host is known here only as a
    // QQuickItem, which has no such member.
    QSignalSpy finished(root, SIGNAL(removalFinished()));
    // Leaving is set before the model loses its toast. The title must outlast that, or the card
    // would go blank while it fades out.
    root->setProperty("leaving", true);
    model.setToast(std::nullopt);
    harness.settle();
    EXPECT_EQ(harness.text("toastTitle"), "Snímek uložen") << "keeps what it showed while it leaves";
    animations.step(1000);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(motion->opacity(), 0);
    const QRectF gone = harness.geometry("toastFrame");
    EXPECT_NEAR(gone.width(), 340 * 0.96, 0.5);
    // Unlike the entrance, the exit keeps the centre in place: the card shrinks to 340 * 0.96 =
    // 326.4 without moving.
    EXPECT_NEAR(gone.center().y(), placed.center().y(), 0.5) << "shrinks about its centre";
}

TEST_F(ToastViewTest, MeasuringInstanceStandsInPlaceAtOnce) {
    model.setToast(toast("Snímek uložen"));
    // No animation step is taken, so full opacity and width show that a measuring host skips the
    // entrance altogether.
    ASSERT_TRUE(load("ToastHost.qml",
                     {{"model", QVariant::fromValue<QObject*>(&model)},
                      {"toast", model.toastProperty()},
                      {"measuring", true}},
                     {390, 110}));
    EXPECT_EQ(harness.find("toastMotion")->opacity(), 1);
    EXPECT_EQ(harness.geometry("toastFrame").width(), 340);
}

TEST_F(ToastViewTest, OutsideAnyWindowItReportsItsNaturalSize) {
    QQmlEngine engine;
    // The import path must be known before the component loads, or the modules it imports would
    // not be found.
    addResourceImportPath(engine);
    QQmlComponent component(&engine, overlay::overlayComponentUrl("ToastHost.qml"));
    // Builds a new host for each toast and reads its size straight after creation, with no window
    // or animation to help. It returns a value, so ASSERT cannot be used inside; a failed creation
    // is reported and gives an empty size.
    const auto measure = [&](const OverlayToast& shown) {
        model.setToast(shown);
        std::unique_ptr<QObject> host(component.createWithInitialProperties(
            {{"model", QVariant::fromValue<QObject*>(&model)}, {"toast", model.toastProperty()}, {"measuring", true}}));
        EXPECT_TRUE(host) << component.errorString().toStdString();
        return host ? QSizeF(host->property("implicitWidth").toDouble(), host->property("implicitHeight").toDouble())
                    : QSizeF();
    };
    // Two short lines stand beside the 36-pt tile, within 8 pt above and below.
    EXPECT_EQ(measure(toast("Klávesnice odpojena", "Připojte ji znovu")), QSizeF(340, 52));
    const QSizeF compact = measure(toast("Zkopírováno", std::nullopt, std::nullopt, std::nullopt, true));
    // 56 is the width of the tile and the spacing alone, so anything above it is room made for the
    // title.
    EXPECT_GT(compact.width(), 8 + 24 + 10 + 14);
    EXPECT_LT(compact.width(), 200);
    EXPECT_EQ(compact.height(), 40);
}

TEST_F(ToastViewTest, WholeToastIsOneAccessibleElement) {
    ASSERT_TRUE(showHost(toast("Víko zavřeno", "Mac zůstane vzhůru", "Vypnout", "Později")));
    // The parts are read in the order they stand on the card, from left to right, so the secondary
    // label comes before the primary one.
    EXPECT_EQ(harness.accessibleName(harness.root()), "☕️, Víko zavřeno, Mac zůstane vzhůru, Později, Vypnout");
}

struct PillCase {
    const char* name;
    bool filled;
    QColor text;
    double trailing;
    // This and the next field are alpha values of the capsule, not colours.
    double fill;
    double hoveredFill;
};

class ToastPillTest : public ToastViewTest, public ::testing::WithParamInterface<PillCase> {};

TEST_P(ToastPillTest, MarginsFillAndHover) {
    const auto& c = GetParam();
    QQuickItem* pill = load("ToastPill.qml", {{"text", "Vypnout"}, {"filled", c.filled}}, {140, 50});
    ASSERT_TRUE(pill);
    const QRectF text = harness.geometry("toastPillText");
    EXPECT_EQ(text.left(), 11);
    EXPECT_EQ(colour("toastPillText"), c.text);
    EXPECT_EQ(harness.shown("toastPillChevron"), c.filled);
    const QRectF chevron = harness.geometry("toastPillChevron");
    // The chevron ends the content of a filled pill, the text that of a plain one. The trailing
    // margin is counted from there.
    const double content = c.filled ? chevron.right() : text.right();
    EXPECT_EQ(pill->width() - content, c.trailing);
    // The taller of text and chevron plus 12 for both vertical margins together.
    EXPECT_EQ(pill->height(), std::max(text.height(), c.filled ? chevron.height() : 0) + 12);
    if (c.filled) {
        EXPECT_EQ(chevron.left() - text.right(), 3);
        EXPECT_EQ(colour("toastPillChevron"), c.text);
    }
    EXPECT_NEAR(colour("toastPillCapsule").alphaF(), c.fill, 1e-4);
    harness.grab(std::string("toast-pill-") + c.name);

    moveTo(pill->mapToScene(QPointF(pill->width() / 2, pill->height() / 2)));
    EXPECT_TRUE(pill->property("hovered").toBool());
    animations.step(200);
    EXPECT_NEAR(colour("toastPillCapsule").alphaF(), c.hoveredFill, 1e-4);
    if (c.filled) {
        // The text's edge was read before hovering, so the growth of the gap from 3 to 6 is the
        // chevron's own movement.
        EXPECT_EQ(harness.geometry("toastPillChevron").left() - text.right(), 6) << "the chevron slides right";
    }
    harness.grab(std::string("toast-pill-") + c.name + "-hovered");
}

// Hovering works in opposite directions: the filled pill becomes more transparent, from 1.0 to
// 0.82, while the secondary one becomes denser, from 0.12 to 0.2.
INSTANTIATE_TEST_SUITE_P(Kinds, ToastPillTest,
                         ::testing::Values(PillCase{"filled", true, Qt::black, 9, 1.0, 0.82},
                                           PillCase{"secondary", false, Qt::white, 11, 0.12, 0.2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmar

// The receipt printer over a real controller, its timers on the controller's manual scheduler and
// its motion on a manual animation driver: when each push starts and where it takes the paper,
// and that a printer that should not move shows the paper whole at once.
#include <algorithm>
#include <vector>

#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include "app/controller/testing/app_controller_harness.h"
#include "app/insights/insights_qml_types.h"
#include "app/insights/receipt_printer_rules.h"
#include "app/support/testing/manual_animation_driver.h"
#include "app/support/testing/qml_view_harness.h"

namespace velmar::insights {
namespace {

using controllertest::AppControllerHarness;
using velmar::testing::QmlViewHarness;

// Two sources of time are driven by hand here: the controller's scheduler decides when a push
// starts, and the animation driver moves the paper during it. The page takes animate and
// reduceMotion as required properties, so each load states both.
class ReceiptPrinterViewTest : public AppControllerHarness {
protected:
    ReceiptPrinterViewTest() {
        // Both pages used here import Velmar.Insights, so its types are registered before either
        // can be loaded.
        registerInsightsQmlTypes();
        // The printer with controls and a paper, as the receipt tab builds it.
        testsupport::writeFile(temp.path() / "PrinterPage.qml", R"qml(
import QtQuick
import Velmar.Design as Design
import Velmar.Insights
Rectangle {
    id: page
    required property var controller
    required property bool animate
    required property bool reduceMotion
    // The tab's own buttons at their own size instead of ones small enough for the face's size.
    property bool wide: false
    color: Design.Palette.canvas
    ReceiptPrinter {
        objectName: "printer"
        y: 24
        anchors.horizontalCenter: parent.horizontalCenter
        controller: page.controller
        animate: page.animate
        reduceMotion: page.reduceMotion
        controls: Row {
            objectName: "printerControls"
            spacing: 10
            Design.TavrinButton {
                objectName: "copy"
                height: page.wide ? implicitHeight : 24
                primary: true
                symbol: page.wide ? "checkmark" : ""
                text: page.wide ? "Zkopírováno, vlož do Claude (Ctrl+V)" : "Zkopírovat"
            }
            Design.TavrinButton {
                objectName: "again"
                height: page.wide ? implicitHeight : 24
                symbol: page.wide ? "printer" : ""
                text: page.wide ? "Vytisknout znovu" : "Znovu"
            }
        }
        paper: ReceiptPaper {
            heading: "TÝDENNÍ ÚČTENKA · TÝDEN 52"
            stamp: "21. 12. – 27. 12."
            stats: ({words: 1200, seconds: 600, topApps: [{name: "Slack", words: 640}, {name: "Mail", words: 410}]})
            summary: ({title: "", topics: ["Nabídka pro klienta", "Plán sprintu"], open: ["Odeslat fakturu"]})
        }
    }
}
)qml");
    }

    // The controller is made once and kept, so a test may load several pages in turn on the same
    // clock. The page name is a parameter for the test that brings its own paper.
    QQuickItem* load(bool animate, bool reduceMotion, const char* page = "PrinterPage.qml") {
        if (!controller) make();
        QQuickItem* root = harness.load(QUrl::fromLocalFile(QString::fromStdString((temp.path() / page).string())),
                                        {{"controller", QVariant::fromValue<QObject*>(controller.get())},
                                         {"animate", animate},
                                         {"reduceMotion", reduceMotion}},
                                        QSize(440, 780));
        harness.settle();
        // A rendered frame completes the layout, so the paper has its height and stops before a
        // test reads them or starts the time.
        harness.window()->grabWindow();
        return root;
    }
    QQuickItem* printer() const { return harness.find("printer"); }
    QQuickItem* paper() const { return harness.find("receiptPaper"); }
    double progress() const { return printer()->property("progress").toDouble(); }
    // Moves the manual clock and the animations on together, frame by frame.
    void runTo(int milliseconds) {
        while (elapsed_ < milliseconds) {
            // Frames are 16 ms, with a shorter last one so that the run ends exactly on the time
            // asked for. Going from 240 to 250 is a single frame of 10.
            const int frame = std::min(16, milliseconds - elapsed_);
            // The scheduler goes first, so a push that falls due within this frame has been
            // emitted before the animations take their step.
            scheduler.advance(std::chrono::milliseconds(frame));
            animations.step(frame);
            elapsed_ += frame;
        }
    }
    // Expected targets come from the stops and height the paper itself reports, so the test does
    // not depend on how tall the fonts make the texts on a given machine.
    std::vector<double> targets() const {
        std::vector<double> stops;
        for (const QVariant& stop : paper()->property("stops").toList()) stops.push_back(stop.toDouble());
        return printTargets(stops, paper()->height());
    }
    // How far the paper's foot hangs below its top edge behind the slot.
    double shownBelowSlot() const {
        // Measured in the clip's coordinates, where 0 is the top edge at which paper starts to
        // show. The result is 0 while the whole paper sits above that edge and equals the paper's
        // height once all of it is out.
        QQuickItem* clip = harness.find("receiptPrinterPaperClip");
        return paper()->mapToItem(clip, QPointF(0, paper()->height())).y();
    }

    // Declared first so that it is destroyed last, after the driver and the window that need a
    // running application.
    velmar::testing::OffscreenGuiApplication app;
    velmar::testing::ManualAnimationDriver animations;
    QmlViewHarness harness;
    // Runs on across several loads in one test, so runTo takes a time since the fixture began and
    // not since the page was loaded.
    int elapsed_ = 0;
};

// Each push lasts 0.75 s, so the paper moves from 0.25 to 1.00, from 1.30 to 2.05 and from 2.35 to
// 3.10 s. The checks sit 10 ms before a start and 20 ms after an end, which leaves room for a
// frame of 16 ms.
TEST_F(ReceiptPrinterViewTest, PrintsInThreePushesStartingAt250And1300And2350Milliseconds) {
    ASSERT_TRUE(load(true, false));
    const double height = paper()->height();
    ASSERT_GT(height, 300);
    ASSERT_EQ(paper()->property("stops").toList().size(), 3);
    const std::vector<double> steps = targets();
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_LT(steps[0], steps[1]);

    // Measured and visible, but still wholly inside the printer.
    EXPECT_EQ(harness.find("receiptPrinterPaperClip")->opacity(), 1);
    // Exactly 0, so no sliver of paper shows below the slot during the first wait.
    EXPECT_EQ(progress(), 0);
    EXPECT_EQ(shownBelowSlot(), 0);
    harness.grab("receipt_printer_waiting");

    runTo(240);
    EXPECT_EQ(progress(), 0);
    runTo(600);
    EXPECT_GT(progress(), 0);
    // Caught in mid-motion: the paper has to travel to the stop and not jump there.
    EXPECT_LT(progress(), steps[0]);
    runTo(1020);
    EXPECT_NEAR(progress(), steps[0], 1e-6) << "the first push takes 0.75 s";
    // Ties the share to real distance: the progress times the paper's height is the length that
    // hangs out.
    EXPECT_NEAR(shownBelowSlot(), steps[0] * height, 1e-3);
    harness.grab("receipt_printer_first_stop");
    runTo(1290);
    EXPECT_NEAR(progress(), steps[0], 1e-6) << "resting until 1.30 s";
    runTo(1400);
    EXPECT_GT(progress(), steps[0]);
    runTo(2070);
    EXPECT_NEAR(progress(), steps[1], 1e-6);
    runTo(2340);
    EXPECT_NEAR(progress(), steps[1], 1e-6);
    runTo(2450);
    EXPECT_GT(progress(), steps[1]);
    runTo(3120);
    EXPECT_EQ(progress(), 1);
    EXPECT_NEAR(shownBelowSlot(), height, 1e-6);
    // Well past the end, to show that nothing further moves the paper.
    runTo(6000);
    EXPECT_EQ(progress(), 1);

    // The paper hangs from the slot: its top 6 up under the face, its shadow kept 32 below it.
    const QRectF clip = harness.geometry("receiptPrinterPaperClip");
    const QRectF face = harness.geometry("receiptPrinterFace");
    // The slot ends 42 below the top of the face, and the paper starts 6 above that, behind the
    // face.
    EXPECT_EQ(clip.top(), face.top() + 36);
    EXPECT_EQ(clip.height(), height + 32);
    // The 32 kept for the shadow belong to the clip alone and do not count towards the printer's
    // own height.
    EXPECT_EQ(printer()->implicitHeight(), 36 + height);
    harness.grab("receipt_printer_printed");
}

TEST_F(ReceiptPrinterViewTest, TheFaceCarriesTheControlsAboveTheSlot) {
    // Loaded without motion because only the geometry matters here.
    ASSERT_TRUE(load(false, false));
    const QRectF face = harness.geometry("receiptPrinterFace");
    EXPECT_EQ(face.width(), 372);
    EXPECT_EQ(harness.geometry("receiptPrinterBody").size(), QSizeF(372, 40));
    const QRectF slot = harness.geometry("receiptPrinterSlot");
    EXPECT_EQ(slot.size(), QSizeF(330, 9));
    // The controls begin 8 down, so 25 remain above the slot. The page's small buttons are 24 high
    // and just fit.
    EXPECT_EQ(slot.top() - face.top(), 33);
    EXPECT_EQ(slot.bottom() - harness.geometry("receiptPrinterBody").bottom(), 2);
    EXPECT_EQ(harness.geometry("receiptPrinterHighlight").size(), QSizeF(320, 4));
    const QRectF controls = harness.geometry("printerControls");
    EXPECT_EQ(controls.top() - face.top(), 8);
    EXPECT_NEAR(controls.center().x(), face.center().x(), 0.5);
    // The face has to be painted over the paper, or the top 6 of the paper would show across the
    // slot.
    EXPECT_GT(harness.find("receiptPrinterFace")->z(), harness.find("receiptPrinterPaperClip")->z());
}

TEST_F(ReceiptPrinterViewTest, AFaceGrowsToHoldControlsThatWouldOverhangItOrCoverTheSlot) {
    // The tab's own buttons at their own size: wider than 372 together and taller than the room
    // above the slot.
    ASSERT_TRUE(load(false, false));
    // The window opens 440 wide; it is widened so that the grown face still fits in it.
    harness.resize(QSize(560, 780));
    // Switched on a page that is already showing, so the face has to follow its controls as they
    // change size.
    harness.root()->setProperty("wide", true);
    harness.settle();
    harness.window()->grabWindow();
    const QRectF controls = harness.geometry("printerControls");
    // These two assertions guard the test itself: controls that fitted the ordinary face of 372
    // with its 25 of room would make the checks below pass without any growth.
    ASSERT_GT(controls.width(), 372);
    ASSERT_GT(controls.height(), 25);
    const QRectF body = harness.geometry("receiptPrinterBody");
    const QRectF slot = harness.geometry("receiptPrinterSlot");
    for (const char* name : {"copy", "again"}) {
        const QRectF button = harness.geometry(name);
        EXPECT_GE(button.left() - body.left(), 12) << name;
        EXPECT_GE(body.right() - button.right(), 12) << name;
        EXPECT_EQ(button.top() - body.top(), 8) << name;
        EXPECT_LE(button.bottom(), slot.top()) << name << " covers the slot";
    }
    // The slot keeps its place at the foot of the grown body, and the paper hangs from it.
    EXPECT_EQ(slot.bottom() - body.bottom(), 2);
    // The slot widens with the body and keeps the ordinary difference of 372 − 330.
    EXPECT_EQ(body.width() - slot.width(), 42);
    EXPECT_NEAR(slot.center().x(), body.center().x(), 0.5);
    EXPECT_EQ(harness.geometry("receiptPrinterPaperClip").top(), slot.bottom() - 6);
    harness.grab("receipt_printer_wide_controls");
}

// The three combinations in which the printer must not move: either animate is off or motion is
// reduced. The fourth, animate without reduced motion, is the printing test above.
TEST_F(ReceiptPrinterViewTest, WithoutMotionThePaperIsOutAtOnce) {
    struct Case {
        bool animate;
        bool reduceMotion;
    };
    for (const Case c : {Case{false, false}, Case{true, true}, Case{false, true}}) {
        SCOPED_TRACE(::testing::Message() << "animate " << c.animate << ", reduce motion " << c.reduceMotion);
        ASSERT_TRUE(load(c.animate, c.reduceMotion));
        EXPECT_EQ(progress(), 1);
        EXPECT_NEAR(shownBelowSlot(), paper()->height(), 1e-6);
        auto* sequence = printer()->findChild<ReceiptPrintSequence*>();
        ASSERT_TRUE(sequence);
        // The sequence exists but is left alone, so the paper is out because the printer set it so
        // and not because a timeline ran through.
        EXPECT_FALSE(sequence->started());
        // Longer than the whole timeline of 3.1 s, so a late start would be noticed.
        runTo(elapsed_ + 4000);
        EXPECT_EQ(progress(), 1);
        if (!c.animate && !c.reduceMotion) harness.grab("receipt_printer_still");
    }
}

// The paper does report two stops, so it is the missing height alone that rules out the pushes.
// When the wait ends at 250 ms the sequence signals that the paper is to be shown whole, and it
// does not start over when the height arrives.
TEST_F(ReceiptPrinterViewTest, APaperMeasuredOnlyAfterTheFirstWaitComesOutWholeWithoutMotion) {
    // A paper that has no height yet when the printer comes on screen.
    testsupport::writeFile(temp.path() / "LatePaperPage.qml", R"(
import QtQuick
import Velmar.Insights
Rectangle {
    id: page
    required property var controller
    required property bool animate
    required property bool reduceMotion
    color: "white"
    ReceiptPrinter {
        objectName: "printer"
        controller: page.controller
        animate: page.animate
        reduceMotion: page.reduceMotion
        paper: Rectangle {
            objectName: "receiptPaper"
            property var stops: [40, 80]
            width: 320
            height: 0
            color: "beige"
        }
    }
}
)");
    ASSERT_TRUE(load(true, false, "LatePaperPage.qml"));
    QQuickItem* clip = harness.find("receiptPrinterPaperClip");
    EXPECT_EQ(clip->opacity(), 0) << "invisible until measured";
    runTo(240);
    EXPECT_EQ(progress(), 0);
    runTo(300);
    // No animation could get this far: at most 50 ms have passed since the wait ended, and a push
    // takes 750.
    EXPECT_EQ(progress(), 1) << "shown whole at once, no motion";
    paper()->setHeight(200);
    harness.settle();
    // The height is what makes the paper visible; the progress had already reached 1 while there
    // was nothing to show.
    EXPECT_EQ(clip->opacity(), 1);
    EXPECT_NEAR(shownBelowSlot(), 200, 1e-6);
    // Covers the times at which the later pushes would have come, had the height been known at 250
    // ms.
    runTo(4000);
    EXPECT_EQ(progress(), 1);
}

}  // namespace
}  // namespace velmar::insights

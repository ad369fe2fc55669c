// The diagnostics view over the controller's latency store and settings, rendered offscreen: the
// tiles, the table with its selection, the details or the empty state, and the transcript section.
#include <optional>
#include <string>

#include <QFont>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "app/controller/testing/app_controller_harness.h"
#include "app/settings/settings_qml_types.h"
#include "app/stores/debug_view_model.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/workspace/design/design_qml_objects.h"

namespace velmar {
namespace {

using testing::QmlViewHarness;

constexpr QSize kWindow{940, 720};

using velmar::testing::findIn;

// Runs the real QML view against the controller's store and settings. A test calls load() first,
// then changes the store or settings or clicks, and reads the result from the items found by name.
// Changes made outside add() and click() need harness.settle() before the view is read.
class DebugViewTest : public controllertest::AppControllerHarness {
protected:
    // The buttons' looks change at once, so a picture shows where they end.
    DebugViewTest() { DesignSettings::shared().setReduceMotion(true); }
    // The design settings are shared by the whole process, so the value is put back for the tests
    // that run afterwards.
    ~DebugViewTest() override { DesignSettings::shared().setReduceMotion(false); }

    // make() has to come first, because the store and settings handed to the view belong to the
    // controller. The result is null when the view could not be loaded, which is why the tests
    // assert it before going on.
    QQuickItem* load() {
        make();
        QQuickItem* root = harness.load(settings::settingsComponentUrl("DebugView.qml"),
                                        {{"store", QVariant::fromValue<QObject*>(&controller->latency())},
                                         {"settings", QVariant::fromValue<QObject*>(&controller->settings())}},
                                        kWindow);
        if (root) harness.settle();
        return root;
    }
    // The fractional times make rounding visible in the cells: 38.2 becomes 38, 412.9 becomes 413
    // and 699.5 becomes 700. Only the outcome, total and device vary between records.
    LatencyRecord add(const std::string& outcome, std::optional<double> total, const std::string& device = "Test Mic") {
        LatencyRecord record(clock.wallNow());
        record.outcome = outcome;
        record.provider = "soniox";
        record.model = "stt-rt-v3";
        record.input_device = device;
        record.hotkey_to_recording_ms = 38.2;
        record.stt_first_partial_ms = 412.9;
        record.release_to_stt_final_ms = 699.5;
        record.postprocess_ms = 4.1;
        record.insertion_ms = 21;
        record.total_release_to_insert_ms = total;
        record.insertion_method = "accessibility";
        record.word_count = 14;
        latency->record(record, true);
        // Moves the clock on so that the next record gets a later time, 30 seconds after this one.
        clock.advance(std::chrono::seconds(30));
        harness.settle();
        return record;
    }
    // A column that is not found reads as an empty string, so the comparison fails with a message
    // instead of a null item being dereferenced.
    QString cell(int row, const char* column) {
        QQuickItem* item = findIn(harness.find(QStringLiteral("debugRow_%1").arg(row)), QStringLiteral("cell_") + column);
        return item ? item->property("text").toString() : QString();
    }
    QString tile(const char* name) { return findIn(harness.find(name), "tileValue")->property("text").toString(); }
    void click(QQuickItem* item) {
        // A failed ASSERT leaves only this helper, not the test that called it, so the test's own
        // expectations still run after a missed click.
        ASSERT_TRUE(item);
        // The mouse event is sent to the window and needs window coordinates, so the item's centre
        // is mapped out of its own coordinate system.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(harness.window(), Qt::LeftButton, {}, centre.toPoint());
        harness.settle();
    }
    bool rowSelected(int row) { return harness.find(QStringLiteral("debugRow_%1").arg(row))->property("selected").toBool(); }

    // Declared before the harness so that the application object exists before a window is created
    // and is still there when the window is destroyed.
    testing::OffscreenGuiApplication app;
    QmlViewHarness harness;
};

TEST_F(DebugViewTest, WithoutRecordsTheTilesShowDashesAndTheEmptyStateStandsInForTheDetails) {
    ASSERT_TRUE(load());
    EXPECT_EQ(harness.text("debugTitle"), "Od puštění klávesy k textu");
    EXPECT_EQ(harness.text("debugSubtitle"), "Lokální metriky · žádný obsah diktátů");
    EXPECT_EQ(tile("p50Tile"), "— ms");
    EXPECT_EQ(tile("p95Tile"), "— ms");
    EXPECT_EQ(harness.find("debugRows")->property("count").toInt(), 0);
    EXPECT_TRUE(harness.shown("debugEmptyState"));
    EXPECT_EQ(harness.text("debugEmptyTitle"), "Zatím žádné diktáty");
    EXPECT_EQ(harness.text("debugEmptyDetail"), "Po prvním diktování zde uvidíte naměřené časy.");
    EXPECT_FALSE(harness.shown("debugDetails"));
    EXPECT_FALSE(harness.shown("transcriptDivider"));
    // Only the beginning of the footnote is fixed here; the rest may change without touching this
    // test.
    EXPECT_TRUE(harness.text("debugFootnote").startsWith("Časy v ms. Partial se měří od stisku klávesy."));
    // The table keeps a height of at least 180 even when it has no rows.
    EXPECT_GE(harness.geometry("debugTable").height(), 180);
    harness.grab("debug-view-empty");
}

TEST_F(DebugViewTest, TheTableListsTheNewestFirstAndASelectedRowShowsItsDetails) {
    ASSERT_TRUE(load());
    // Four records give rows 0 to 3 from the newest to the oldest: the error, the cancelled one,
    // the success with 200 and this one in row 3.
    const LatencyRecord first = add("success", 100);
    add("success", 200);
    add("cancelled", 50);
    const LatencyRecord bare = add("error", std::nullopt, "");
    // With two successful totals the nearest ranks are 1 and 2, since 0.5 · 2 = 1 and 0.95 · 2 =
    // 1.9 rounds up, so the tiles show 100 and 200.
    EXPECT_EQ(tile("p50Tile"), "100 ms");
    EXPECT_EQ(tile("p95Tile"), "200 ms");

    struct Column {
        const char* key;
        const char* text;
    };
    // Row 0 is the error record. It has no total and therefore a dash there, while the times that
    // add() always sets still show.
    const Column columns[] = {{"outcome", "error"}, {"provider", "soniox"}, {"mic", "38"},      {"partial", "413"},
                              {"sttFinal", "700"},  {"polish", "4"},       {"insertion", "21"}, {"total", "—"}};
    for (const Column& c : columns) EXPECT_EQ(cell(0, c.key), c.text) << c.key;
    EXPECT_EQ(cell(3, "total"), "100");
    EXPECT_TRUE(findIn(harness.find("debugRow_0"), "cell_total")->property("font").value<QFont>().bold());

    // Nothing selected: the newest, without a microphone name, and no row highlighted.
    EXPECT_FALSE(harness.shown("debugEmptyState"));
    // add() sets no mode, so FAST is the record's default. The empty device name reads as a dash.
    EXPECT_EQ(harness.text("debugSummary"), "soniox · stt-rt-v3 · FAST · mic: — · 0 terms · 14 slov · accessibility");
    EXPECT_EQ(harness.text("debugJson").toStdString(), diagnostics::recordJson(bare));
    EXPECT_FALSE(rowSelected(0));

    // Clicks the oldest row, so the details must move away from the newest record they showed by
    // default.
    click(harness.find("debugRow_3"));
    EXPECT_TRUE(rowSelected(3));
    EXPECT_FALSE(rowSelected(0));
    EXPECT_EQ(harness.text("debugSummary"), "soniox · stt-rt-v3 · FAST · mic: Test Mic · 0 terms · 14 slov · accessibility");
    EXPECT_EQ(harness.text("debugJson").toStdString(), diagnostics::recordJson(first));
    harness.grab("debug-view-records");

    // A dictation that finishes while the window is open comes in at the top; the selection stays.
    add("success", 300);
    EXPECT_EQ(cell(0, "total"), "300");
    // The selection belongs to the record's id, not to a position: the new row on top pushes the
    // same record from row 3 to row 4.
    EXPECT_TRUE(rowSelected(4));
    EXPECT_EQ(harness.text("debugJson").toStdString(), diagnostics::recordJson(first));

    // Clearing takes the selected record away too, so the empty state returns and the tiles go
    // back to dashes.
    click(harness.find("clearButton"));
    EXPECT_EQ(harness.find("debugRows")->property("count").toInt(), 0);
    EXPECT_TRUE(harness.shown("debugEmptyState"));
    EXPECT_EQ(tile("p50Tile"), "— ms");
}

TEST_F(DebugViewTest, TheTranscriptSectionAppearsOnlyWhileTheComparisonIsOn) {
    ASSERT_TRUE(load());
    // The sample is recorded while the comparison is switched off. The store holds it, as the
    // panels show further down, but the view hides the whole section.
    latency->recordSample("ahoj jak se mas", "Ahoj, jak se máš?", "Ahoj, jak se máte?", "soniox", false, true, true);
    harness.settle();
    EXPECT_FALSE(harness.shown("transcriptDivider"));
    EXPECT_FALSE(harness.shown("transcriptHeader"));
    EXPECT_FALSE(harness.shown("transcriptPanels"));

    // No relaunch needed.
    settings->setTranscriptDiagnosticsEnabled(true);
    harness.settle();
    EXPECT_TRUE(harness.shown("transcriptDivider"));
    EXPECT_EQ(harness.text("transcriptTitle"), "Dočasné porovnání textu");
    EXPECT_EQ(harness.text("transcriptSubtitle"), "jen RAM · max. 20");
    EXPECT_TRUE(harness.find("clearSamplesButton")->isEnabled());
    // Kept for the comparison after clearing: the test asks only that the disabled button is
    // fainter, not for a particular opacity.
    const double enabledOpacity = harness.find("clearSamplesButton")->opacity();
    EXPECT_FALSE(harness.shown("transcriptPlaceholder"));
    struct Panel {
        const char* name;
        const char* title;
        const char* body;
    };
    const Panel panels[] = {
        {"rawPanel", "1 · Surový přepis · soniox", "ahoj jak se mas"},
        {"fastPanel", "2 · Po lokálních úpravách", "Ahoj, jak se máš?"},
        {"finalPanel", "3 · Finální text · AI korektor nepoužit · SMART použit", "Ahoj, jak se máte?"},
    };
    harness.grab("debug-view-transcripts-only");
    // Zero means that no panel has been measured yet, so the first one has no gap to check. After
    // that each panel must begin exactly 8 below the end of the one before.
    double previousBottom = 0;
    for (const Panel& p : panels) {
        // Names the panel in a failure message, as the same lines run for all three.
        SCOPED_TRACE(p.name);
        QQuickItem* panel = harness.find(p.name);
        EXPECT_EQ(findIn(panel, "panelTitle")->property("text").toString(), p.title);
        EXPECT_EQ(findIn(panel, "panelBody")->property("text").toString(), p.body);
        const QRectF frame = harness.geometry(p.name);
        EXPECT_GE(frame.height(), 90);
        if (previousBottom > 0) {
            EXPECT_DOUBLE_EQ(frame.top(), previousBottom + 8);
        }
        previousBottom = frame.bottom();
    }
    // Adds a record so that details and transcripts are on screen together, and so that the row
    // count at the end can show it survived.
    add("success", 640);
    harness.grab("debug-view-transcripts");

    click(harness.find("clearSamplesButton"));
    // Without samples the button is disabled and the placeholder takes the place of the panels,
    // while the setting stays on.
    EXPECT_FALSE(harness.find("clearSamplesButton")->isEnabled());
    EXPECT_LT(harness.find("clearSamplesButton")->opacity(), enabledOpacity);
    EXPECT_TRUE(harness.shown("transcriptPlaceholder"));
    EXPECT_EQ(harness.text("transcriptPlaceholder"),
              "Po dalším diktátu se zde ukáže surový přepis, lokální úpravy a finální text.");
    EXPECT_FALSE(harness.shown("transcriptPanels"));
    // The records stay.
    EXPECT_EQ(harness.find("debugRows")->property("count").toInt(), 1);
    harness.grab("debug-view-transcripts-cleared");
}

}  // namespace
}  // namespace velmar

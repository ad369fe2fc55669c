// The time-saved and speed cards rendered from their figures: texts, which parts show, the bars'
// widths and the arcs the ring and the gauge draw.
#include <cmath>
#include <optional>
#include <string>

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariantMap>

#include <gtest/gtest.h>

#include "app/support/testing/qml_view_harness.h"
#include "app/insights/insights_qml_types.h"
#include "tests/support/temp_dir.h"

namespace velmar::insights {
namespace {

using velmar::testing::QmlViewHarness;

QVariant pair(double typing, double dictation) {
    return QVariantMap{{"typingMinutes", typing}, {"dictationMinutes", dictation}};
}
// A QVariant holding nullptr reaches QML as null, the sign for no value here; an invalid QVariant
// would arrive as undefined.
const QVariant kNoPair = QVariant::fromValue(nullptr);

// A colour well inside the accent-to-ink green, as against the light grey of the tracks.
bool greenish(QColor c) { return c.green() > c.red() + 25 && c.green() > c.blue() + 15; }
bool lightGrey(QColor c) {
    return std::abs(c.red() - c.green()) < 12 && std::abs(c.green() - c.blue()) < 12 && c.red() > 190;
}

// Renders one card on a page of its own: load writes a small QML file and opens it, set hands the
// card its figures and draws a frame, and the tests then read named items and pixels.
class InsightsCardViewTest : public ::testing::Test {
protected:
    // The generated page imports Velmar.Insights, so the types have to be registered before load
    // runs. A fixture is built for each test, which means this call repeats within one run.
    InsightsCardViewTest() { registerInsightsQmlTypes(); }

    // The card on the pane's canvas, 24 points in from the window's edges.
    QQuickItem* load(const char* card, QSize window, const QVariantMap& properties) {
        // The type name goes into both the file name and the markup, so card must name a type of
        // Velmar.Insights.
        const auto file = temp.path() / (std::string(card) + "Page.qml");
        testsupport::writeFile(file, std::string(R"(
import QtQuick
import Velmar.Design as Design
import Velmar.Insights
Rectangle {
    color: Design.Palette.canvas
    )") + card + R"( { x: 24; y: 24; width: parent.width - 48 }
}
)");
        QQuickItem* root = harness.load(QUrl::fromLocalFile(QString::fromStdString(file.string())), {}, window);
        if (!root) return nullptr;
        set(properties);
        return root;
    }
    void set(const QVariantMap& properties) {
        for (auto it = properties.begin(); it != properties.end(); ++it)
            cardItem()->setProperty(it.key().toUtf8().constData(), it.value());
        // Bindings settle first, then the grab renders a frame, and the second settle takes in
        // what that frame set off. Reading sizes or pixels earlier could give the former state.
        harness.settle();
        harness.window()->grabWindow();
        harness.settle();
    }
    // The card has to stay the first visual child of the page. On an empty list value(0) gives
    // null, where at(0) would assert.
    QQuickItem* cardItem() const { return harness.root()->childItems().value(0); }
    QString text(const char* name) const { return harness.text(QString::fromUtf8(name)); }
    bool shown(const char* name) const { return harness.shown(QString::fromUtf8(name)); }
    double number(const char* item, const char* property) const {
        return harness.find(QString::fromUtf8(item))->property(property).toDouble();
    }
    // The colour the window shows at a point given in an item's own coordinates.
    QColor pixel(const QImage& image, const char* item, QPointF point) const {
        // The grabbed image is in device pixels and the items are in logical points, so the scene
        // point is scaled: at a ratio of 2, point (100, 50) is pixel (200, 100).
        const QPointF scene = harness.find(QString::fromUtf8(item))->mapToScene(point);
        const double ratio = image.devicePixelRatio();
        return image.pixelColor(QPoint(int(scene.x() * ratio), int(scene.y() * ratio)));
    }

    // Declared first so that it is built before the harness and destroyed after it, since Qt Quick
    // windows need a living application. The directory, too, is removed after the harness that
    // loaded its files.
    velmar::testing::OffscreenGuiApplication app;
    testsupport::TempDir temp;
    QmlViewHarness harness;
};

constexpr QSize kTimeSavedWindow{780, 372};

TEST_F(InsightsCardViewTest, TimeSavedWithoutDictationThisWeekInvitesTheFirstOne) {
    ASSERT_TRUE(load("TimeSavedCard", kTimeSavedWindow, {{"weekWords", 0}, {"weekMinutes", kNoPair}}));
    EXPECT_EQ(text("timeSavedTitle"), "Začněte měřit ušetřený čas");
    EXPECT_EQ(text("timeSavedDetail"),
              "Po prvních diktátech tady uvidíte, kolik času vám hlas reálně šetří oproti psaní.");
    EXPECT_EQ(text("timeSavedFigureLead"), "0");
    EXPECT_EQ(text("timeSavedFigureLeadUnit"), "min");
    EXPECT_FALSE(shown("timeSavedFigureMinutes"));
    EXPECT_EQ(text("timeSavedCaption"), "zatím čekáme na data");
    EXPECT_FALSE(shown("timeSavedBars"));
    QQuickItem* graphic = harness.find("timeSavedGraphic");
    EXPECT_DOUBLE_EQ(graphic->property("track").toDouble(), 0.18);
    EXPECT_DOUBLE_EQ(graphic->property("progress").toDouble(), 0.05);
    EXPECT_EQ(harness.find("timeSavedIcon")->property("name").toString(), "mic.fill");
    EXPECT_EQ(text("timeSavedRingValue"), "0 min");
    EXPECT_EQ(text("timeSavedRingCaption"), "čeká");
    EXPECT_EQ(QmlViewHarness::accessibleName(graphic), "Ušetřený čas zatím čeká na data");
    EXPECT_EQ(graphic->width(), 184);
    EXPECT_EQ(graphic->height(), 184);
    harness.grab("insights_time_saved_empty");
}

TEST_F(InsightsCardViewTest, TimeSavedWhenDictationWasNoFasterThanTyping) {
    ASSERT_TRUE(load("TimeSavedCard", kTimeSavedWindow, {{"weekWords", 400}, {"weekMinutes", kNoPair}}));
    EXPECT_EQ(text("timeSavedTitle"), "Kolik času jste si vzali zpět");
    EXPECT_EQ(text("timeSavedCaption"), "ušetřeno za 7 dní");
    EXPECT_EQ(text("timeSavedFigureLead"), "0");
    EXPECT_FALSE(shown("timeSavedBars"));
    QQuickItem* graphic = harness.find("timeSavedGraphic");
    EXPECT_DOUBLE_EQ(graphic->property("track").toDouble(), 0.82);
    // The empty card keeps an arc of 0.05, but here there is data and no saving, so the arc goes
    // altogether.
    EXPECT_DOUBLE_EQ(graphic->property("progress").toDouble(), 0);
    EXPECT_EQ(harness.find("timeSavedIcon")->property("name").toString(), "bolt.fill");
    EXPECT_EQ(text("timeSavedRingValue"), "0 min");
    EXPECT_EQ(text("timeSavedRingCaption"), "zpět");
    EXPECT_EQ(QmlViewHarness::accessibleName(graphic), "Ušetřený čas 0 min");
    // No green on the ring: its track alone reaches round to the left.
    const QImage image = harness.grab("insights_time_saved_no_faster");
    // The probes take 92, half of the graphic's 184, as the centre. Clockwise from the top, the
    // right is at 0.25 of a turn and the left at 0.75, so a track of 0.82 covers the left point,
    // and with a progress of 0 the right one must not be green.
    EXPECT_TRUE(lightGrey(pixel(image, "timeSavedRing", {92 - 74, 92})));
    EXPECT_FALSE(greenish(pixel(image, "timeSavedRing", {92 + 74, 92})));
}

TEST_F(InsightsCardViewTest, TimeSavedWithHalfTheTypingTime) {
    ASSERT_TRUE(load("TimeSavedCard", kTimeSavedWindow, {{"weekWords", 400}, {"weekMinutes", pair(10, 5)}}));
    EXPECT_EQ(text("timeSavedFigureLead"), "5");
    EXPECT_EQ(text("timeSavedFigureLeadUnit"), "min");
    EXPECT_TRUE(shown("timeSavedBars"));
    EXPECT_EQ(text("timeSavedTypingBarTime"), "10 min");
    EXPECT_EQ(text("timeSavedDictationBarTime"), "5 min");
    const double track = harness.geometry("timeSavedTypingBarTrack").width();
    // Half of a track above 100 is over 50, well clear of the 8-point stub, so the width checked
    // below really comes from the share of 0.5.
    ASSERT_GT(track, 100);
    EXPECT_DOUBLE_EQ(harness.geometry("timeSavedTypingBarFill").width(), track);
    EXPECT_DOUBLE_EQ(harness.geometry("timeSavedDictationBarFill").width(), track / 2);
    EXPECT_DOUBLE_EQ(harness.find("timeSavedGraphic")->property("progress").toDouble(), 0.5);
    EXPECT_EQ(text("timeSavedRingValue"), "5 min");
    // The green arc runs from the top clockwise over the right to the bottom; the track goes on
    // round the left.
    const QImage image = harness.grab("insights_time_saved_half");
    EXPECT_TRUE(greenish(pixel(image, "timeSavedRing", {92 + 74, 92})));
    EXPECT_TRUE(lightGrey(pixel(image, "timeSavedRing", {92 - 74, 92})));
    // The figure and its caption stand on one baseline.
    QQuickItem* lead = harness.find("timeSavedFigureLead");
    QQuickItem* caption = harness.find("timeSavedCaption");
    // baselineOffset counts from an item's own top, so both are mapped to the scene before they
    // are compared.
    EXPECT_NEAR(lead->mapToScene({0, lead->baselineOffset()}).y(), caption->mapToScene({0, caption->baselineOffset()}).y(),
                0.5);
}

// 100 - 15 = 85 minutes saved, which the large figure splits into 1 h and 25. The bars use the
// long text, so 100 minutes read 1 h 40 min, while the ring has the short one and drops the 25
// minutes.
TEST_F(InsightsCardViewTest, TimeSavedOverAnHour) {
    ASSERT_TRUE(load("TimeSavedCard", kTimeSavedWindow, {{"weekWords", 4000}, {"weekMinutes", pair(100, 15)}}));
    EXPECT_EQ(text("timeSavedFigureLead"), "1");
    EXPECT_EQ(text("timeSavedFigureLeadUnit"), "h");
    EXPECT_TRUE(shown("timeSavedFigureMinutes"));
    EXPECT_EQ(text("timeSavedFigureMinutes"), "25");
    EXPECT_EQ(text("timeSavedTypingBarTime"), "1 h 40 min");
    EXPECT_EQ(text("timeSavedDictationBarTime"), "15 min");
    EXPECT_EQ(text("timeSavedRingValue"), "1 h");
    EXPECT_DOUBLE_EQ(harness.find("timeSavedGraphic")->property("progress").toDouble(), 0.15);
    EXPECT_EQ(QmlViewHarness::accessibleName(harness.find("timeSavedGraphic")), "Ušetřený čas 1 h");
    harness.grab("insights_time_saved_hours");
}

TEST_F(InsightsCardViewTest, TimeSavedWithoutDictationSecondsShowsAStub) {
    ASSERT_TRUE(load("TimeSavedCard", kTimeSavedWindow, {{"weekWords", 40}, {"weekMinutes", pair(1, 0)}}));
    EXPECT_EQ(text("timeSavedFigureLead"), "1");
    EXPECT_EQ(text("timeSavedDictationBarTime"), "0 min");
    const double track = harness.geometry("timeSavedDictationBarTrack").width();
    // A share of 0 still draws a bar: 4 % of the track or 8 points, whichever is larger. The arc
    // likewise keeps its minimum of 0.05.
    EXPECT_DOUBLE_EQ(harness.geometry("timeSavedDictationBarFill").width(), std::max(track * 0.04, 8.0));
    EXPECT_DOUBLE_EQ(harness.find("timeSavedGraphic")->property("progress").toDouble(), 0.05);
    // A saving of 59.5 minutes reads a whole hour in the figure and in the ring.
    set({{"weekWords", 2380}, {"weekMinutes", pair(59.5, 0)}});
    // 59.5 rounds to 60 before the split, so the lead turns to 1 h and the minutes to 0. The same
    // card takes the new figures without a reload.
    EXPECT_EQ(text("timeSavedFigureLead"), "1");
    EXPECT_EQ(text("timeSavedFigureLeadUnit"), "h");
    EXPECT_EQ(text("timeSavedFigureMinutes"), "0");
    EXPECT_EQ(text("timeSavedRingValue"), "1 h");
    // Little saved: the arc stops at 0.88, beyond the track's end.
    set({{"weekWords", 4000}, {"weekMinutes", pair(100, 95)}});
    EXPECT_DOUBLE_EQ(harness.find("timeSavedGraphic")->property("progress").toDouble(), 0.88);
    harness.grab("insights_time_saved_little");
}

// 262 is the card's own height of 214 with 24 above and below.
constexpr QSize kSpeedWindow{420, 262};

TEST_F(InsightsCardViewTest, SpeedWithoutDictationSeconds) {
    ASSERT_TRUE(load("SpeedCard", kSpeedWindow, {{"wordsPerMinute", kNoPair}, {"weekMinutes", kNoPair}}));
    EXPECT_EQ(harness.geometry("speedCard").height(), 214);
    EXPECT_EQ(text("speedNumber"), "—");
    EXPECT_EQ(text("speedHeadline"), "První diktát ukáže tempo.");
    EXPECT_EQ(text("speedExplanation"), "Po pár větách uvidíte, jak rychle mluvíte oproti psaní.");
    EXPECT_FALSE(shown("speedWeekLine"));
    QQuickItem* gauge = harness.find("speedGauge");
    EXPECT_DOUBLE_EQ(gauge->property("fillTrim").toDouble(), 0);
    // The arc probes below rest on this width: 66 is the middle, and a radius of 61 puts them 5 in
    // from the edge.
    EXPECT_EQ(gauge->width(), 132);
    EXPECT_EQ(gauge->height(), 71);
    harness.grab("insights_speed_empty");
    // Seconds without words: a speed of 0, still the first-dictation texts and no arc.
    set({{"wordsPerMinute", 0}, {"weekMinutes", kNoPair}});
    // A speed of 0 is a value and shows as 0; the dash stands for none. It still gives no ratio,
    // hence the unchanged headline.
    EXPECT_EQ(text("speedNumber"), "0");
    EXPECT_EQ(text("speedHeadline"), "První diktát ukáže tempo.");
    EXPECT_DOUBLE_EQ(gauge->property("fillTrim").toDouble(), 0);
    EXPECT_FALSE(shown("speedWeekLine"));
}

TEST_F(InsightsCardViewTest, SpeedAsAMultipleOfTyping) {
    ASSERT_TRUE(load("SpeedCard", kSpeedWindow, {{"wordsPerMinute", 90}, {"weekMinutes", pair(10, 0.3)}}));
    EXPECT_EQ(text("speedNumber"), "90");
    EXPECT_EQ(text("speedHeadline"), "≈ 2.2× rychlejší");
    EXPECT_EQ(text("speedExplanation"), "než psaní rychlostí 40 slov za minutu.");
    EXPECT_TRUE(shown("speedWeekLine"));
    EXPECT_EQ(text("speedWeekLine"), "Diktování tento týden zabralo 0 min.");
    EXPECT_DOUBLE_EQ(harness.find("speedGauge")->property("fillTrim").toDouble(), 0.25);
    // Half the ceiling: green from the left end up to the top, grey from there to the right.
    const QImage image = harness.grab("insights_speed_half");
    // d is about 43.1, the step along each axis to a point at 45 degrees on the arc: (22.9, 22.9)
    // at the upper left and (109.1, 22.9) at the upper right.
    const double c = 66, r = 61, d = r / std::sqrt(2.0);
    EXPECT_TRUE(greenish(pixel(image, "speedGaugeCanvas", {c - d, c - d})));
    EXPECT_TRUE(lightGrey(pixel(image, "speedGaugeCanvas", {c + d, c - d})));

    set({{"wordsPerMinute", 40}, {"weekMinutes", pair(10, 59.5 / 6)}});
    EXPECT_EQ(text("speedHeadline"), "≈ 1.0× rychlejší");
    set({{"wordsPerMinute", 140}, {"weekMinutes", pair(200, 125.4)}});
    EXPECT_EQ(text("speedHeadline"), "≈ 3.5× rychlejší");
    EXPECT_EQ(text("speedWeekLine"), "Diktování tento týden zabralo 2 h 5 min.");
    harness.grab("insights_speed_fast");
}

// 1234 / 180 is about 6.86, far over the ceiling, and the trim still stops at 0.5. The upper right
// point, grey at half the ceiling, is now green.
TEST_F(InsightsCardViewTest, SpeedBeyondTheCeilingFillsTheWholeHalfRing) {
    ASSERT_TRUE(load("SpeedCard", kSpeedWindow, {{"wordsPerMinute", 1234}, {"weekMinutes", pair(10, 0)}}));
    // Plain digits, no grouping; no week line without dictation minutes.
    EXPECT_EQ(text("speedNumber"), "1234");
    EXPECT_FALSE(shown("speedWeekLine"));
    EXPECT_DOUBLE_EQ(harness.find("speedGauge")->property("fillTrim").toDouble(), 0.5);
    const QImage image = harness.grab("insights_speed_full");
    const double c = 66, r = 61, d = r / std::sqrt(2.0);
    EXPECT_TRUE(greenish(pixel(image, "speedGaugeCanvas", {c + d, c - d})));
    EXPECT_TRUE(greenish(pixel(image, "speedGaugeCanvas", {c, c - r})));
}

TEST_F(InsightsCardViewTest, EveryCardSymbolDrawsInItsTint) {
    const QStringList names{"clock.badge.checkmark", "bolt.fill", "mic.fill", "wind"};
    testsupport::writeFile(temp.path() / "Sheet.qml", R"(
import QtQuick
import Velmar.Design as Design
Rectangle {
    property var names: []
    color: "white"
    Row {
        x: 8; y: 8; spacing: 16
        Repeater {
            model: names
            delegate: Design.DesignSymbol { required property string modelData; objectName: modelData; name: modelData; pointSize: 48; color: "black" }
        }
    }
})");
    ASSERT_TRUE(harness.load(QUrl::fromLocalFile(QString::fromStdString((temp.path() / "Sheet.qml").string())),
                             {{"names", names}}, {272, 64}));
    const QImage sheet = harness.grab("insights_symbols");
    for (const QString& name : names) {
        const QRect frame = harness.geometry(name).toRect();
        int inked = 0;
        // QRect::bottom and QRect::right name the last row and column inside the rectangle, hence
        // the <= in both loops. A pixel counts as ink when its grey value is under 128.
        for (int y = frame.top(); y <= frame.bottom(); ++y)
            for (int x = frame.left(); x <= frame.right(); ++x) inked += qGray(sheet.pixel(x, y)) < 128 ? 1 : 0;
        // 48 * 48 / 30 is 76 in whole numbers, about a thirtieth of the symbol's square, which
        // leaves room for thin strokes. EXPECT lets the loop go on, so one blank symbol does not
        // hide the next.
        EXPECT_GT(inked, 48 * 48 / 30) << name.toStdString() << " draws (almost) nothing";
    }
}

}  // namespace
}  // namespace velmar::insights

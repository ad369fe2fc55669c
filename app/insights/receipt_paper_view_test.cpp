// The printed receipt rendered offscreen: its texts for chosen figures, the summary block, the
// foot's address and barcode, the stops it reports, and the shapes it is drawn with.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include "app/insights/insights_qml_types.h"
#include "app/insights/receipt_paper_rules.h"
#include "app/support/testing/qml_view_harness.h"
#include "tests/support/temp_dir.h"

namespace velmar::insights {
namespace {

using velmar::testing::QmlViewHarness;

// One entry of topApps. The count is a qlonglong because QVariant has a constructor for exactly
// that type.
QVariantMap app(const char* name, qlonglong words) { return {{"name", QString::fromUtf8(name)}, {"words", words}}; }

// The stats map the paper reads. Leaving topApps out gives an empty list, which is how the tests
// ask for a period without apps.
QVariantMap figures(qlonglong words, double seconds, QVariantList topApps = {}) {
    return {{"words", words}, {"seconds", seconds}, {"topApps", topApps}};
}

// The title is fixed and differs from the heading the paper prints, so a test can search the
// rendered texts for it and prove that it stays out.
QVariantMap summary(QStringList topics, QStringList open) {
    return {{"title", "Týden s daty"}, {"topics", topics}, {"open", open}};
}

class ReceiptPaperViewTest : public ::testing::Test {
protected:
    // Lays the paper out twice. The first pass, in a window 600 high, is only there to learn the
    // implicit height; the window then takes that height, so the item positions and the images
    // read later belong to the paper at its natural size. Returns null when the QML fails to load,
    // which the callers turn into a failed assertion.
    QQuickItem* load(QVariantMap properties) {
        // Reads the heading with a default and writes it back, so a heading given by the caller
        // survives. The stamp on the next line replaces whatever the caller passed.
        properties.insert("heading", properties.value("heading", "TÝDENNÍ ÚČTENKA · TÝDEN 52"));
        properties.insert("stamp", "21. 12. – 27. 12.");
        QQuickItem* root = harness.load(insightsComponentUrl("ReceiptPaper.qml"), properties, QSize(320, 600));
        if (!root) return nullptr;
        // Grabbing renders a frame, and rendering first runs the layout work that Qt Quick puts
        // off until then. Without it the implicit height read next could still be the one from
        // before the texts were laid out.
        harness.window()->grabWindow();
        harness.resize(QSize(320, qRound(root->implicitHeight())));
        harness.settle();
        harness.window()->grabWindow();
        return root;
    }
    QString text(const char* name) const { return harness.text(QString::fromUtf8(name)); }
    // The parts carry the same object names in each row, so the search starts from the named row
    // and not from the root.
    QString inRow(const char* row, const char* part) const {
        return velmar::testing::findIn(harness.find(QString::fromUtf8(row)), QString::fromUtf8(part))
            ->property("text")
            .toString();
    }
    // The paper exposes its stops to QML as a list of variants; they are unpacked here so that
    // they compare directly with the doubles from ruleBottom.
    std::vector<double> stops() const {
        std::vector<double> out;
        for (const QVariant& stop : harness.root()->property("stops").toList()) out.push_back(stop.toDouble());
        return out;
    }
    // The bottom edge of a rule's line in the paper.
    double ruleBottom(const char* rule) const {
        // The rule item and the line drawn inside it are different items. The paper reports the
        // edge of the line, so the inner one is measured and mapped to the paper's coordinates.
        QQuickItem* line = velmar::testing::findIn(harness.find(QString::fromUtf8(rule)), "receiptRuleLine");
        return line->mapToItem(harness.root(), QPointF(0, line->height())).y();
    }

    // The application object is declared before the harness because members are destroyed in
    // reverse order: the window and its items have to be gone before the application is.
    velmar::testing::OffscreenGuiApplication application;
    QmlViewHarness harness;
};

TEST_F(ReceiptPaperViewTest, AWeekWithAppsAndASummary) {
    ASSERT_TRUE(load({{"stats", figures(1200, 600, {app("Slack", 640), app("Mail", 410), app("Notion", 150)})},
                      {"summary", summary({"Nabídka pro klienta a její rozpočet na příští rok", "Plán sprintu"},
                                          {"Odeslat fakturu", "Zavolat Petrovi"})}}));
    EXPECT_EQ(text("receiptProduct"), "VELMAR");
    EXPECT_EQ(text("receiptHeading"), "TÝDENNÍ ÚČTENKA · TÝDEN 52");
    // 1200 words at 40 a minute are 30 minutes of typing, less 600 seconds, or 10 minutes, of
    // speaking.
    EXPECT_EQ(text("receiptSavedTime"), "20 min");
    EXPECT_EQ(inRow("receiptClosingTotal", "receiptRowValue"), "20 min");
    EXPECT_EQ(inRow("receiptClosingTotal", "receiptRowLabel"), "UŠETŘENO");
    EXPECT_EQ(text("receiptSavedCaption"), "UŠETŘENO OPROTI PSANÍ");
    EXPECT_FALSE(harness.shown("receiptNoApps"));
    const char* names[] = {"Slack", "Mail", "Notion"};
    const char* counts[] = {"640 slov", "410 slov", "150 slov"};
    for (int i = 0; i < 3; ++i) {
        // Row names end in the index of the app, so this loop also checks that the paper keeps the
        // order of topApps.
        const QByteArray row = "receiptApp" + QByteArray::number(i);
        EXPECT_EQ(inRow(row, "receiptRowLabel"), names[i]);
        EXPECT_EQ(inRow(row, "receiptRowValue"), counts[i]);
    }
    EXPECT_EQ(inRow("receiptWords", "receiptRowValue").toStdString(), "1\xC2\xA0" "200 slov");
    EXPECT_EQ(inRow("receiptWords", "receiptRowLabel"), "Nadiktováno");
    EXPECT_EQ(inRow("receiptPace", "receiptRowValue"), "120 slov/min");
    EXPECT_EQ(inRow("receiptPace", "receiptRowLabel"), "Tempo");

    // The summary: its heading, the topics, the open items joined; the title never shows.
    EXPECT_TRUE(harness.shown("receiptSummary"));
    EXPECT_EQ(text("receiptSummaryTitle"), "SOUHRN TÝDNE");
    EXPECT_EQ(inRow("receiptTopic0", "receiptTopicText"), "Nabídka pro klienta a její rozpočet na příští rok");
    EXPECT_GT(harness.geometry("receiptTopic0").height(), harness.geometry("receiptTopic1").height())
        << "a long topic wraps";
    EXPECT_EQ(text("receiptOpenItems"), "OTEVŘENÉ: Odeslat fakturu, Zavolat Petrovi");
    // Joins the text of the visible items in the whole paper by walking the visual tree. isVisible
    // is false for a child of a hidden item too, so hidden branches add nothing. The walker is a
    // std::function because a lambda cannot call itself by its own name.
    const QString all = [this] {
        QStringList texts;
        std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
            if (item->isVisible() && item->property("text").isValid()) texts << item->property("text").toString();
            for (QQuickItem* child : item->childItems()) collect(child);
        };
        collect(harness.root());
        return texts.join("\n");
    }();
    EXPECT_FALSE(all.contains("Týden s daty"));

    // Three rules, three stops: each the bottom edge of its line, top to bottom.
    const std::vector<double> reported = stops();
    ASSERT_EQ(reported.size(), 3u);
    // Compared exactly: both sides come from the same laid-out items, so a difference means that
    // the paper measures its stops from something other than the line's bottom edge.
    EXPECT_EQ(reported[0], ruleBottom("receiptFirstRule"));
    EXPECT_EQ(reported[1], ruleBottom("receiptSecondRule"));
    EXPECT_EQ(reported[2], ruleBottom("receiptSummaryRule"));
    EXPECT_LT(reported[0], reported[1]);
    EXPECT_LT(reported[1], reported[2]);

    // The foot: the product's address in capitals, the barcode seeded by the heading.
    EXPECT_EQ(text("receiptThanks"), "DÍKY, ŽE MLUVÍŠ MÍSTO PSANÍ!");
    EXPECT_EQ(text("receiptAddress"), receiptWebAddress().toUpper());
    QQuickItem* barcode = harness.find("receiptBarcode");
    // No link was given, so the seed falls back to the heading, while the printed address falls
    // back to the product's own.
    EXPECT_EQ(barcode->property("seed").toString(), "TÝDENNÍ ÚČTENKA · TÝDEN 52");
    EXPECT_EQ(QSizeF(barcode->width(), barcode->height()), QSizeF(240, 34));
    EXPECT_DOUBLE_EQ(barcode->opacity(), 0.78);
    // 20 below the foot's address, 12 of margin: the paper ends 32 below it.
    EXPECT_EQ(harness.root()->height() - harness.geometry("receiptAddress").bottom(), 32);
    EXPECT_EQ(harness.root()->width(), 320);
    EXPECT_EQ(text("receiptStampTitle"), "PROMLUVENO");
    EXPECT_EQ(text("receiptStampRange"), "21. 12. – 27. 12.");
    EXPECT_EQ(harness.find("receiptStamp")->rotation(), -11);
    harness.grab("receipt_paper_week");
}

// Typing 40 words takes one minute and speaking took two, so the saving is held at zero and does
// not go negative. The figures carry no apps and no summary, which swaps in the placeholder row
// and takes the summary block away together with its rule.
TEST_F(ReceiptPaperViewTest, AnEmptyPeriodWithoutASummary) {
    ASSERT_TRUE(load({{"stats", figures(40, 120)}}));
    EXPECT_EQ(text("receiptSavedTime"), "0 min");
    EXPECT_TRUE(harness.shown("receiptNoApps"));
    EXPECT_EQ(inRow("receiptNoApps", "receiptRowLabel"), "Zatím žádné aplikace");
    EXPECT_EQ(inRow("receiptNoApps", "receiptRowValue"), "");
    EXPECT_FALSE(harness.shown("receiptSummary"));
    EXPECT_FALSE(harness.shown("receiptSummaryRule"));
    const std::vector<double> reported = stops();
    // The hidden summary rule must not leave a stop behind, since the printer would pause the
    // paper at a line nobody sees.
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[1], ruleBottom("receiptSecondRule"));
    harness.grab("receipt_paper_empty");
}

// Puts several edges on one paper: a speaking time of zero, an app name too long for its row, a
// summary without open items and a link of its own.
TEST_F(ReceiptPaperViewTest, FiguresLinkAndSummaryEdges) {
    ASSERT_TRUE(load({{"stats", figures(6000, 0, {app("Velmi dlouhý název aplikace, která se nevejde na řádek", 123456)})},
                      {"summary", summary({"Jediné téma"}, {})},
                      {"link", "https://www.velmar.cz/tyden/"}}));
    // 6000 words are 150 minutes of typing with nothing to take off. The same zero seconds leave
    // the pace undefined, hence the dash below.
    EXPECT_EQ(text("receiptSavedTime"), "2 h 30 min");
    EXPECT_EQ(inRow("receiptPace", "receiptRowValue"), "–");
    EXPECT_FALSE(harness.shown("receiptOpenItems"));
    EXPECT_TRUE(harness.shown("receiptSummary"));
    EXPECT_EQ(stops().size(), 3u);
    EXPECT_EQ(text("receiptAddress"), "VELMAR.CZ/TYDEN");
    // The seed is the link as given, with its scheme, www and final slash, although the address
    // printed above it has lost all three.
    EXPECT_EQ(harness.find("receiptBarcode")->property("seed").toString(), "https://www.velmar.cz/tyden/");

    // The long name is cut to one line and kept 8 from its count.
    QQuickItem* row = harness.find("receiptApp0");
    QQuickItem* label = velmar::testing::findIn(row, "receiptRowLabel");
    QQuickItem* value = velmar::testing::findIn(row, "receiptRowValue");
    EXPECT_EQ(value->property("text").toString().toStdString(), "123\xC2\xA0" "456 slov");
    // Text reports truncated when it had to elide, so this tells a name that was cut from one that
    // happened to fit.
    EXPECT_TRUE(label->property("truncated").toBool());
    EXPECT_EQ(label->property("lineCount").toInt(), 1);
    EXPECT_GE(value->x() - (label->x() + label->width()), 8);
    // The count keeps its full width at the right end of the row; it is the name that gives way.
    EXPECT_EQ(value->x() + value->width(), row->width());
    harness.grab("receipt_paper_long_name");
}

TEST_F(ReceiptPaperViewTest, TheSummaryArrivingAddsAStopAndLengthensThePaper) {
    ASSERT_TRUE(load({{"stats", figures(1200, 600, {app("Slack", 640)})}}));
    const double before = harness.root()->implicitHeight();
    ASSERT_EQ(stops().size(), 2u);
    // Set on a paper that is already laid out, so the stops and the height have to follow a change
    // of property and not just the initial values.
    harness.root()->setProperty("summary", summary({"Plán"}, {"Faktura"}));
    harness.settle();
    // Another frame is rendered so that the new block has its place before the stops and the
    // height are read again.
    harness.window()->grabWindow();
    EXPECT_EQ(stops().size(), 3u);
    EXPECT_GT(harness.root()->implicitHeight(), before);
}

// The shapes alone, large enough to see: the barcodes of two seeds and the edge on two widths.
class ReceiptShapesViewTest : public ::testing::Test {
protected:
    // The harness loads from a URL, so the inline QML goes to a file first. The name can be the
    // same in each test because every test gets a new fixture and with it a new directory.
    QQuickItem* load(const char* qml, QSize size) {
        testsupport::writeFile(temp.path() / "Shapes.qml", qml);
        return harness.load(QUrl::fromLocalFile(QString::fromStdString((temp.path() / "Shapes.qml").string())), {},
                            size);
    }
    // The bar colour has a grey value of 33 and the background 255, so 100 parts them clearly. A
    // pixel half covered by black comes to about 127 and counts as light.
    static bool dark(QRgb pixel) { return qGray(pixel) < 100; }

    testsupport::TempDir temp;
    velmar::testing::OffscreenGuiApplication application;
    QmlViewHarness harness;
};

TEST_F(ReceiptShapesViewTest, BarcodesDrawTheBarsOfTheirSeed) {
    // The page below imports Velmar.Insights.Native directly, so the types must be registered
    // before it is loaded.
    registerInsightsQmlTypes();
    ASSERT_TRUE(load(R"(
import QtQuick
import Velmar.Insights.Native
Rectangle {
    color: "white"
    Barcode { objectName: "barcodeA"; x: 10; y: 10; width: 20; height: 30; seed: "a" }
    Barcode { objectName: "barcodeEmpty"; x: 10; y: 50; width: 20; height: 30; seed: "" }
    Barcode { x: 40; y: 10; width: 240; height: 34; seed: "a"; opacity: 0.78 }
    Barcode { x: 40; y: 50; width: 240; height: 34; seed: "ÚČTENKA · 30 DNÍ"; opacity: 0.78 }
    Barcode { objectName: "barcodeNone"; x: 40; y: 90; width: 0; height: 34; seed: "a" }
}
)", QSize(300, 130)));
    const QImage image = harness.grab("receipt_shapes_barcodes");
    const double dpr = image.devicePixelRatio();
    // Positions in the QML are logical units while the image holds device pixels, so each
    // coordinate is scaled. At a ratio of 2 the point (10, 25) is read from pixel (20, 50).
    auto at = [&](int x, int y) { return image.pixel(qRound(x * dpr), qRound(y * dpr)); };
    // "a": bars of 3, 3, 3, 1, 2 at 0, 5, 9, 13, 16; the empty seed: 1, 3, 2, 1, 3 and a 3 cut to 2.
    const char* expectedA = "DDDLLDDDLDDDLDLLDDLL";
    const char* expectedEmpty = "DLLDDDLLDDLDLDDDLLDD";
    std::string seenA, seenEmpty;
    for (int x = 0; x < 20; ++x) {
        // The rows 25 and 65 cross the middle of the two small barcodes, which span 10 to 40 and
        // 50 to 80.
        seenA += dark(at(10 + x, 25)) ? 'D' : 'L';
        seenEmpty += dark(at(10 + x, 65)) ? 'D' : 'L';
    }
    EXPECT_EQ(seenA, expectedA);
    EXPECT_EQ(seenEmpty, expectedEmpty);
    EXPECT_EQ(at(10, 25), QColor::fromRgbF(0.13f, 0.13f, 0.13f).rgb());
    EXPECT_FALSE(dark(at(40, 100))) << "a canvas 0 wide draws nothing";
}

// Teeth are 10 wide and counted from the right end, so what is left over falls at the left. The
// width of 320 divides evenly and starts with a notch, while 123 leaves a remainder of 3.
TEST_F(ReceiptShapesViewTest, TheEdgeIsCutIntoTeethFromTheRight) {
    registerInsightsQmlTypes();
    ASSERT_TRUE(load(R"(
import QtQuick
import Velmar.Insights.Native
Rectangle {
    color: "white"
    SerratedEdge { x: 10; y: 10; width: 320; height: 60; color: "black" }
    SerratedEdge { x: 10; y: 90; width: 123; height: 60; color: "black" }
}
)", QSize(340, 160)));
    const QImage image = harness.grab("receipt_shapes_edges");
    const double dpr = image.devicePixelRatio();
    auto filled = [&](double x, double y) { return dark(image.pixel(qRound(x * dpr), qRound(y * dpr))); };
    // Above the teeth the paper is whole; near the bottom only the tips reach.
    EXPECT_TRUE(filled(12, 60));
    EXPECT_TRUE(filled(328, 60));
    // The edge ends at y 70, so this row lies 3 above the bottom, where a tip is still filled and
    // a notch halfway between two tips is not. The loop visits 32 tips.
    for (double tip = 315; tip >= 5; tip -= 10) {
        EXPECT_TRUE(filled(10 + tip, 67)) << tip;
        EXPECT_FALSE(filled(10 + tip - 5, 67)) << tip - 5;
    }
    EXPECT_FALSE(filled(10, 67)) << "a notch at the left edge";
    // 123 wide: tips at 118, 108, …, 8 from its left, notches between; the last flank, 3 wide,
    // runs down to the left edge.
    for (double tip = 118; tip >= 8; tip -= 10) {
        EXPECT_TRUE(filled(10 + tip, 147)) << tip;
        EXPECT_FALSE(filled(10 + tip - 5, 147)) << tip - 5;
    }
    // The last notch is 3 in from the left and the paper widens again from there, so the left edge
    // is filled 4 above the bottom.
    EXPECT_TRUE(filled(10, 146));
}

// The 30 units hold five periods of 3 on and 3 off. The second line sets no dash lengths and must
// come out unbroken.
TEST_F(ReceiptShapesViewTest, RulesAreDashedThreeOnThreeOffFromTheirLeftEnd) {
    registerInsightsQmlTypes();
    ASSERT_TRUE(load(R"(
import QtQuick
import Velmar.Insights.Native
Rectangle {
    color: "white"
    ReceiptLine { x: 10; y: 10; width: 30; height: 1; lineWidth: 1; dashOn: 3; dashOff: 3; color: "black" }
    ReceiptLine { x: 10; y: 20; width: 30; height: 1; lineWidth: 1; color: "black" }
    StampFrame { x: 50; y: 6; width: 60; height: 24; lineWidth: 2; cornerRadius: 5; dashOn: 5; dashOff: 3; color: "black" }
}
)", QSize(120, 36)));
    const QImage image = harness.grab("receipt_shapes_lines");
    const double dpr = image.devicePixelRatio();
    auto at = [&](int x, int y) { return dark(image.pixel(qRound(x * dpr), qRound(y * dpr))); };
    std::string dashed, solid;
    for (int x = 0; x < 30; ++x) {
        dashed += at(10 + x, 10) ? 'D' : 'L';
        solid += at(10 + x, 20) ? 'D' : 'L';
    }
    EXPECT_EQ(dashed, "DDDLLLDDDLLLDDDLLLDDDLLLDDDLLL");
    EXPECT_EQ(solid, std::string(30, 'D'));
    // The stamp's frame: 2 wide inside its edge, dashed, empty inside.
    std::string top;
    // The frame spans 50 to 110 with corners of radius 5, so the samples from 58 to 101 stay on
    // the straight part of its top.
    for (int x = 58; x < 102; ++x) {
        top += at(x, 6) ? 'D' : 'L';
        // Wherever a dash is found at y 6, the next row must be dark and the one after it light,
        // which makes the stroke 2 thick and keeps it within the item.
        if (at(x, 6)) {
            EXPECT_TRUE(at(x, 7)) << x;
            EXPECT_FALSE(at(x, 8)) << x;
        }
    }
    // Run lengths are checked here and not a fixed pattern, because a dash need not begin on a
    // whole pixel along the top. A dash of 5 may then show as 4 to 6 dark pixels, but a run of 7
    // would mean that a gap was lost.
    EXPECT_NE(top.find("LLL"), std::string::npos) << top;
    EXPECT_NE(top.find("DDDD"), std::string::npos) << top;
    EXPECT_EQ(top.find("DDDDDDD"), std::string::npos) << top;
    EXPECT_FALSE(at(80, 18));
}

}  // namespace
}  // namespace velmar::insights

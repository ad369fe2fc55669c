// The top applications card inside the white card the tab wraps it in, rendered offscreen over a
// small XDG world of its own: icons where one is installed, coloured initials elsewhere.
#include <filesystem>

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariantMap>

#include <gtest/gtest.h>

#include "app/settings/testing/view_probes.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/workspace/design/app_icons.h"
#include "app/workspace/design/palette.h"
#include "app/insights/insights_qml_types.h"
#include "tests/support/temp_dir.h"

namespace velmar::insights {
namespace {

namespace fs = std::filesystem;
using settingstest::layOut;
using velmar::testing::QmlViewHarness;

// Without a bundle the key is left out altogether, not set to an empty string.
QVariantMap application(const char* name, int words, const char* bundle = nullptr) {
    QVariantMap entry{{"name", QString::fromUtf8(name)}, {"words", words}};
    if (bundle) entry["bundleID"] = QString::fromUtf8(bundle);
    return entry;
}

// Each test gets its own application and icon folders, a lookup that reads only those, and a QML
// file that wraps the card. load() must run before the row helpers, which search the harness's
// loaded tree.
class TopApplicationsCardViewTest : public ::testing::Test {
protected:
    TopApplicationsCardViewTest() {
        fs::create_directories(apps.path());
        testsupport::writeFile(apps.path() / "com.slack.Slack.desktop",
                               "[Desktop Entry]\nName=Slack\nIcon=com.slack.Slack\n");
        // The path follows the icon theme layout, and the PNG's base name must equal the desktop
        // entry's Icon value for the lookup to match them.
        fs::create_directories(icons.path() / "hicolor/48x48/apps");
        QImage red(48, 48, QImage::Format_ARGB32);
        // One flat colour lets a test recognise the icon by a single pixel.
        red.fill(QColor(200, 40, 40));
        red.save(QString::fromStdString((icons.path() / "hicolor/48x48/apps/com.slack.Slack.png").string()));
        // Only the address is handed over, so the fixture keeps ownership. The member is declared
        // further down but is already built, since the constructor's body runs after all members
        // are initialised.
        setAppIconLookup(&lookup);
        // The card in the tab's white frame.
        testsupport::writeFile(card.path() / "Card.qml",
                               "import QtQuick\nimport Velmar.Design as Design\nimport Velmar.Insights\n"
                               "Design.TavrinCard {\n  tint: \"white\"\n  property alias applications: top.applications\n"
                               "  TopApplicationsCard { id: top }\n}\n");
    }
    // The destructor's body runs before the members are destroyed, so the global pointer is
    // cleared while lookup still exists.
    ~TopApplicationsCardViewTest() override { setAppIconLookup(nullptr); }

    // The card's height is known only after a first layout, so it loads at a provisional 260,
    // takes its implicit height and is laid out again. Returns null when the QML fails to load,
    // which the tests assert on.
    QQuickItem* load(const QVariantList& applications) {
        // Called for its side effect; the returned URL is not needed.
        insightsComponentUrl("TopApplicationsCard.qml");  // registers the native types
        QQuickItem* root = harness.load(QUrl::fromLocalFile(QString::fromStdString((card.path() / "Card.qml").string())),
                                        {{"applications", applications}}, QSize(380, 260));
        if (!root) return nullptr;
        layOut(harness);
        harness.resize(QSize(380, qRound(root->implicitHeight())));
        harness.settle();
        layOut(harness);
        return root;
    }
    QQuickItem* row(int position) { return harness.find(QStringLiteral("applicationRow%1").arg(position)); }
    // The object names inside a row repeat from row to row, so the search starts at the row and
    // not at the root.
    QQuickItem* inRow(int position, const char* name) { return velmar::testing::findIn(row(position), name); }
    // Counts upwards from applicationRow0 and stops at the first name not found, so a gap in the
    // numbering would end the count early.
    int rowCount() {
        int count = 0;
        while (velmar::testing::findIn(harness.root(), QStringLiteral("applicationRow%1").arg(count))) ++count;
        return count;
    }
    int dividersShown() {
        int shown = 0;
        for (int i = 0; i < rowCount(); ++i) shown += inRow(i, "applicationDivider")->isVisible() ? 1 : 0;
        return shown;
    }

    // Declaration order matters: lookup's initialiser reads the paths of apps and icons, and
    // harness comes after app so that the view is destroyed before the GUI application. The
    // lookup's callback reports no running applications, which keeps the machine's own processes
    // out of the result.
    testsupport::TempDir apps, icons, card;
    AppIconLookup lookup{{{QString::fromStdString(apps.path().string())}, {QString::fromStdString(icons.path().string())}},
                         [] { return std::vector<AppIconLookup::RunningApplication>{}; }};
    velmar::testing::OffscreenGuiApplication app;
    QmlViewHarness harness;
};

TEST_F(TopApplicationsCardViewTest, WithoutIconsEachRowGetsTheBadgeOfItsPosition) {
    // None of the four can find an icon: three have no bundle and match no installed name, and
    // "org.example.none" has no desktop entry.
    ASSERT_TRUE(load({application("čtečka", 12345), application("Terminál", 900, "org.example.none"),
                      application("editor", 1), application("Zápisník", 0)}));
    EXPECT_EQ(harness.text("topApplicationsHeader"), "Nejvíc diktujete v");
    // Fatal on purpose, because the loop below dereferences the items of four rows.
    ASSERT_EQ(rowCount(), 4);
    EXPECT_EQ(dividersShown(), 3);
    EXPECT_FALSE(inRow(3, "applicationDivider")->isVisible());

    const QColor badges[] = {Palette::accent(), Palette::ink(), QColor(0xff, 0x95, 0x00, 191), QColor(0x00, 0x7a, 0xff, 166)};
    const char* initials[] = {"Č", "T", "E", "Z"};
    const char* names[] = {"čtečka", "Terminál", "editor", "Zápisník"};
    const char* words[] = {"12\u00A0345 slov", "900 slov", "1 slovo", "0 slov"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(inRow(i, "applicationIcon")->isVisible());
        QQuickItem* badge = inRow(i, "applicationBadge");
        ASSERT_TRUE(badge->isVisible());
        EXPECT_EQ(badge->size(), QSizeF(28, 28));
        EXPECT_EQ(badge->property("color").value<QColor>().rgba(), badges[i].rgba());
        EXPECT_EQ(inRow(i, "applicationInitial")->property("text").toString().toStdString(), initials[i]);
        EXPECT_EQ(inRow(i, "applicationName")->property("text").toString().toStdString(), names[i]);
        EXPECT_EQ(inRow(i, "applicationWords")->property("text").toString().toStdString(), words[i]);
        // The count stands at the trailing edge of the card's content.
        const QRectF count = inRow(i, "applicationWords")->mapRectToItem(harness.root(), inRow(i, "applicationWords")->boundingRect());
        EXPECT_NEAR(count.right(), harness.root()->width() - 22, 0.5);
    }
    harness.grab("insights_top_apps_badges");
}

TEST_F(TopApplicationsCardViewTest, AnInstalledApplicationShowsItsIconClippedToRoundedCorners) {
    // The first row can match only through its bundle, as its name differs from the entry's; the
    // second has no bundle and matches by the name "Slack"; the third matches neither way.
    ASSERT_TRUE(load({application("Pracovní chat", 300, "com.slack.Slack"), application("Slack", 200),
                      application("Neznámá", 100)}));
    ASSERT_EQ(rowCount(), 3);
    EXPECT_EQ(dividersShown(), 2);
    for (int i : {0, 1}) {
        SCOPED_TRACE(i);
        QQuickItem* icon = inRow(i, "applicationIcon");
        ASSERT_TRUE(icon->isVisible());
        EXPECT_FALSE(inRow(i, "applicationBadge")->isVisible());
        const QRectF frame = icon->mapRectToItem(harness.root(), icon->boundingRect());
        EXPECT_EQ(frame.size(), QSizeF(28, 28));
        const QImage image = harness.grab("insights_top_apps_icons");
        // The frame is in the root's coordinates and is used directly as a pixel position, which
        // relies on one image pixel per unit. The centre must show the icon's red, while the
        // corner pixel must not.
        EXPECT_EQ(image.pixelColor(frame.center().toPoint()).rgb(), QColor(200, 40, 40).rgb());
        EXPECT_NE(image.pixelColor(frame.topLeft().toPoint()).rgb(), QColor(200, 40, 40).rgb())
            << "clipped to its rounded corners";
    }
    // A missing icon takes the badge of its position, not of its rank among the missing.
    EXPECT_TRUE(inRow(2, "applicationBadge")->isVisible());
    // Position 2 means orange; counted among the missing icons alone, this row would be number 0
    // and take the accent colour.
    EXPECT_EQ(inRow(2, "applicationBadge")->property("color").value<QColor>().rgba(),
              QColor(0xff, 0x95, 0x00, 191).rgba());
}

TEST_F(TopApplicationsCardViewTest, OneApplicationIsOneRowWithoutADivider) {
    ASSERT_TRUE(load({application("Firefox", 42)}));
    ASSERT_EQ(rowCount(), 1);
    EXPECT_EQ(dividersShown(), 0);
    // The line's accessible name joins the application's name and its count, so a screen reader
    // gets both in one phrase.
    EXPECT_EQ(QmlViewHarness::accessibleName(inRow(0, "applicationLine")), "Firefox, 42 slov");
    harness.grab("insights_top_apps_one");

    // The list is set on the card already loaded, so this covers the change signal's path into the
    // view and not just the initial values. The rows have to settle and be laid out again before
    // they are counted.
    harness.root()->setProperty("applications", QVariantList{application("Firefox", 43), application("Slack", 7)});
    harness.settle();
    layOut(harness);
    EXPECT_EQ(rowCount(), 2) << "a new list redraws the rows";
    EXPECT_EQ(inRow(0, "applicationWords")->property("text").toString(), "43 slov");
}

}  // namespace
}  // namespace velmar::insights

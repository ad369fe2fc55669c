/*
 * Checks the badge, initial and word-count helpers against fixed tables, then the model that
 * combines them into rows. Expected texts are compared as UTF-8 strings, so a failure prints
 * readable text.
 */
#include "app/insights/top_applications_card_model.h"

#include <QVariantMap>

#include <gtest/gtest.h>

#include "app/workspace/design/palette.h"

namespace velmar::insights {
namespace {

TEST(TopApplicationsCardTest, BadgesAreColouredByPositionModuloFour) {
    // The alphas are the rounded shares of 255: 0.75 gives 191.25, so 191, and 0.65 gives 165.75,
    // so 166.
    const QColor orange(0xff, 0x95, 0x00, 191), blue(0x00, 0x7a, 0xff, 166);
    const QColor expected[] = {Palette::accent(), Palette::ink(), orange, blue};
    for (int position = 0; position < 8; ++position)
        EXPECT_EQ(applicationBadgeColor(position), expected[position % 4]) << position;
}

TEST(TopApplicationsCardTest, TheInitialIsTheFirstCharacterUpperCased) {
    // Two cases are longer than one code point: "ß" grows to "SS", and "e" with a combining acute
    // must keep its accent.
    struct Case {
        const char* name;
        const char* initial;
    } cases[] = {
        {"čtečka", "Č"},   {"slack", "S"},    {"Firefox", "F"}, {"ßeta", "SS"},
        {"e\u0301mail", "E\u0301"}, {"7Zip", "7"}, {"👍 Palec", "👍"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(applicationInitial(QString::fromUtf8(c.name)).toStdString(), c.initial) << c.name;
}

TEST(TopApplicationsCardTest, WordCountsAreGroupedTheCzechWayWithOneSuffix) {
    // The groups are joined by a no-break space, C2 A0 in UTF-8. The literals are split after it
    // because a hex escape takes in every hex digit that follows, so "\xA0345" would be read as
    // one escape.
    struct Case {
        int64_t words;
        const char* text;
    } cases[] = {{0, "0 slov"}, {1, "1 slovo"}, {2, "2 slova"}, {999, "999 slov"}, {12345, "12\xC2\xA0" "345 slov"},
                 {1234567, "1\xC2\xA0" "234\xC2\xA0" "567 slov"}};
    for (const Case& c : cases) EXPECT_EQ(applicationWordsText(c.words).toStdString(), c.text) << c.words;
}

TEST(TopApplicationsCardTest, RowsKeepTheListOrderAndDivideAllButTheLast) {
    TopApplicationsCardModel model;
    EXPECT_TRUE(model.rows().isEmpty());
    // The three maps cover a bundleID that is present, one that is left out and one that is a null
    // variant.
    model.setApplications({QVariantMap{{"name", "Slack"}, {"bundleID", "com.slack.Slack"}, {"words", 12345}},
                           QVariantMap{{"name", "čtečka"}, {"words", 40}},
                           QVariantMap{{"name", "Firefox"}, {"bundleID", QVariant()}, {"words", 0}}});
    const QVariantList rows = model.rows();
    ASSERT_EQ(rows.size(), 3);
    const char* names[] = {"Slack", "čtečka", "Firefox"};
    for (int i = 0; i < 3; ++i) {
        const QVariantMap row = rows[i].toMap();
        EXPECT_EQ(row["name"].toString().toStdString(), names[i]);
        EXPECT_EQ(row["position"].toInt(), i);
        // With three rows, the dividers stand on positions 0 and 1.
        EXPECT_EQ(row["divider"].toBool(), i < 2) << i;
        EXPECT_EQ(row["badgeColor"].value<QColor>(), applicationBadgeColor(i));
    }
    EXPECT_EQ(rows[0].toMap()["bundleID"], "com.slack.Slack");
    EXPECT_EQ(rows[0].toMap()["wordsText"].toString().toStdString(), "12\xC2\xA0" "345 slov");
    EXPECT_EQ(rows[1].toMap()["initial"], "Č");
    EXPECT_EQ(rows[2].toMap()["wordsText"], "0 slov");

    // A second list replaces the first rather than adding to it, and the divider is worked out
    // anew from the new count.
    model.setApplications({QVariantMap{{"name", "Slack"}, {"words", 2}}});
    ASSERT_EQ(model.rows().size(), 1);
    EXPECT_FALSE(model.rows()[0].toMap()["divider"].toBool()) << "one application, no divider";
}

}  // namespace
}  // namespace velmar::insights
